// SPDX-License-Identifier: GPL-3.0-or-later
// The progress of a send: a bar the window sets directly, and an "Annuler"
// that never ends a broadcast by a key or its close button: Escape, the
// button and closing all ask first, through `ask`.
#pragma once

#include <QProgressDialog>

#include <functional>

class QProgressBar;

class SendProgressDialog : public QProgressDialog {
public:
    // `ask` puts the question; `total` is the emission's characters.
    SendProgressDialog(QWidget* parent, long total, std::function<void()> ask);

    // QProgressDialog::setValue of a modal dialog runs the event loop, and
    // with it anything, under the caller: the bar is set directly instead.
    QProgressBar* Bar() const { return m_bar; }
    // After a cancel was asked: says so and disables the button.
    void Cancelling();
    bool CancelAsked() const { return m_cancelling; }

    void reject() override { m_ask(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> m_ask;
    QProgressBar* m_bar = nullptr;
    bool m_cancelling = false;
};
