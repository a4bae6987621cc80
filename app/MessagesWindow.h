// SPDX-License-Identifier: GPL-3.0-or-later
// "Messages en vigueur": the warnings the station broadcasts at each of its
// slots until they are cancelled, where longer warnings of several lines
// are written and put in force with their priority, edited while not yet
// sent, and cancelled; the day's slots as a strip with the broadcasts done
// and planned; the time in UTC. A client of the station's store: the
// broadcaster (navtex-broadcast run) does the sending.
#pragma once

#include "Journal.h"
#include "MessageStore.h"
#include "Plan.h"
#include "Schedule.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace Ui {
class MessagesWindow;
}

class MessagesWindow : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::int64_t()>;

    // The station's file at `path`, on `clock` (Unix time, UTC).
    MessagesWindow(std::string path, Clock clock, QWidget* parent = nullptr);
    ~MessagesWindow() override;

    // A question with its answers, the safe one last; tests put their own here.
    std::function<int(const QString& message, const QStringList& answers, int defaultAnswer)> ask;

    void refresh();
    void buMettreEnVigueurClick();
    void buModifierClick();
    void buAnnulerMessageClick();
    void buAbandonnerClick();

    int rowCount() const;
    QString cell(int row, int column) const;
    // What the window last said under the text.
    QString state() const;
    // What it says of the broadcaster (running or not).
    QString broadcasterState() const;
    // What the manual's checks say of the text being written.
    QString checks() const;
    // The service a new message goes on, and the warning it is a version of.
    void selectService(navtex::station::Frequency f);
    void selectVersionOf(std::int64_t id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text gives way to the times, which stay readable unscrolled.
    void FitColumns();
    void SetUpEditor();
    void StopEditing();
    void Say(const QString& text, bool fault);
    void ShowStrip(const navtex::station::SlotTable* table);
    navtex::station::Frequency Service() const;
    // The services and the warnings a new one may be a version of.
    void FillChoices(const std::vector<navtex::station::Message>& shown);
    void UpdateChecks();

    std::unique_ptr<Ui::MessagesWindow> m_ui;
    Clock m_clock;
    std::string m_path; // the station's file
    std::unique_ptr<navtex::station::Journal> m_journal;
    std::unique_ptr<navtex::station::MessageStore> m_store;
    std::vector<std::int64_t> m_rows; // the message of each row
    std::optional<std::int64_t> m_editing;
    bool m_fault = false; // what the window last said is a refusal
    std::vector<navtex::station::Planned> m_planned; // the rest of the day, as the broadcaster plans it
    QTimer* m_timer = nullptr;
    bool m_filling = false; // the choices are being filled, not chosen
};
