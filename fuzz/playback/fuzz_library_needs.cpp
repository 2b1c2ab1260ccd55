#include "fuzz_support.h"
#include "library_preload.h"

#include <algorithm>
#include <sys/mman.h>

// What a library file needs, read from any bytes: nothing, or names and folders that are each
// found whole in the bytes, none longer than the reader's bound and none with a NUL inside;
// the old form of search path is only ever told with its folders.

namespace {

void check_text(const std::string &text, const std::uint8_t *data, size_t size)
{
    FUZZ_CHECK(text.size() <= 4096);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    const auto *bytes = reinterpret_cast<const char *>(data);
    FUZZ_CHECK(std::search(bytes, bytes + size, text.begin(), text.end()) != bytes + size ||
               text.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static const int fd = memfd_create("library", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    FUZZ_CHECK(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::optional<LibraryNeeds> needs = read_library_needs(fd);
    if (!needs)
        return 0;
    for (const std::string &name : needs->needed)
        check_text(name, data, size);
    for (const std::string &folder : needs->runpath)
        check_text(folder, data, size);
    FUZZ_CHECK(!needs->rpath || !needs->runpath.empty());
    return 0;
}
