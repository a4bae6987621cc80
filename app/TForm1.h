// The station's one window: the message edit, its character count, the
// three code displays and the buttons of the workflow (generate, send,
// modify). Where the operator stands is the visibility of the buttons.
#pragma once

#include "FonctionsC.h"
#include "PortIO.h"
#include "Transmitter.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <thread>

class QProgressDialog;
class QTimer;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Without a port, the window opens the one its description names.
    explicit TForm1(std::unique_ptr<navtex::port::PortIO> port = nullptr, QWidget* owner = nullptr);
    ~TForm1() override;

    // Shown to the operator in a message box; tests put their own here.
    std::function<void(const QString& message)> showError;
    std::function<void(const QString& message)> showWarning;

    // The time that bounds a wait for the modulator's clock.
    void setTimeSource(navtex::Transmitter::TimeSource now) { m_now = std::move(now); }

    const navtex::WorkingBuffers& buffers() const { return m_buffers; }
    bool isTransmitting() const { return m_worker.joinable(); }
    QProgressDialog* progressDialog() const { return m_progress; }

    void edMessageChange();
    void buVerificationClick();
    void buEnvoiClick();
    void buModifClick();

    // The port component, named as the window always named it.
    std::unique_ptr<navtex::port::PortIO> DLPortIO1;

private:
    // Runs a handler; an exception that escapes it is shown and the window
    // goes on in the state the handler had reached.
    void Guarded(const std::function<void()>& handler);
    bool PrepareThePort(QString* reason);
    void TransmissionEnded(const navtex::TransmissionResult& result);

    std::unique_ptr<Ui::TForm1> m_ui;
    navtex::WorkingBuffers m_buffers;
    bool m_portReady = false;
    navtex::Transmitter::TimeSource m_now = navtex::Transmitter::SteadyTime;
    std::unique_ptr<navtex::Transmitter> m_transmitter;
    std::thread m_worker;
    QProgressDialog* m_progress = nullptr;
    QTimer* m_progressTimer = nullptr;
};
