/*
 * Loads hidapi with dlopen, keeps its entry points as function pointers and forwards the
 * HidBackend calls to them. One program-wide backend is created on first use, and hid_backend()
 * hands it out unless set_hid_backend has put another in its place. init_hid_library has to run
 * first, since it fills the pointers; until then opening and reading fail and enumerating gives
 * null. Opening and enumerating share a mutex, so that a failed open can copy its error text
 * before another call replaces it.
 */
#include "hid_backend.h"

#include "hid_library.h"

#include <dlfcn.h>
#include <optional>
#include <string>

bool HID_AVAILABLE = false;

namespace {

template<typename F> bool resolve(void *library, const char *name, F &target)
{
    target = reinterpret_cast<F>(dlsym(library, name));
    return target != nullptr;
}

DlopenHidBackend &program_backend()
{
    static DlopenHidBackend backend;
    return backend;
}

HidBackend *current_backend = nullptr;
// The error text of this thread's last failed open, copied while hidapi's global one was safe
// to read.
thread_local std::optional<std::wstring> last_open_error;
// init_tried remembers the attempt, even a failed one; init_done says that a hid_exit is still
// owed.
bool init_tried = false;
bool init_done = false;

} // namespace

bool DlopenHidBackend::load(const QStringList &library_names)
{
    if (loaded())
        return true;
    for (const QString &name : library_names) {
        void *library = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            continue;
        // The addresses go into a temporary first, so a library lacking one symbol leaves this
        // object untouched. The pointers here are set all together or not at all, which is why
        // open may call _error after checking just _open.
        DlopenHidBackend calls;
        const bool complete = resolve(library, "hid_init", calls._init) &&
                              resolve(library, "hid_exit", calls._exit) &&
                              resolve(library, "hid_open", calls._open) &&
                              resolve(library, "hid_set_nonblocking", calls._set_nonblocking) &&
                              resolve(library, "hid_read_timeout", calls._read_timeout) &&
                              resolve(library, "hid_close", calls._close) &&
                              resolve(library, "hid_error", calls._error) &&
                              resolve(library, "hid_enumerate", calls._enumerate) &&
                              resolve(library, "hid_free_enumeration", calls._free_enumeration);
        if (!complete) {
            dlclose(library);
            continue;
        }
        _library = library;
        _init = calls._init;
        _exit = calls._exit;
        _open = calls._open;
        _set_nonblocking = calls._set_nonblocking;
        _read_timeout = calls._read_timeout;
        _close = calls._close;
        _error = calls._error;
        _enumerate = calls._enumerate;
        _free_enumeration = calls._free_enumeration;
        return true;
    }
    return false;
}

int DlopenHidBackend::init()
{
    return _init ? _init() : -1;
}

void DlopenHidBackend::exit()
{
    if (_exit)
        _exit();
}

hid_device *DlopenHidBackend::open(unsigned short vendor_id, unsigned short product_id,
                                   const wchar_t *serial_number)
{
    // Cleared before the check below, so that error(nullptr) cannot return the text of an earlier
    // attempt when this one fails without a library.
    last_open_error.reset();
    if (!_open)
        return nullptr;
    // Held until the text is copied: an enumeration on another thread could free it between the
    // failed open and the read.
    const std::lock_guard lock(_global_calls);
    hid_device *device = _open(vendor_id, product_id, serial_number);
    if (!device) {
        if (const wchar_t *text = _error(nullptr))
            last_open_error = std::wstring(text);
    }
    return device;
}

int DlopenHidBackend::set_nonblocking(hid_device *device, int nonblock)
{
    return _set_nonblocking ? _set_nonblocking(device, nonblock) : -1;
}

int DlopenHidBackend::read_timeout(hid_device *device, unsigned char *data, size_t length,
                                   int milliseconds)
{
    return _read_timeout ? _read_timeout(device, data, length, milliseconds) : -1;
}

void DlopenHidBackend::close(hid_device *device)
{
    if (_close && device)
        _close(device);
}

// With a null device the answer is the calling thread's own copy, valid until that thread's next
// open; a failure on another thread does not show here.
const wchar_t *DlopenHidBackend::error(hid_device *device)
{
    if (!device)
        return last_open_error ? last_open_error->c_str() : nullptr;
    return _error ? _error(device) : nullptr;
}

hid_device_info *DlopenHidBackend::enumerate(unsigned short vendor_id, unsigned short product_id)
{
    if (!_enumerate)
        return nullptr;
    const std::lock_guard lock(_global_calls);
    return _enumerate(vendor_id, product_id);
}

void DlopenHidBackend::free_enumeration(hid_device_info *devices)
{
    if (_free_enumeration && devices) {
        const std::lock_guard lock(_global_calls);
        _free_enumeration(devices);
    }
}

QStringList default_hid_library_names()
{
    return {QStringLiteral("libhidapi-hidraw.so.0"), QStringLiteral("libhidapi-libusb.so.0")};
}

HidBackend &hid_backend()
{
    return current_backend ? *current_backend : program_backend();
}

// The pointer is not owned, so `backend` must outlive its use. The result is never null: it may be
// the program's own backend, and passing that back later restores it.
HidBackend *set_hid_backend(HidBackend *backend)
{
    HidBackend *previous = current_backend ? current_backend : &program_backend();
    current_backend = backend;
    return previous;
}

bool init_hid_library()
{
    if (init_tried)
        return HID_AVAILABLE;
    // Set before loading, so that a failure is not retried either.
    init_tried = true;
    DlopenHidBackend &backend = program_backend();
    if (!backend.load(default_hid_library_names())) {
        HID_AVAILABLE = false;
        return false;
    }
    // hid_init's result is not looked at: hidapi initialises itself again on first use.
    backend.init();
    init_done = true;
    HID_AVAILABLE = true;
    return true;
}

// Clearing init_done makes a second call do nothing. init_tried stays set, so init_hid_library
// does not start the library again afterwards.
void shutdown_hid_library()
{
    if (!init_done)
        return;
    init_done = false;
    // The library stays mapped: the process is ending, and a late call must not land in
    // unmapped code.
    program_backend().exit();
}
