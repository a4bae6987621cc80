// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Contrôle à l'écoute": whether the station listens to itself
// while it sends, on which input, and what it heard of the last send.
#pragma once

#include "OffAirMonitor.h"
#include "Output.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;

class OffAirListening {
public:
    OffAirListening(QCheckBox* listen, QComboBox* input, QLabel* heard);

    // The inputs offered; what is told when they cannot be listed.
    std::function<QStringList()> listInputs;
    std::function<void(const QString& message)> tell;

    // Where the station's tones sit, for its own receiver to listen there.
    void SetTones(double centreHz, bool reverse);
    // Ticks the box on `input` (empty: the default input; a part of a name
    // is enough).
    void ListenWith(const QString& input);
    // The box ticked or not: the inputs listed when first asked for.
    void Toggled();
    // An output that reaches no air (a file, the simulated line) has
    // nothing to listen to.
    void SetOutputOnAir(bool onAir);
    // Nothing changes during a send.
    void Freeze();
    void Thaw(bool onAir);
    // Where to listen for the next send, when the box is ticked.
    std::optional<navtex::audio::MonitorChoice> Choice() const;
    void Show(const navtex::TransmissionResult& result);
    void Clear();

private:
    QCheckBox* m_listen;
    QComboBox* m_input;
    QLabel* m_heard;
    double m_centreHz = 1000;
    bool m_reversed = false;
};
