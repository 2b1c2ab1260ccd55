#pragma once

#include <optional>
#include <string>
#include <vector>

// Opens, one at a time, the libraries that the library `soname` needs and the ones they need,
// each after those it needs itself, so that opening `soname` afterwards finds them all in
// memory and only has itself to bind.
//
// Opened in one go, every library of the set looks each symbol it imports up through all the
// libraries of the set in turn: for libmpv, some forty-five thousand symbols through some two
// hundred libraries. Opened from the leaves up, each looks only through its own dependencies,
// which takes about a fifth off loading libmpv, and the first file picked waits for that.
//
// Only what the loader would load itself is opened, and by the names it would open them by; a
// library found through a library's own search path (RUNPATH, RPATH), or one that cannot be
// read, is left to the loader with what it needs. Nothing is ever closed. Safe from any thread.
void preload_dependencies(const char *soname);

// What a library file says it needs: the names it was linked against, in their order, and
// the folders of its own search path. Empty when the file is no library of this process's kind
// or cannot be read whole.
struct LibraryNeeds
{
    std::vector<std::string> needed;
    std::vector<std::string> runpath;
    // The old form of the search path, which its dependencies inherit.
    bool rpath = false;
};
std::optional<LibraryNeeds> read_library_needs(int fd);
