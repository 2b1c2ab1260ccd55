/*
 * Loads libsndfile at run time and hands out its functions as one table. load_waveform_library()
 * fills the table and the flags; sndfile_api() gives null until a load has succeeded, so callers
 * must check it.
 */
#include "waveform_library.h"

#include "sndfile_api.h"

#include <dlfcn.h>

bool WAVEFORM_AVAILABLE = false;

namespace {

SndfileApi g_api;
bool g_loaded = false;

template<typename Fn> bool resolve(void *handle, const char *name, Fn &target)
{
    void *symbol = dlsym(handle, name);
    if (!symbol)
        return false;
    target = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

const SndfileApi *sndfile_api()
{
    return g_loaded ? &g_api : nullptr;
}

bool load_waveform_library(const char *library_name)
{
    // A null name would make dlopen return the running program itself, so it is treated as a
    // failed load. RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    void *handle = library_name ? dlopen(library_name, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!handle) {
        WAVEFORM_AVAILABLE = false;
        return false;
    }
    // Filled locally first, so a library lacking one function never leaves a half-filled g_api.
    SndfileApi api;
    const bool ok =
        resolve(handle, "sf_open", api.open) && resolve(handle, "sf_open_fd", api.open_fd) &&
        resolve(handle, "sf_close", api.close) &&
        resolve(handle, "sf_readf_double", api.readf_double) &&
        resolve(handle, "sf_writef_double", api.writef_double) &&
        resolve(handle, "sf_seek", api.seek) && resolve(handle, "sf_command", api.command) &&
        resolve(handle, "sf_error", api.error) &&
        resolve(handle, "sf_format_check", api.format_check);
    if (!ok) {
        dlclose(handle);
        WAVEFORM_AVAILABLE = false;
        return false;
    }
    // The handle stays open for the rest of the run: files may be decoded at any time.
    g_api = api;
    g_loaded = true;
    WAVEFORM_AVAILABLE = true;
    return true;
}

bool init_waveform_library()
{
    return load_waveform_library("libsndfile.so.1");
}
