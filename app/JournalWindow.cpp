// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalWindow.h"

#include "SystemReason.h"
#include "WindowFont.h"
#include "ui_JournalWindow.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString French(long n)
{
    return QLocale(QLocale::French, QLocale::France).toString(static_cast<qlonglong>(n));
}

QString WriteReason(int error)
{
    return QString::fromStdString(navtex::SystemReason(error));
}

} // namespace

JournalWindow::JournalWindow(Reader reader, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::JournalWindow>())
    , m_reader(std::move(reader))
{
    setFont(WindowFont());
    m_ui->setupUi(this);
    // What came of each send first, the long texts after it: the result is
    // read without scrolling at the window's size.
    const QStringList headers{QStringLiteral("Début (UTC)"), QStringLiteral("Identité"), QStringLiteral("Résultat"),
                              QStringLiteral("Caractères"),  QStringLiteral("Texte"),    QStringLiteral("Sortie"),
                              QStringLiteral("Programme"),   QStringLiteral("Raison")};
    m_ui->twJournal->setColumnCount(static_cast<int>(headers.size()));
    m_ui->twJournal->setHorizontalHeaderLabels(headers);
    m_ui->twJournal->verticalHeader()->hide();
    m_ui->twJournal->horizontalHeader()->setStretchLastSection(true);

    showError = [this](const QString& message) { QMessageBox::critical(this, windowTitle(), message); };
    askExportPath = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exporter le journal des émissions"),
                                            QStringLiteral("journal-emissions.csv"),
                                            QStringLiteral("CSV (*.csv)"));
    };
    connect(m_ui->buActualiser, &QPushButton::clicked, this, &JournalWindow::refresh);
    connect(m_ui->buExporter, &QPushButton::clicked, this, [this] {
        const QString path = askExportPath();
        if (!path.isEmpty())
            exportTo(path);
    });
    connect(m_ui->buFermer, &QPushButton::clicked, this, &QWidget::close);
    refresh();
}

JournalWindow::~JournalWindow() = default;

void JournalWindow::refresh()
{
    try {
        m_entries = m_reader();
        m_ui->laEtat->setText(m_entries.empty() ? QStringLiteral("Aucune émission n'est encore inscrite.")
                                                : QStringLiteral("%1 émissions, la plus récente en haut.")
                                                      .arg(French(static_cast<long>(m_entries.size()))));
    } catch (const navtex::station::JournalError& e) {
        m_entries.clear();
        m_ui->laEtat->setText(FromStd(e.what()));
    }
    QTableWidget* table = m_ui->twJournal;
    table->setRowCount(static_cast<int>(m_entries.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        const auto& e = m_entries[static_cast<std::size_t>(row)];
        const QStringList cells{FromStd(navtex::station::FormatTime(e.startedAt)),
                                FromStd(e.identity.Text()),
                                FromStd(e.OutcomeText()),
                                QStringLiteral("%1 sur %2").arg(French(e.charactersSent), French(e.total)),
                                FromStd(e.text),
                                FromStd(e.output),
                                FromStd(e.program),
                                FromStd(e.reason)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
    // The text and the output give way: whole in their tooltips.
    constexpr int WIDEST = 220;
    for (int column : {4, 5})
        if (table->columnWidth(column) > WIDEST)
            table->setColumnWidth(column, WIDEST);
    m_ui->buExporter->setEnabled(!m_entries.empty());
}

bool JournalWindow::exportTo(const QString& path)
{
    const std::string csv = navtex::station::Csv(m_entries, navtex::station::CsvStyle::French);
    errno = 0;
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    bool written = file && std::fwrite(csv.data(), 1, csv.size(), file) == csv.size();
    int error = errno;
    if (file && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        showError(QStringLiteral("Le journal n'a pas pu être exporté vers « %1 » : %2.").arg(path, WriteReason(error)));
    return written;
}

int JournalWindow::rowCount() const
{
    return m_ui->twJournal->rowCount();
}

QString JournalWindow::cell(int row, int column) const
{
    const QTableWidgetItem* item = m_ui->twJournal->item(row, column);
    return item ? item->text() : QString();
}
