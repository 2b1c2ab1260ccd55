#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

// The FFmpeg functions the waveform and duration readers use, each with the library that holds
// it. FFmpeg is loaded at run time, on first use: linking it would make every start load it,
// and the readers only run on worker threads, after a file or a folder was picked.
#define QUILLORY_FFMPEG_FUNCTIONS(X)                                                               \
    X(util, av_log_set_level)                                                                      \
    X(util, av_frame_alloc)                                                                        \
    X(util, av_frame_free)                                                                         \
    X(util, av_frame_unref)                                                                        \
    X(util, av_get_bytes_per_sample)                                                               \
    X(util, av_get_packed_sample_fmt)                                                              \
    X(util, av_sample_fmt_is_planar)                                                               \
    X(util, av_rescale)                                                                            \
    X(util, av_rescale_q)                                                                          \
    X(codec, av_packet_alloc)                                                                      \
    X(codec, av_packet_free)                                                                       \
    X(codec, av_packet_unref)                                                                      \
    X(codec, avcodec_alloc_context3)                                                               \
    X(codec, avcodec_free_context)                                                                 \
    X(codec, avcodec_find_decoder_by_name)                                                         \
    X(codec, avcodec_parameters_to_context)                                                        \
    X(codec, avcodec_open2)                                                                        \
    X(codec, avcodec_send_packet)                                                                  \
    X(codec, avcodec_receive_frame)                                                                \
    X(format, av_find_input_format)                                                                \
    X(format, av_find_best_stream)                                                                 \
    X(format, av_read_frame)                                                                       \
    X(format, avformat_open_input)                                                                 \
    X(format, avformat_find_stream_info)                                                           \
    X(format, avformat_close_input)

struct FfmpegApi
{
#define QUILLORY_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    QUILLORY_FFMPEG_FUNCTIONS(QUILLORY_FFMPEG_MEMBER)
#undef QUILLORY_FFMPEG_MEMBER
};

// Loads the FFmpeg libraries of the version the program was built against, once, from any
// thread (a second caller waits for the first), with FFmpeg's own log silenced. Null when a
// library or one of the functions is missing; the answer stays the same for the run.
const FfmpegApi *ffmpeg_api();
