// SPDX-License-Identifier: GPL-3.0-or-later
// The station's UTC day as a strip: its slots, the broadcasts done and
// those planned, and the time now.
#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class SlotStrip : public QWidget {
    Q_OBJECT

public:
    struct Mark {
        std::int64_t at = 0; // Unix time
        enum class Kind { Done, Failed, Planned } kind = Kind::Done;
    };

    explicit SlotStrip(QWidget* parent = nullptr);

    // The day that starts at `dayStart` (00:00 UTC), with its slots (start,
    // end), the marks and the time now.
    void Show(std::int64_t dayStart, std::vector<std::pair<std::int64_t, std::int64_t>> periods, std::vector<Mark> marks,
              std::int64_t now);
    const std::vector<Mark>& Marks() const { return m_marks; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double X(std::int64_t t) const;

    std::int64_t m_day = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_slots;
    std::vector<Mark> m_marks;
    std::int64_t m_now = 0;
};
