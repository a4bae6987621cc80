// The station's one window: the message edit, its character count, the
// three code displays and the buttons of the workflow (generate, send,
// modify). Where the operator stands is the visibility of the buttons.
#pragma once

#include "FonctionsC.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // Shown to the operator in a message box; tests put their own here.
    std::function<void(const QString& message)> showError;
    std::function<void(const QString& message)> showWarning;

    const navtex::WorkingBuffers& buffers() const { return m_buffers; }

    void edMessageChange();
    void buVerificationClick();
    void buEnvoiClick();
    void buModifClick();

private:
    // Runs a handler; an exception that escapes it is shown and the window
    // goes on in the state the handler had reached.
    void Guarded(const std::function<void()>& handler);

    std::unique_ptr<Ui::TForm1> m_ui;
    navtex::WorkingBuffers m_buffers;
};
