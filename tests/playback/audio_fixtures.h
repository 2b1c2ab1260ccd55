#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Writers for the audio files the playback tests run on; nothing binary is kept in the tree.

// A value for each frame and channel, from -1.0 to 1.0.
using SampleFn = std::function<double(std::int64_t frame, int channel)>;

// 16-bit PCM WAV written byte by byte. `claimed_frames` < 0 writes the true size in the header;
// a larger value makes a header that promises more than the file holds.
bool write_wav16(const QString &path, int channels, int sample_rate, std::int64_t frames,
                 const SampleFn &sample, std::int64_t claimed_frames = -1);
// The 16-bit value write_wav16 stores for `value`, as libsndfile reads it back.
double wav16_value(double value);

// Any format libsndfile can write (format is SF_FORMAT_* major | subtype). False when the
// library is not loaded or cannot write that format.
bool write_with_sndfile(const QString &path, int format, int channels, int sample_rate,
                        std::int64_t frames, const SampleFn &sample);

bool write_bytes(const QString &path, const QByteArray &bytes);

// Encodes `source` into `target` with the ffmpeg command (the container follows the name);
// `codec` holds the encoder arguments, e.g. {"-c:a", "aac"}. False when ffmpeg fails.
bool encode_with_ffmpeg(const QString &source, const QString &target, const QStringList &codec);
