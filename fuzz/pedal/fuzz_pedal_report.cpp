#include "fuzz_support.h"
#include "pedal_profiles.h"

#include <QSet>

// The pedal report decoder on any stream of reports, for every profile and for a learnt map
// made from the input: each input is read as reports of 0 to 8 bytes (a length byte, then the
// bytes). The presses and releases follow the button map's order, a switch is only pressed
// when up and released when down, and after the last report exactly the switches whose bit is
// set are down. A learnt map stored and read back is the same map.

namespace {

void decode(const PedalButtonMap &buttons, const std::uint8_t *data, size_t size)
{
    PedalReport prev{};
    QSet<QString> down;
    size_t at = 0;
    while (at < size) {
        const int length = std::min<int>(data[at] % 9, int(size - at - 1));
        const unsigned char *report = data + at + 1;
        at += 1 + size_t(length);
        if (length == 0)
            continue; // a read that returned nothing
        const PedalReport cur = pedal_report_bytes(report, length);
        for (int i = 0; i < PEDAL_REPORT_SIZE; ++i)
            FUZZ_CHECK(cur[size_t(i)] == (i < length ? report[i] : 0));
        const QList<PedalButtonEvent> events = pedal_report_changes(prev, cur, buttons);
        // One event per changed mapped bit, in the map's order.
        qsizetype next = 0;
        for (const PedalButton &b : buttons) {
            if (!((prev[b.byte] ^ cur[b.byte]) & b.mask))
                continue;
            FUZZ_CHECK(next < events.size());
            FUZZ_CHECK(events[next].action == b.action);
            FUZZ_CHECK(events[next].pressed == bool(cur[b.byte] & b.mask));
            ++next;
        }
        FUZZ_CHECK(next == events.size());
        for (const PedalButtonEvent &e : events) {
            FUZZ_CHECK(e.pressed != down.contains(e.action));
            if (e.pressed)
                down.insert(e.action);
            else
                down.remove(e.action);
        }
        prev = cur;
    }
    for (const PedalButton &b : buttons)
        FUZZ_CHECK(down.contains(b.action) == bool(prev[b.byte] & b.mask));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    for (const auto &[model, profile] : PEDAL_PROFILES)
        decode(profile.buttons, data, size);

    // The first three bytes place the three switches (byte in the high nibble, bit in the low
    // three bits); a valid learnt map is stored, read back and used as well.
    if (size >= 3) {
        Json stored = Json::array();
        const char *actions[] = {"rewind", "play", "forward"};
        for (int i = 0; i < 3; ++i)
            stored.push_back(
                {{"action", actions[i]}, {"byte", data[i] >> 4}, {"bit", data[i] & 7}});
        if (const std::optional<PedalButtonMap> learnt = pedal_buttons_from_json(stored)) {
            FUZZ_CHECK(pedal_buttons_from_json(pedal_buttons_to_json(*learnt)) == learnt);
            decode(*learnt, data + 3, size - 3);
        }
    }
    return 0;
}
