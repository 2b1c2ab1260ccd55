#pragma once

#include "pedal_profiles.h"

#include <QByteArray>
#include <QString>

// Learns where a pedal keeps its switches: the user presses and releases each switch in turn
// (rewind, play, forward) and every report read is fed here. A switch is the bit that went
// down and came back up; bits that only ever rise, such as a report id, are never taken.
class PedalLearner
{
public:
    // Feeds one input report; true when it completed the switch being learnt.
    bool feed(const QByteArray &report);

    bool done() const { return _learnt.size() == actions().size(); }
    // The action whose switch is awaited, or an empty text once all are learnt.
    QString current_action() const;
    // The switches learnt so far, in the order rewind, play, forward.
    const PedalButtonMap &learnt() const { return _learnt; }

    // The actions in the order they are learnt.
    static const QStringList &actions();
    // The French name of an action as the dialog shows it ("Reculer", "Lecture", "Avancer").
    static QString action_label(const QString &action);

private:
    PedalReport _previous{};
    PedalReport _went_down{};
    PedalButtonMap _learnt;
};
