#include "ReceiverWindow.h"

#include "WindowFont.h"
#include "ui_ReceiverWindow.h"

#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int LISTEN_INTERVAL_MS = 50;
// At most this much of the line at one tick: a window held up for longer
// lets the line wait, as the sender does.
constexpr qint64 MAX_STEP_MS = 500;
// The tones' peak on the line: the station's level of -6 dBFS.
const double LINE_AMPLITUDE = std::pow(10.0, -6.0 / 20);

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

ReceiverWindow::ReceiverWindow(navtex::SoundLine& line, QWidget* owner)
    : QWidget(owner)
    , m_ui(std::make_unique<Ui::ReceiverWindow>())
    , m_line(line)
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
    connect(m_ui->edDecalage, &QDoubleSpinBox::valueChanged, this, [this](double hz) { m_line.SetOffsetHz(hz); });
    m_line.SetOffsetHz(offsetHz());
    NewReceiver();
    m_clock.start();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ReceiverWindow::listen);
    timer->start(LISTEN_INTERVAL_MS);
    ShowState();
}

ReceiverWindow::~ReceiverWindow() = default;

void ReceiverWindow::NewReceiver()
{
    m_receiver = std::make_unique<navtex::Demodulator>(
        navtex::DemodulatorSettings{navtex::SoundLine::RATE, 1000, false});
}

double ReceiverWindow::snrDb() const
{
    return m_ui->edRapport->value();
}

double ReceiverWindow::offsetHz() const
{
    return m_ui->edDecalage->value();
}

QString ReceiverWindow::paper() const
{
    return m_ui->mePapier->toPlainText();
}

void ReceiverWindow::listen()
{
    // The line's pace is this window's clock; a late tick takes more, and
    // what the window could not take waits in the line.
    const qint64 now = m_clock.elapsed();
    const qint64 due = std::min<qint64>(now - m_heardUntilMs, MAX_STEP_MS);
    m_heardUntilMs = now;
    if (due > 0)
        listenTo(static_cast<std::size_t>(due) * navtex::SoundLine::RATE / 1000);
}

void ReceiverWindow::listenTo(std::size_t samples)
{
    m_buffer.resize(samples);
    const std::size_t n = m_line.Take(m_buffer.data(), samples);
    if (n == 0)
        return;
    m_noise.Add(m_buffer.data(), n, navtex::NoiseForSnr(LINE_AMPLITUDE, snrDb(), navtex::SoundLine::RATE));
    std::size_t done = 0;
    while (done < n) {
        // A message ends mid-block: the rest goes to the next reception.
        std::size_t step = std::min<std::size_t>(n - done, 80);
        m_receiver->Push(m_buffer.data() + done, step);
        done += step;
        if (m_receiver->Done()) {
            m_latest = Latest{true, m_receiver->Finished(), !m_receiver->Printed().empty(), m_receiver->Received(),
                              m_receiver->Corrected(), m_receiver->Lost()};
            const QString printed = QString::fromStdString(m_receiver->Printed());
            if (!printed.isEmpty())
                m_earlier = Joined(m_earlier, printed.endsWith(QLatin1Char('\n')) ? printed : printed + '\n');
            m_receiver->Reset();
        }
    }
    if (m_receiver->Phased())
        m_latest = Latest{true, false, !m_receiver->Printed().empty(), m_receiver->Received(),
                          m_receiver->Corrected(), m_receiver->Lost()};
    ShowState();
}

void ReceiverWindow::ShowState()
{
    const QString text = Joined(m_earlier, QString::fromStdString(m_receiver->Printed()));
    if (text != m_ui->mePapier->toPlainText()) {
        m_ui->mePapier->setPlainText(text);
        m_ui->mePapier->verticalScrollBar()->setValue(m_ui->mePapier->verticalScrollBar()->maximum());
    }

    QString state;
    if (m_receiver->Phased()) {
        state = m_receiver->Printed().empty() ? QStringLiteral("Phasage trouvé, en attente du début du message (ZCZC)…")
                                              : QStringLiteral("Réception en cours…");
    } else if (!m_latest.phased) {
        state = QStringLiteral("En attente du phasage…");
    } else if (m_latest.finished) {
        state = QStringLiteral("Message reçu jusqu'à NNNN. En attente du phasage…");
    } else if (!m_latest.messageStarted) {
        // A receiver prints nothing without ZCZC: never sent, or damaged in both copies.
        state = QStringLiteral("Aucun début de message (ZCZC) reçu : rien n'est imprimé. En attente du phasage…");
    } else {
        state = QStringLiteral("Signal perdu avant la fin du message. En attente du phasage…");
    }
    m_ui->laEtat->setText(state);
    m_ui->laRecus->setText(Counts("Caractères reçus : %1", m_latest.received));
    m_ui->laCorriges->setText(Counts("corrigés : %1", m_latest.corrected));
    m_ui->laPerdus->setText(Counts("perdus : %1", m_latest.lost));
}
