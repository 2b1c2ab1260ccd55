#pragma once

#include <mpv/client.h>

// The libmpv functions the engine uses. libmpv is loaded at run time, on the engine's set-up
// thread: linked, it would load some two hundred libraries before the window could show.
#define QUILLORY_MPV_FUNCTIONS(X)                                                                  \
    X(mpv_create)                                                                                  \
    X(mpv_initialize)                                                                              \
    X(mpv_terminate_destroy)                                                                       \
    X(mpv_set_option_string)                                                                       \
    X(mpv_observe_property)                                                                        \
    X(mpv_set_wakeup_callback)                                                                     \
    X(mpv_wait_event)                                                                              \
    X(mpv_command_async)                                                                           \
    X(mpv_set_property_async)

struct MpvApi
{
#define QUILLORY_MPV_MEMBER(name) decltype(&::name) name = nullptr;
    QUILLORY_MPV_FUNCTIONS(QUILLORY_MPV_MEMBER)
#undef QUILLORY_MPV_MEMBER
};

// The soname of the libmpv the program was built against.
extern const char *const MPV_LIBRARY;

// Loads the named library and resolves every function above into `api`; false when the library
// is missing or lacks one of them. The library stays loaded for the rest of the run. Safe from
// any thread.
bool load_mpv_library(const char *library_name, MpvApi *api);
