/*
 * Makes audio files for tests from a function that gives the sample for a frame and channel. One
 * path builds a 16-bit PCM WAV by hand in memory, so its header can disagree with its data;
 * another streams doubles through libsndfile; a third has the ffmpeg program convert an existing
 * file. Each writer reports failure by returning false.
 */
#include "audio_fixtures.h"

#include "sndfile_api.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Full scale is 32767 both ways, so -1.0 gives -32767; only louder input reaches the clamp, as
// -2.0 gives -32768.
std::int16_t to_pcm16(double value)
{
    return static_cast<std::int16_t>(std::clamp(std::lround(value * 32767.0), -32768L, 32767L));
}

// Lowest byte first: 0x1234 in 2 bytes is 34 12. Bits above the requested bytes are dropped.
void put_le(QByteArray &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

// Scales up by 32767 but down by 32768, so 1.0 comes back as 32767/32768, just under one.
double wav16_value(double value)
{
    return to_pcm16(value) / 32768.0;
}

bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

bool write_wav16(const QString &path, int channels, int sample_rate, std::int64_t frames,
                 const SampleFn &sample, std::int64_t claimed_frames)
{
    // A negative claim means the true count; any other value changes only the header sizes, never
    // the samples written.
    const std::int64_t data_frames = claimed_frames < 0 ? frames : claimed_frames;
    const auto data_bytes = static_cast<std::uint32_t>(data_frames * channels * 2);
    QByteArray out;
    out.append("RIFF");
    // 36 counts what follows this field before the samples: 4 for WAVE, 24 for the format chunk, 8
    // for the data chunk's header.
    put_le(out, 36 + data_bytes, 4);
    out.append("WAVEfmt ");
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(channels), 2);
    put_le(out, static_cast<std::uint32_t>(sample_rate), 4);
    put_le(out, static_cast<std::uint32_t>(sample_rate * channels * 2), 4);
    put_le(out, static_cast<std::uint32_t>(channels * 2), 2);
    put_le(out, 16, 2);
    out.append("data");
    put_le(out, data_bytes, 4);
    out.reserve(out.size() + static_cast<qsizetype>(frames * channels * 2));
    for (std::int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            put_le(out, static_cast<std::uint16_t>(to_pcm16(sample(f, c))), 2);
    }
    return write_bytes(path, out);
}

bool write_with_sndfile(const QString &path, int format, int channels, int sample_rate,
                        std::int64_t frames, const SampleFn &sample)
{
    const SndfileApi *api = sndfile_api();
    if (!api)
        return false;
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    info.format = format;
    if (!api->format_check(&info))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    SNDFILE *file = api->open(encoded.constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    constexpr std::int64_t block = 4096;
    std::vector<double> buffer(static_cast<std::size_t>(block * channels));
    bool ok = true;
    // 10000 frames go out as 4096, 4096 and 1808; a short write ends the loop, and the file is
    // still closed.
    for (std::int64_t start = 0; ok && start < frames; start += block) {
        const std::int64_t n = std::min(block, frames - start);
        for (std::int64_t f = 0; f < n; ++f) {
            for (int c = 0; c < channels; ++c)
                buffer[static_cast<std::size_t>(f * channels + c)] = sample(start + f, c);
        }
        ok = api->writef_double(file, buffer.data(), n) == n;
    }
    api->close(file);
    return ok;
}

bool encode_with_ffmpeg(const QString &source, const QString &target, const QStringList &codec)
{
    QProcess ffmpeg;
    QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                        QStringLiteral("error"),    QStringLiteral("-y"),
                        QStringLiteral("-i"),       source};
    // Options placed after the input apply to the output file.
    args += codec;
    args.append(target);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}
