// Times the waveform envelope builder against a whole-file decode on long generated files,
// checks both give the same values, and times a paint of the view.
//
//   bench_waveform [work-dir]    (default: a temporary directory, removed afterwards)

#include "sndfile_api.h"
#include "waveform_data.h"
#include "waveform_library.h"
#include "waveform_widget.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads one field of /proc/self/status. The line "VmRSS:   1234 kB" loses its prefix, is trimmed
// to "1234 kB" and gives 1234. Returns -1 if the file or the field is not there.
long proc_status_kb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match, not just the beginning of a longer one.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Resets the peak resident size to the current one, so the next VmHWM is the peak of what follows.
bool reset_peak_rss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Asks the kernel to forget the file's cached pages, so that the next read has to fetch them from
// disk. Offset 0 with length 0 covers the file up to its end. It is only advice, and a file that
// cannot be opened is passed over silently.
void drop_from_page_cache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// One test file to generate and measure. The compression level comes last with a default, so the
// lists in main can leave it out.
struct FixtureShape
{
    const char *name;
    const char *file;
    // A libsndfile container type combined with a sample encoding; bench_file masks out the type
    // to tell compressed files from plain ones.
    int format;
    int channels;
    int rate;
    // 64 bits wide, so that seconds times rate is also computed in 64 bits.
    std::int64_t seconds;
    // libsndfile's compression level, 0 (best) to 1 (smallest); below 0: its default.
    double compression = -1.0;
};

// Speech-like: a few tones under a syllable envelope, plus a little noise.
bool generate(const SndfileApi &api, const QString &path, const FixtureShape &shape)
{
    SF_INFO info{};
    info.channels = shape.channels;
    info.samplerate = shape.rate;
    info.format = shape.format;
    // Depends on how the loaded libsndfile was built: one without MP3 support, say, refuses here,
    // and main reports the file as skipped.
    if (!api.format_check(&info))
        return false;
    SNDFILE *file = api.open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // libsndfile takes the level through a pointer to a double, and it has to be set before the
    // first samples are written.
    if (shape.compression >= 0.0) {
        double level = shape.compression;
        api.command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
    }
    const std::int64_t frames = shape.seconds * shape.rate;
    constexpr std::int64_t block = 8192;
    // One block of interleaved samples, reused for the whole file, so an hour of audio never sits
    // in memory: 8192 frames of stereo are 16384 doubles.
    std::vector<double> buffer(static_cast<std::size_t>(block * shape.channels));
    // A fixed seed gives the same noise, and so the same samples, on every run.
    std::uint32_t noise = 12345;
    bool ok = true;
    for (std::int64_t start = 0; ok && start < frames; start += block) {
        // The last block is usually shorter: an hour at 16 kHz is 57,600,000 frames, which is 7031
        // full blocks and 2048 frames more.
        const std::int64_t n = std::min(block, frames - start);
        for (std::int64_t f = 0; f < n; ++f) {
            // Counted from the start of the file, not of the block, so the tones run on without a
            // jump at block borders.
            const double t = static_cast<double>(start + f) / shape.rate;
            // The product of the sines stays within -1 and 1, so the envelope stays within 0 and
            // 1.
            const double envelope =
                0.5 + 0.5 * std::sin(t * 2.0 * M_PI * 3.1) * std::sin(t * 2.0 * M_PI * 0.07);
            for (int c = 0; c < shape.channels; ++c) {
                // A linear congruential generator; it relies on unsigned arithmetic wrapping at 32
                // bits.
                noise = noise * 1664525u + 1013904223u;
                // The upper 24 bits divided by 2^24 give a value from 0 up to 1, shifted and
                // scaled to lie between -0.01 and 0.01.
                const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
                // The first tone differs by channel, 180 Hz in the first and 200 Hz in the second,
                // so stereo sides are not alike. With peaks of 0.4 and 0.2 plus the hiss, a sample
                // stays within 0.61 of full scale and cannot clip.
                const double tone = 0.4 * std::sin(t * 2.0 * M_PI * (180.0 + 20.0 * c)) +
                                    0.2 * std::sin(t * 2.0 * M_PI * 720.0);
                buffer[static_cast<std::size_t>(f * shape.channels + c)] = envelope * tone + hiss;
            }
        }
        // A short write, such as on a full disk, ends the loop and makes the function return
        // false.
        ok = api.writef_double(file, buffer.data(), n) == n;
    }
    api.close(file);
    return ok;
}

