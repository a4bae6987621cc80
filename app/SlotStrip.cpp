// SPDX-License-Identifier: GPL-3.0-or-later
#include "SlotStrip.h"

#include <QPainter>

namespace {

constexpr std::int64_t DAY = 86400;
constexpr int AXIS_HEIGHT = 14; // the hours' row under the strip

} // namespace

SlotStrip::SlotStrip(QWidget* parent)
    : QWidget(parent)
{
}

void SlotStrip::Show(std::int64_t dayStart, std::vector<std::pair<std::int64_t, std::int64_t>> periods,
                     std::vector<Mark> marks, std::int64_t now)
{
    m_day = dayStart;
    m_slots = std::move(periods);
    m_marks = std::move(marks);
    m_now = now;
    update();
}

double SlotStrip::X(std::int64_t t) const
{
    return 4 + static_cast<double>(width() - 8) * static_cast<double>(t - m_day) / static_cast<double>(DAY);
}

void SlotStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int bottom = height() - AXIS_HEIGHT;
    p.fillRect(QRectF(4, 2, width() - 8, bottom - 2), palette().base());
    p.setPen(palette().mid().color());
    p.drawRect(QRectF(4, 2, width() - 8, bottom - 2));
    // Every hour a tick, every two its number.
    for (int hour = 0; hour <= 24; ++hour) {
        const double x = X(m_day + hour * 3600);
        p.drawLine(QPointF(x, bottom), QPointF(x, bottom + (hour % 2 == 0 ? 4 : 2)));
        if (hour % 2 == 0 && hour < 24)
            p.drawText(QRectF(x - 12, bottom + 3, 24, AXIS_HEIGHT - 2), Qt::AlignCenter,
                       QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
    }
    // The periods: at least two pixels, so that each shows.
    for (const auto& [start, end] : m_slots)
        p.fillRect(QRectF(X(start), 4, std::max(2.0, X(end) - X(start)), bottom - 6), QColor(180, 180, 180));
    for (const Mark& m : m_marks) {
        const QColor colour = m.kind == Mark::Kind::Done     ? QColor(0, 140, 0)
                              : m.kind == Mark::Kind::Failed ? QColor(200, 0, 0)
                                                             : QColor(0, 90, 220);
        p.setPen(QPen(colour, 2));
        const double x = X(m.at);
        const int top = m.kind == Mark::Kind::Planned ? (bottom + 2) / 2 : 4;
        p.drawLine(QPointF(x, top), QPointF(x, m.kind == Mark::Kind::Planned ? bottom - 2 : (bottom + 2) / 2));
    }
    if (m_now >= m_day && m_now < m_day + DAY) {
        p.setPen(QPen(QColor(220, 0, 0), 1));
        p.drawLine(QPointF(X(m_now), 2), QPointF(X(m_now), bottom));
    }
}
