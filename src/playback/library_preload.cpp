#include "library_preload.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <unordered_set>

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Dyn = ElfW(Dyn);

#if defined(__x86_64__)
constexpr int MACHINE = EM_X86_64;
#elif defined(__i386__)
constexpr int MACHINE = EM_386;
#elif defined(__aarch64__)
constexpr int MACHINE = EM_AARCH64;
#elif defined(__arm__)
constexpr int MACHINE = EM_ARM;
#elif defined(__riscv)
constexpr int MACHINE = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int MACHINE = EM_PPC64;
#else
// Any: the loader itself skips a file of another machine, and the order only suffers.
constexpr int MACHINE = EM_NONE;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char DATA = ELFDATA2LSB;
#else
constexpr unsigned char DATA = ELFDATA2MSB;
#endif
constexpr unsigned char CLASS = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

// Past these a file is taken for damaged: no library comes near them.
constexpr std::size_t MAX_HEADERS = 256;
constexpr std::size_t MAX_DYNAMIC = 8192;
constexpr std::size_t MAX_NAME = 4096;
// A chain of dependencies deeper than this is left to the loader below it.
constexpr int MAX_DEPTH = 64;

bool read_at(int fd, void *to, std::size_t size, std::uint64_t at)
{
    auto *bytes = static_cast<char *>(to);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The NUL-ended string at `at` in a string table of `size` bytes starting at `table`.
std::optional<std::string> read_string(int fd, std::uint64_t table, std::uint64_t size,
                                       std::uint64_t at)
{
    if (at >= size)
        return std::nullopt;
    std::string text;
    char chunk[256];
    while (text.size() < MAX_NAME) {
        const std::uint64_t left = size - at;
        if (left == 0)
            return std::nullopt;
        const std::size_t want =
            left < sizeof chunk ? static_cast<std::size_t>(left) : sizeof chunk;
        // A short read near the end of the file is fine as long as the NUL is in it.
        const ssize_t got = ::pread(fd, chunk, want, static_cast<off_t>(table + at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        const auto n = static_cast<std::size_t>(got);
        const void *end = std::memchr(chunk, '\0', n);
        if (end) {
            text.append(chunk, static_cast<const char *>(end) - chunk);
            return text;
        }
        text.append(chunk, n);
        at += n;
    }
    return std::nullopt;
}

std::vector<std::string> split(const std::string &text, const char *separators)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = text.find_first_of(separators, from);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        parts.push_back(text.substr(from, stop - from));
        from = stop + 1;
    }
    return parts;
}

std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Folders of a library's own search path, $ORIGIN replaced by the library's folder. Empty
// when one of them cannot be known here (another token, an empty entry): the loader then
// decides alone where its dependencies come from.
std::optional<std::vector<std::string>> expand_runpath(const std::vector<std::string> &entries,
                                                       const std::string &path)
{
    std::vector<std::string> folders;
    for (const std::string &entry : entries) {
        for (std::string folder : split(entry, ":")) {
            for (const char *token : {"${ORIGIN}", "$ORIGIN"}) {
                for (std::size_t at; (at = folder.find(token)) != std::string::npos;)
                    folder.replace(at, std::strlen(token), folder_of(path));
            }
            if (folder.empty() || folder.find('$') != std::string::npos)
                return std::nullopt;
            folders.push_back(folder);
        }
    }
    return folders;
}

class Fd
{
public:
    explicit Fd(const std::string &path) : _fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// Where the loader looks for a library named without a folder: LD_LIBRARY_PATH (unless the
// process runs with raised rights), then the system's folders, as the loader itself lists
// them for the program.
struct SearchPath
{
    std::vector<std::string> from_environment;
    std::vector<std::string> all;
};

// The program's own search path of the old kind, which every library it loads inherits.
bool program_has_rpath(void *program)
{
    link_map *map = nullptr;
    if (!program || dlinfo(program, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return false;
    for (const Dyn *entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_RPATH)
            return true;
    }
    return false;
}

SearchPath search_path(void *program)
{
    SearchPath search;
    const char *environment = std::getenv("LD_LIBRARY_PATH");
    if (environment && getauxval(AT_SECURE) == 0) {
        for (const std::string &folder : split(environment, ":;")) {
            if (!folder.empty())
                search.from_environment.push_back(folder);
        }
    }
    Dl_serinfo size{};
    if (program && dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 &&
        size.dls_size >= sizeof(Dl_serinfo)) {
        // Aligned for the structure the loader fills in.
        std::vector<Dl_serinfo> buffer(size.dls_size / sizeof(Dl_serinfo) + 1);
        Dl_serinfo *info = buffer.data();
        *info = size;
        if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 &&
            dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                if (info->dls_serpath[i].dls_name && *info->dls_serpath[i].dls_name)
                    search.all.emplace_back(info->dls_serpath[i].dls_name);
            }
        }
    }
    if (search.all.empty())
        search.all = search.from_environment;
    return search;
}

class Preloader
{
public:
    explicit Preloader(SearchPath search) : _search(std::move(search))
    {
        // Asking the loader by name whether a library is in would have it look the name up
        // through the folders; the file names of those in memory are their sonames.
        dl_iterate_phdr(
            [](dl_phdr_info *info, std::size_t, void *loaded) {
                if (info->dlpi_name && *info->dlpi_name) {
                    const char *slash = std::strrchr(info->dlpi_name, '/');
                    static_cast<std::unordered_set<std::string> *>(loaded)->emplace(
                        slash ? slash + 1 : info->dlpi_name);
                }
                return 0;
            },
            &_loaded);
    }

    // The libraries to open, in order, for the library `soname` to find them all in.
    std::vector<std::string> order_for(const std::string &soname)
    {
        if (_loaded.count(soname))
            return {};
        _seen.insert(soname);
        std::string path;
        const std::optional<LibraryNeeds> needs = _find(soname, _search.all, &path);
        if (!needs || needs->rpath)
            return {};
        const std::optional<std::vector<std::string>> runpath =
            expand_runpath(needs->runpath, path);
        if (!runpath)
            return {};
        for (const std::string &name : needs->needed)
            _visit(name, *runpath, 1);
        return std::move(_order);
    }

private:
    // The first readable library of that name in `folders`, its path in `path`.
    std::optional<LibraryNeeds> _find(const std::string &name,
                                      const std::vector<std::string> &folders, std::string *path)
    {
        for (const std::string &folder : folders) {
            const std::string candidate = folder + '/' + name;
            const Fd fd(candidate);
            if (fd.get() < 0)
                continue;
            std::optional<LibraryNeeds> needs = read_library_needs(fd.get());
            if (!needs)
                continue;
            *path = candidate;
            return needs;
        }
        return std::nullopt;
    }

    void _visit(const std::string &name, const std::vector<std::string> &runpath, int depth)
    {
        if (!_seen.insert(name).second)
            return;
        // A path is the loader's to follow; a library already in memory brought its own.
        if (name.find('/') != std::string::npos)
            return;
        if (_loaded.count(name))
            return;
        // The loader's order for a dependency: LD_LIBRARY_PATH, then the search path of the
        // library that needs it, then the system's.
        std::string path;
        std::optional<LibraryNeeds> needs = _find(name, _search.from_environment, &path);
        if (!needs && !runpath.empty()) {
            std::string own;
            if (_find(name, runpath, &own))
                return;
        }
        if (!needs)
            needs = _find(name, _search.all, &path);
        // Not found here (the loader may know it from its cache), or with a search path of
        // the old kind, which its own dependencies inherit: opened by name, the loader brings
        // in the rest.
        if (needs && !needs->rpath && depth < MAX_DEPTH) {
            const std::optional<std::vector<std::string>> own =
                expand_runpath(needs->runpath, path);
            if (own) {
                for (const std::string &child : needs->needed)
                    _visit(child, *own, depth + 1);
            }
        }
        _order.push_back(name);
    }

    const SearchPath _search;
    std::unordered_set<std::string> _seen;
    std::unordered_set<std::string> _loaded;
    std::vector<std::string> _order;
};

} // namespace

