// The printout of a ship's NAVTEX receiver listening to the simulated line:
// it takes the sound the station sends on its own clock, adds white noise at
// the chosen signal-to-noise ratio, and prints what the receiver on audio
// decodes, message after message, with the counts of the latest message.
// Between sends it hears the noise alone.
#pragma once

#include "Channel.h"
#include "Demodulator.h"
#include "SoundLine.h"

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace Ui {
class ReceiverWindow;
}

// Where the receiver's window goes, frame included: beside the station's,
// else on its left, else below it, else beside it but narrower, else where
// it overlaps it least; always inside the screen's available area, smaller
// if the area is.
QRect PlaceReceiver(const QRect& stationFrame, const QSize& receiverFrame, const QRect& available);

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
    void seedNoise(std::uint64_t seed) { m_noise = navtex::LineNoise(seed); }

    QString paper() const;

private:
    struct Latest {
        bool phased = false;
        bool finished = false;
        bool messageStarted = false;
        long received = 0;
        long corrected = 0;
        long lost = 0;
    };
    void NewReceiver();
    void ShowState();

    std::unique_ptr<Ui::ReceiverWindow> m_ui;
    navtex::audio::SoundLine& m_line;
    navtex::LineNoise m_noise{std::random_device{}()};
    QElapsedTimer m_clock;
    qint64 m_heardUntilMs = 0;
    std::unique_ptr<navtex::Demodulator> m_receiver;
    std::vector<float> m_buffer;
    // Messages ended before the current one, as printed.
    QString m_earlier;
    // The latest reception that found the phasing: its counts and how it ended.
    Latest m_latest;
};
