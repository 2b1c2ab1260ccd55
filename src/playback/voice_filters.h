#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Which side of a recording is heard. Interviews and two-party phone calls often put one
// speaker on each side.
enum class VoiceChannel
{
    Both,
    Left,
    Right,
    Mono,
};

// What the typist asked to make a voice easier to understand; all off plays the file as it is.
struct VoiceFilters
{
    bool noise_reduction = false;
    bool steady_level = false;
    VoiceChannel channel = VoiceChannel::Both;

    bool any() const { return noise_reduction || steady_level || channel != VoiceChannel::Both; }
    friend bool operator==(const VoiceFilters &, const VoiceFilters &) = default;
};

// The audio filter list handed to libmpv (its "af" property) for `filters`, for a file with
// `channels` channels (0 when not known yet). Each part is a labelled filter of its own, so
// that libmpv keeps the parts that did not change (and what the noise reduction has learnt of
// the noise) when another is switched. Empty when everything is off. The channel choice only
// applies to a file with two channels or more: a mono file has one side to hear.
QByteArray voice_filter_chain(const VoiceFilters &filters, int channels);

// The names stored in the settings for each channel choice: "both", "left", "right", "mono".
QString voice_channel_name(VoiceChannel channel);
std::optional<VoiceChannel> voice_channel_from_name(const QString &name);
