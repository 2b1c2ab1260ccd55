/*
 * Holds the table of known pedals, turns stored settings into the profile to open, and decodes raw
 * reports into presses and releases. A profile comes from the table when the model name is known,
 * otherwise from checked ids and a button map read from JSON. The reading side is stateless:
 * pedal_report_bytes brings a report to a fixed size, and pedal_report_changes compares two of
 * them, so the caller must keep the previous one.
 */
#include "pedal_profiles.h"

#include "app_settings.h"

#include <QStringList>
#include <algorithm>

PedalButtonMap standard_pedal_buttons()
{
    return {{1, 0x04, PEDAL_ACTION_REWIND},
            {1, 0x02, PEDAL_ACTION_PLAY},
            {1, 0x08, PEDAL_ACTION_FORWARD}};
}

PedalButtonMap infinity_pedal_buttons()
{
    return {{0, 0x01, PEDAL_ACTION_REWIND},
            {0, 0x02, PEDAL_ACTION_PLAY},
            {0, 0x04, PEDAL_ACTION_FORWARD}};
}

// Built during static initialisation, so static initialisers in other source files must not read
// it. Lookups return the first match, which means names and id pairs have to stay distinct.
const QList<QPair<QString, PedalProfile>> PEDAL_PROFILES = {
    {QStringLiteral("RS27H/N"), {OLYMPUS_VID, 0x0110, standard_pedal_buttons()}},
    {QStringLiteral("RS28H/N"), {OLYMPUS_VID, 0x0111, standard_pedal_buttons()}},
    {QStringLiteral("RS31H/N"), {OLYMPUS_VID, 0x0112, standard_pedal_buttons()}},
    {QStringLiteral("Infinity IN-USB-1/2/3"),
     {INFINITY_VID, INFINITY_PID, infinity_pedal_buttons()}},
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

std::optional<QString> pedal_model_for(std::uint16_t vendor_id, std::uint16_t product_id)
{
    for (const auto &entry : PEDAL_PROFILES) {
        if (entry.second.vendor_id == vendor_id && entry.second.product_id == product_id)
            return entry.first;
    }
    return std::nullopt;
}

namespace {

std::optional<std::uint16_t> usb_id(const Json &value)
{
    const std::optional<long long> number = json_to_int(value);
    // The range is checked before the cast, which would otherwise wrap: 0x107B4 would become
    // 0x07B4 and pass for the Olympus id.
    if (!number || *number < 0 || *number > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

} // namespace

std::optional<PedalProfile> pedal_profile_for(const Json &model, const Json &vid, const Json &pid,
                                              const Json &buttons)
{
    // A known name wins outright, and the ids and buttons are then not looked at, even if they are
    // invalid. A model that is not text, or not in the table, falls through to the ids.
    if (model.is_string()) {
        if (auto known = find_pedal_profile(QString::fromStdString(model.get<std::string>())))
            return known;
    }
    const auto vendor = usb_id(vid);
    const auto product = usb_id(pid);
    if (!vendor || !product)
        return std::nullopt;
    // An invalid button map does not reject the profile; it is replaced by the standard one.
    return PedalProfile{*vendor, *product,
                        pedal_buttons_from_json(buttons).value_or(standard_pedal_buttons())};
}

// The default product id 272 is 0x0110, the one the table gives for RS27H/N, so the default ids
// agree with the default model.
std::optional<PedalProfile> pedal_profile_from_settings(const AppSettings &settings)
{
    return pedal_profile_for(settings.get(QStringLiteral("pedal.model"), "RS27H/N"),
                             settings.get(QStringLiteral("pedal.vid"), OLYMPUS_VID),
                             settings.get(QStringLiteral("pedal.pid"), 272),
                             settings.get(QStringLiteral("pedal.buttons")));
}

namespace {

// Inverse of the shift in pedal_buttons_from_json: 0x04 gives 2. A mask with no bit or several
// bits gives -1, which that function refuses when the map is read back.
int bit_number(std::uint8_t mask)
{
    for (int bit = 0; bit < 8; ++bit) {
        if (mask == (1u << bit))
            return bit;
    }
    return -1;
}

} // namespace

Json pedal_buttons_to_json(const PedalButtonMap &buttons)
{
    Json list = Json::array();
    for (const PedalButton &button : buttons) {
        Json entry = Json::object();
        entry["action"] = button.action.toStdString();
        entry["byte"] = button.byte;
        entry["bit"] = bit_number(button.mask);
        list.push_back(entry);
    }
    return list;
}

// Exactly three entries, three permitted names and no repeated name together ensure that each
// action appears once. One bad entry rejects the whole map, so the caller never gets a partial
// one. The stored order is kept, and with it the order in which changes are reported.
std::optional<PedalButtonMap> pedal_buttons_from_json(const Json &value)
{
    if (!value.is_array() || value.size() != 3)
        return std::nullopt;
    PedalButtonMap buttons;
    for (const Json &entry : value) {
        if (!entry.is_object())
            return std::nullopt;
        const auto action = entry.find("action");
        const auto byte = entry.find("byte");
        const auto bit = entry.find("bit");
        // The end() tests come before the iterators are dereferenced. A fractional type such as
        // 2.0 is refused, not rounded.
        if (action == entry.end() || !action->is_string() || byte == entry.end() ||
            !byte->is_number_integer() || bit == entry.end() || !bit->is_number_integer())
            return std::nullopt;
        // Read wide and checked before narrowing: a byte index of 257 would otherwise wrap to 1
        // and look valid.
        const long long byte_index = byte->get<long long>();
        const long long bit_index = bit->get<long long>();
        if (byte_index < 0 || byte_index >= PEDAL_REPORT_SIZE || bit_index < 0 || bit_index > 7)
            return std::nullopt;
        const QString name = QString::fromStdString(action->get<std::string>());
        if (name != PEDAL_ACTION_REWIND && name != PEDAL_ACTION_PLAY &&
            name != PEDAL_ACTION_FORWARD)
            return std::nullopt;
        const PedalButton button{std::uint8_t(byte_index), std::uint8_t(1u << bit_index), name};
        for (const PedalButton &other : std::as_const(buttons)) {
            if (other.action == name || (other.byte == button.byte && other.mask == button.mask))
                return std::nullopt;
        }
        buttons.append(button);
    }
    return buttons;
}

QString pedal_button_place_text(const PedalButton &button)
{
    return QStringLiteral("octet %1, bit %2 (0x%3)")
        .arg(button.byte)
        .arg(bit_number(button.mask))
        .arg(button.mask, 2, 16, QLatin1Char('0'));
}

QString pedal_status_disconnected(const QString &reason)
{
    return QStringLiteral("Pédalier déconnecté (%1)").arg(reason);
}

// Testing the beginning lets a connected text carry further details.
bool is_pedal_connected_status(const QString &msg)
{
    return msg.toLower().startsWith(QStringLiteral("pédalier connecté"));
}

// Longer reports are cut off, and a zero or negative length reads nothing from `report` and gives
// all zeros.
PedalReport pedal_report_bytes(const unsigned char *report, int length)
{
    PedalReport bytes{};
    for (int i = 0; i < std::min(length, PEDAL_REPORT_SIZE); ++i)
        bytes[size_t(i)] = report[i];
    return bytes;
}

// The exclusive-or keeps the bits that differ, and the current report then tells a press from a
// release. With the standard map, byte 1 going from 0x04 to 0x02 gives 0x06: rewind released, then
// play pressed, and nothing for forward. A switch held across both reports gives no event.
QList<PedalButtonEvent> pedal_report_changes(const PedalReport &previous,
                                             const PedalReport &current,
                                             const PedalButtonMap &buttons)
{
    QList<PedalButtonEvent> events;
    for (const PedalButton &button : buttons) {
        // Keeps the array accesses in range for a map that did not pass through
        // pedal_buttons_from_json.
        if (button.byte >= PEDAL_REPORT_SIZE)
            continue;
        const std::uint8_t changed = previous[button.byte] ^ current[button.byte];
        if (changed & button.mask)
            events.append({button.action, (current[button.byte] & button.mask) != 0});
    }
    return events;
}

// The sign is split off and the magnitude formatted unsigned, so -1972 gives "-0x7b4" and not a
// two's complement pattern.
QString hex_id_text(long long value)
{
    const bool negative = value < 0;
    // Negating through unsigned keeps the smallest long long well defined.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                                  : static_cast<unsigned long long>(value);
    return (negative ? QStringLiteral("-0x") : QStringLiteral("0x")) +
           QString::number(magnitude, 16);
}
