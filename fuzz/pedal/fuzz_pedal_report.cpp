#include "fuzz_support.h"
#include "pedal_profiles.h"

#include <QSet>

// The pedal report decoder on any stream of reports, for every profile: each input is read as
// reports of 0 to 8 bytes (a length byte, then the bytes). The presses and releases follow
// the button map's order, a switch is only pressed when up and released when down, and after
// the last report exactly the switches whose bit is set are down.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    for (const auto &[model, profile] : PEDAL_PROFILES) {
        std::uint8_t prev = 0;
        QSet<QString> down;
        size_t at = 0;
        while (at < size) {
            const int length = std::min<int>(data[at] % 9, int(size - at - 1));
            const unsigned char *report = data + at + 1;
            at += 1 + size_t(length);
            if (length == 0)
                continue; // a read that returned nothing
            const std::uint8_t byte = pedal_button_byte(report, length);
            FUZZ_CHECK(byte == (length > 1 ? report[1] : 0));
            const QList<PedalButtonEvent> events =
                pedal_button_changes(prev, byte, profile.buttons);
            // One event per changed mapped bit, in the map's order.
            qsizetype next = 0;
            for (const auto &[mask, action] : profile.buttons) {
                if (!((prev ^ byte) & mask))
                    continue;
                FUZZ_CHECK(next < events.size());
                FUZZ_CHECK(events[next].action == action);
                FUZZ_CHECK(events[next].pressed == bool(byte & mask));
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
            prev = byte;
        }
        for (const auto &[mask, action] : profile.buttons)
            FUZZ_CHECK(down.contains(action) == bool(prev & mask));
    }
    return 0;
}
