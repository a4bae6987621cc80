// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputDialog.h"

#include "WindowFont.h"
#include "ui_OutputDialog.h"

#include <QFileDialog>
#include <QLocale>
#include <QPushButton>

namespace {

const QString DEFAULT_CARD = QStringLiteral("sortie par défaut du système");

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

OutputDialog::OutputDialog(const navtex::OutputChoice& current, const QString& currentName, const Lists& lists,
                           QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::OutputDialog>())
    , m_current(current)
{
    setFont(WindowFont());
    m_ui->setupUi(this);
    m_ui->boutons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Changer de sortie"));
    m_ui->boutons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    connect(m_ui->boutons, &QDialogButtonBox::accepted, this, &OutputDialog::accept);
    connect(m_ui->boutons, &QDialogButtonBox::rejected, this, &OutputDialog::reject);
    m_ui->laActuelle->setText(QStringLiteral("Sortie actuelle : ") + currentName);
    m_ui->cbPort->addItems(lists.ports);
    m_ui->cbCarte->addItem(DEFAULT_CARD);
    m_ui->cbCarte->addItems(lists.cards);
    m_ui->laNote->setText(lists.note);
    m_ui->laNote->setVisible(!lists.note.isEmpty());
    m_ui->rbLigne->setVisible(lists.line);
    m_ui->edPtt->setText(FromStd(current.ptt));
    m_ui->dsPhasage->setLocale(QLocale(QLocale::French, QLocale::France));
    m_ui->dsPhasage->setValue(navtex::PhasingSeconds(current.PhasingCharacters()));

    using Kind = navtex::OutputChoice::Kind;
    switch (current.kind) {
    case Kind::Parallel:
        m_ui->rbPort->setChecked(true);
        m_ui->cbPort->setCurrentText(FromStd(current.portName));
        break;
    case Kind::Device:
        m_ui->rbCarte->setChecked(true);
        if (!current.deviceName.empty()) {
            const int at = m_ui->cbCarte->findText(FromStd(current.deviceName));
            if (at >= 0) {
                m_ui->cbCarte->setCurrentIndex(at);
            } else {
                // A part of a name, as --audio takes it: kept as given.
                m_ui->cbCarte->addItem(FromStd(current.deviceName));
                m_ui->cbCarte->setCurrentIndex(m_ui->cbCarte->count() - 1);
            }
        }
        break;
    case Kind::File:
        m_ui->rbFichier->setChecked(true);
        m_ui->edFichier->setText(FromStd(current.filePath));
        break;
    case Kind::Line:
        m_ui->rbLigne->setChecked(true);
        break;
    case Kind::None:
        m_ui->rbPort->setChecked(true);
        m_ui->cbPort->setCurrentText(QStringLiteral("parport0"));
        break;
    }
    for (QRadioButton* b : {m_ui->rbPort, m_ui->rbCarte, m_ui->rbFichier, m_ui->rbLigne})
        connect(b, &QRadioButton::toggled, this, &OutputDialog::Follow);
    connect(m_ui->buParcourir, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Fichier son de l'émission"),
                                                          m_ui->edFichier->text(),
                                                          QStringLiteral("Fichiers son (*.wav *.flac)"));
        if (!path.isEmpty())
            m_ui->edFichier->setText(path);
    });
    Follow();
}

OutputDialog::~OutputDialog() = default;

void OutputDialog::Follow()
{
    m_ui->cbPort->setEnabled(m_ui->rbPort->isChecked());
    m_ui->cbCarte->setEnabled(m_ui->rbCarte->isChecked());
    m_ui->edPtt->setEnabled(m_ui->rbCarte->isChecked());
    m_ui->laPtt->setEnabled(m_ui->rbCarte->isChecked());
    m_ui->edFichier->setEnabled(m_ui->rbFichier->isChecked());
    m_ui->buParcourir->setEnabled(m_ui->rbFichier->isChecked());
}

navtex::OutputChoice OutputDialog::choice() const
{
    using Kind = navtex::OutputChoice::Kind;
    navtex::OutputChoice c = m_current;
    c.monitor = false;
    c.listDevices = false;
    c.listInputs = false;
    c.audioOptionGiven = false;
    c.ptt = "none";
    // The window's own 40 characters unless more is chosen.
    c.phasingSeconds = m_ui->dsPhasage->value() > navtex::PhasingSeconds(navtex::PHASING_CHARACTERS) + 0.05
                           ? m_ui->dsPhasage->value()
                           : 0;
    if (m_ui->rbPort->isChecked()) {
        c.kind = Kind::Parallel;
        c.portName = m_ui->cbPort->currentText().trimmed().section(QLatin1Char(' '), 0, 0).toStdString();
    } else if (m_ui->rbCarte->isChecked()) {
        c.kind = Kind::Device;
        c.deviceName = m_ui->cbCarte->currentIndex() == 0 ? std::string() : m_ui->cbCarte->currentText().toStdString();
        c.ptt = m_ui->edPtt->text().trimmed().isEmpty() ? "none" : m_ui->edPtt->text().trimmed().toStdString();
    } else if (m_ui->rbFichier->isChecked()) {
        c.kind = Kind::File;
        c.filePath = m_ui->edFichier->text().trimmed().toStdString();
    } else {
        c.kind = Kind::Line;
    }
    return c;
}

void OutputDialog::accept()
{
    const navtex::OutputChoice c = choice();
    QString refusal;
    if (c.kind == navtex::OutputChoice::Kind::Parallel && c.portName.empty())
        refusal = QStringLiteral("Donnez le nom du port parallèle (parport0...).");
    else if (c.kind == navtex::OutputChoice::Kind::File && c.filePath.empty())
        refusal = QStringLiteral("Donnez le nom du fichier son (.wav ou .flac).");
    else
        refusal = FromStd(c.Check());
    if (!refusal.isEmpty()) {
        m_ui->laNote->setText(refusal);
        m_ui->laNote->setStyleSheet(QStringLiteral("color: darkred;"));
        m_ui->laNote->show();
        return;
    }
    QDialog::accept();
}
