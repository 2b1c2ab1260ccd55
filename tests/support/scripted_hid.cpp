/*
 * Stands in for a HID library in memory, so that a reader thread can open, read and close a pedal
 * the test scripts from another thread. One mutex guards the script, the queued reports and the
 * counters, and one condition variable wakes whichever side is waiting for a change. open() hands
 * out a heap Handle cast to hid_device, which the other device calls cast back, so a handle must
 * not be used after close(). Unplugging leaves handles allocated but stale.
 */
#include "scripted_hid.h"

#include <algorithm>
#include <cstring>
#include <thread>

struct ScriptedHidBackend::Handle
{
    // The backend's _generation at the time of the open. A handle opened at 0 is dead once an
    // unplug makes the counter 1, and stays dead when the pedal is plugged in again, because
    // plug() leaves the counter alone.
    std::uint64_t generation = 0;
    std::optional<std::wstring> last_error;
};

namespace {

// Returns a new[] string that free_enumeration() releases with delete[]; no text gives null, which
// delete[] accepts.
wchar_t *copy_wide(const std::optional<QString> &text)
{
    if (!text)
        return nullptr;
    const std::wstring wide = text->toStdWString();
    auto *copy = new wchar_t[wide.size() + 1];
    std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
    return copy;
}

} // namespace

ScriptedHidBackend::ScriptedHidBackend() = default;

ScriptedHidBackend::~ScriptedHidBackend()
{
    for (Handle *handle : std::as_const(_handles))
        delete handle;
}

std::optional<std::wstring> ScriptedHidBackend::wide(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return text->toStdWString();
}

void ScriptedHidBackend::plug(std::uint16_t vendor_id, std::uint16_t product_id)
{
    {
        const std::lock_guard lock(_mutex);
        _plugged = true;
        _vendor_id = vendor_id;
        _product_id = product_id;
    }
    _changed.notify_all();
}

void ScriptedHidBackend::unplug(const std::optional<QString> &error)
{
    {
        const std::lock_guard lock(_mutex);
        _plugged = false;
        // Makes the handles already open stale. A failure queued by fail_next_read() is not
        // cleared here and is still reported first.
        ++_generation;
        _reports.clear();
        _unplug_error = wide(error);
    }
    _changed.notify_all();
}

void ScriptedHidBackend::set_open_error(const std::optional<QString> &error)
{
    const std::lock_guard lock(_mutex);
    _open_error = wide(error);
}

void ScriptedHidBackend::set_nonblocking_failure(bool fail, const std::optional<QString> &error)
{
    const std::lock_guard lock(_mutex);
    _nonblocking_fails = fail;
    _nonblocking_error = wide(error);
}

void ScriptedHidBackend::fail_next_read(const std::optional<QString> &error)
{
    {
        const std::lock_guard lock(_mutex);
        _read_failure_pending = true;
        _read_failure_error = wide(error);
    }
    _changed.notify_all();
}

void ScriptedHidBackend::push_report(const QByteArray &report)
{
    {
        const std::lock_guard lock(_mutex);
        _reports.push_back(report);
    }
    _changed.notify_all();
}

void ScriptedHidBackend::hold_opens(bool hold)
{
    {
        const std::lock_guard lock(_mutex);
        _hold_opens = hold;
    }
    _changed.notify_all();
}

void ScriptedHidBackend::set_open_delay(std::chrono::milliseconds delay)
{
    const std::lock_guard lock(_mutex);
    _open_delay = delay;
}

void ScriptedHidBackend::set_enumeration(const QList<Entry> &entries)
{
    const std::lock_guard lock(_mutex);
    _entries = entries;
}

void ScriptedHidBackend::set_reads_wait(bool wait)
{
    const std::lock_guard lock(_mutex);
    _reads_wait = wait;
}

