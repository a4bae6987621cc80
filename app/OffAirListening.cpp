// SPDX-License-Identifier: GPL-3.0-or-later
#include "OffAirListening.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace {

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

OffAirListening::OffAirListening(QCheckBox* listen, QComboBox* input, QLabel* heard)
    : m_listen(listen)
    , m_input(input)
    , m_heard(heard)
{
}

void OffAirListening::SetTones(double centreHz, bool reverse)
{
    m_centreHz = centreHz;
    m_reversed = reverse;
}

void OffAirListening::ListenWith(const QString& input)
{
    if (!m_listen->isEnabled())
        return;
    m_listen->setChecked(true);
    if (input.isEmpty())
        return;
    int index = m_input->findText(input);
    if (index < 0) {
        // A part of a name, as --monitor takes it.
        for (int i = 1; i < m_input->count() && index < 0; ++i)
            if (m_input->itemText(i).contains(input, Qt::CaseInsensitive))
                index = i;
    }
    if (index < 0) {
        m_input->addItem(input);
        index = m_input->count() - 1;
    }
    m_input->setCurrentIndex(index);
}

void OffAirListening::Toggled()
{
    const bool on = m_listen->isChecked();
    // Listed when first asked for: opening the sound system takes a moment.
    if (on && m_input->count() == 0) {
        m_input->addItem(QStringLiteral("entrée par défaut"));
        try {
            m_input->addItems(listInputs());
        } catch (const std::exception& e) {
            tell(FromStd(e.what()) +
                 QStringLiteral("\n\nLe contrôle à l'écoute essaiera l'entrée par défaut du système."));
        }
    }
    m_input->setEnabled(on);
}

void OffAirListening::SetOutputOnAir(bool onAir)
{
    m_listen->setEnabled(onAir);
}

void OffAirListening::Freeze()
{
    m_heard->clear();
    m_listen->setEnabled(false);
    m_input->setEnabled(false);
}

void OffAirListening::Thaw(bool onAir)
{
    m_listen->setEnabled(onAir);
    m_input->setEnabled(m_listen->isChecked());
}

std::optional<navtex::audio::MonitorChoice> OffAirListening::Choice() const
{
    if (!m_listen->isChecked())
        return std::nullopt;
    // The first item is the system's default input.
    const QString input = m_input->currentIndex() > 0 ? m_input->currentText() : QString();
    return navtex::audio::MonitorChoice{input.toStdString(), m_centreHz, m_reversed};
}

void OffAirListening::Show(const navtex::TransmissionResult& result)
{
    if (!result.offAir) {
        m_heard->clear();
        return;
    }
    const QString text = FromStd(result.offAir->Text());
    m_heard->setToolTip(text);
    m_heard->setText(m_heard->fontMetrics().elidedText(text, Qt::ElideRight, m_heard->width()));
    m_heard->setStyleSheet(result.offAir->Conforming() ? QStringLiteral("color: darkgreen;")
                                                       : QStringLiteral("color: darkred;"));
}

void OffAirListening::Clear()
{
    m_heard->clear();
}
