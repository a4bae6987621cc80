// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendProgressDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

SendProgressDialog::SendProgressDialog(QWidget* parent, long total, std::function<void()> ask)
    : QProgressDialog(parent)
    , m_ask(std::move(ask))
{
    setWindowTitle(parent ? parent->windowTitle() : QString());
    setLabelText(QStringLiteral("Émission du message en cours…"));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, static_cast<int>(total));
    m_bar->setValue(0);
    setBar(m_bar);
    auto* annuler = new QPushButton(QStringLiteral("Annuler"), this);
    // Enter must not stop a broadcast: no default button.
    annuler->setAutoDefault(false);
    annuler->setDefault(false);
    setCancelButton(annuler);
    // The dialog's own Escape shortcut would cancel at once; Escape is taken
    // in keyPressEvent instead.
    for (QShortcut* shortcut : findChildren<QShortcut*>())
        shortcut->setEnabled(false);
    // Window-modal: the window keeps repainting but takes no other input, so
    // the workflow moves stay those of a send that runs to its end.
    setWindowModality(Qt::WindowModal);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    // The dialog stays until the output has had its closing character.
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, [this] { m_ask(); });
}

void SendProgressDialog::Cancelling()
{
    m_cancelling = true;
    setLabelText(QStringLiteral("Annulation : fin du caractère en cours…"));
    if (auto* button = findChild<QPushButton*>())
        button->setEnabled(false);
}

void SendProgressDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        m_ask();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QProgressDialog::keyPressEvent(event);
    }
}

void SendProgressDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    m_ask();
}