QList<std::chrono::microseconds>
ScriptedHidBackend::wait_for_read_gaps(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    // Only the list is cleared, so an empty read that ended before this call can still supply the
    // first gap. The reader may add more gaps before this thread wakes, hence the cut to `count`
    // below.
    _read_gaps.clear();
    _changed.wait_for(lock, timeout, [&] { return _read_gaps.size() >= count; });
    return _read_gaps.mid(0, count);
}

QList<ScriptedHidBackend::OpenCall> ScriptedHidBackend::opens() const
{
    const std::lock_guard lock(_mutex);
    return _opens;
}

int ScriptedHidBackend::open_handles() const
{
    const std::lock_guard lock(_mutex);
    return static_cast<int>(_handles.size());
}

int ScriptedHidBackend::closes() const
{
    const std::lock_guard lock(_mutex);
    return _closes;
}

int ScriptedHidBackend::reads() const
{
    const std::lock_guard lock(_mutex);
    return _reads;
}

int ScriptedHidBackend::enumerate_calls() const
{
    const std::lock_guard lock(_mutex);
    return _enumerate_calls;
}

int ScriptedHidBackend::free_calls() const
{
    const std::lock_guard lock(_mutex);
    return _free_calls;
}

int ScriptedHidBackend::live_enumerations() const
{
    const std::lock_guard lock(_mutex);
    return _live_enumerations;
}

bool ScriptedHidBackend::wait_for_open_entered(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    // The flag shows only while open() gives up the mutex, that is while opens are held or
    // delayed; otherwise it is set and cleared under one lock and this wait can miss it.
    return _changed.wait_for(lock, timeout, [this] { return _in_open; });
}

bool ScriptedHidBackend::wait_for_opens(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _opens.size() >= count; });
}

bool ScriptedHidBackend::wait_for_reader_waiting(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    // Visible only while a read really blocks: with a report already queued, or waiting turned
    // off, the flag drops again before the mutex is free.
    return _changed.wait_for(lock, timeout, [this] { return _reader_waiting; });
}

hid_device *ScriptedHidBackend::open(unsigned short vendor_id, unsigned short product_id,
                                     const wchar_t *)
{
    std::unique_lock lock(_mutex);
    // Recorded before any wait or result, so wait_for_opens() also counts opens still held and
    // opens that fail.
    _opens.append({vendor_id, product_id, std::chrono::steady_clock::now()});
    _in_open = true;
    _changed.notify_all();
    // A test that forgets to release the opens must not hang the reader for ever.
    _changed.wait_for(lock, std::chrono::seconds(10), [this] { return !_hold_opens; });
    if (_open_delay.count() > 0) {
        // The delay is copied and the mutex released for the sleep, so the test can plug or unplug
        // meanwhile; the ids are checked afterwards, against the bus as it is then.
        const auto delay = _open_delay;
        lock.unlock();
        std::this_thread::sleep_for(delay);
        lock.lock();
    }
    _in_open = false;
    if (!_plugged || vendor_id != _vendor_id || product_id != _product_id) {
        _last_open_error = _open_error;
        return nullptr;
    }
    _last_open_error.reset();
    auto *handle = new Handle{_generation, std::nullopt};
    _handles.append(handle);
    return reinterpret_cast<hid_device *>(handle);
}

int ScriptedHidBackend::set_nonblocking(hid_device *device, int)
{
    const std::lock_guard lock(_mutex);
    auto *handle = reinterpret_cast<Handle *>(device);
    if (_nonblocking_fails) {
        handle->last_error = _nonblocking_error;
        return -1;
    }
    return 0;
}

