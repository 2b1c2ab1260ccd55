#pragma once

#include "waveform_data.h"

#include <QString>
#include <optional>

// Decoding through FFmpeg for what libsndfile cannot open (M4A, AAC, Opus, AMR, WMA, DSS, ...).

// The same envelope build_waveform gives (the channel mean of every step-th frame, normalised),
// decoded packet by packet, so memory stays bounded whatever the file's length. The frame count
// comes from the container; a file that announces none is decoded twice, once to count.
std::optional<QList<float>> build_waveform_ffmpeg(const QString &path,
                                                  const WaveformCancel &cancelled = {});

// libsndfile first, FFmpeg where libsndfile cannot open the file.
std::optional<QList<float>> build_waveform_any(const QString &path,
                                               const WaveformCancel &cancelled = {});

// The length of the file's audio in seconds from its container or stream header, or from a
// decode of the whole stream when no header gives it; nothing when no audio can be read.
std::optional<double> ffmpeg_duration_s(const QString &path);

// Whether the linked FFmpeg has a demuxer (container reader) or an audio decoder of that name.
bool ffmpeg_has_demuxer(const char *name);
bool ffmpeg_has_decoder(const char *name);
