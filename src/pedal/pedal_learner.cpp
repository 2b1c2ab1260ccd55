/*
 * Finds a pedal's switches by comparing successive reports and naming the first new bit that rises
 * and then falls after the awaited action, until the three actions have one.
 */
#include "pedal_learner.h"

#include <QStringList>
#include <algorithm>

const QStringList &PedalLearner::actions()
{
    static const QStringList list{PEDAL_ACTION_REWIND, PEDAL_ACTION_PLAY, PEDAL_ACTION_FORWARD};
    return list;
}

QString PedalLearner::action_label(const QString &action)
{
    if (action == PEDAL_ACTION_REWIND)
        return QStringLiteral("Reculer");
    if (action == PEDAL_ACTION_PLAY)
        return QStringLiteral("Lecture");
    if (action == PEDAL_ACTION_FORWARD)
        return QStringLiteral("Avancer");
    return action;
}

QString PedalLearner::current_action() const
{
    return done() ? QString() : actions()[_learnt.size()];
}

// With byte 1 going 0x00, 0x04, 0x00, the second report puts 0x04 in _went_down and the third
// gives came_up 0x04, so {1, 0x04, "rewind"} is learnt.
bool PedalLearner::feed(const QByteArray &report)
{
    const PedalReport current = pedal_report_bytes(
        reinterpret_cast<const unsigned char *>(report.constData()), int(report.size()));
    bool learnt = false;
    for (int i = 0; i < PEDAL_REPORT_SIZE && !done(); ++i) {
        const auto byte = std::uint8_t(i);
        _went_down[byte] |= std::uint8_t(current[byte] & ~_previous[byte]);
        const std::uint8_t came_up = _went_down[byte] & _previous[byte] & ~current[byte];
        for (int bit = 0; bit < 8 && came_up && !learnt; ++bit) {
            const auto mask = std::uint8_t(1u << bit);
            if (!(came_up & mask))
                continue;
            const bool taken = std::any_of(_learnt.begin(), _learnt.end(), [&](const auto &b) {
                return b.byte == byte && b.mask == mask;
            });
            if (taken)
                continue;
            // current_action() is evaluated before the list grows, so it still names the awaited
            // action.
            _learnt.append({byte, mask, current_action()});
            learnt = true;
        }
    }
    // Forgets switches still held, or released in this same report: they must be pressed anew to
    // be learnt.
    if (learnt)
        _went_down = {};
    _previous = current;
    return learnt;
}
