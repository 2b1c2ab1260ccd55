#include "mpv_library.h"

#include <dlfcn.h>

namespace {

template<typename Fn> bool resolve(void *handle, const char *name, Fn &target)
{
    void *symbol = dlsym(handle, name);
    target = reinterpret_cast<Fn>(symbol);
    return symbol != nullptr;
}

} // namespace

// The client API's major version is the soname's: the structures read must be the loaded ones.
static_assert(MPV_CLIENT_API_VERSION >> 16 == 2, "libmpv's soname follows its API version");
const char *const MPV_LIBRARY = "libmpv.so.2";

bool load_mpv_library(const char *library_name, MpvApi *api)
{
    // Never closed: libmpv's threads may outlive any one engine. Bound lazily: of the tens of
    // thousands of functions its two hundred libraries import, resolving only those called
    // takes a fifth off the load, which the first file picked waits for.
    void *handle = library_name ? dlopen(library_name, RTLD_LAZY | RTLD_LOCAL) : nullptr;
    if (!handle)
        return false;
    MpvApi found;
    bool ok = true;
#define QUILLORY_MPV_RESOLVE(name) ok = resolve(handle, #name, found.name) && ok;
    QUILLORY_MPV_FUNCTIONS(QUILLORY_MPV_RESOLVE)
#undef QUILLORY_MPV_RESOLVE
    if (!ok)
        return false;
    *api = found;
    return true;
}
