// The printout of a ship's NAVTEX receiver listening to the simulated line:
// it takes the bits the simulated modulator takes from D0, flips some at the
// chosen bit error rate, and prints what the receiver decodes, message
// after message, with the counts of the latest message.
#pragma once

#include "Receiver.h"

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>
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
    explicit ReceiverWindow(QWidget* owner = nullptr);
    ~ReceiverWindow() override;

    // Safe from any thread: the modulator hands its bits over from its own.
    void lineBit(bool bit);
    // Decodes the bits handed over so far; the window does it on a timer.
    void takeBits();

    // Share of the bits flipped on the line, from 0 to 0.5.
    double errorRate() const;
    void seedErrors(std::uint32_t seed) { m_random.seed(seed); }

    QString paper() const;

private:
    void ShowState();

    std::unique_ptr<Ui::ReceiverWindow> m_ui;

    std::mutex m_queueMutex;
    std::vector<char> m_queue;
    std::vector<char> m_taken; // swapped with the queue, so that its memory is reused

    navtex::Receiver m_receiver;
    // Messages ended before the current one, as printed.
    QString m_earlier;
    // The latest receiver that found the phasing, for its counts and how it
    // ended; not phased until a first emission came.
    navtex::Receiver m_latest;

    std::mt19937 m_random{std::random_device{}()};
};
