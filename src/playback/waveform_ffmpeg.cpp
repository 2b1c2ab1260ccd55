/*
 * Reduces an audio file's best stream to a list of normalised channel means, or to a length in
 * seconds, by calling FFmpeg through the function table from ffmpeg_api(). AudioInput owns the
 * open file and decoder. Its constructor may stop at any step, so usable() must hold before
 * anything else is asked of it. decode() then pushes frames into a callback, which either counts
 * them or picks every step-th one. An AudioInput is read forward once, so counting opens a second
 * one.
 */
#include "waveform_ffmpeg.h"

#include "ffmpeg_library.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>

namespace {

// One file opened for decoding its best audio stream.
class AudioInput
{
public:
    explicit AudioInput(const QString &path) : _ff(ffmpeg_api())
    {
        if (!_ff)
            return;
        // Only regular files: a FIFO or a device would block or never end.
        if (!QFileInfo(path).isFile())
            return;
        const QByteArray name = QFile::encodeName(path);
        // On failure FFmpeg frees the context and sets _format back to null, so the destructor
        // needs no special case here.
        if (_ff->avformat_open_input(&_format, name.constData(), nullptr, nullptr) < 0)
            return;
        if (_ff->avformat_find_stream_info(_format, nullptr) < 0)
            return;
        const AVCodec *codec = nullptr;
        _stream = _ff->av_find_best_stream(_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (_stream < 0 || !codec)
            return;
        // Cover art and other streams are not even read into packets.
        for (unsigned i = 0; i < _format->nb_streams; ++i) {
            if (static_cast<int>(i) != _stream)
                _format->streams[i]->discard = AVDISCARD_ALL;
        }
        _codec = _ff->avcodec_alloc_context3(codec);
        if (!_codec ||
            _ff->avcodec_parameters_to_context(_codec, _format->streams[_stream]->codecpar) < 0 ||
            _ff->avcodec_open2(_codec, codec, nullptr) < 0) {
            // Freeing also sets _codec to null. usable() relies on that: a codec context that
            // exists has been opened.
            _ff->avcodec_free_context(&_codec);
            return;
        }
        _packet = _ff->av_packet_alloc();
        _frame = _ff->av_frame_alloc();
    }
    ~AudioInput()
    {
        // Without the function table the constructor allocated nothing. Otherwise each call below
        // accepts a pointer that is still null, so a half-finished construction is released the
        // same way as a full one.
        if (!_ff)
            return;
        _ff->av_frame_free(&_frame);
        _ff->av_packet_free(&_packet);
        _ff->avcodec_free_context(&_codec);
        _ff->avformat_close_input(&_format);
    }
    AudioInput(const AudioInput &) = delete;
    AudioInput &operator=(const AudioInput &) = delete;

    // Set when usable().
    const FfmpegApi *api() const { return _ff; }
    // The rate must be positive because callers divide by it and announced_frames() rescales to
    // it.
    bool usable() const { return _codec && _packet && _frame && sample_rate() > 0; }
    int sample_rate() const { return _codec ? _codec->sample_rate : 0; }
    // Needs usable(): before that _format may be null and _stream may be -1.
    AVStream *stream() const { return _format->streams[_stream]; }
    AVFormatContext *format() const { return _format; }

    // The frame count the headers announce, or -1.
    std::int64_t announced_frames() const
    {
        const AVStream *st = stream();
        const int rate = sample_rate();
        // Converts from the stream's own time base to frames: a duration of 10000 in units of
        // 1/1000 s at 44100 Hz gives 441000.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            return _ff->av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
        // The container's duration counts in units of 1/AV_TIME_BASE seconds: 2500000 at 48000 Hz
        // gives 120000 frames.
        if (_format->duration != AV_NOPTS_VALUE && _format->duration > 0)
            return _ff->av_rescale(_format->duration, rate, AV_TIME_BASE);
        return -1;
    }

    // Calls `take` with each decoded frame until it returns false, the stream ends or
    // `cancelled` says so. False when cancelled.
    template<typename Take> bool decode(const WaveformCancel &cancelled, Take take)
    {
        bool more = true;
        bool draining = false;
        while (more) {
            // Asked once per packet, also for packets of other streams, so a long run of those can
            // still be cancelled.
            if (cancelled && cancelled())
                return false;
            if (!draining) {
                const int read = _ff->av_read_frame(_format, _packet);
                if (read < 0) {
                    draining = true;
                    // A null packet tells the decoder that input has ended. It then hands out the
                    // frames it still holds, and the receive loop below ends with an end-of-stream
                    // code instead of EAGAIN.
                    _ff->avcodec_send_packet(_codec, nullptr);
                } else {
                    // Noted before the unref below, which resets the packet's fields.
                    const bool ours = _packet->stream_index == _stream;
                    // A damaged packet is skipped, as players do; the next one may decode.
                    if (ours)
                        _ff->avcodec_send_packet(_codec, _packet);
                    _ff->av_packet_unref(_packet);
                    if (!ours)
                        continue;
                }
            }
            // One packet may yield no frame, one or several. Receiving until EAGAIN empties the
            // decoder, so it can accept the next packet.
            for (;;) {
                const int got = _ff->avcodec_receive_frame(_codec, _frame);
                if (got == AVERROR(EAGAIN))
                    break;
                if (got < 0) {
                    more = false;
                    break;
                }
                const bool go_on = take(*_frame);
                _ff->av_frame_unref(_frame);
                // A stop asked for by `take` counts as success; only cancellation returns false.
                if (!go_on)
                    return true;
            }
        }
        return true;
    }

private:
    const FfmpegApi *_ff;
    AVFormatContext *_format = nullptr;
    AVCodecContext *_codec = nullptr;
    AVPacket *_packet = nullptr;
    AVFrame *_frame = nullptr;
    int _stream = -1;
};

// One decoded value scaled as libsndfile scales it when reading into doubles.
double sample_value(const FfmpegApi &ff, const AVFrame &frame, int channel, int index)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = ff.av_sample_fmt_is_planar(format) != 0;
    const int bytes = ff.av_get_bytes_per_sample(format);
    // Planar data has one buffer per channel, interleaved data a single one. For 16-bit stereo,
    // channel 1 at index 3 lies at byte 6 of its own plane, or at byte (3 * 2 + 1) * 2 = 14 when
    // interleaved.
    const std::uint8_t *base =
        planar ? frame.extended_data[channel] + static_cast<std::ptrdiff_t>(index) * bytes
               : frame.extended_data[0] +
                     (static_cast<std::ptrdiff_t>(index) * channels + channel) * bytes;
    switch (ff.av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned bytes are centred on 128: 0 becomes -1.0, 128 becomes 0.0 and 255 becomes about
        // 0.992.
        return (static_cast<int>(*base) - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: {
        std::int16_t v;
        std::memcpy(&v, base, sizeof v);
        return v * (1.0 / 32768.0);
    }
    case AV_SAMPLE_FMT_S32: {
        std::int32_t v;
        std::memcpy(&v, base, sizeof v);
        return v * (1.0 / 2147483648.0);
    }
    case AV_SAMPLE_FMT_S64: {
        std::int64_t v;
        std::memcpy(&v, base, sizeof v);
        return static_cast<double>(v) * (1.0 / 9223372036854775808.0);
    }
    case AV_SAMPLE_FMT_FLT: {
        float v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    case AV_SAMPLE_FMT_DBL: {
        double v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    default:
        return 0.0;
    }
}

// Needs at least one channel, since the sum is divided by the channel count.
float frame_mean(const FfmpegApi &ff, const AVFrame &frame, int index)
{
    const int channels = frame.ch_layout.nb_channels;
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
        sum += sample_value(ff, frame, c, index);
    return static_cast<float>(sum / channels);
}

// Decodes the whole stream through an input of its own, leaving the caller's at its start. Gives
// -1 when the file is unusable or the count is cancelled.
std::int64_t count_frames(const QString &path, const WaveformCancel &cancelled)
{
    AudioInput input(path);
    if (!input.usable())
        return -1;
    std::int64_t frames = 0;
    if (!input.decode(cancelled, [&](const AVFrame &frame) {
            frames += frame.nb_samples;
            return true;
        }))
        return -1;
    return frames;
}

} // namespace

std::optional<QList<float>> build_waveform_ffmpeg(const QString &path,
                                                  const WaveformCancel &cancelled)
{
    AudioInput input(path);
    if (!input.usable())
        return std::nullopt;
    std::int64_t frames = input.announced_frames();
    if (frames <= 0)
        frames = count_frames(path, cancelled);
    if (frames <= 0)
        return std::nullopt;

    const std::int64_t step = waveform_step(frames);
    const std::int64_t count = waveform_sample_count(frames);
    QList<float> samples;
    samples.reserve(count);
    std::int64_t start = 0;
    std::int64_t next_kept = 0;
    const bool done = input.decode(cancelled, [&](const AVFrame &frame) {
        // Keeps a frame without channels away from the division in frame_mean().
        if (frame.ch_layout.nb_channels <= 0)
            return true;
        const std::int64_t got = frame.nb_samples;
        // `start` is the stream position of this frame's first sample. With step 24 and 1024
        // samples per frame, the first frame gives positions 0 to 1008 and next_kept becomes 1032,
        // which is index 8 of the second. The limit on `count` holds when the stream runs longer
        // than announced.
        while (next_kept < start + got && static_cast<std::int64_t>(samples.size()) < count) {
            samples.append(frame_mean(*input.api(), frame, static_cast<int>(next_kept - start)));
            next_kept += step;
        }
        start += got;
        return static_cast<std::int64_t>(samples.size()) < count;
    });
    if (!done || !normalise_waveform(samples))
        return std::nullopt;
    return samples;
}

std::optional<QList<float>> build_waveform_any(const QString &path, const WaveformCancel &cancelled)
{
    std::optional<QList<float>> samples = build_waveform(path, WaveformReadMode::Auto, cancelled);
    // A cancelled build also comes back empty, and must not start a second decode here.
    if (samples || (cancelled && cancelled()))
        return samples;
    return build_waveform_ffmpeg(path, cancelled);
}

std::optional<double> ffmpeg_duration_s(const QString &path)
{
    AudioInput input(path);
    if (!input.usable())
        return std::nullopt;
    const std::int64_t announced = input.announced_frames();
    if (announced > 0)
        return static_cast<double>(announced) / input.sample_rate();
    const std::int64_t counted = count_frames(path, {});
    if (counted <= 0)
        return std::nullopt;
    return static_cast<double>(counted) / input.sample_rate();
}

bool ffmpeg_has_demuxer(const char *name)
{
    const FfmpegApi *ff = ffmpeg_api();
    return ff && ff->av_find_input_format(name) != nullptr;
}

bool ffmpeg_has_decoder(const char *name)
{
    const FfmpegApi *ff = ffmpeg_api();
    const AVCodec *codec = ff ? ff->avcodec_find_decoder_by_name(name) : nullptr;
    // The lookup by name also finds video and subtitle decoders, hence the type check.
    return codec && codec->type == AVMEDIA_TYPE_AUDIO;
}
