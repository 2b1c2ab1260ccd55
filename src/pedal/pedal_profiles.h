#pragma once

#include "json_layout.h"

#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <optional>

class AppSettings;

// USB vendor id of Olympus: filters the device listing and is the default vendor of a custom
// pedal.
inline constexpr std::uint16_t OLYMPUS_VID = 0x07B4;

// Ordered (mask, action name) pairs; changes found in one report are emitted in this order.
using PedalButtonMap = QList<QPair<std::uint8_t, QString>>;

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

// The map every known model has, and the one a custom pedal gets: rewind, play, forward.
PedalButtonMap standard_pedal_buttons();

// The known models, in the order the settings dialog lists them.
extern const QList<QPair<QString, PedalProfile>> PEDAL_PROFILES;

// The model names of PEDAL_PROFILES, in order.
QStringList pedal_model_names();
// The profile of a known model, or nothing for any other text.
std::optional<PedalProfile> find_pedal_profile(const QString &model);

// The profile to open for a stored model and custom ids: a known model's own profile, else the
// ids with the standard button map. Nothing when an id does not convert to a whole number or
// lies outside 0 to 0xFFFF (such an id cannot name a USB device).
std::optional<PedalProfile> pedal_profile_for(const Json &model, const Json &vid, const Json &pid);
// The same, from the "pedal.model", "pedal.vid" and "pedal.pid" settings with their defaults.
std::optional<PedalProfile> pedal_profile_from_settings(const AppSettings &settings);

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

// The button byte of an input report of `length` bytes: the second byte, or 0 (all switches
// released) for a report of a single byte.
std::uint8_t pedal_button_byte(const unsigned char *report, int length);
// The presses and releases between two button bytes, in the map's order. Bits outside the map
// give nothing.
QList<PedalButtonEvent> pedal_button_changes(std::uint8_t previous, std::uint8_t current,
                                             const PedalButtonMap &buttons);

// A USB id as "0x" and lower-case hexadecimal digits without leading zeros (0x7b4); a negative
// number gets its minus sign before the "0x".
QString hex_id_text(long long value);
