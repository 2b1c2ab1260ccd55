#include "ffmpeg_library.h"

#include <dlfcn.h>
#include <mutex>

namespace {

#define QUILLORY_TEXT(x) #x
#define QUILLORY_SONAME(stem, major) "lib" stem ".so." QUILLORY_TEXT(major)

// The sonames of the headers used: the structures read through them must be the loaded ones.
constexpr const char *UTIL_SONAME = QUILLORY_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
constexpr const char *CODEC_SONAME = QUILLORY_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
constexpr const char *FORMAT_SONAME = QUILLORY_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);

template<typename Fn> bool resolve(void *handle, const char *name, Fn &target)
{
    void *symbol = handle ? dlsym(handle, name) : nullptr;
    target = reinterpret_cast<Fn>(symbol);
    return symbol != nullptr;
}

bool load(FfmpegApi &api)
{
    // Kept open for the rest of the run: decoders may be running on any worker thread.
    void *util = dlopen(UTIL_SONAME, RTLD_NOW | RTLD_LOCAL);
    void *codec = dlopen(CODEC_SONAME, RTLD_NOW | RTLD_LOCAL);
    void *format = dlopen(FORMAT_SONAME, RTLD_NOW | RTLD_LOCAL);
    bool ok = true;
#define QUILLORY_FFMPEG_RESOLVE(library, name) ok = resolve(library, #name, api.name) && ok;
    QUILLORY_FFMPEG_FUNCTIONS(QUILLORY_FFMPEG_RESOLVE)
#undef QUILLORY_FFMPEG_RESOLVE
    if (!ok)
        return false;
    // The program keeps no log: FFmpeg's complaints about damaged files would only reach a
    // terminal nobody reads.
    api.av_log_set_level(AV_LOG_QUIET);
    return true;
}

} // namespace

const FfmpegApi *ffmpeg_api()
{
    static FfmpegApi api;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] { loaded = load(api); });
    return loaded ? &api : nullptr;
}
