#pragma once

#include "pedal_profiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

struct hid_device_;
class HidBackend;

// One HID device as the enumeration gave it, copied out of the library's list (field names
// are hidapi's). Texts the device does not report are absent.
struct HidDeviceEntry
{
    QString path;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<QString> serial_number;
    std::uint16_t release_number = 0;
    std::optional<QString> manufacturer_string;
    std::optional<QString> product_string;
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    int interface_number = -1;
    // The known model these ids belong to, when they name one.
    std::optional<QString> model;

    bool operator==(const HidDeviceEntry &other) const = default;
};

// Reads the pedal in a thread of its own: opens it, turns each change of a switch into a press
// or a release, and reports the connection state as a French text. Only `stop` ends it; every
// failure leads to a new attempt 2 seconds later.
class FootPedalWorker : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FootPedalWorker)

public:
    static constexpr int READ_TIMEOUT_MS = 100;
    // Only after an empty read that came back well before its timeout: a back-end that does
    // not wait must not turn the reader into a busy loop.
    static constexpr std::chrono::milliseconds EARLY_READ_PAUSE{10};
    static constexpr std::chrono::milliseconds EARLY_READ_LIMIT{READ_TIMEOUT_MS / 2};
    static constexpr std::chrono::milliseconds BACKOFF{2000};

    explicit FootPedalWorker(const PedalProfile &profile, QObject *parent = nullptr);
    // Owners delete a worker only once its thread has ended (a reader that does not end in
    // time is let go instead, see let_go); the destructor still stops it and waits for it
    // should one fail to, since freeing a running thread is never safe.
    ~FootPedalWorker() override;

    // Stops `worker` and waits up to `wait_ms` for its thread. A worker whose thread ended is
    // deleted; one still held in the HID library (an open or a read that does not return) is
    // let go: it deletes itself once its thread ends, and nobody waits for it.
    static void retire(FootPedalWorker *worker, int wait_ms = 2000);

    // Whether the thread of any worker still runs, a worker let go included: the HID library
    // must not be shut down under it.
    static bool any_reader_running();

    // Asks the reader to end and returns at once; a back-off or pause in progress is cut
    // short. The reader closes the device itself.
    void stop();

    const PedalProfile &profile() const { return _profile; }

    // Every HID entry with the Olympus vendor id or the ids of a known model, in the library's
    // order, each with its model name when known; empty when hidapi is unavailable or the
    // enumeration fails.
    static QList<HidDeviceEntry> list_devices();

signals:
    void pedal_pressed(const QString &action);
    void pedal_released(const QString &action);
    void device_status(const QString &status);
    // Every report read, as it came; the settings dialog learns a pedal's layout from these.
    void report_received(const QByteArray &report);

protected:
    void run() override;

private:
    // Sleeps up to `duration`; false when woken by `stop`.
    bool _pause(std::chrono::milliseconds duration);
    void _close_device();
    // The library's error text for the last failure, or `fallback` when it gives none.
    QString _reason(hid_device_ *device, const QString &fallback) const;

    const PedalProfile _profile;
    HidBackend *const _hid;
    std::atomic<bool> _running{true};
    hid_device_ *_device = nullptr;
    PedalReport _prev_report{};

    // Only lets `stop` wake a sleeping reader; no data is shared under it.
    std::mutex _wake_mutex;
    std::condition_variable _wake;
};

// The text of the device detection box: the advice when `devices` is empty, else the count and
// one line per entry ("  • {product} — VID={vid} PID={pid}", "?" for a missing product,
// followed by " — {model}" when the entry is a known model).
QString pedal_detection_text(const QList<HidDeviceEntry> &devices);
