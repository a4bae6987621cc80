#include "ReceiverWindow.h"

#include "WindowFont.h"
#include "ui_ReceiverWindow.h"

#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int DRAIN_INTERVAL_MS = 50;

QString Counts(const char* format, long n)
{
    return QString::fromUtf8(format).arg(n);
}

// Messages on the paper, a blank line between two.
QString Joined(const QString& earlier, const QString& next)
{
    if (earlier.isEmpty() || next.isEmpty())
        return earlier + next;
    return earlier + '\n' + next;
}

} // namespace

QRect PlaceReceiver(const QRect& stationFrame, const QSize& receiverFrame, const QRect& available)
{
    constexpr int GAP = 9;
    const QSize size = receiverFrame.boundedTo(available.size());
    const QRect candidates[] = {
        QRect(QPoint(stationFrame.right() + 1 + GAP, stationFrame.top()), size),
        QRect(QPoint(stationFrame.left() - GAP - size.width(), stationFrame.top()), size),
        QRect(QPoint(stationFrame.left(), stationFrame.bottom() + 1 + GAP), size),
    };
    for (const QRect& c : candidates)
        if (available.contains(c))
            return c;
    // Beside the station, narrower, while the paper keeps a usable width.
    constexpr int MIN_WIDTH = 320;
    const int room = available.right() - (stationFrame.right() + GAP);
    if (room >= MIN_WIDTH && size.width() > room) {
        const QRect narrower(QPoint(stationFrame.right() + 1 + GAP, stationFrame.top()), QSize(room, size.height()));
        if (available.contains(narrower))
            return narrower;
    }
    // No room without overlap: on the side with most room, pulled inside.
    const int rightRoom = available.right() - stationFrame.right();
    const int leftRoom = stationFrame.left() - available.left();
    QRect placed(QPoint(rightRoom >= leftRoom ? available.right() + 1 - size.width() : available.left(),
                        std::max(available.top(), std::min(stationFrame.top(), available.bottom() + 1 - size.height()))),
                 size);
    return placed;
}

ReceiverWindow::ReceiverWindow(QWidget* owner)
    : QWidget(owner)
    , m_ui(std::make_unique<Ui::ReceiverWindow>())
{
    setFont(WindowFont());
    m_ui->setupUi(this);
    // A receiver prints on a fixed-pitch printer.
    QFont paperFont(QStringLiteral("Liberation Mono"));
    paperFont.setStyleHint(QFont::TypeWriter);
    paperFont.setPixelSize(12);
    m_ui->mePapier->setFont(paperFont);
    connect(m_ui->buEffacer, &QPushButton::clicked, this, [this] {
        m_earlier.clear();
        ShowState();
    });
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ReceiverWindow::takeBits);
    timer->start(DRAIN_INTERVAL_MS);
    ShowState();
}

ReceiverWindow::~ReceiverWindow() = default;

void ReceiverWindow::lineBit(bool bit)
{
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(bit ? 1 : 0);
}

double ReceiverWindow::errorRate() const
{
    return m_ui->edTauxErreur->value() / 100.0;
}

QString ReceiverWindow::paper() const
{
    return m_ui->mePapier->toPlainText();
}

void ReceiverWindow::takeBits()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_taken.clear();
        m_taken.swap(m_queue);
    }
    if (m_taken.empty())
        return;
    const double rate = errorRate();
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    for (char bit : m_taken) {
        const bool flipped = rate > 0 && draw(m_random) < rate;
        m_receiver.PushBit((bit != 0) != flipped);
        if (m_receiver.Finished() || m_receiver.SignalLost()) {
            // Ready for the next emission; what this one printed stays on the paper.
            m_latest = m_receiver;
            const QString printed = QString::fromStdString(m_receiver.Printed());
            if (!printed.isEmpty())
                m_earlier = Joined(m_earlier, printed.endsWith(QLatin1Char('\n')) ? printed : printed + '\n');
            m_receiver = navtex::Receiver();
        }
    }
    if (m_receiver.Phased())
        m_latest = m_receiver;
    ShowState();
}

void ReceiverWindow::ShowState()
{
    const QString text = Joined(m_earlier, QString::fromStdString(m_receiver.Printed()));
    if (text != m_ui->mePapier->toPlainText()) {
        m_ui->mePapier->setPlainText(text);
        m_ui->mePapier->verticalScrollBar()->setValue(m_ui->mePapier->verticalScrollBar()->maximum());
    }

    QString state;
    if (m_receiver.Phased()) {
        state = m_receiver.Printed().empty() ? QStringLiteral("Phasage trouvé, en attente du début du message (ZCZC)…")
                                             : QStringLiteral("Réception en cours…");
    } else if (!m_latest.Phased()) {
        state = QStringLiteral("En attente du phasage…");
    } else if (m_latest.Finished()) {
        state = QStringLiteral("Message reçu jusqu'à NNNN. En attente du phasage…");
    } else if (m_latest.Printed().empty()) {
        // A receiver prints nothing without ZCZC: never sent, or damaged in both copies.
        state = QStringLiteral("Aucun début de message (ZCZC) reçu : rien n'est imprimé. En attente du phasage…");
    } else {
        state = QStringLiteral("Signal perdu avant la fin du message. En attente du phasage…");
    }
    m_ui->laEtat->setText(state);
    m_ui->laRecus->setText(Counts("Caractères reçus : %1", m_latest.Received()));
    m_ui->laCorriges->setText(Counts("corrigés : %1", m_latest.Corrected()));
    m_ui->laPerdus->setText(Counts("perdus : %1", m_latest.Lost()));
}
