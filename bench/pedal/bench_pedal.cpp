// Timings of the pedal reader: report-to-GUI latency, idle CPU, and how fast a stop ends the
// thread in each state. Run: bench_pedal [presses]
#include "foot_pedal_worker.h"
#include "hid_backend.h"
#include "hid_library.h"
#include "scripted_hid.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

QByteArray report(int button_byte)
{
    QByteArray bytes(8, '\0');
    bytes[1] = char(button_byte);
    return bytes;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Runs the event loop until `done` or the timeout.
bool spin_until(const std::function<bool()> &done, int timeout_ms = 5000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void spin_for(std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double cpu_seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Looked up on first use: the model table is another file's global.
PedalProfile rs27()
{
    return *find_pedal_profile(QStringLiteral("RS27H/N"));
}

// Press latency: from the report becoming readable to pedal_pressed running in this thread.
// `idle_gap_max` > 0 leaves a random idle time before each press, as a typist does, so the
// press may land anywhere in the reader's cycle of empty reads (a reader that paused after
// each empty read made such presses wait).
void latency(int presses, int idle_gap_max_ms)
{
    const PedalProfile RS27 = rs27();
    ScriptedHidBackend bus;
    ScopedHidBackend scope(bus);
    bus.plug(RS27.vendor_id, RS27.product_id);
    FootPedalWorker worker(RS27);
    Clock::time_point pushed, arrived;
    bool pressed = false, released = false, connected = false;
    QObject receiver;
    QObject::connect(&worker, &FootPedalWorker::device_status, &receiver,
                     [&](const QString &) { connected = true; });
    QObject::connect(&worker, &FootPedalWorker::pedal_pressed, &receiver, [&](const QString &) {
        arrived = Clock::now();
        pressed = true;
    });
    QObject::connect(&worker, &FootPedalWorker::pedal_released, &receiver,
                     [&](const QString &) { released = true; });
    worker.start();
    spin_until([&] { return connected; });

    std::mt19937 random(42);
    std::uniform_int_distribution<int> gap(0, std::max(0, idle_gap_max_ms));
    std::vector<double> samples;
    samples.reserve(size_t(presses));
    // Presses that found the reader outside a read (in a pause, say): only these wait on the
    // reader itself; the others wait only for the system to wake the reader thread.
    int outside_read = 0;
    for (int i = 0; i < presses; ++i) {
        if (idle_gap_max_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        pressed = released = false;
        if (!bus.wait_for_reader_waiting(0ms))
            ++outside_read;
        pushed = Clock::now();
        bus.push_report(report(0x04));
        if (!spin_until([&] { return pressed; }))
            std::printf("  press %d lost\n", i);
        samples.push_back(ms(arrived - pushed));
        bus.push_report(report(0x00));
        spin_until([&] { return released; });
    }
    worker.stop();
    worker.wait();
    std::printf("latency, %d presses, idle gap 0..%d ms: median %.3f ms, p99 %.3f ms, max %.3f "
                "ms; %d presses found the reader outside a read\n",
                presses, idle_gap_max_ms, percentile(samples, 0.5), percentile(samples, 0.99),
                *std::max_element(samples.begin(), samples.end()), outside_read);
}

// CPU used by the reader thread (and by the whole process) over `seconds`.
void idle_cpu(const char *label, HidBackend &backend, bool plug_scripted, ScriptedHidBackend *bus,
              int seconds)
{
    const PedalProfile RS27 = rs27();
    ScopedHidBackend scope(backend);
    if (bus && plug_scripted)
        bus->plug(RS27.vendor_id, RS27.product_id);
    FootPedalWorker worker(RS27);
    clockid_t thread_clock{};
    std::atomic<bool> have_clock{false};
    QObject::connect(
        &worker, &QThread::started, &worker,
        [&] {
            pthread_getcpuclockid(pthread_self(), &thread_clock);
            have_clock = true;
        },
        Qt::DirectConnection);
    QString last_status;
    QObject receiver;
    QObject::connect(&worker, &FootPedalWorker::device_status, &receiver,
                     [&](const QString &s) { last_status = s; });
    worker.start();
    spin_until([&] { return !last_status.isEmpty(); });
    while (!have_clock)
        std::this_thread::yield();
    const double thread_start = cpu_seconds(thread_clock);
    const double process_start = process_cpu_seconds();
    const auto wall_start = Clock::now();
    // The main thread sleeps, so the process figure is the reader's plus Qt's own.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = ms(Clock::now() - wall_start) / 1000.0;
    const double thread_cpu = cpu_seconds(thread_clock) - thread_start;
    const double process_cpu = process_cpu_seconds() - process_start;
    spin_for(10ms);
    std::printf("idle CPU, %s (%s): reader thread %.4f %% of a core, process %.4f %% over %.1f s\n",
                label, qPrintable(last_status), 100.0 * thread_cpu / wall,
                100.0 * process_cpu / wall, wall);
    worker.stop();
    worker.wait();
}

struct Summary
{
    double median, max;
};

Summary summarise(const std::vector<double> &v)
{
    return {percentile(v, 0.5), *std::max_element(v.begin(), v.end())};
}

// stop() to the end of the thread, in the reading, back-off and opening states.
void stop_to_end(int trials)
{
    const PedalProfile RS27 = rs27();
    std::mt19937 random(7);
    std::vector<double> reading, backoff, opening;
    for (int i = 0; i < trials; ++i) {
        ScriptedHidBackend bus;
        ScopedHidBackend scope(bus);
        bus.plug(RS27.vendor_id, RS27.product_id);
        FootPedalWorker worker(RS27);
        worker.start();
        bus.wait_for_reader_waiting(2s);
        // Land anywhere in the 100 ms read cycle.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 109)(random)));
        const auto t0 = Clock::now();
        worker.stop();
        worker.wait();
        reading.push_back(ms(Clock::now() - t0));
    }
    for (int i = 0; i < trials; ++i) {
        ScriptedHidBackend bus; // no pedal: every open fails
        ScopedHidBackend scope(bus);
        FootPedalWorker worker(RS27);
        worker.start();
        bus.wait_for_opens(1, 2s);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 1900)(random)));
        const auto t0 = Clock::now();
        worker.stop();
        worker.wait();
        backoff.push_back(ms(Clock::now() - t0));
    }
    for (int i = 0; i < trials; ++i) {
        ScriptedHidBackend bus;
        ScopedHidBackend scope(bus);
        bus.plug(RS27.vendor_id, RS27.product_id);
        bus.set_open_delay(20ms); // an open that takes 20 ms
        FootPedalWorker worker(RS27);
        worker.start();
        bus.wait_for_open_entered(2s);
        const auto t0 = Clock::now();
        worker.stop();
        worker.wait();
        opening.push_back(ms(Clock::now() - t0));
    }
    const Summary r = summarise(reading), b = summarise(backoff), o = summarise(opening);
    std::printf("stop to end, %d trials each: reading median %.2f ms max %.2f ms; back-off "
                "median %.3f ms max %.3f ms; opening (20 ms open) median %.2f ms max %.2f ms\n",
                trials, r.median, r.max, b.median, b.max, o.median, o.max);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    HID_AVAILABLE = true;

    latency(presses, 0);
    latency(presses, 220);

    ScriptedHidBackend connected_bus;
    idle_cpu("connected, scripted bus", connected_bus, true, &connected_bus, 5);
    ScriptedHidBackend absent_bus;
    idle_cpu("pedal absent, scripted bus", absent_bus, false, &absent_bus, 5);
    if (init_hid_library()) {
        set_hid_backend(nullptr);
        idle_cpu("pedal absent, real hidapi", hid_backend(), false, nullptr, 5);
        shutdown_hid_library();
    } else {
        std::printf("idle CPU, real hidapi: library not available\n");
    }

    stop_to_end(20);
    return 0;
}
