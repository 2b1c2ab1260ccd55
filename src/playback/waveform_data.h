#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// Display-free building of the waveform envelope: the channel mean of every step-th frame,
// normalised so that the largest magnitude is 1.0.

inline constexpr std::int64_t WAVEFORM_TARGET_SAMPLES = 2000;

// How the kept frames are reached. Auto takes the fastest road that gives the values of a
// straight read: it seeks straight to them where seeking costs less and gives the same values
// (uncompressed data, FLAC with kept frames blocks apart), reads other long compressed
// streams in parts side by side, and reads the file straight through in bounded blocks
// otherwise. Parts forces the read in parts wherever the stream is long enough for two.
enum class WaveformReadMode
{
    Auto,
    Seek,
    Blocks,
    Parts,
};

// Asked between blocks of a build, from every thread that reads a part; true ends the build
// without a result.
using WaveformCancel = std::function<bool()>;

// The decimation step for a file of `frames` frames: the larger of 1 and frames / 2000.
std::int64_t waveform_step(std::int64_t frames);
// How many values a file of `frames` frames keeps: frames / step, rounded up.
std::int64_t waveform_sample_count(std::int64_t frames);

// The largest block of the native FLAC file at `path` in frames; 0 when it is not one.
std::int64_t waveform_flac_max_block(const QString &path);
// Whether seeking to every step-th frame of a FLAC stream whose largest block holds
// `max_block` frames (0: not known) costs less than decoding the whole stream, split over
// `readers` threads.
bool waveform_flac_seek_pays(std::int64_t step, std::int64_t max_block, int readers = 1);

// Replaces values that are not finite by 0 and divides by the largest magnitude when it is
// greater than 0. False when `samples` is empty (no peak exists).
bool normalise_waveform(QList<float> &samples);

// The envelope of the audio file at `path`, or nothing when libsndfile is not loaded, the file
// cannot be opened or decoded, or it holds no frames. Never holds more than one block of
// decoded frames at a time in each thread that reads.
std::optional<QList<float>> build_waveform(const QString &path,
                                           WaveformReadMode mode = WaveformReadMode::Auto,
                                           const WaveformCancel &cancelled = {});

// The same envelope from a straightforward decode of the whole file into memory; kept as the
// reference the block and seek paths are checked against.
std::optional<QList<float>> build_waveform_whole_file(const QString &path);
