/*
 * Reads a foot pedal through a HID backend on a thread of its own and turns its reports into
 * pressed and released signals. run() opens the device and reads until it is stopped or a call
 * fails; after a failure it closes the device, pauses and opens it again. stop() only asks for the
 * end, by clearing _running and waking a pause, so the destructor and retire() wait for the thread
 * afterwards. A set guarded by a mutex holds the live workers, shared by all of them. Listing
 * devices and wording the result for the user are static or free functions that need no worker.
 */
#include "foot_pedal_worker.h"

#include "hid_backend.h"
#include "hid_library.h"

#include <QSet>
#include <algorithm>
#include <cwchar>
#include <mutex>

namespace {

// Every worker alive, so that the end of the program can tell whether a reader still runs.
std::mutex live_workers_mutex;
// Built on first use. The set has no lock of its own: callers hold live_workers_mutex while they
// use the reference.
QSet<const FootPedalWorker *> &live_workers()
{
    static QSet<const FootPedalWorker *> workers;
    return workers;
}

// Keeps a string the device did not give (null) apart from one it gave empty.
std::optional<QString> wide_text(const wchar_t *text)
{
    if (!text)
        return std::nullopt;
    return QString::fromWCharArray(text);
}

} // namespace

FootPedalWorker::FootPedalWorker(const PedalProfile &profile, QObject *parent)
    : QThread(parent), _profile(profile), _hid(&hid_backend())
{
    // Set here and not in run(), so a stop() that comes before the thread gets going is not
    // undone: the loop then ends without opening the device.
    _running.store(true);
    const std::lock_guard lock(live_workers_mutex);
    live_workers().insert(this);
}

FootPedalWorker::~FootPedalWorker()
{
    // A QThread must not be destroyed while it runs, so this waits without a time limit; retire()
    // exists for callers who cannot.
    stop();
    wait();
    const std::lock_guard lock(live_workers_mutex);
    live_workers().remove(this);
}

// Waits at most wait_ms, then leaves the worker to delete itself when its thread ends, so a slow
// device call does not hold the caller. The pointer must not be used afterwards in either case.
void FootPedalWorker::retire(FootPedalWorker *worker, int wait_ms)
{
    if (!worker)
        return;
    worker->stop();
    if (worker->wait(wait_ms)) {
        delete worker;
        return;
    }
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // It may have ended between the wait and the connection; deleteLater twice is harmless.
    if (worker->isFinished())
        worker->deleteLater();
}

bool FootPedalWorker::any_reader_running()
{
    // The destructor takes its worker out under this same lock, so no worker in the set can finish
    // being destroyed during the walk.
    const std::lock_guard lock(live_workers_mutex);
    for (const FootPedalWorker *worker : live_workers())
        if (worker->isRunning())
            return true;
    return false;
}

void FootPedalWorker::stop()
{
    {
        // Held while clearing the flag so a reader about to sleep cannot miss the wake-up.
        const std::lock_guard lock(_wake_mutex);
        _running.store(false);
    }
    _wake.notify_all();
}

// True when the whole duration passed, false when stop() cut it short. The flag is checked before
// sleeping and at each wake-up, so a stop made earlier returns at once and a spurious wake-up does
// not end the pause.
bool FootPedalWorker::_pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(_wake_mutex);
    return !_wake.wait_for(lock, duration, [this] { return !_running.load(); });
}

// Clearing the pointer makes a second call do nothing, as when run() closes after a failure and
// again at its end.
void FootPedalWorker::_close_device()
{
    if (_device) {
        _hid->close(_device);
        _device = nullptr;
    }
}

QString FootPedalWorker::_reason(hid_device_ *device, const QString &fallback) const
{
    const wchar_t *text = _hid->error(device);
    // hidapi answers "Success" when it recorded no error for the call.
    if (!text || !*text || std::wcscmp(text, L"Success") == 0)
        return fallback;
    return QString::fromWCharArray(text);
}