// Runs fn the given number of times and returns the middle time: index 5 of 11 sorted times, index
// 1 of 3, or the single one. runs must be at least 1.
template<typename Fn> double median_ms(int runs, Fn &&fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        fn();
        times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Measures one generated file. The first build supplies the peak memory and the reference values;
// the forced read modes and the whole-file decode are then compared with those values.
void bench_file(const FixtureShape &shape, const QString &path)
{
    const double size_mb = static_cast<double>(QFile(path).size()) / 1e6;
    std::printf("\n%s  (%s, %.1f MB)\n", shape.name, shape.file, size_mb);

    const bool compressed = (shape.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ||
                            (shape.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ||
                            (shape.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    // Decoding a compressed file takes much longer than reading plain samples, so fewer runs have
    // to do.
    const int runs = compressed ? 3 : 11;

    // Peak memory of one build above the resident size before it.
    const long rss_before = proc_status_kb("VmRSS");
    // The order matters: resident size, then peak reset, then one build, so the peak read
    // afterwards belongs to that build. If the reset is refused, VmHWM may still hold an earlier,
    // higher peak, and the printed figure is marked with "~".
    const bool peak_reset = reset_peak_rss();
    std::optional<QList<float>> built = build_waveform(path);
    const long builder_peak = proc_status_kb("VmHWM") - rss_before;
    if (!built) {
        std::printf("  builder could not read the file\n");
        return;
    }
    const double auto_ms = median_ms(runs, [&] { built = build_waveform(path); });
    std::printf("  builder (auto)        %9.2f ms median of %d   %zu values   extra peak memory "
                "%s%ld KiB\n",
                auto_ms, runs, static_cast<std::size_t>(built->size()), peak_reset ? "" : "~",
                builder_peak);

    if (!compressed) {
        double cold = 0;
        const int cold_runs = 3;
        for (int i = 0; i < cold_runs; ++i) {
            // Repeated before each run, because every build brings the file back into the cache.
            drop_from_page_cache(path);
            const auto start = Clock::now();
            build_waveform(path);
            cold += ms_since(start);
        }
        std::printf("  builder, file evicted from page cache  %9.2f ms mean of %d\n",
                    cold / cold_runs, cold_runs);
    }

    const std::pair<WaveformReadMode, const char *> modes[] = {
        {WaveformReadMode::Seek, "seek"},
        {WaveformReadMode::Blocks, "blocks"},
        {WaveformReadMode::Parts, "parts"},
    };
    // Each mode is forced in turn, so that one the automatic choice passes over is also timed and
    // checked.
    for (const auto &forced : modes) {
        const WaveformReadMode mode = forced.first;
        const char *const mode_name = forced.second;
        std::optional<QList<float>> other;
        const double t = median_ms(compressed ? 1 : 3, [&] { other = build_waveform(path, mode); });
        // Equality is exact, float by float: a single value off in its last bit prints DIFFERENT,
        // and the largest difference below then tells how much it matters.
        const bool same = other && *other == *built;
        // How far off, on the normalised scale where the loudest value is 1.
        double worst = 0;
        // Values can be paired by index only when both lists are equally long; otherwise no
        // difference is printed.
        if (other && other->size() == built->size()) {
            for (qsizetype i = 0; i < built->size(); ++i)
                worst = std::max(worst, double(std::fabs(other->at(i) - built->at(i))));
        }
        std::printf("  forced %-14s %9.2f ms   values %s", mode_name, t,
                    same ? "identical" : "DIFFERENT");
        if (!same && other && other->size() == built->size())
            std::printf(" (largest difference %.3g of full scale)", worst);
        std::printf("\n");
    }

    // The resident size is read again, since the builds above may have changed it.
    const long rss_ref = proc_status_kb("VmRSS");
    reset_peak_rss();
    std::optional<QList<float>> whole;
    // A single run, so that the peak read next is that of one decode.
    const double whole_ms = median_ms(1, [&] { whole = build_waveform_whole_file(path); });
    const long whole_peak = proc_status_kb("VmHWM") - rss_ref;
    const bool identical = whole && *whole == *built;
    std::printf("  whole-file decode     %9.2f ms   extra peak memory %ld KiB\n", whole_ms,
                whole_peak);
    // A whole-file decode of 300 ms against a builder median of 20 ms prints x15.0.
    std::printf("  samples identical: %s   speed-up x%.1f\n", identical ? "yes" : "NO",
                whole_ms / auto_ms);
}

// Times 300 renders of the waveform view into an image. Prints nothing if the small file cannot be
// written or the view has no samples after loading it.
void bench_paint()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paint.wav"));
    const SndfileApi *api = sndfile_api();
    // One second at 3999 Hz, so the file holds 3999 mono frames.
    const FixtureShape shape{"paint", "paint.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3999, 1};
    if (!api || !generate(*api, path, shape))
        return;
    WaveformWidget view;
    view.resize(1400, 70);
    view.load_file(path);
    if (!view.samples())
        return;
    view.set_position(0.4);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // Ten untimed paints first, so that what only the first ones have to set up does not show in
    // the times.
    for (int i = 0; i < 10; ++i)
        view.render(&image);
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) {
        const auto start = Clock::now();
        view.render(&image);
        times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    // Of the 300 sorted times, index 150 is the median and index 285 the 95th percentile.
    std::printf("\npaint of %zu samples at %d x %d px: median %.3f ms, 95th percentile %.3f ms, "
                "max %.3f ms (300 paints)\n",
                static_cast<std::size_t>(view.samples()->size()), view.width(), view.height(),
                times[times.size() / 2], times[times.size() * 95 / 100], times.back());
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before QApplication is created, which picks the platform plugin. A value already
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to succeed before sndfile_api() is dereferenced below.
    if (!init_waveform_library()) {
        std::printf("libsndfile is not available\n");
        return 1;
    }
    QApplication app(argc, argv);
    const SndfileApi &api = *sndfile_api();

    QTemporaryDir temp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();

    const std::vector<FixtureShape> shapes = {
        {"1 h WAV, 16 kHz mono, 16-bit", "dictation_16k_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         1, 16000, 3600},
        {"1 h WAV, 44.1 kHz stereo, 16-bit", "music_44k_stereo.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 3600},
        {"1 h FLAC, 44.1 kHz stereo, 16-bit", "music_44k_stereo.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 3600},
        {"1 h FLAC, 16 kHz mono, 16-bit", "dictation_16k_mono.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 16000, 3600},
        {"20 min FLAC, 16 kHz mono, 16-bit", "dictation_20min_16k_mono.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 16000, 1200},
        {"5 min FLAC, 16 kHz mono, 16-bit", "dictation_5min_16k_mono.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 16000, 300},
        {"10 min MP3, 44.1 kHz stereo", "music_44k_stereo.mp3",
         SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 600},
        // A recorder's mono MP3 at 44.1 kHz: parts join only from the right pre-roll frames.
        {"20 min MP3, 44.1 kHz mono", "recorder_44k_mono.mp3",
         SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100, 1200},
        // A dictation's usual MP3: low rate, low bitrate, where seeking gives other values.
        {"10 min MP3, 16 kHz mono, smallest bitrate", "dictation_16k_mono.mp3",
         SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 16000, 600, 1.0},
        {"10 min Ogg Vorbis, 16 kHz mono", "dictation_16k_mono.ogg",
         SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 16000, 600},
        {"10 min Ogg Opus, 48 kHz mono", "dictation_48k_mono.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS,
         1, 48000, 600},
    };

    std::printf("generating files in %s ...\n", qPrintable(dir));
    std::vector<std::future<bool>> made;
    const auto gen_start = Clock::now();
    for (const FixtureShape &shape : shapes) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(shape.file);
        // Each file is written on a thread of its own. The lambda copies path, which ends with
        // this loop pass, while the api reference outlives every task.
        made.push_back(std::async(std::launch::async,
                                  [&api, path, shape] { return generate(api, path, shape); }));
    }
    std::vector<bool> ready;
    // Waits for each file in the order of shapes, so ready[i] belongs to shapes[i]. No measurement
    // starts until all the writing is done, as it would compete for the CPU and the disk.
    for (auto &m : made)
        ready.push_back(m.get());
    std::printf("generated in %.1f s\n", ms_since(gen_start) / 1000.0);

    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(shapes[i].file);
        if (!ready[i]) {
            std::printf("\n%s: this libsndfile cannot write it, skipped\n", shapes[i].name);
            continue;
        }
        bench_file(shapes[i], path);
        // In the temporary directory each file goes as soon as it is measured, which frees disk
        // space early; in a directory given by the caller the files stay.
        if (argc <= 1)
            QFile::remove(path);
    }
    bench_paint();
    return 0;
}
