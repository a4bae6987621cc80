// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceiverWindow.h"

#include "ReceiverMemory.h"
#include "WindowFont.h"
#include "ui_ReceiverWindow.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <random>

namespace {

constexpr int LISTEN_INTERVAL_MS = 50;
// At most this much of the line at one tick: a window held up for longer
// lets the line wait, as the sender does.
constexpr qint64 MAX_STEP_MS = 500;
QString Counts(const char* format, long n)
{
    return QString::fromUtf8(format).arg(n);
}

} // namespace

QRect PlaceReceiver(const QRect& stationFrame, const QSize& receiverFrame, int minimumWidth, const QRect& available)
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
    // Beside the station, on the side with most room, narrower, if the
    // window's controls still fit.
    const int rightRoom = available.right() - (stationFrame.right() + GAP);
    const int leftRoom = stationFrame.left() - GAP - available.left();
    const int room = std::max(rightRoom, leftRoom);
    if (room >= minimumWidth && room < size.width()) {
        const QPoint at = rightRoom >= leftRoom ? QPoint(stationFrame.right() + 1 + GAP, stationFrame.top())
                                                : QPoint(available.left(), stationFrame.top());
        const QRect narrower(at, QSize(room, size.height()));
        if (available.contains(narrower))
            return narrower;
    }
    // No room without overlap: on the side with most room, pulled inside.
    const int width = std::max(size.width(), std::min(minimumWidth, available.width()));
    const QRect placed(QPoint(rightRoom >= leftRoom ? available.right() + 1 - width : available.left(),
                              std::max(available.top(), std::min(stationFrame.top(), available.bottom() + 1 - size.height()))),
                       QSize(width, size.height()));
    return placed;
}

ReceiverWindow::ReceiverWindow(navtex::audio::SoundLine& line, QWidget* owner)
    : QWidget(owner)
    , m_ui(std::make_unique<Ui::ReceiverWindow>())
    , m_line(line)
    , m_receiver(line, std::random_device{}())
{
    setFont(WindowFont());
    m_ui->setupUi(this);
    // A receiver prints on a fixed-pitch printer.
    QFont paperFont(QStringLiteral("Liberation Mono"));
    paperFont.setStyleHint(QFont::TypeWriter);
    paperFont.setPixelSize(12);
    m_ui->mePapier->setFont(paperFont);
    connect(m_ui->buEffacer, &QPushButton::clicked, this, [this] {
        m_receiver.ClearPaper();
        ShowState();
    });
    // Letters only, as a receiver's keypad takes them.
    const auto* lettersOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z]*")), this);
    for (QLineEdit* field : {m_ui->edStations, m_ui->edObjets}) {
        field->setValidator(lettersOnly);
        connect(field, &QLineEdit::textEdited, this, [field](const QString& typed) {
            const int at = field->cursorPosition();
            field->setText(typed.toUpper());
            field->setCursorPosition(at);
        });
    }
    connect(m_ui->edStations, &QLineEdit::textChanged, this, [this](const QString& letters) {
        m_receiver.Memory().SelectStations(letters.toStdString());
    });
    connect(m_ui->edObjets, &QLineEdit::textChanged, this, [this](const QString& letters) {
        m_receiver.Memory().SelectSubjects(letters.toStdString());
    });
    connect(m_ui->edDecalage, &QDoubleSpinBox::valueChanged, this, [this](double hz) { m_line.SetOffsetHz(hz); });
    connect(m_ui->edRapport, &QDoubleSpinBox::valueChanged, this, [this](double db) { m_receiver.SetSnrDb(db); });
    m_line.SetOffsetHz(offsetHz());
    m_receiver.SetSnrDb(snrDb());
    m_clock.start();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ReceiverWindow::listen);
    timer->start(LISTEN_INTERVAL_MS);
    ShowState();
}

ReceiverWindow::~ReceiverWindow() = default;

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
        listenTo(static_cast<std::size_t>(due) * navtex::audio::SoundLine::RATE / 1000);
}

void ReceiverWindow::listenTo(std::size_t samples)
{
    m_receiver.Listen(samples);
    ShowState();
}

void ReceiverWindow::ShowState()
{
    // The receiver's printer: 40 characters a line.
    const QString text = QString::fromStdString(navtex::PrinterLines(m_receiver.Paper()));
    if (text != m_ui->mePapier->toPlainText()) {
        m_ui->mePapier->setPlainText(text);
        m_ui->mePapier->verticalScrollBar()->setValue(m_ui->mePapier->verticalScrollBar()->maximum());
    }

    QString state;
    if (m_receiver.Printing()) {
        state = QStringLiteral("Réception en cours…");
    } else if (m_receiver.Phased()) {
        const std::string refused = m_receiver.NotPrinting();
        state = refused.empty() ? QStringLiteral("Phasage trouvé, en attente du début du message (ZCZC)…")
                                : QString::fromStdString(refused) + QStringLiteral(". Réception en cours…");
    } else if (m_receiver.LastNote().empty()) {
        state = QStringLiteral("En attente du phasage…");
    } else {
        state = QString::fromStdString(m_receiver.LastNote()) + QStringLiteral(". En attente du phasage…");
    }
    m_ui->laEtat->setText(state);
    // The counts of the message printed last: they change only while it prints.
    const navtex::audio::LineReceiver::Reception& latest = m_receiver.Latest();
    m_ui->laRecus->setText(Counts("Caractères reçus : %1", latest.received));
    m_ui->laCorriges->setText(Counts("corrigés : %1", latest.corrected));
    m_ui->laPerdus->setText(Counts("perdus : %1", latest.lost));
}