int ScriptedHidBackend::read_timeout(hid_device *device, unsigned char *data, size_t length,
                                     int milliseconds)
{
    std::unique_lock lock(_mutex);
    const auto entered = std::chrono::steady_clock::now();
    auto *handle = reinterpret_cast<Handle *>(device);
    ++_reads;
    // The gap runs from the end of the last empty, waiting read to this entry, and resetting the
    // mark makes it count once. An end at 10 ms and an entry at 10.25 ms add 250 microseconds.
    if (_empty_read_end) {
        _read_gaps.append(
            std::chrono::duration_cast<std::chrono::microseconds>(entered - *_empty_read_end));
        _empty_read_end.reset();
    }
    const auto ready = [&] {
        return _read_failure_pending || handle->generation != _generation || !_reports.empty();
    };
    _reader_waiting = true;
    _changed.notify_all();
    if (_reads_wait)
        _changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    _reader_waiting = false;
    // The order decides which result wins: a scripted failure comes first and is used up, then a
    // stale handle, which fails on every read, then a queued report.
    if (_read_failure_pending) {
        _read_failure_pending = false;
        handle->last_error = _read_failure_error;
        return -1;
    }
    if (handle->generation != _generation) {
        handle->last_error = _unplug_error;
        return -1;
    }
    if (_reports.empty()) {
        if (_reads_wait)
            _empty_read_end = std::chrono::steady_clock::now();
        return 0;
    }
    const QByteArray report = _reports.front();
    _reports.pop_front();
    // A report longer than the buffer is cut, and the rest is lost since it has left the queue: 64
    // bytes read with a length of 8 return 8.
    const size_t n = std::min(length, static_cast<size_t>(report.size()));
    std::memcpy(data, report.constData(), n);
    return static_cast<int>(n);
}

void ScriptedHidBackend::close(hid_device *device)
{
    {
        const std::lock_guard lock(_mutex);
        auto *handle = reinterpret_cast<Handle *>(device);
        _handles.removeOne(handle);
        delete handle;
        ++_closes;
    }
    _changed.notify_all();
}

const wchar_t *ScriptedHidBackend::error(hid_device *device)
{
    const std::lock_guard lock(_mutex);
    // A null device asks about the last open, and a successful open clears that text. The pointer
    // returned is into the stored string, so it holds only until the text is replaced or its
    // handle closed.
    const std::optional<std::wstring> &text =
        device ? reinterpret_cast<Handle *>(device)->last_error : _last_open_error;
    return text ? text->c_str() : nullptr;
}

hid_device_info *ScriptedHidBackend::enumerate(unsigned short vendor_id, unsigned short product_id)
{
    const std::lock_guard lock(_mutex);
    ++_enumerate_calls;
    hid_device_info *head = nullptr;
    hid_device_info **tail = &head;
    for (const Entry &entry : std::as_const(_entries)) {
        // An id of 0 matches any device: vendor 0 with product 5 selects by product alone.
        if ((vendor_id && entry.vendor_id != vendor_id) ||
            (product_id && entry.product_id != product_id))
            continue;
        auto *info = new hid_device_info{};
        const QByteArray path = entry.path.toLocal8Bit();
        info->path = new char[path.size() + 1];
        std::memcpy(info->path, path.constData(), path.size() + 1);
        info->vendor_id = entry.vendor_id;
        info->product_id = entry.product_id;
        info->serial_number = copy_wide(entry.serial_number);
        info->release_number = entry.release_number;
        info->manufacturer_string = copy_wide(entry.manufacturer_string);
        info->product_string = copy_wide(entry.product_string);
        info->usage_page = entry.usage_page;
        info->usage = entry.usage;
        info->interface_number = entry.interface_number;
        info->next = nullptr;
        *tail = info;
        tail = &info->next;
    }
    // An empty result is null and has nothing to free, so it is not counted as live;
    // free_enumeration() likewise counts a call with null without lowering the number.
    if (head)
        ++_live_enumerations;
    return head;
}

void ScriptedHidBackend::free_enumeration(hid_device_info *devices)
{
    const std::lock_guard lock(_mutex);
    ++_free_calls;
    if (devices)
        --_live_enumerations;
    while (devices) {
        hid_device_info *next = devices->next;
        delete[] devices->path;
        delete[] devices->serial_number;
        delete[] devices->manufacturer_string;
        delete[] devices->product_string;
        delete devices;
        devices = next;
    }
}
