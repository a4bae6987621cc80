// SPDX-License-Identifier: GPL-3.0-or-later
// The printout of a ship's NAVTEX receiver listening to the simulated line
// (audio/LineReceiver): the window takes the line's sound on its own clock,
// sets the noise and the offset, and prints what the receiver decodes,
// message after message, with the counts of the latest message. Between
// sends it hears the noise alone.
#pragma once

#include "LineReceiver.h"
#include "SoundLine.h"

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace Ui {
class ReceiverWindow;
}

// Where the receiver's window goes, frame included: beside the station's,
// else on its left, else below it, else beside it but narrower (never
// below `minimumWidth`, the frame's width at its controls' minimum), else
// where it overlaps it least; always inside the screen's available area,
// smaller if the area is.
QRect PlaceReceiver(const QRect& stationFrame, const QSize& receiverFrame, int minimumWidth, const QRect& available);

class ReceiverWindow : public QWidget {
    Q_OBJECT

public:
    explicit ReceiverWindow(navtex::audio::SoundLine& line, QWidget* owner = nullptr);
    ~ReceiverWindow() override;

    // Takes the sound due since the last call, on the window's clock; the
    // window does it on a timer.
    void listen();
    // Takes up to `samples` of the line at once, whatever the time.
    void listenTo(std::size_t samples);

    // The ratio set for the line, in dB in a 3 kHz band.
    double snrDb() const;
    double offsetHz() const;
    void seedNoise(std::uint64_t seed) { m_receiver.SeedNoise(seed); }

    QString paper() const;

private:
    void ShowState();

    std::unique_ptr<Ui::ReceiverWindow> m_ui;
    navtex::audio::SoundLine& m_line;
    navtex::audio::LineReceiver m_receiver;
    QElapsedTimer m_clock;
    qint64 m_heardUntilMs = 0;
};
