// SPDX-License-Identifier: GPL-3.0-or-later
#include "IdentityRow.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

IdentityRow::IdentityRow(QComboBox* station, QComboBox* subject, QSpinBox* serial, navtex::station::Station& rules)
    : m_station(station)
    , m_subject(subject)
    , m_serial(serial)
    , m_rules(rules)
{
}

void IdentityRow::SetUp()
{
    const QSignalBlocker blockStation(m_station);
    const QSignalBlocker blockSubject(m_subject);
    const QSignalBlocker blockSerial(m_serial);
    for (char c = 'A'; c <= 'Z'; ++c)
        m_station->addItem(QString(QLatin1Char(c)));
    for (const navtex::Subject& subject : navtex::SUBJECTS)
        m_subject->addItem(
            QStringLiteral("%1 — %2").arg(QString(QLatin1Char(subject.letter)), QString::fromUtf8(subject.name)),
            QString(QLatin1Char(subject.letter)));
    // Until the station has its letter, every message goes out as YA00, as
    // it always did; once it has one, the numbers follow each other.
    const navtex::Identity unset;
    m_station->setCurrentText(QString(QLatin1Char(unset.station)));
    m_subject->setCurrentIndex(m_subject->findData(QString(QLatin1Char(unset.subject))));
    m_serial->setValue(unset.serial);
    try {
        if (const auto letter = m_rules.Letter()) {
            m_station->setCurrentText(QString(QLatin1Char(*letter)));
            ProposeSerial();
        }
    } catch (const navtex::station::JournalError&) {
        // Said at the first send, which cannot be recorded either.
    }
}

navtex::Identity IdentityRow::Identity() const
{
    const QString station = m_station->currentText();
    const QString subject = m_subject->currentData().toString();
    return {station.isEmpty() ? 'Y' : station.at(0).toLatin1(), subject.isEmpty() ? 'A' : subject.at(0).toLatin1(),
            m_serial->value()};
}

void IdentityRow::ProposeSerial()
{
    const navtex::Identity id = Identity();
    const QSignalBlocker block(m_serial);
    m_serial->setValue(m_rules.ProposedSerial(id.station, id.subject));
}

bool IdentityRow::StationChosen()
{
    const char letter = Identity().station;
    try {
        try {
            m_rules.SetLetter(letter);
        } catch (const navtex::station::MessageRefused& e) {
            // Messages in force under the old letter would go out under a
            // letter no longer the station's.
            const auto was = m_rules.Letter();
            const int answer =
                ask(QStringLiteral("La station prend la lettre %1 : %2").arg(QString(QLatin1Char(letter)), FromStd(e.what())),
                    {QStringLiteral("Renuméroter sous la lettre %1").arg(QLatin1Char(letter)),
                     QStringLiteral("Garder la lettre %1").arg(QLatin1Char(was.value_or('Y')))},
                    1);
            if (answer != 0) {
                const QSignalBlocker block(m_station);
                m_station->setCurrentText(QString(QLatin1Char(was.value_or('Y'))));
                return false;
            }
            QStringList became;
            for (const navtex::station::Renumbered& r : m_rules.SetLetter(letter, true))
                became << QStringLiteral("%1 devient %2").arg(FromStd(r.was.Text()), FromStd(r.now.Text()));
            tell(QStringLiteral("Station %1 : ").arg(QLatin1Char(letter)) + became.join(QStringLiteral(", ")) +
                 QStringLiteral("."));
        }
    } catch (const navtex::station::JournalError&) {
        // Said at the first send.
    }
    return true;
}

void IdentityRow::Enable(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(m_station), static_cast<QWidget*>(m_subject),
                       static_cast<QWidget*>(m_serial)})
        w->setEnabled(enabled);
}

void IdentityRow::SetSerial(int serial)
{
    m_serial->setValue(serial);
}

void IdentityRow::Sent(bool onAir)
{
    const QSignalBlocker block(m_serial);
    m_serial->setValue(m_rules.SerialAfter(Identity(), onAir));
}
