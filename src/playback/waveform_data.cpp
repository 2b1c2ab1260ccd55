#include "waveform_data.h"

#include "sndfile_api.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <thread>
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
// A read in parts decodes this many frames ahead of each part but the first, which gives the
// decoder the state a straight read has there (MP3's bit reservoir and overlap, Opus's
// pre-roll, Vorbis's previous block).
constexpr std::int64_t PART_PREROLL_FRAMES = 16384;
// The frames before a join that both parts around it read, and compare.
constexpr std::int64_t PART_CHECK_FRAMES = 4096;
// Parts read side by side at most, and the shortest part worth a thread of its own, in
// pre-rolls.
constexpr int MAX_PARTS = 8;
constexpr std::int64_t PART_MIN_PREROLLS = 8;
// After a seek, this libmpg123 gives a straight decode's values only where its pre-roll starts
// in the right place of a pattern that repeats within this many MPEG frames (every other frame
// in a mono MPEG-1 stream); the places are tried at this many points of the pattern.
constexpr std::int64_t MPEG_PATTERN_FRAMES = 4;
constexpr int MPEG_PATTERN_PROBES = 16;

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

    // Asks the kernel to read the whole file ahead, in order: parts read it at several places at
    // once, which on a spinning disk would otherwise seek back and forth between them.
    void read_ahead_whole() const
    {
        if (_fd >= 0)
            ::posix_fadvise(_fd, 0, 0, POSIX_FADV_WILLNEED);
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

bool waveform_flac_seek_pays(std::int64_t step, std::int64_t max_block, int readers)
{
    return step >= (max_block > 0 ? max_block : FLAC_FALLBACK_BLOCK) * std::max(1, readers);
}

namespace {

// How the kept frames are reached.
enum class Road
{
    Seek,
    Blocks,
    Parts,
};

// How many parts side by side read `frames` frames sooner than one straight read: 1 when the
// stream is too short or the machine has a single core. Forced, as many as its length allows.
int part_count(std::int64_t frames, bool forced)
{
    const std::int64_t shortest = (forced ? 2 : PART_MIN_PREROLLS) * PART_PREROLL_FRAMES;
    const std::int64_t cores =
        forced ? MAX_PARTS : std::max<std::int64_t>(1, std::thread::hardware_concurrency());
    return static_cast<int>(
        std::max<std::int64_t>(1, std::min({cores, std::int64_t(MAX_PARTS), frames / shortest})));
}

// The fastest road that gives exactly the values a straight decode gives. Uncompressed data
// lies at fixed offsets, so a seek is an lseek. A FLAC seek decodes one block and is lossless,
// which beats reading in parts once kept frames lie enough blocks apart. Other compressed
// streams are read in parts, whose joins are checked; seeks in MP3 and Vorbis land on other
// samples than a straight decode gives at the same frame (this libsndfile). An MP3 at the
// MPEG-2 rates (below 32 kHz) rounds otherwise after about every other seek, so that parts
// seldom join and it is read straight through.
Road fastest_road(const SndFile &file, std::int64_t step, int parts)
{
    const SF_INFO &info = file.info();
    if (!info.seekable)
        return Road::Blocks;
    if (SndFile::uncompressed(info))
        return step * info.channels >= SEEK_MIN_GAP_VALUES ? Road::Seek : Road::Blocks;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC &&
        waveform_flac_seek_pays(step, file.flac_max_block(), parts))
        return Road::Seek;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && info.samplerate < 32000)
        return Road::Blocks;
    return parts > 1 ? Road::Parts : Road::Blocks;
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

// Frames copied aside while a read goes through them, to compare two reads of one stretch.
struct Window
{
    std::int64_t from = 0;
    std::vector<double> values; // PART_CHECK_FRAMES frames once the read went through them all
    std::int64_t filled = 0;
};

// Reads from frame `at`, where the file stands, up to `end` in bounded blocks, appending every
// step-th frame from `next_kept` on and copying what falls in the windows. Returns the frame
// the read stopped at: `end`, or less when the file holds fewer frames than announced (MP3
// frame counts are estimates); nothing when cancelled.
std::optional<std::int64_t> read_through(const SndfileApi &api, const SndFile &file,
                                         std::int64_t at, std::int64_t end, std::int64_t step,
                                         std::int64_t next_kept, QList<float> &out,
                                         std::initializer_list<Window *> windows,
                                         const WaveformCancel &cancelled)
{
    const int channels = file.info().channels;
    const std::int64_t block_frames = std::max<std::int64_t>(1, BLOCK_VALUES / channels);
    std::vector<double> block(static_cast<std::size_t>(block_frames * channels));
    for (Window *window : windows) {
        window->values.assign(static_cast<std::size_t>(PART_CHECK_FRAMES * channels), 0.0);
        window->filled = 0;
    }
    while (at < end) {
        if (cancelled && cancelled())
            return std::nullopt;
        const sf_count_t got =
            api.readf_double(file.get(), block.data(), std::min(block_frames, end - at));
        if (got <= 0)
            break;
        for (; next_kept < at + got; next_kept += step)
            out.append(channel_mean(block.data() + (next_kept - at) * channels, channels));
        for (Window *window : windows) {
            const std::int64_t first = std::max(window->from, at);
            const std::int64_t last = std::min(window->from + PART_CHECK_FRAMES, at + got);
            if (first >= last)
                continue;
            std::copy(block.begin() + (first - at) * channels,
                      block.begin() + (last - at) * channels,
                      window->values.begin() + (first - window->from) * channels);
            window->filled += last - first;
        }
        at += got;
    }
    return at;
}

// Reads every frame in bounded blocks and keeps every step-th one.
bool read_by_blocks(const SndfileApi &api, const SndFile &file, std::int64_t step,
                    QList<float> &out, const WaveformCancel &cancelled)
{
    return read_through(api, file, 0, file.info().frames, step, 0, out, {}, cancelled).has_value();
}

// One stretch of a read in parts: the kept frames from `start` (a kept one) up to `end`.
struct Part
{
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t from = 0;        // where its read begins: a pre-roll before `start`
    std::unique_ptr<SndFile> own; // every part but the first opens the file again
    const SndFile *file = nullptr;
    QList<float> values;
    Window head; // the frames just before `start`, read ahead of it
    Window tail; // the last frames before `end`
    std::int64_t stopped = 0;
    bool cancelled = false;
};

void read_part(const SndfileApi &api, const QString &path, const SF_INFO &first, Part &part,
               std::int64_t step, const WaveformCancel &cancelled)
{
    std::int64_t at = 0;
    part.stopped = part.start;
    if (!part.file) {
        part.own = std::make_unique<SndFile>(api, path);
        // The same stream as the first part's, or nothing of this one is used.
        if (!part.own->usable() || part.own->info().frames != first.frames ||
            part.own->info().channels != first.channels || part.own->info().format != first.format)
            return;
        at = part.from;
        if (api.seek(part.own->get(), at, SEEK_SET) != at)
            return;
        part.file = part.own.get();
    }
    part.head.from = part.start - PART_CHECK_FRAMES;
    part.tail.from = part.end - PART_CHECK_FRAMES;
    part.values.reserve((part.end - part.start + step - 1) / step);
    const auto stopped = read_through(api, *part.file, at, part.end, step, part.start, part.values,
                                      {&part.head, &part.tail}, cancelled);
    part.cancelled = !stopped;
    part.stopped = stopped.value_or(part.start);
}

bool same_frames(const Window &a, const Window &b)
{
    return a.filled == PART_CHECK_FRAMES && b.filled == PART_CHECK_FRAMES && a.values == b.values;
}

// MPEG audio frames hold 1152 samples at the MPEG-1 rates (32 kHz and up), 576 below.
std::int64_t mpeg_frame_samples(int rate)
{
    return rate >= 32000 ? 1152 : 576;
}

// Where a pre-roll of an MPEG stream may start so that the decode after it gives the values a
// straight decode gives: a frame of the stream, such that any frame a whole number of patterns
// away does too; -1 when no tried place does (the joins' check still keeps the values right).
// Tried against a straight decode of the stream's first second, the middle of the longest run
// of places that agree is taken.
std::int64_t mpeg_pattern_origin(const SndfileApi &api, const QString &path, const SF_INFO &first)
{
    const std::int64_t period = MPEG_PATTERN_FRAMES * mpeg_frame_samples(first.samplerate);
    const std::int64_t join = PART_PREROLL_FRAMES + period + PART_CHECK_FRAMES;
    if (first.frames < 2 * join)
        return -1;
    const std::int64_t base = join - PART_CHECK_FRAMES - PART_PREROLL_FRAMES - period;
    const int channels = first.channels;
    const auto read_from = [&](std::int64_t at, std::vector<double> &window) {
        const SndFile file(api, path);
        if (!file.usable() || file.info().frames != first.frames ||
            file.info().channels != channels || file.info().format != first.format)
            return false;
        if (at > 0 && api.seek(file.get(), at, SEEK_SET) != at)
            return false;
        std::vector<double> skip(static_cast<std::size_t>(PART_CHECK_FRAMES * channels));
        for (std::int64_t left = join - PART_CHECK_FRAMES - at; left > 0;) {
            const std::int64_t n = std::min(left, PART_CHECK_FRAMES);
            if (api.readf_double(file.get(), skip.data(), n) != n)
                return false;
            left -= n;
        }
        window.assign(static_cast<std::size_t>(PART_CHECK_FRAMES * channels), 0.0);
        return api.readf_double(file.get(), window.data(), PART_CHECK_FRAMES) == PART_CHECK_FRAMES;
    };
    std::vector<double> straight, after_seek;
    if (!read_from(0, straight))
        return -1;
    bool agrees[MPEG_PATTERN_PROBES] = {};
    bool any = false;
    for (int k = 0; k < MPEG_PATTERN_PROBES; ++k) {
        agrees[k] = read_from(base + period * k / MPEG_PATTERN_PROBES, after_seek) &&
                    after_seek == straight;
        any = any || agrees[k];
    }
    if (!any)
        return -1;
    // The pattern repeats, so a run may wrap round from the last place to the first.
    int best_start = 0, best_length = 0;
    for (int k = 0; k < MPEG_PATTERN_PROBES; ++k) {
        if (!agrees[k] || agrees[(k + MPEG_PATTERN_PROBES - 1) % MPEG_PATTERN_PROBES])
            continue;
        int length = 0;
        while (length < MPEG_PATTERN_PROBES && agrees[(k + length) % MPEG_PATTERN_PROBES])
            ++length;
        if (length > best_length) {
            best_start = k;
            best_length = length;
        }
    }
    if (best_length == 0) // every place agrees
        return base;
    const int middle = (best_start + best_length / 2) % MPEG_PATTERN_PROBES;
    return base + period * middle / MPEG_PATTERN_PROBES;
}

// Reads the stream in `count` parts side by side, each from a little before its start so
// that the decoder has the state a straight read would have there. Where two parts' reads of
// the frames before a join differ (an MP3 decoder after a seek can round otherwise), or a part
// could not be read, the read goes on straight from the part before instead: the values are
// always those of a straight read.
bool read_in_parts(const SndfileApi &api, const QString &path, const SndFile &file,
                   std::int64_t step, std::int64_t kept, int count, QList<float> &out,
                   const WaveformCancel &cancelled)
{
    const std::int64_t frames = file.info().frames;
    std::vector<Part> parts(static_cast<std::size_t>(count));
    const bool mpeg = (file.info().format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    const std::int64_t origin = mpeg ? mpeg_pattern_origin(api, path, file.info()) : -1;
    const std::int64_t period = MPEG_PATTERN_FRAMES * mpeg_frame_samples(file.info().samplerate);
    for (int i = 0; i < count; ++i) {
        Part &part = parts[static_cast<std::size_t>(i)];
        part.start = kept * i / count * step;
        part.end = i + 1 == count ? frames : kept * (i + 1) / count * step;
        if (i == 0)
            continue;
        part.from = part.start - PART_PREROLL_FRAMES;
        if (origin >= 0) {
            const std::int64_t back = (part.from - origin) % period;
            part.from -= back < 0 ? back + period : back;
        }
        part.from = std::max<std::int64_t>(0, part.from);
    }
    parts[0].file = &file;
    file.read_ahead_whole();

    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        for (; started < parts.size(); ++started) {
            threads.emplace_back(read_part, std::cref(api), std::cref(path), std::cref(file.info()),
                                 std::ref(parts[started]), step, std::cref(cancelled));
        }
    } catch (const std::system_error &) {
        // Out of threads: the parts not started are read here, after the first.
    }
    read_part(api, path, file.info(), parts[0], step, cancelled);
    for (std::size_t i = started; i < parts.size(); ++i)
        read_part(api, path, file.info(), parts[i], step, cancelled);
    for (std::thread &thread : threads)
        thread.join();

    for (std::size_t i = 0; i < parts.size(); ++i) {
        Part &part = parts[i];
        if (part.cancelled)
            return false;
        if (i > 0 && !same_frames(part.head, parts[i - 1].tail)) {
            const Part &before = parts[i - 1];
            const std::int64_t next_kept = (before.stopped + step - 1) / step * step;
            if (before.stopped < before.end) {
                // The file ended before the part before did: nothing lies past it.
                return read_through(api, *before.file, before.stopped, frames, step, next_kept, out,
                                    {}, cancelled)
                    .has_value();
            }
            // The straight read goes on through this part alone, from where the part before
            // ended; the next join is checked against what it read.
            part.values.clear();
            const auto stopped = read_through(api, *before.file, before.stopped, part.end, step,
                                              next_kept, part.values, {&part.tail}, cancelled);
            if (!stopped)
                return false;
            part.stopped = *stopped;
            part.file = before.file;
        }
        out.append(part.values);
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

    Road road = Road::Blocks;
    int parts = 1;
    switch (mode) {
    case WaveformReadMode::Auto:
        parts = part_count(frames, false);
        road = fastest_road(file, step, parts);
        break;
    case WaveformReadMode::Seek:
        road = file.info().seekable ? Road::Seek : Road::Blocks;
        break;
    case WaveformReadMode::Parts:
        parts = part_count(frames, true);
        road = file.info().seekable && parts > 1 ? Road::Parts : Road::Blocks;
        break;
    case WaveformReadMode::Blocks:
        break;
    }

    QList<float> samples;
    samples.reserve(count);
    file.advise(road == Road::Seek);
    switch (road) {
    case Road::Seek:
        read_by_seeking(*api, file, step, count, samples);
        break;
    case Road::Blocks:
        if (!read_by_blocks(*api, file, step, samples, cancelled))
            return std::nullopt;
        break;
    case Road::Parts:
        if (!read_in_parts(*api, path, file, step, count, parts, samples, cancelled))
            return std::nullopt;
        break;
    }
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
