#pragma once

#include <QStringList>
#include <hidapi.h>
#include <mutex>

// The seven hidapi calls the pedal code makes, behind one interface so that a scripted device
// can stand in for the USB bus in tests and benchmarks.
class HidBackend
{
public:
    HidBackend() = default;
    HidBackend(const HidBackend &) = delete;
    HidBackend &operator=(const HidBackend &) = delete;
    virtual ~HidBackend() = default;

    virtual hid_device *open(unsigned short vendor_id, unsigned short product_id,
                             const wchar_t *serial_number) = 0;
    virtual int set_nonblocking(hid_device *device, int nonblock) = 0;
    virtual int read_timeout(hid_device *device, unsigned char *data, size_t length,
                             int milliseconds) = 0;
    virtual void close(hid_device *device) = 0;
    // The last error of `device`, or of the last failed open when `device` is null; may be null.
    virtual const wchar_t *error(hid_device *device) = 0;
    virtual hid_device_info *enumerate(unsigned short vendor_id, unsigned short product_id) = 0;
    virtual void free_enumeration(hid_device_info *devices) = 0;
};

// hidapi loaded at run time, so that a system without it still runs the program (without the
// pedal). Every call fails harmlessly while the library is not loaded.
// hidapi keeps one process-wide error text, which hid_open and hid_enumerate replace (and
// free); the reader opens while the GUI thread may enumerate, so those calls are serialised
// and a failed open's text is copied for the thread that made it.
class DlopenHidBackend final : public HidBackend
{
public:
    DlopenHidBackend() = default;
    ~DlopenHidBackend() override = default;

    // Tries each library name in turn; true once one of them offers every call needed.
    bool load(const QStringList &library_names);
    bool loaded() const { return _open != nullptr; }
    // hid_init and hid_exit of the loaded library; nothing when not loaded.
    int init();
    void exit();

    hid_device *open(unsigned short vendor_id, unsigned short product_id,
                     const wchar_t *serial_number) override;
    int set_nonblocking(hid_device *device, int nonblock) override;
    int read_timeout(hid_device *device, unsigned char *data, size_t length,
                     int milliseconds) override;
    void close(hid_device *device) override;
    const wchar_t *error(hid_device *device) override;
    hid_device_info *enumerate(unsigned short vendor_id, unsigned short product_id) override;
    void free_enumeration(hid_device_info *devices) override;

private:
    std::mutex _global_calls;
    void *_library = nullptr;
    int (*_init)() = nullptr;
    int (*_exit)() = nullptr;
    hid_device *(*_open)(unsigned short, unsigned short, const wchar_t *) = nullptr;
    int (*_set_nonblocking)(hid_device *, int) = nullptr;
    int (*_read_timeout)(hid_device *, unsigned char *, size_t, int) = nullptr;
    void (*_close)(hid_device *) = nullptr;
    const wchar_t *(*_error)(hid_device *) = nullptr;
    hid_device_info *(*_enumerate)(unsigned short, unsigned short) = nullptr;
    void (*_free_enumeration)(hid_device_info *) = nullptr;
};

// The library names tried at start-up: the hidraw back-end first, then the libusb one.
QStringList default_hid_library_names();

// The backend the pedal code uses: the program's hidapi unless a test has put another in.
HidBackend &hid_backend();
// Puts `backend` in place of the current one (nullptr restores the program's hidapi) and
// returns the previous one. A worker keeps the backend it was created with.
HidBackend *set_hid_backend(HidBackend *backend);
