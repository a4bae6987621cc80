// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the station's output from the window: a parallel port, a
// sound card by the name the system gives it (with its PTT), a sound file,
// or the simulated line when the station has one. The lists are given by
// the caller, so that the dialog never opens hardware itself.
#pragma once

#include "StationOutputs.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class OutputDialog;
}

class OutputDialog : public QDialog {
    Q_OBJECT

public:
    struct Lists {
        QStringList ports;
        QStringList cards;
        // Why a list is short or empty (French); shown under the choices.
        QString note;
        bool line = false; // the simulated line is offered
    };

    // `current` is the station's choice now: it is shown selected.
    OutputDialog(const navtex::OutputChoice& current, const QString& currentName, const Lists& lists,
                 QWidget* owner = nullptr);
    ~OutputDialog() override;

    // The output chosen, its audio settings those of `current`; the
    // system's default card is an empty name.
    navtex::OutputChoice choice() const;
    // Refuses OK while the choice is incomplete or wrong, saying why.
    void accept() override;

private:
    void Follow();

    std::unique_ptr<Ui::OutputDialog> m_ui;
    navtex::OutputChoice m_current;
};