std::optional<LibraryNeeds> read_library_needs(int fd)
{
    Ehdr header{};
    if (!read_at(fd, &header, sizeof header, 0))
        return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != CLASS ||
        header.e_ident[EI_DATA] != DATA || header.e_type != ET_DYN ||
        (MACHINE != EM_NONE && header.e_machine != MACHINE) || header.e_phentsize != sizeof(Phdr) ||
        header.e_phnum == 0 || header.e_phnum > MAX_HEADERS)
        return std::nullopt;
    std::vector<Phdr> segments(header.e_phnum);
    if (!read_at(fd, segments.data(), segments.size() * sizeof(Phdr), header.e_phoff))
        return std::nullopt;
    const Phdr *dynamic = nullptr;
    for (const Phdr &segment : segments) {
        if (segment.p_type == PT_DYNAMIC)
            dynamic = &segment;
    }
    if (!dynamic || dynamic->p_filesz < sizeof(Dyn))
        return std::nullopt;
    const std::size_t count = std::min<std::size_t>(dynamic->p_filesz / sizeof(Dyn), MAX_DYNAMIC);
    std::vector<Dyn> entries(count);
    if (!read_at(fd, entries.data(), count * sizeof(Dyn), dynamic->p_offset))
        return std::nullopt;

    std::uint64_t table_address = 0;
    std::uint64_t table_size = 0;
    bool has_table = false;
    for (const Dyn &entry : entries) {
        if (entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag == DT_STRTAB) {
            table_address = entry.d_un.d_ptr;
            has_table = true;
        } else if (entry.d_tag == DT_STRSZ) {
            table_size = entry.d_un.d_val;
        }
    }
    if (!has_table || table_size == 0)
        return std::nullopt;
    // The table's place in the file, from the segment that maps it.
    std::optional<std::uint64_t> table;
    for (const Phdr &segment : segments) {
        if (segment.p_type == PT_LOAD && table_address >= segment.p_vaddr &&
            table_address - segment.p_vaddr < segment.p_filesz) {
            const std::uint64_t inside = table_address - segment.p_vaddr;
            if (table_size > segment.p_filesz - inside)
                return std::nullopt;
            table = segment.p_offset + inside;
            break;
        }
    }
    if (!table)
        return std::nullopt;

    LibraryNeeds needs;
    std::vector<std::string> rpath;
    for (const Dyn &entry : entries) {
        if (entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag != DT_NEEDED && entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH)
            continue;
        std::optional<std::string> text = read_string(fd, *table, table_size, entry.d_un.d_val);
        if (!text)
            return std::nullopt;
        if (entry.d_tag == DT_NEEDED)
            needs.needed.push_back(std::move(*text));
        else if (entry.d_tag == DT_RUNPATH)
            needs.runpath.push_back(std::move(*text));
        else
            rpath.push_back(std::move(*text));
    }
    // The loader ignores the old form when the new one is there.
    if (needs.runpath.empty() && !rpath.empty()) {
        needs.rpath = true;
        needs.runpath = std::move(rpath);
    }
    return needs;
}

void preload_dependencies(const char *soname)
{
    if (!soname || !*soname || std::strchr(soname, '/'))
        return;
    // With the program's old-form search path the loader alone knows where each one comes from.
    void *program = dlopen(nullptr, RTLD_LAZY);
    if (!program || program_has_rpath(program))
        return;
    Preloader preloader(search_path(program));
    // Bound at once: a library that imports what none of its own dependencies has (some do,
    // relying on their users' set) fails here, whole, and comes in with the set instead of
    // failing later at its first call.
    const int flags = RTLD_NOW | RTLD_LOCAL;
    for (const std::string &name : preloader.order_for(soname))
        dlopen(name.c_str(), flags);
}
