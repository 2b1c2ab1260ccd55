#include "waveform_data.h"

#include "sndfile_api.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Decoded values held at once by the block reader (512 KiB of doubles).
constexpr std::int64_t BLOCK_VALUES = 65536;
// Below this many values between two kept frames, reading straight through costs less than
// one seek and one read per kept frame.
constexpr std::int64_t SEEK_MIN_GAP_VALUES = 1024;
// A FLAC seek decodes the whole block holding the frame, so it beats reading straight through
// once the kept frames lie a block apart. This many frames is assumed when the stream does not
// say how long its blocks are (FLAC inside Ogg).
constexpr std::int64_t FLAC_FALLBACK_BLOCK = 16384;

// The largest block of a native FLAC stream, from the STREAMINFO header that must come first;
// 0 when the file does not start with one. Reads at an offset, so the descriptor's position
// stays where the decoder left it.
std::int64_t flac_max_block_frames(int fd)
{
    unsigned char head[12];
    if (fd < 0 || ::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return 0;
    if (head[0] != 'f' || head[1] != 'L' || head[2] != 'a' || head[3] != 'C' ||
        (head[4] & 0x7f) != 0)
        return 0;
    return (std::int64_t(head[10]) << 8) | head[11];
}

class SndFile
{
public:
    SndFile(const SndfileApi &api, const QString &path) : _api(api)
    {
        // Only regular files: a FIFO or a device would block or never end.
        const QFileInfo info(path);
        if (!info.isFile())
            return;
        _fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (_fd < 0)
            return;
        _file = _api.open_fd(_fd, SFM_READ, &_info, 1);
        if (!_file) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~SndFile()
    {
        // The library closes the descriptor with the file.
        if (_file)
            _api.close(_file);
    }
    SndFile(const SndFile &) = delete;
    SndFile &operator=(const SndFile &) = delete;

    bool usable() const
    {
        return _file && _info.channels > 0 && _info.frames > 0 && _info.frames != SF_COUNT_MAX;
    }
    SNDFILE *get() const { return _file; }
    const SF_INFO &info() const { return _info; }
    // Tells the kernel how the file will be read: read-ahead only helps a sequential reader and
    // makes scattered single-frame reads of an uncached file fetch far more than they use.
    void advise(bool random) const
    {
        if (_fd >= 0)
            ::posix_fadvise(_fd, 0, 0, random ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
    }

    // Uncompressed data: a seek only moves the descriptor to the frame's bytes.
    bool fixed_offsets() const { return uncompressed(_info); }

    std::int64_t flac_max_block() const { return flac_max_block_frames(_fd); }

    // For a file not in the page cache, reading a few thousand scattered frames one after the
    // other waits for the disk each time. Announcing them all first lets the kernel fetch them
    // together. A seek in uncompressed data moves the descriptor to the frame's bytes at once,
    // which gives their offsets.
    void prefetch(const SndfileApi &api, std::int64_t step, std::int64_t count) const
    {
        const off_t frame_bytes = static_cast<off_t>(_info.channels) * 8;
        for (std::int64_t k = 0; k < count; ++k) {
            if (api.seek(_file, k * step, SEEK_SET) != k * step)
                break;
            const off_t offset = ::lseek(_fd, 0, SEEK_CUR);
            if (offset < 0)
                break;
            ::posix_fadvise(_fd, offset, frame_bytes, POSIX_FADV_WILLNEED);
        }
    }

    static bool uncompressed(const SF_INFO &info);

private:
    const SndfileApi &_api;
    SF_INFO _info{};
    int _fd = -1;
    SNDFILE *_file = nullptr;
};

float channel_mean(const double *frame, int channels)
{
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
        sum += frame[c];
    return static_cast<float>(sum / channels);
}

} // namespace

std::int64_t waveform_flac_max_block(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const std::int64_t frames = flac_max_block_frames(fd);
    if (fd >= 0)
        ::close(fd);
    return frames;
}

bool waveform_flac_seek_pays(std::int64_t step, std::int64_t max_block)
{
    return step >= (max_block > 0 ? max_block : FLAC_FALLBACK_BLOCK);
}

namespace {

// Whether seeking to each kept frame beats reading straight through, and gives exactly the
// values a sequential decode gives. Uncompressed data lies at fixed offsets, so a seek is an
// lseek; a FLAC seek decodes one block and is lossless. Seeks in MP3 and Vorbis land on
// other samples than a straight decode gives at the same frame (this libsndfile), and an Opus
// seek costs about as much as reading through, so those are read through.
bool seek_pays(const SndFile &file, std::int64_t step)
{
    const SF_INFO &info = file.info();
    if (!info.seekable)
        return false;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        return waveform_flac_seek_pays(step, file.flac_max_block());
    return SndFile::uncompressed(info) && step * info.channels >= SEEK_MIN_GAP_VALUES;
}

} // namespace

bool SndFile::uncompressed(const SF_INFO &info)
{
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
    case SF_FORMAT_RAW:
    case SF_FORMAT_IRCAM:
    case SF_FORMAT_NIST:
        break;
    default:
        return false;
    }
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

namespace {

// Seeks to each kept frame and reads that frame alone. Stops at the first frame that does not
// exist (a header may promise more than the file holds).
void read_by_seeking(const SndfileApi &api, const SndFile &file, std::int64_t step,
                     std::int64_t count, QList<float> &out)
{
    const int channels = file.info().channels;
    if (file.fixed_offsets())
        file.prefetch(api, step, count);
    std::vector<double> frame(static_cast<std::size_t>(channels));
    for (std::int64_t k = 0; k < count; ++k) {
        const sf_count_t index = k * step;
        if (api.seek(file.get(), index, SEEK_SET) != index)
            break;
        if (api.readf_double(file.get(), frame.data(), 1) != 1)
            break;
        out.append(channel_mean(frame.data(), channels));
    }
}

// Reads every frame in bounded blocks and keeps every step-th one. Ends early when the file
// holds fewer frames than announced (MP3 frame counts are estimates).
bool read_by_blocks(const SndfileApi &api, const SndFile &file, std::int64_t step,
                    std::int64_t count, QList<float> &out, const WaveformCancel &cancelled)
{
    const int channels = file.info().channels;
    const std::int64_t frames = file.info().frames;
    const std::int64_t block_frames = std::max<std::int64_t>(1, BLOCK_VALUES / channels);
    std::vector<double> block(static_cast<std::size_t>(block_frames * channels));
    std::int64_t start = 0;
    std::int64_t next_kept = 0;
    while (start < frames && static_cast<std::int64_t>(out.size()) < count) {
        if (cancelled && cancelled())
            return false;
        const std::int64_t wanted = std::min(block_frames, frames - start);
        const sf_count_t got = api.readf_double(file.get(), block.data(), wanted);
        if (got <= 0)
            break;
        while (next_kept < start + got && static_cast<std::int64_t>(out.size()) < count) {
            out.append(channel_mean(block.data() + (next_kept - start) * channels, channels));
            next_kept += step;
        }
        start += got;
    }
    return true;
}

} // namespace

std::int64_t waveform_step(std::int64_t frames)
{
    return std::max<std::int64_t>(1, frames / WAVEFORM_TARGET_SAMPLES);
}

std::int64_t waveform_sample_count(std::int64_t frames)
{
    if (frames <= 0)
        return 0;
    const std::int64_t step = waveform_step(frames);
    return (frames + step - 1) / step;
}

bool normalise_waveform(QList<float> &samples)
{
    if (samples.isEmpty())
        return false;
    float peak = 0.0f;
    for (float &value : samples) {
        if (!std::isfinite(value))
            value = 0.0f;
        peak = std::max(peak, std::fabs(value));
    }
    if (peak > 0.0f) {
        for (float &value : samples)
            value /= peak;
    }
    return true;
}

std::optional<QList<float>> build_waveform(const QString &path, WaveformReadMode mode,
                                           const WaveformCancel &cancelled)
{
    const SndfileApi *api = sndfile_api();
    if (!api)
        return std::nullopt;
    const SndFile file(*api, path);
    if (!file.usable())
        return std::nullopt;

    const std::int64_t frames = file.info().frames;
    const std::int64_t step = waveform_step(frames);
    const std::int64_t count = waveform_sample_count(frames);

    bool seek = false;
    switch (mode) {
    case WaveformReadMode::Auto:
        seek = seek_pays(file, step);
        break;
    case WaveformReadMode::Seek:
        seek = file.info().seekable != 0;
        break;
    case WaveformReadMode::Blocks:
        break;
    }

    QList<float> samples;
    samples.reserve(count);
    file.advise(seek);
    if (seek)
        read_by_seeking(*api, file, step, count, samples);
    else if (!read_by_blocks(*api, file, step, count, samples, cancelled))
        return std::nullopt;
    if (!normalise_waveform(samples))
        return std::nullopt;
    return samples;
}

std::optional<QList<float>> build_waveform_whole_file(const QString &path)
{
    const SndfileApi *api = sndfile_api();
    if (!api)
        return std::nullopt;
    const SndFile file(*api, path);
    if (!file.usable())
        return std::nullopt;

    const std::int64_t frames = file.info().frames;
    const int channels = file.info().channels;
    std::vector<double> data;
    try {
        data.resize(static_cast<std::size_t>(frames * channels));
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    const sf_count_t got = api->readf_double(file.get(), data.data(), frames);
    if (got <= 0)
        return std::nullopt;

    std::vector<float> mono(static_cast<std::size_t>(got));
    for (sf_count_t i = 0; i < got; ++i)
        mono[static_cast<std::size_t>(i)] = channel_mean(data.data() + i * channels, channels);
    data = {};

    const std::int64_t step = waveform_step(frames);
    QList<float> samples;
    for (std::int64_t i = 0; i < got; i += step)
        samples.append(mono[static_cast<std::size_t>(i)]);
    if (!normalise_waveform(samples))
        return std::nullopt;
    return samples;
}
