// SPDX-License-Identifier: GPL-3.0-or-later
// The window's identity row: the station (B1), the subject (B2) and the
// number of the next message. What the row proposes and refuses are the
// station's rules (Station: its letter, its numbering); the row shows them
// and asks the operator where a rule asks.
#pragma once

#include "Identity.h"
#include "Station.h"

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QSpinBox;

class IdentityRow {
public:
    IdentityRow(QComboBox* station, QComboBox* subject, QSpinBox* serial, navtex::station::Station& rules);

    // A question with its answers, the safe one last; what is told.
    std::function<int(const QString& message, const QStringList& answers, int defaultAnswer)> ask;
    std::function<void(const QString& message)> tell;

    // Fills the lists; YA00 until the station has its letter, then its
    // letter and its next number.
    void SetUp();
    // The identity the controls give.
    navtex::Identity Identity() const;
    // The station's next number for the station and subject shown.
    void ProposeSerial();
    // The letter chosen became the station's (asked first when messages in
    // force stand under the old one): true; kept the old one: false, and
    // the list shows it again.
    bool StationChosen();
    void Enable(bool enabled);
    void SetSerial(int serial);
    // After a send of the identity shown went out whole.
    void Sent(bool onAir);

private:
    QComboBox* m_station;
    QComboBox* m_subject;
    QSpinBox* m_serial;
    navtex::station::Station& m_rules;
};
