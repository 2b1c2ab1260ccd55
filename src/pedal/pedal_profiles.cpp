#include "pedal_profiles.h"

#include "app_settings.h"

#include <QStringList>

PedalButtonMap standard_pedal_buttons()
{
    return {{0x04, PEDAL_ACTION_REWIND}, {0x02, PEDAL_ACTION_PLAY}, {0x08, PEDAL_ACTION_FORWARD}};
}

const QList<QPair<QString, PedalProfile>> PEDAL_PROFILES = {
    {QStringLiteral("RS27H/N"), {OLYMPUS_VID, 0x0110, standard_pedal_buttons()}},
    {QStringLiteral("RS28H/N"), {OLYMPUS_VID, 0x0111, standard_pedal_buttons()}},
    {QStringLiteral("RS31H/N"), {OLYMPUS_VID, 0x0112, standard_pedal_buttons()}},
};

QStringList pedal_model_names()
{
    QStringList names;
    for (const auto &entry : PEDAL_PROFILES)
        names.append(entry.first);
    return names;
}

std::optional<PedalProfile> find_pedal_profile(const QString &model)
{
    for (const auto &entry : PEDAL_PROFILES) {
        if (entry.first == model)
            return entry.second;
    }
    return std::nullopt;
}

namespace {

std::optional<std::uint16_t> usb_id(const Json &value)
{
    const std::optional<long long> number = json_to_int(value);
    if (!number || *number < 0 || *number > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

} // namespace

std::optional<PedalProfile> pedal_profile_for(const Json &model, const Json &vid, const Json &pid)
{
    if (model.is_string()) {
        if (auto known = find_pedal_profile(QString::fromStdString(model.get<std::string>())))
            return known;
    }
    const auto vendor = usb_id(vid);
    const auto product = usb_id(pid);
    if (!vendor || !product)
        return std::nullopt;
    return PedalProfile{*vendor, *product, standard_pedal_buttons()};
}

std::optional<PedalProfile> pedal_profile_from_settings(const AppSettings &settings)
{
    return pedal_profile_for(settings.get(QStringLiteral("pedal.model"), "RS27H/N"),
                             settings.get(QStringLiteral("pedal.vid"), OLYMPUS_VID),
                             settings.get(QStringLiteral("pedal.pid"), 272));
}

QString pedal_status_disconnected(const QString &reason)
{
    return QStringLiteral("Pédalier déconnecté (%1)").arg(reason);
}

bool is_pedal_connected_status(const QString &msg)
{
    return msg.toLower().startsWith(QStringLiteral("pédalier connecté"));
}

std::uint8_t pedal_button_byte(const unsigned char *report, int length)
{
    return length > 1 ? report[1] : 0;
}

QList<PedalButtonEvent> pedal_button_changes(std::uint8_t previous, std::uint8_t current,
                                             const PedalButtonMap &buttons)
{
    QList<PedalButtonEvent> events;
    const std::uint8_t changed = previous ^ current;
    for (const auto &[mask, action] : buttons) {
        if (changed & mask)
            events.append({action, (current & mask) != 0});
    }
    return events;
}

QString hex_id_text(long long value)
{
    const bool negative = value < 0;
    // Negating through unsigned keeps the smallest long long well defined.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                                  : static_cast<unsigned long long>(value);
    return (negative ? QStringLiteral("-0x") : QStringLiteral("0x")) +
           QString::number(magnitude, 16);
}
