#include "foot_pedal_worker.h"
#include "hid_library.h"
#include "main_window.h"
#include "pedal_test_support.h"
#include "pedal_window_support.h"
#include "player_panel.h"
#include "scripted_hid.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>

// A pedal that floods the window with reports, and one that keeps leaving and coming back:
// the window keeps answering, its memory stays flat, nothing is lost, and the labels end on
// the right status.

using namespace std::chrono_literals;

namespace {

// The longest time the event loop went without running a 5 ms timer while it lives.
class LoopWatch
{
public:
    LoopWatch()
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.elapsed();
            longest_ms = std::max(longest_ms, now - _last);
            _last = now;
        });
        _clock.start();
        _timer.start();
    }
    qint64 longest_ms = 0;

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
};

long resident_kb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

constexpr bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// A stall the user would see as a frozen window, whatever the machine; the 50 ms the window
// aims for is what the run prints.
constexpr qint64 FROZEN_MS = 250;

} // namespace

class TestPedalStorm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(pedal_test_home_is_private()); }

    void init()
    {
        _bus = std::make_unique<ScriptedHidBackend>();
        _scope = std::make_unique<ScopedHidBackend>(*_bus);
        HID_AVAILABLE = true;
        QVERIFY(write_settings_file(nullptr));
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _scope.reset();
        _bus.reset();
        HID_AVAILABLE = false;
    }

    // 1,000 reports a second for 10 seconds, each one a press or a release of play.
    void thousand_reports_a_second()
    {
        _bus->plug(0x07B4, 0x0110);
        MainWindow w;
        w.show();
        QTRY_VERIFY(w._pedal_connected);
        QVERIFY(w._pedal_worker);
        int presses = 0, releases = 0;
        connect(w._pedal_worker, &FootPedalWorker::pedal_pressed, this, [&] { ++presses; });
        connect(w._pedal_worker, &FootPedalWorker::pedal_released, this, [&] { ++releases; });

        constexpr int REPORTS = 10000;
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < REPORTS; ++i) {
                std::this_thread::sleep_until(start + i * 1ms);
                _bus->push_report(pedal_report(i % 2 == 0 ? 0x02 : 0x00));
            }
            done = true;
        });
        LoopWatch watch;
        QTest::qWait(1500);
        const long warm_kb = resident_kb();
        while (!done)
            QTest::qWait(20);
        feeder.join();
        QTRY_COMPARE_WITH_TIMEOUT(releases, REPORTS / 2, 10000);
        QCOMPARE(presses, REPORTS / 2);
        const long end_kb = resident_kb();
        qInfo("event loop waited at most %lld ms; memory %ld kB -> %ld kB", watch.longest_ms,
              warm_kb, end_kb);
        QVERIFY2(watch.longest_ms < FROZEN_MS, qPrintable(QString::number(watch.longest_ms)));
        if (!sanitized())
            QVERIFY2(end_kb - warm_kb < 20 * 1024, qPrintable(QString::number(end_kb - warm_kb)));
        QVERIFY(w._pedal_connected);
        QCOMPARE(w._lbl_pedal->text(), QStringLiteral("🦶 Pédalier connecté"));
    }

    // The pedal leaves and comes back 100 times; each time it is read again.
    void hundred_reconnections()
    {
        _bus->plug(0x07B4, 0x0110);
        MainWindow w;
        w.show();
        QTRY_VERIFY(w._pedal_connected);
        int presses = 0, releases = 0;
        connect(w._pedal_worker, &FootPedalWorker::pedal_pressed, this, [&] { ++presses; });
        connect(w._pedal_worker, &FootPedalWorker::pedal_released, this, [&] { ++releases; });
        LoopWatch watch;
        long warm_kb = 0;
        const QString gone = QStringLiteral("Pédalier déconnecté (device disconnected)");
        for (int i = 0; i < 100; ++i) {
            if (i == 10)
                warm_kb = resident_kb();
            _bus->unplug(QStringLiteral("device disconnected"));
            QTRY_VERIFY_WITH_TIMEOUT(!w._pedal_connected, 5000);
            QCOMPARE(w._lbl_pedal->text(), QStringLiteral("🦶 ") + gone);
            _bus->plug(0x07B4, 0x0110);
            QTRY_VERIFY_WITH_TIMEOUT(w._pedal_connected, 5000);
            // The reader reads again after each reconnection: a press and a release arrive.
            _bus->push_report(pedal_report(0x02));
            QTRY_COMPARE_WITH_TIMEOUT(presses, i + 1, 5000);
            _bus->push_report(pedal_report(0x00));
            QTRY_COMPARE_WITH_TIMEOUT(releases, i + 1, 5000);
        }
        const long end_kb = resident_kb();
        qInfo("event loop waited at most %lld ms; memory %ld kB -> %ld kB", watch.longest_ms,
              warm_kb, end_kb);
        QVERIFY2(watch.longest_ms < FROZEN_MS, qPrintable(QString::number(watch.longest_ms)));
        if (!sanitized())
            QVERIFY2(end_kb - warm_kb < 20 * 1024, qPrintable(QString::number(end_kb - warm_kb)));
        QCOMPARE(w._lbl_pedal->text(), QStringLiteral("🦶 Pédalier connecté"));
        QCOMPARE(w._tb_pedal_lbl->text(), QStringLiteral("🦶 Pédalier connecté"));
        QCOMPARE(_bus->open_handles(), 1);
        _bus->unplug(QStringLiteral("device disconnected"));
        QTRY_VERIFY(!w._pedal_connected);
        QCOMPARE(w._tb_pedal_lbl->text(), QStringLiteral("🦶 ") + gone);
        QCOMPARE(_bus->open_handles(), 0);
    }

private:
    std::unique_ptr<ScriptedHidBackend> _bus;
    std::unique_ptr<ScopedHidBackend> _scope;
};

QTEST_MAIN(TestPedalStorm)
#include "test_pedal_storm.moc"
