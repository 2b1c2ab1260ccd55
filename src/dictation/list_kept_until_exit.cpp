#include "list_kept_until_exit.h"

#include <vector>

// The sanitizers are told at compile time: GCC and clang each say so in their own way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLORY_FREE_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer) || __has_feature(leak_sanitizer)
#define QUILLORY_FREE_AT_EXIT 1
#endif
#endif

void keep_until_exit(ReleasedList list)
{
#ifdef QUILLORY_FREE_AT_EXIT
    list = {};
#else
    // Reachable from here until the end, never destroyed.
    static auto *const kept = new std::vector<ReleasedList>;
    kept->push_back(std::move(list));
#endif
}
