#include "mpv_library.h"

#include "library_preload.h"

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
    // Never closed: libmpv's threads may outlive any one engine. Its dependencies first, one
    // at a time from the leaves up, so that each binds through its own dependencies only
    // rather than through all two hundred: a fifth off the load, which the first file
    // picked waits for. Then libmpv itself, bound lazily: of the functions it imports,
    // resolving only those called takes some more off.
    if (library_name)
        preload_dependencies(library_name);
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
