#pragma once

#include "json_layout.h"

#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class AppSettings;

// USB vendor id of Olympus: filters the device listing and is the default vendor of a custom
// pedal.
inline constexpr std::uint16_t OLYMPUS_VID = 0x07B4;
// USB vendor id of Infinity (P.I. Engineering), whose IN-USB-1/2/3 pedals share one product id.
inline constexpr std::uint16_t INFINITY_VID = 0x05F3;
inline constexpr std::uint16_t INFINITY_PID = 0x00FF;

// One switch of a pedal: the report byte that holds it, its bit there (a one-bit mask) and
// the action it drives.
struct PedalButton
{
    std::uint8_t byte = 1;
    std::uint8_t mask = 0;
    QString action;

    bool operator==(const PedalButton &other) const = default;
};

// The switches of a pedal; changes found in one report are emitted in this order.
using PedalButtonMap = QList<PedalButton>;

// The bytes of an input report the reader looks at: one read returns at most this many.
inline constexpr int PEDAL_REPORT_SIZE = 8;
using PedalReport = std::array<std::uint8_t, PEDAL_REPORT_SIZE>;

struct PedalProfile
{
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    PedalButtonMap buttons;

    bool operator==(const PedalProfile &other) const = default;
};

inline const QString PEDAL_ACTION_REWIND = QStringLiteral("rewind");
inline const QString PEDAL_ACTION_PLAY = QStringLiteral("play");
inline const QString PEDAL_ACTION_FORWARD = QStringLiteral("forward");

// The Olympus map, byte 1 with 0x04 rewind, 0x02 play, 0x08 forward; a custom pedal gets it
// until the user has taught the program another.
PedalButtonMap standard_pedal_buttons();
// The Infinity map: no report id, byte 0 with 0x01 (left) rewind, 0x02 (middle) play,
// 0x04 (right) forward.
PedalButtonMap infinity_pedal_buttons();

// The known models, in the order the settings dialog lists them.
extern const QList<QPair<QString, PedalProfile>> PEDAL_PROFILES;

// The model names of PEDAL_PROFILES, in order.
QStringList pedal_model_names();
// The profile of a known model, or nothing for any other text.
std::optional<PedalProfile> find_pedal_profile(const QString &model);
// The name of the known model with these ids, or nothing.
std::optional<QString> pedal_model_for(std::uint16_t vendor_id, std::uint16_t product_id);

// The profile to open for a stored model and custom ids: a known model's own profile, else the
// ids with the learnt button map when `buttons` holds a valid one, else with the standard map.
// Nothing when an id does not convert to a whole number or lies outside 0 to 0xFFFF (such an
// id cannot name a USB device).
std::optional<PedalProfile> pedal_profile_for(const Json &model, const Json &vid, const Json &pid,
                                              const Json &buttons = nullptr);
// The same, from the "pedal.model", "pedal.vid", "pedal.pid" and "pedal.buttons" settings with
// their defaults.
std::optional<PedalProfile> pedal_profile_from_settings(const AppSettings &settings);

// A learnt map as stored under "pedal.buttons": [{"action": "rewind", "byte": 1, "bit": 2}, ...]
// with `bit` the bit number (0 to 7).
Json pedal_buttons_to_json(const PedalButtonMap &buttons);
// The map stored that way, or nothing unless it names each of the three actions once, on
// bytes within a report and distinct switches.
std::optional<PedalButtonMap> pedal_buttons_from_json(const Json &value);
// "octet 1, bit 2 (0x04)": how the dialog shows where a switch lies.
QString pedal_button_place_text(const PedalButton &button);

inline const QString PEDAL_STATUS_CONNECTED = QStringLiteral("Pédalier connecté");
// "Pédalier déconnecté ({reason})".
QString pedal_status_disconnected(const QString &reason);
// Whether a status text counts as connected: its lower-case form begins with
// "pédalier connecté".
bool is_pedal_connected_status(const QString &msg);

// One switch change found in a report.
struct PedalButtonEvent
{
    QString action;
    bool pressed = false;

    bool operator==(const PedalButtonEvent &other) const = default;
};

// The first PEDAL_REPORT_SIZE bytes of an input report of `length` bytes; bytes the report
// does not have count as 0 (all their switches released).
PedalReport pedal_report_bytes(const unsigned char *report, int length);
// The presses and releases between two reports, in the map's order. Bits outside the map give
// nothing.
QList<PedalButtonEvent> pedal_report_changes(const PedalReport &previous,
                                             const PedalReport &current,
                                             const PedalButtonMap &buttons);

// A USB id as "0x" and lower-case hexadecimal digits without leading zeros (0x7b4); a negative
// number gets its minus sign before the "0x".
QString hex_id_text(long long value);
