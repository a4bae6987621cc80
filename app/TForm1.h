// The station's one window: the message edit, its character count, the
// three code displays and the buttons of the workflow (generate, send,
// modify). Where the operator stands is the visibility of the buttons.
//
// The window shows what the station's port worker does; the port is opened,
// prepared and sent on in the worker's thread, and the window polls it.
#pragma once

#include "FonctionsC.h"
#include "Identity.h"
#include "Journal.h"
#include "JournalWindow.h"
#include "PortIO.h"
#include "Output.h"
#include "ParallelOutput.h"
#include "SendWorker.h"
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
    // Sends on any output (a sound card...).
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

    const navtex::WorkingBuffers& buffers() const { return m_buffers; }
    bool isTransmitting() const { return m_sending; }
    // The port is still being opened and prepared, or a send runs.
    bool portBusy() const { return m_worker->Busy(); }
    QProgressDialog* progressDialog() const { return m_progress; }
    QProgressBar* progressBar() const { return m_progressBar; }
    // The question asked before a send is cancelled, while it is open.
    QMessageBox* cancelQuestion() const { return m_cancelQuestion; }
    // The identity the controls give: the one the next generation takes.
    navtex::Identity identity() const;
    JournalWindow* journalWindow() const { return m_journalWindow; }

    void edMessageChange();
    void buVerificationClick();
    void buEnvoiClick();
    void buModifClick();
    void cbStationChange();
    void cbObjetChange();
    void csNumeroChange();
    void buJournalClick();

    // The port component; none when the window sends on another output.
    std::unique_ptr<navtex::port::PortIO> DLPortIO1;

private:
    void SetUp();
    // Runs a handler; an exception that escapes it is shown and the window
    // goes on in the state the handler had reached.
    void Guarded(const std::function<void()>& handler);
    // Takes the worker's endings and follows the send's progress.
    void Poll();
    void PortPrepared(const navtex::station::JobEnding& ending);
    void TransmissionEnded(const navtex::station::JobEnding& ending);
    void AskToCancel();
    bool Generated() const;
    void SetUpIdentity();
    // A change of the identity is a new message, as a change of the text.
    void IdentityChange();
    void ProposeSerial();
    // Opens the journal if it is not open; false, with the reason kept in
    // m_journalError, when it cannot be.
    bool OpenJournal();
    // Before a send: false when the operator keeps it from going out.
    bool ConfirmIdentity();
    bool Record(std::optional<std::int64_t>& entry);
    void EnableIdentity(bool enabled);

    std::unique_ptr<Ui::TForm1> m_ui;
    navtex::WorkingBuffers m_buffers;
    std::unique_ptr<navtex::Output> m_output;
    // Declared before the worker, which completes its entries: it outlives it.
    std::unique_ptr<navtex::station::Journal> m_journal;
    std::string m_journalError;
    QPointer<JournalWindow> m_journalWindow;
    // What the last generation encoded; what a send records.
    navtex::Identity m_generatedId;
    std::string m_generatedText;
    // The serial went out whole: the next message gets the next one.
    bool m_serialUsed = false;
    navtex::ParallelOutput* m_parallel = nullptr; // m_output, when it is the port
    std::unique_ptr<navtex::station::SendWorker> m_worker;
    bool m_sending = false;
    bool m_polling = false;
    QTimer* m_poll = nullptr;
    QPointer<QProgressDialog> m_progress;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QMessageBox> m_cancelQuestion;
};