void FootPedalWorker::run()
{
    const std::uint16_t vendor_id = _profile.vendor_id;
    const std::uint16_t product_id = _profile.product_id;
    const PedalButtonMap buttons = _profile.buttons;

    while (_running.load()) {
        QString failure;
        // A null serial number accepts whichever device matches the two ids.
        _device = _hid->open(vendor_id, product_id, nullptr);
        if (!_device) {
            // There is no handle to ask after a failed open, so the error is requested with a null
            // device.
            failure = _reason(nullptr, QStringLiteral("ouverture du périphérique impossible"));
        } else if (_hid->set_nonblocking(_device, 1) == -1) {
            failure = _reason(_device, QStringLiteral("passage en mode non bloquant impossible"));
        } else {
            emit device_status(PEDAL_STATUS_CONNECTED);
            // A switch that was down when the pedal went away never sent its release: count it
            // released now, so nothing stays held; one still down shows in the next report.
            const PedalReport released{};
            for (const PedalButtonEvent &event :
                 pedal_report_changes(_prev_report, released, buttons))
                emit pedal_released(event.action);
            // The previous report outlives the connection, which is what makes the comparison
            // above possible after a reconnection.
            _prev_report = released;
            unsigned char report[PEDAL_REPORT_SIZE] = {};
            while (_running.load()) {
                const auto asked = std::chrono::steady_clock::now();
                // The timeout bounds how long a stop goes unnoticed here: stop() wakes _pause but
                // not a read in progress.
                const int n = _hid->read_timeout(_device, report, sizeof report, READ_TIMEOUT_MS);
                if (n < 0) {
                    failure =
                        _reason(_device, QStringLiteral("lecture du périphérique impossible"));
                    break;
                }
                // No report came. Should the read return at once instead of waiting, the short
                // pause keeps this loop from spinning.
                if (n == 0) {
                    // An empty read normally waited its whole timeout; go straight back to the
                    // next one so a press is never left waiting behind a pause.
                    if (std::chrono::steady_clock::now() - asked < EARLY_READ_LIMIT)
                        _pause(EARLY_READ_PAUSE);
                    continue;
                }
                // The raw bytes go out before they are decoded, whether or not a button changed.
                emit report_received(QByteArray(reinterpret_cast<const char *>(report),
                                                std::min(n, int(sizeof report))));
                const PedalReport current = pedal_report_bytes(report, n);
                for (const PedalButtonEvent &event :
                     pedal_report_changes(_prev_report, current, buttons)) {
                    if (event.pressed)
                        emit pedal_pressed(event.action);
                    else
                        emit pedal_released(event.action);
                }
                // Becomes the base for the next comparison, so it is replaced only after the
                // changes against the old report have been signalled.
                _prev_report = current;
            }
            // Each failing call sets a non-null text, so a null one means the read loop ended
            // because _running was cleared. No disconnection is then announced.
            if (failure.isNull())
                break; // stopped while reading
        }
        emit device_status(pedal_status_disconnected(failure));
        _close_device();
        // A stop during this wait ends it at once, and the outer loop then exits without another
        // attempt.
        _pause(BACKOFF);
    }
    // Closes the device left open by a stop during reading; after a failure it is already closed.
    _close_device();
}

QList<HidDeviceEntry> FootPedalWorker::list_devices()
{
    QList<HidDeviceEntry> devices;
    if (!HID_AVAILABLE)
        return devices;
    HidBackend &hid = hid_backend();
    // Zero for both ids matches every HID device; the choice is made in the loop.
    hid_device_info *list = hid.enumerate(0, 0);
    for (const hid_device_info *info = list; info; info = info->next) {
        const std::optional<QString> model = pedal_model_for(info->vendor_id, info->product_id);
        // A device stays in the list for its vendor or for a known model, so an unknown product of
        // that vendor appears without a model.
        if (info->vendor_id != OLYMPUS_VID && !model)
            continue;
        HidDeviceEntry entry;
        entry.model = model;
        entry.path = info->path ? QString::fromLocal8Bit(info->path) : QString();
        entry.vendor_id = info->vendor_id;
        entry.product_id = info->product_id;
        entry.serial_number = wide_text(info->serial_number);
        entry.release_number = info->release_number;
        entry.manufacturer_string = wide_text(info->manufacturer_string);
        entry.product_string = wide_text(info->product_string);
        entry.usage_page = info->usage_page;
        entry.usage = info->usage;
        entry.interface_number = info->interface_number;
        devices.append(entry);
    }
    // Released only after the loop, since the entries are filled from strings that belong to this
    // list.
    if (list)
        hid.free_enumeration(list);
    return devices;
}

QString pedal_detection_text(const QList<HidDeviceEntry> &devices)
{
    if (devices.isEmpty()) {
        return QStringLiteral("Aucun pédalier reconnu (Olympus VID=0x07B4, Infinity VID=0x05F3) "
                              "détecté.\n\nVérifiez :\n"
                              "• Le câble USB du pédalier\n"
                              "• Les règles udev (Aide → Règle udev pédalier)");
    }
    QStringList lines;
    for (const HidDeviceEntry &device : devices) {
        // The three values go in with one call, so a product name that contains "%2" is not taken
        // for a placeholder.
        QString line = QStringLiteral("  • %1 — VID=%2 PID=%3")
                           .arg(device.product_string.value_or(QStringLiteral("?")),
                                hex_id_text(device.vendor_id), hex_id_text(device.product_id));
        if (device.model)
            line += QStringLiteral(" — ") + *device.model;
        lines.append(line);
    }
    // The lines are inserted last, after the count, so a percent sign in a device name is not
    // replaced.
    return QStringLiteral("%1 périphérique(s) trouvé(s) :\n\n%2")
        .arg(devices.size())
        .arg(lines.join(QLatin1Char('\n')));
}
