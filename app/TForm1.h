// SPDX-License-Identifier: GPL-3.0-or-later
// The station's one window: the message edit, its character count, the
// three code displays and the buttons of the workflow (generate, send,
// modify). Where the operator stands is the visibility of the buttons.
//
// The window shows what the station's send worker does; the output is
// opened, prepared and sent on in the worker's thread, and the window polls
// it. The station's rules (numbers, repeats, the journal) are Station's.
#pragma once

#include "Emission.h"
#include "FonctionsC.h"
#include "Identity.h"
#include "IdentityRow.h"
#include "JournalWindow.h"
#include "MessagesWindow.h"
#include "Output.h"
#include "OffAirListening.h"
#include "OutputDialog.h"
#include "PortIO.h"
#include "SendProgressDialog.h"
#include "SendWorker.h"
#include "Station.h"
#include "Transmitter.h"

#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCloseEvent;
class QResizeEvent;
class QTimer;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Sends on the parallel port; without a port, on the one its
    // description names.
    explicit TForm1(std::unique_ptr<navtex::port::PortIO> port = nullptr, QWidget* owner = nullptr);
    // Sends on any output (a sound card...), built by MakeOutput.
    explicit TForm1(std::unique_ptr<navtex::Output> output, QWidget* owner = nullptr);
    ~TForm1() override;

    // Shown to the operator in a message box; tests put their own here.
    std::function<void(const QString& message)> showError;
    std::function<void(const QString& message)> showWarning;
    // A question with its answers, the safe one last (Escape); returns the
    // index of the answer taken, -1 if none.
    std::function<int(const QString& message, const QStringList& answers, int defaultAnswer)> ask;

    // The time that bounds a wait for the modulator's clock; by default the
    // port's own. Parallel port only, between sends.
    void setTimeSource(navtex::Transmitter::TimeSource now);
    // Where the station's tones sit, for its own receiver to listen there.
    void setMonitorTones(double centreHz, bool reverse);
    // Ticks "Contrôle à l'écoute" on `input` (empty: the default input).
    void listenWith(const QString& input);
    // The inputs offered for the off-air check; the sound cards' by default.
    std::function<QStringList()> listInputs;

    // The output the window sends on, as a choice: "Autre sortie…" starts
    // from it. By default the parallel port the description names.
    void setOutputChoice(const navtex::OutputChoice& choice) { m_choice = choice; }
    const navtex::OutputChoice& outputChoice() const { return m_choice; }
    // Builds the output chosen in "Autre sortie…"; may throw (French).
    std::function<std::unique_ptr<navtex::Output>(const navtex::OutputChoice&)> makeOutput;
    // The ports and the sound cards offered in "Autre sortie…"; the
    // machine's by default.
    std::function<OutputDialog::Lists()> listOutputs;
    // Sends on `output` from now on; refused (false) during a send.
    bool useOutput(std::unique_ptr<navtex::Output> output, const navtex::OutputChoice& choice);
    // "Autre sortie…", while it is open.
    OutputDialog* outputDialog() const { return m_outputDialog; }

    // Ends the window as a stop signal asks: a send under way is cancelled
    // at once, without a question, and journaled with what went out; the
    // window closes once it has ended.
    void endAndClose();
    // With a simulated receiver: "Récepteur" shows it again once closed.
    void setReceiverOpener(std::function<void()> open);

    const navtex::WorkingBuffers& buffers() const { return m_buffers; }
    bool isTransmitting() const { return m_sending; }
    // The port is still being opened and prepared, or a send runs.
    bool portBusy() const { return m_worker->Busy(); }
    QProgressDialog* progressDialog() const { return m_progress; }
    QProgressBar* progressBar() const { return m_progress ? m_progress->Bar() : nullptr; }
    // The question asked before a send is cancelled, while it is open.
    QMessageBox* cancelQuestion() const { return m_cancelQuestion; }
    // The identity the controls give: the one the next generation takes.
    navtex::Identity identity() const;
    JournalWindow* journalWindow() const { return m_journalWindow; }
    MessagesWindow* messagesWindow() const { return m_messagesWindow; }

    void edMessageChange();
    void buVerificationClick();
    void buEnvoiClick();
    void buModifClick();
    void cbStationChange();
    void cbObjetChange();
    void csNumeroChange();
    void buJournalClick();
    void cbControleClick();
    void buMessagesClick();
    void buSortieClick();

    // The port component, held by the output; none when the window sends
    // on another output.
    navtex::port::PortIO* DLPortIO1 = nullptr;

protected:
    // A close during a send asks first; the window closes once the send is over.
    void closeEvent(QCloseEvent* event) override;
    // Larger than its layout, the window gives the room to the displays.
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUp();
    // Runs a handler; an exception that escapes it is shown and the window
    // goes on in the state the handler had reached.
    void Guarded(const std::function<void()>& handler);
    // Takes the worker's endings and follows the send's progress.
    void Poll();
    void PortPrepared(const navtex::station::JobEnding& ending);
    void TransmissionEnded(const navtex::station::JobEnding& ending);
    // Asks before cancelling the send; `thenClose`: the window closes once it ended.
    void AskToCancel(bool thenClose = false);
    void CancelNow(bool thenClose);
    // The empty message is asked about before it goes.
    bool ConfirmEmpty();
    bool Generated() const;
    // A change of the identity is a new message, as a change of the text.
    void IdentityChange();
    // Before a send: false when the operator keeps it from going out.
    bool ConfirmIdentity();
    bool Record(std::optional<std::int64_t>& entry);
    void ShowOffAirCheck(const navtex::TransmissionResult& result);

    std::unique_ptr<Ui::TForm1> m_ui;
    navtex::WorkingBuffers m_buffers;
    std::unique_ptr<navtex::Output> m_output;
    // Declared before the worker, which completes its entries: it outlives it.
    navtex::station::Station m_station{"navtex-station"};
    QPointer<JournalWindow> m_journalWindow;
    QPointer<MessagesWindow> m_messagesWindow;
    QPointer<OutputDialog> m_outputDialog;
    navtex::OutputChoice m_choice;
    // What the last generation encoded: what a send puts on the air.
    std::optional<navtex::Emission> m_emission;
    // The serial went out whole: the next message gets the next one.
    bool m_serialUsed = false;
    std::unique_ptr<navtex::station::SendWorker> m_worker;
    bool m_sending = false;
    bool m_polling = false;
    QTimer* m_poll = nullptr;
    QPointer<SendProgressDialog> m_progress;
    QPointer<QMessageBox> m_cancelQuestion;
    // The send was cancelled to close the window: it closes at its end.
    bool m_closeWhenEnded = false;
    // Asked by a stop signal: no question, no message box.
    bool m_silentEnd = false;
    // The close question is open: a yes closes the window too.
    bool m_closeOnYes = false;
    std::function<void()> m_openReceiver;
    // Each control's place at the window's base size, for resizing.
    QList<QPair<QWidget*, QRect>> m_baseLayout;
    QSize m_baseSize;
    std::unique_ptr<IdentityRow> m_identity;
    std::unique_ptr<OffAirListening> m_listening;
};
