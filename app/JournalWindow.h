// SPDX-License-Identifier: GPL-3.0-or-later
// "Journal des émissions": every send of the station, newest first, as the
// journal holds it, and its export as CSV.
#pragma once

#include "Journal.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class JournalWindow;
}

class JournalWindow : public QWidget {
    Q_OBJECT

public:
    // Reads the entries; throws station::JournalError when it cannot.
    using Reader = std::function<std::vector<navtex::station::JournalEntry>()>;

    explicit JournalWindow(Reader reader, QWidget* parent = nullptr);
    ~JournalWindow() override;

    // Where to export; empty when the operator gave up. A file dialog by
    // default; tests put their own here.
    std::function<QString()> askExportPath;
    std::function<void(const QString& message)> showError;

    void refresh();
    // The entries shown, as CSV; false, with the reason shown, when the file
    // cannot be written.
    bool exportTo(const QString& path);

    int rowCount() const;
    QString cell(int row, int column) const;

private:
    std::unique_ptr<Ui::JournalWindow> m_ui;
    Reader m_reader;
    std::vector<navtex::station::JournalEntry> m_entries;
};
