#pragma once

#include "foot_pedal_worker.h"
#include "hid_backend.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A pretend HID bus with at most one pedal on it, for tests and benchmarks: the test thread
// plugs and unplugs the pedal, queues reports and scripts failures, and the reader thread
// meets them through the same seven calls it makes on real hardware. Thread-safe.
class ScriptedHidBackend final : public HidBackend
{
public:
    // A device the scripted bus enumerates, with the fields the reader copies out.
    using Entry = HidDeviceEntry;

    struct OpenCall
    {
        std::uint16_t vendor_id;
        std::uint16_t product_id;
        std::chrono::steady_clock::time_point at;
    };

    ScriptedHidBackend();
    ~ScriptedHidBackend() override;

    // --- script, from the test thread
    // The pedal with these ids is on the bus: opens of these ids succeed.
    void plug(std::uint16_t vendor_id, std::uint16_t product_id);
    // The pedal leaves: reads of an open handle fail with `error`, opens fail with the open
    // error, queued reports are lost.
    void unplug(const std::optional<QString> &error = QStringLiteral("device disconnected"));
    // The error text a failed open leaves for hid_error(NULL); nothing makes it null.
    void set_open_error(const std::optional<QString> &error);
    // Makes every switch to non-blocking mode fail (with `error`) until called with false.
    void set_nonblocking_failure(bool fail, const std::optional<QString> &error = std::nullopt);
    // The next read fails once with `error`; the pedal stays on the bus.
    void fail_next_read(const std::optional<QString> &error);
    // Queues one input report for the open pedal.
    void push_report(const QByteArray &report);
    // While held, open() waits in the reader thread until released.
    void hold_opens(bool hold);
    // Makes every open take this long before answering.
    void set_open_delay(std::chrono::milliseconds delay);
    void set_enumeration(const QList<Entry> &entries);
    // With false, a read that finds no report returns 0 at once instead of waiting its timeout,
    // as a back-end that ignores the timeout would.
    void set_reads_wait(bool wait);

    // --- observations
    QList<OpenCall> opens() const;
    int open_handles() const;
    int closes() const;
    int reads() const;
    int enumerate_calls() const;
    int free_calls() const;
    int live_enumerations() const;
    // Waits until the reader thread is inside open() (with opens held) or `count` opens have
    // been made; false on timeout.
    bool wait_for_open_entered(std::chrono::milliseconds timeout);
    bool wait_for_opens(int count, std::chrono::milliseconds timeout);
    // Waits until the reader is waiting in a read; false on timeout.
    bool wait_for_reader_waiting(std::chrono::milliseconds timeout);
    // Collects, from now on, `count` times between an empty read's end and the next read;
    // fewer on timeout.
    QList<std::chrono::microseconds> wait_for_read_gaps(int count,
                                                        std::chrono::milliseconds timeout);

    // --- the seam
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
    struct Handle;

    static std::optional<std::wstring> wide(const std::optional<QString> &text);

    mutable std::mutex _mutex;
    std::condition_variable _changed;

    bool _plugged = false;
    std::uint16_t _vendor_id = 0;
    std::uint16_t _product_id = 0;
    std::uint64_t _generation = 0; // counts unplugs, so old handles know they are dead
    std::deque<QByteArray> _reports;
    std::optional<std::wstring> _open_error{L"No HID devices with requested VID/PID found"};
    std::optional<std::wstring> _last_open_error;
    bool _nonblocking_fails = false;
    std::optional<std::wstring> _nonblocking_error;
    bool _read_failure_pending = false;
    std::optional<std::wstring> _read_failure_error;
    std::optional<std::wstring> _unplug_error;
    bool _hold_opens = false;
    bool _in_open = false;
    bool _reader_waiting = false;
    std::chrono::milliseconds _open_delay{0};
    bool _reads_wait = true;
    std::optional<std::chrono::steady_clock::time_point> _empty_read_end;
    QList<std::chrono::microseconds> _read_gaps;

    QList<Entry> _entries;
    QList<OpenCall> _opens;
    QList<Handle *> _handles;
    int _closes = 0;
    int _reads = 0;
    int _enumerate_calls = 0;
    int _free_calls = 0;
    int _live_enumerations = 0;
};

// Puts a backend in place for one scope.
class ScopedHidBackend
{
public:
    explicit ScopedHidBackend(HidBackend &backend) : _previous(set_hid_backend(&backend)) {}
    ~ScopedHidBackend() { set_hid_backend(_previous); }
    ScopedHidBackend(const ScopedHidBackend &) = delete;
    ScopedHidBackend &operator=(const ScopedHidBackend &) = delete;

private:
    HidBackend *_previous;
};
