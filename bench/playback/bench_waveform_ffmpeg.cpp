// The FFmpeg waveform reader on 1-hour compressed files against the ffmpeg command decoding
// the same file to nothing (`ffmpeg -i FILE -f null -`), in the same run.
//
//   bench_waveform_ffmpeg [work-dir]    (default: a temporary directory, removed afterwards)

#include "waveform_data.h"
#include "waveform_ffmpeg.h"
#include "waveform_library.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// An odd number, so the median is a time that was really measured: index 1 of the 3 sorted ones.
constexpr int RUNS = 3;

// Runs ffmpeg to its end, for generating files as well as for the timed decode. True only for a
// normal exit with code 0; a program that cannot be started or exceeds the time limit gives false.
bool run(const QStringList &args, int timeout_ms = 600000)
{
    QProcess proc;
    proc.start(QStringLiteral("ffmpeg"), args);
    return proc.waitForFinished(timeout_ms) && proc.exitStatus() == QProcess::NormalExit &&
           proc.exitCode() == 0;
}

// Times whatever fn does in full, so for the ffmpeg command the start of the process is included.
template<typename Fn> double median_ms(Fn &&fn)
{
    std::vector<double> ms;
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer clock;
        clock.start();
        fn();
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    init_waveform_library();
    QTemporaryDir temp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    // The codec arguments are kept apart from the common ones, so one command line can generate
    // every file.
    const struct
    {
        const char *name;
        const char *file;
        QStringList codec;
    } shapes[] = {
        {"1-hour M4A (AAC 64 kb/s, 44.1 kHz mono)",
         "hour.m4a",
         {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
          QStringLiteral("64k")}},
        {"1-hour MP3 (64 kb/s, 44.1 kHz mono)",
         "hour.mp3",
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
          QStringLiteral("64k")}},
    };
    for (const auto &shape : shapes) {
        const QString path = dir + QLatin1Char('/') + QString::fromLatin1(shape.file);
        // Encoding an hour of audio takes a while, so a file already in the work directory is used
        // again.
        if (!QFile::exists(path)) {
            std::printf("generating %s ...\n", shape.file);
            QStringList args = {
                QStringLiteral("-nostdin"),
                QStringLiteral("-v"),
                QStringLiteral("error"),
                QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("sine=frequency=220:sample_rate=44100:duration=3600"),
                QStringLiteral("-ac"),
                QStringLiteral("1")};
            // ffmpeg applies options to the file named after them, so the codec has to follow the
            // input and precede the output path.
            args += shape.codec;
            args.append(path);
            if (!run(args)) {
                std::fprintf(stderr, "could not make %s\n", shape.file);
                return 1;
            }
        }
        // Stays 0 in the printed line if the reader returns nothing, which tells a failed read
        // from a fast one.
        std::size_t values = 0;
        const double reader = median_ms([&] {
            const auto samples = build_waveform_ffmpeg(path);
            values = samples ? static_cast<std::size_t>(samples->size()) : 0;
        });
        const double command = median_ms([&] {
            // The null output throws the decoded audio away, so this is the cost of reading and
            // decoding alone. With -nostdin, ffmpeg does not take input from the terminal.
            run({QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                 QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("null"),
                 QStringLiteral("-")});
        });
        // Below 1 the reader is faster than the command: 450 ms against 1500 ms gives 0.30.
        std::printf("%s: FFmpeg reader %.0f ms (%zu values), ffmpeg -f null %.0f ms, "
                    "ratio %.2f (median of %d)\n",
                    shape.name, reader, values, command, reader / command, RUNS);
        // What the view runs: libsndfile is tried first and gives up on containers it lacks.
        const double any = median_ms([&] { build_waveform_any(path); });
        // Uses the command's time from above as its base, so 600 ms against 1500 ms would just
        // meet the goal of 0.40.
        std::printf("  automatic path (libsndfile first, then FFmpeg): %.0f ms, ratio %.2f to "
                    "ffmpeg -f null (goal 0.40)\n",
                    any, any / command);
        // Only for the MP3, which libsndfile may be able to read itself; this shows what its
        // attempt costs and whether its values hold up.
        if (QString::fromLatin1(shape.file).endsWith(QLatin1String(".mp3"))) {
            // Hides the count of the same name above; here it holds the list from the last timed
            // run, for the comparison below.
            std::optional<QList<float>> values;
            const double sndfile = median_ms([&] { values = build_waveform(path); });
            // Its values against libsndfile read straight through, one block after the other.
            const auto straight = build_waveform(path, WaveformReadMode::Blocks);
            // "identical to" needs both reads to succeed and every float to be equal; a failed
            // read also prints "DIFFERENT from".
            std::printf("  libsndfile on the same MP3 (what the view tries first): %.0f ms, "
                        "values %s a straight read's\n",
                        sndfile,
                        values && straight && *values == *straight ? "identical to"
                                                                   : "DIFFERENT from");
        }
    }
    return 0;
}
