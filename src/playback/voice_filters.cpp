#include "voice_filters.h"

#include <QByteArrayList>

namespace {

// One side heard on both speakers, or both sides averaged (no sum, so nothing can clip). The
// output keeps two channels, as the stereo file had, so the sound output is not reopened.
QByteArray channel_part(VoiceChannel channel)
{
    switch (channel) {
    case VoiceChannel::Left:
        return "pan=stereo|c0=c0|c1=c0";
    case VoiceChannel::Right:
        return "pan=stereo|c0=c1|c1=c1";
    case VoiceChannel::Mono:
        return "pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1";
    case VoiceChannel::Both:
        break;
    }
    return {};
}

// Speech lies between 80 Hz and 5 kHz: rumble below and hiss above go first. The FFT
// denoiser then follows the steady noise it hears (tn) from a starting floor of -22 dB and
// takes up to 24 dB off it. Measured on French speech at -20 dBFS RMS mixed with white, pink
// and brown noise 4 to 22 dB under it: the pauses drop by 14 to 28 dB, the voice by under
// 1 dB of its own level (3.5 dB for a voice at -35 dBFS only 7 dB over its noise). A lower
// starting floor leaves loud noise nearly untouched (-25 dB: 3 dB less off the pauses); a
// higher one eats into quiet speech.
constexpr const char *NOISE_PART = "highpass=f=80,lowpass=f=5000,afftdn=nr=24:nf=-22:tn=1";

// Each half-wave of the voice is brought towards a peak of 0.8 (-1.9 dBFS, so never clipped),
// by at most 16 times (24 dB), the gain rising by 0.008 a half-wave: a voice at -35 dBFS RMS
// is heard at about -17 dBFS within a second. Half-waves below 0.004 (-48 dBFS) are not
// speech: there the gain falls back slowly (0.001 a half-wave) and never below 1 (c=1), so a
// pause stays a pause, is not pumped, and a loud voice is never turned down.
constexpr const char *LEVEL_PART = "speechnorm=p=0.8:e=16:r=0.008:f=0.001:c=1:t=0.004";

QByteArray labelled(const char *label, const QByteArray &graph)
{
    return QByteArray("@") + label + ":lavfi=[" + graph + ']';
}

} // namespace

QByteArray voice_filter_chain(const VoiceFilters &filters, int channels)
{
    QByteArrayList parts;
    // The side is chosen first, so the denoiser and the level follow the voice heard.
    if (channels >= 2 && filters.channel != VoiceChannel::Both)
        parts << labelled("quillory_channel", channel_part(filters.channel));
    if (filters.noise_reduction)
        parts << labelled("quillory_noise", NOISE_PART);
    if (filters.steady_level)
        parts << labelled("quillory_level", LEVEL_PART);
    return parts.join(',');
}

QString voice_channel_name(VoiceChannel channel)
{
    switch (channel) {
    case VoiceChannel::Left:
        return QStringLiteral("left");
    case VoiceChannel::Right:
        return QStringLiteral("right");
    case VoiceChannel::Mono:
        return QStringLiteral("mono");
    case VoiceChannel::Both:
        break;
    }
    return QStringLiteral("both");
}

std::optional<VoiceChannel> voice_channel_from_name(const QString &name)
{
    for (VoiceChannel channel :
         {VoiceChannel::Both, VoiceChannel::Left, VoiceChannel::Right, VoiceChannel::Mono}) {
        if (voice_channel_name(channel) == name)
            return channel;
    }
    return std::nullopt;
}
