/*
 * Runs a FootPedalWorker thread against a scripted HID bus and checks which press, release and
 * status events reach the test thread, and how the worker opens, reads, retries and stops. init()
 * puts the scripted bus in place; a test then sets up devices, errors or reports on it, starts a
 * worker with a PedalRecorder attached, and waits for the recorded events. The signals are queued,
 * so they arrive only while the test thread runs its event loop, as it does inside QTRY_COMPARE
 * and qWait. Counts of opens, closes and reads kept by the bus show what the worker did with its
 * handles.
 */
#include "foot_pedal_worker.h"
#include "hid_library.h"
#include "pedal_test_support.h"
#include "scripted_hid.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The prefix is added by PedalRecorder; the rest must match the worker's own text letter for
// letter.
const QString CONNECTED = QStringLiteral("status:Pédalier connecté");

QString disconnected(const QString &reason)
{
    return QStringLiteral("status:Pédalier déconnecté (%1)").arg(reason);
}

// Dereferenced without a check, so the model must be in the profile table. The tests plug in its
// ids, 0x07B4 and 0x0111, by hand.
PedalProfile rs28()
{
    return *find_pedal_profile(QStringLiteral("RS28H/N"));
}

} // namespace

// The real reader thread, fed by a scripted HID bus.
class TestFootPedalWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opens_the_profile_ids();
    void report_sequences_data();
    void report_sequences();
    void open_failure_status_data();
    void open_failure_status();
    void nonblocking_failure_status_data();
    void nonblocking_failure_status();
    void read_failure_reconnects_after_backoff();
    void replug_leaves_no_switch_held();
    void read_returning_at_once_is_no_busy_loop();
    void empty_reads_are_not_followed_by_a_pause();
    void new_worker_starts_with_switches_up();
    void stop_while_reading();
    void stop_in_backoff();
    void stop_while_opening();
    void stop_before_start();
    void list_devices_keeps_known_pedals();
    void list_devices_empty_enumeration();
    void list_devices_without_hid();

private:
    // Declared before _scope, which is given a reference to it, so that it is destroyed after it.
    std::unique_ptr<ScriptedHidBackend> _bus;
    std::unique_ptr<ScopedHidBackend> _scope;
    // The value of the global HID_AVAILABLE before the test, put back by cleanup().
    bool _hid_was = false;
};

// HID_AVAILABLE is forced on, so the tests do not depend on whether this machine has the HID
// library.
void TestFootPedalWorker::init()
{
    _bus = std::make_unique<ScriptedHidBackend>();
    _scope = std::make_unique<ScopedHidBackend>(*_bus);
    _hid_was = HID_AVAILABLE;
    HID_AVAILABLE = true;
}

// Runs after the test function has returned, when its local workers are already destroyed, so no
// reader is left using the bus. The scope goes first because it refers to the bus.
void TestFootPedalWorker::cleanup()
{
    HID_AVAILABLE = _hid_was;
    _scope.reset();
    _bus.reset();
}

// The worker must ask for exactly the ids of its profile, once, and give the handle back by the
// time its thread has ended.
void TestFootPedalWorker::opens_the_profile_ids()
{
    _bus->plug(0x07B4, 0x0111);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    const auto opens = _bus->opens();
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens[0].vendor_id, std::uint16_t(0x07B4));
    QCOMPARE(opens[0].product_id, std::uint16_t(0x0111));
    worker.stop();
    QVERIFY(worker.wait(2000));
    QCOMPARE(_bus->open_handles(), 0);
}

// Each row sends reports in order and lists the events they must cause. An event marks a change of
// one switch from the report before, starting from all switches up; when several change in one
// report, rewind comes before play.
void TestFootPedalWorker::report_sequences_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<QByteArray>>("reports");
    // The switches sit in the first byte on this pedal: 0x01 is rewind, 0x02 play and 0x04
    // forward. So 01, 03, 00, 04 means rewind down, play down as well, both up, forward down.
    QTest::addColumn<QStringList>("expected");
    // Rows without a model name below are the RS28H/N.
    QTest::newRow("infinity left, middle, right")
        << QStringLiteral("Infinity IN-USB-1/2/3")
        << QList<QByteArray>{QByteArray::fromHex("0100"), QByteArray::fromHex("0300"),
                             QByteArray::fromHex("0000"), QByteArray::fromHex("0400")}
        << QStringList{"pressed:rewind", "pressed:play", "released:rewind", "released:play",
                       "pressed:forward"};
    // pedal_report() puts its value in the second byte and 0 in the first, so the first two
    // reports mean all switches up. Only the last one, a single byte 04, presses forward.
    QTest::newRow("infinity ignores the Olympus byte")
        << QStringLiteral("Infinity IN-USB-1/2/3")
        << QList<QByteArray>{pedal_report(0x04), pedal_report(0x00), QByteArray::fromHex("04")}
        << QStringList{"pressed:forward"};
    // On the RS28H/N the second byte counts: 0x04 is rewind, 0x02 play and 0x08 forward. The first
    // report changes nothing, 0x06 adds play to the rewind already held, and 0x00 lets go of both.
    QTest::newRow("0x00 0x04 0x06 0x00")
        << QString()
        << QList<QByteArray>{pedal_report(0x00), pedal_report(0x04), pedal_report(0x06),
                             pedal_report(0x00)}
        << QStringList{"pressed:rewind", "pressed:play", "released:rewind", "released:play"};
    QTest::newRow("play and rewind rise together")
        << QString() << QList<QByteArray>{pedal_report(0x06)}
        << QStringList{"pressed:rewind", "pressed:play"};
    // This report is too short to have a second byte. It counts as all switches up, so the held
    // rewind is released.
    QTest::newRow("one-byte report after rewind")
        << QString() << QList<QByteArray>{pedal_report(0x04), QByteArray(1, '\x00')}
        << QStringList{"pressed:rewind", "released:rewind"};
    // A final forward press shows that the reports before it were read and gave nothing.
    QTest::newRow("bit 0x01 alone")
        << QString()
        << QList<QByteArray>{pedal_report(0x01), pedal_report(0x00), pedal_report(0x08)}
        << QStringList{"pressed:forward"};
    // 0x10 belongs to no switch, and it must not hide one either: 0x18 is 0x10 with 0x08, and
    // gives forward alone.
    QTest::newRow("bit 0x10 alone")
        << QString()
        << QList<QByteArray>{pedal_report(0x10), pedal_report(0x10), pedal_report(0x18)}
        << QStringList{"pressed:forward"};
    // A switch held down is reported again and again but pressed only once: three times 0x02 give
    // one press, and the second 0x00 gives no further release.
    QTest::newRow("repeated reports")
        << QString()
        << QList<QByteArray>{pedal_report(0x02), pedal_report(0x02), pedal_report(0x02),
                             pedal_report(0x00), pedal_report(0x00), pedal_report(0x08)}
        << QStringList{"pressed:play", "released:play", "pressed:forward"};
    // Every byte but the second is ff in the first report, and nothing comes of it. The second
    // report has just two bytes, which is enough.
    QTest::newRow("only the second byte counts")
        << QString()
        << QList<QByteArray>{QByteArray::fromHex("ff00ffffffffffff"), QByteArray::fromHex("0008")}
        << QStringList{"pressed:forward"};
}

void TestFootPedalWorker::report_sequences()
{
    QFETCH(QString, model);
    QFETCH(QList<QByteArray>, reports);
    QFETCH(QStringList, expected);
    // value() throws on an unknown model name, so a misspelt row cannot pass unnoticed.
    const PedalProfile profile = model.isEmpty() ? rs28() : find_pedal_profile(model).value();
    _bus->plug(profile.vendor_id, profile.product_id);
    FootPedalWorker worker(profile);
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    // Dropped so that the rows list switch events only. Waiting for the connection first makes
    // sure it is not recorded after the clearing.
    rec.events.clear();
    for (const QByteArray &report : reports)
        _bus->push_report(report);
    QTRY_COMPARE(rec.events, expected);
    // Nothing else trails behind.
    QTest::qWait(50);
    QCOMPARE(rec.events, expected);
}

// The library's text is shown only when it says something: no text, an empty one and "Success",
// which would be an absurd reason for a failure, all give the worker's own wording.
void TestFootPedalWorker::open_failure_status_data()
{
    QTest::addColumn<std::optional<QString>>("library_text");
    QTest::addColumn<QString>("status");
    QTest::newRow("library text") << std::optional<QString>(QStringLiteral("Permission denied"))
                                  << disconnected(QStringLiteral("Permission denied"));
    QTest::newRow("no text") << std::optional<QString>()
                             << disconnected(
                                    QStringLiteral("ouverture du périphérique impossible"));
    QTest::newRow("empty text") << std::optional<QString>(QString())
                                << disconnected(
                                       QStringLiteral("ouverture du périphérique impossible"));
    QTest::newRow("success text") << std::optional<QString>(QStringLiteral("Success"))
                                  << disconnected(
                                         QStringLiteral("ouverture du périphérique impossible"));
}

// Nothing is plugged in, so the open fails. One status is expected: the next attempt comes only
// after the back-off, long after this comparison.
void TestFootPedalWorker::open_failure_status()
{
    QFETCH(std::optional<QString>, library_text);
    QFETCH(QString, status);
    _bus->set_open_error(library_text);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{status});
    QCOMPARE(_bus->open_handles(), 0);
}

void TestFootPedalWorker::nonblocking_failure_status_data()
{
    QTest::addColumn<std::optional<QString>>("library_text");
    QTest::addColumn<QString>("status");
    QTest::newRow("library text") << std::optional<QString>(QStringLiteral("ioctl failed"))
                                  << disconnected(QStringLiteral("ioctl failed"));
    QTest::newRow("no text") << std::optional<QString>()
                             << disconnected(
                                    QStringLiteral("passage en mode non bloquant impossible"));
}

// The device is present, so the open succeeds and the failure comes in the step after it. The
// status list has no "connected" entry: that is told only once the non-blocking mode is set.
void TestFootPedalWorker::nonblocking_failure_status()
{
    QFETCH(std::optional<QString>, library_text);
    QFETCH(QString, status);
    _bus->plug(0x07B4, 0x0111);
    _bus->set_nonblocking_failure(true, library_text);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{status});
    // The handle that was opened is closed again before the back-off.
    QTRY_COMPARE(_bus->open_handles(), 0);
    QCOMPARE(_bus->closes(), 1);
}

// A failed read must be reported, close the handle, and lead to a new connection by itself, with
// no restart of the worker.
void TestFootPedalWorker::read_failure_reconnects_after_backoff()
{
    _bus->plug(0x07B4, 0x0111);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    _bus->fail_next_read(QStringLiteral("read error"));
    QTRY_COMPARE(rec.events, (QStringList{CONNECTED, disconnected("read error")}));
    QTRY_COMPARE(_bus->open_handles(), 0);
    // The worker waits about two seconds before it tries again, so this allows more than the usual
    // five seconds of QTRY_COMPARE.
    QTRY_COMPARE_WITH_TIMEOUT(
        rec.events, (QStringList{CONNECTED, disconnected("read error"), CONNECTED}), 6000);
    // Index 0 is the first connection and index 1 the retry. The bound below is a little under the
    // two seconds, to leave room for timing.
    const auto opens = _bus->opens();
    QCOMPARE(opens.size(), 2);
    // The retry waits out the back-off.
    QVERIFY(opens[1].at - opens[0].at >= 1900ms);

    // No text from the library this time, so the worker's own wording for a failed read is
    // expected.
    _bus->fail_next_read(std::nullopt);
    QTRY_COMPARE(rec.events.last(), disconnected("lecture du périphérique impossible"));
}

// The pedal is pulled out while rewind is down. The press must be matched by a release in the end,
// or the listener would take the switch as held for good.
void TestFootPedalWorker::replug_leaves_no_switch_held()
{
    _bus->plug(0x07B4, 0x0111);
    // Used only while the device is absent: the first open below still succeeds, since the pedal
    // is plugged in.
    _bus->set_open_error(QStringLiteral("No such device"));
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    _bus->push_report(pedal_report(0x04));
    QTRY_COMPARE(rec.events, (QStringList{CONNECTED, "pressed:rewind"}));

    _bus->unplug(QStringLiteral("device disconnected"));
    // No release is recorded at this point; the full list below shows it coming after the second
    // connection.
    QTRY_COMPARE(rec.events.last(), disconnected("device disconnected"));
    QTRY_COMPARE(_bus->open_handles(), 0);
    // Still absent at the next attempt.
    QTRY_COMPARE_WITH_TIMEOUT(rec.events.last(), disconnected("No such device"), 6000);

    _bus->plug(0x07B4, 0x0111);
    // The release never came: it is given as soon as the pedal is back, before any report.
    const QStringList replugged{CONNECTED,
                                "pressed:rewind",
                                disconnected("device disconnected"),
                                disconnected("No such device"),
                                CONNECTED,
                                "released:rewind"};
    QTRY_COMPARE_WITH_TIMEOUT(rec.events, replugged, 6000);
    // A report of all switches up adds nothing; a switch still down is pressed anew.
    _bus->push_report(pedal_report(0x00));
    // A new press is recorded because the worker forgot the old state on reconnecting. Had rewind
    // still counted as held, this report would have changed nothing.
    _bus->push_report(pedal_report(0x04));
    QTRY_COMPARE(rec.events, replugged + QStringList{"pressed:rewind"});
    QTest::qWait(50);
    QCOMPARE(rec.events, replugged + QStringList{"pressed:rewind"});
}

void TestFootPedalWorker::read_returning_at_once_is_no_busy_loop()
{
    _bus->plug(0x07B4, 0x0111);
    // Reads now return at once with no data, instead of waiting out their timeout.
    _bus->set_reads_wait(false);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    // Reads have been going on since the connection, so only the difference over the half second
    // counts.
    const int before = _bus->reads();
    QTest::qWait(500);
    // A pause of 10 ms after each such read allows about 50; a busy loop would make thousands.
    QVERIFY2(_bus->reads() - before < 80, qPrintable(QString::number(_bus->reads() - before)));
    // Reports still come through.
    _bus->push_report(pedal_report(0x02));
    QTRY_COMPARE(rec.events, (QStringList{CONNECTED, "pressed:play"}));
}

// The counterpart of the test above: a pause belongs only after reads that return at once. After a
// read that waited, it would be time in which nobody listens to the pedal.
void TestFootPedalWorker::empty_reads_are_not_followed_by_a_pause()
{
    _bus->plug(0x07B4, 0x0111);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    // After an empty read that waited its timeout, the next read is asked for at once: the
    // reader is back waiting within a couple of milliseconds of each timeout.
    QVERIFY(_bus->wait_for_reader_waiting(1s));
    // Each gap runs from a read's timeout to the next read. Five are taken, and each must stay
    // under 5 ms, half of the 10 ms pause.
    const auto gaps = _bus->wait_for_read_gaps(5, 3s);
    QCOMPARE(gaps.size(), 5);
    for (const auto gap : gaps)
        QVERIFY2(gap < 5ms, qPrintable(QString::number(gap.count())));
}

// The switch state belongs to each worker. The first one ends with rewind held; if that carried
// over, the same report would be no change for the second and no press would come.
void TestFootPedalWorker::new_worker_starts_with_switches_up()
{
    _bus->plug(0x07B4, 0x0111);
    {
        FootPedalWorker first(rs28());
        PedalRecorder rec(first);
        first.start();
        QTRY_COMPARE(rec.events, QStringList{CONNECTED});
        _bus->push_report(pedal_report(0x04));
        QTRY_COMPARE(rec.events, (QStringList{CONNECTED, "pressed:rewind"}));
        first.stop();
        QVERIFY(first.wait(2000));
    }
    FootPedalWorker second(rs28());
    PedalRecorder rec(second);
    second.start();
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    _bus->push_report(pedal_report(0x04));
    QTRY_COMPARE(rec.events, (QStringList{CONNECTED, "pressed:rewind"}));
}

// stop() does not break off a read in progress: the reader finishes it, passes on what it brought,
// closes the handle and ends.
void TestFootPedalWorker::stop_while_reading()
{
    _bus->plug(0x07B4, 0x0111);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    // Makes sure the reader is inside a read when stop() is called. Between two reads it could end
    // at once, and the report would stay unread.
    QVERIFY(_bus->wait_for_reader_waiting(2s));
    worker.stop();
    // The read in progress still delivers its report.
    _bus->push_report(pedal_report(0x02));
    QVERIFY(worker.wait(1000));
    QTRY_COMPARE(rec.events, (QStringList{CONNECTED, "pressed:play"}));
    QCOMPARE(_bus->open_handles(), 0);
    QCOMPARE(_bus->closes(), 1);
    // A single open: the worker did not connect again after the stop.
    QCOMPARE(_bus->opens().size(), 1);
    QTest::qWait(50);
    QCOMPARE(rec.events, (QStringList{CONNECTED, "pressed:play"}));
}

// With nothing plugged in, the first open fails and the worker goes into its back-off. stop() has
// to wake it there.
void TestFootPedalWorker::stop_in_backoff()
{
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QTRY_COMPARE(rec.events.size(), 1);
    QVERIFY(_bus->wait_for_opens(1, 1s));
    QTest::qWait(100); // well inside the 2-second back-off
    worker.stop();
    // Cut short: far sooner than the back-off's end.
    QVERIFY(worker.wait(1000));
    // Ending the wait early must not lead to another attempt, nor to another status below.
    QCOMPARE(_bus->opens().size(), 1);
    QTest::qWait(20);
    QCOMPARE(rec.events.size(), 1);
}

void TestFootPedalWorker::stop_while_opening()
{
    _bus->plug(0x07B4, 0x0111);
    // Keeps the open call from returning, so that stop() is certain to fall in the middle of it.
    _bus->hold_opens(true);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.start();
    QVERIFY(_bus->wait_for_open_entered(2s));
    worker.stop();
    _bus->hold_opens(false);
    QVERIFY(worker.wait(1000));
    // The open succeeded, so the connection is still told, then the reader ends unread.
    QTRY_COMPARE(rec.events, QStringList{CONNECTED});
    // The stop request is looked at before the first read, so no read takes place, yet the handle
    // is closed once.
    QCOMPARE(_bus->reads(), 0);
    QCOMPARE(_bus->open_handles(), 0);
    QCOMPARE(_bus->closes(), 1);
}

// A stop asked for before start() must hold: starting does not clear it, and the thread ends
// without touching the device.
void TestFootPedalWorker::stop_before_start()
{
    _bus->plug(0x07B4, 0x0111);
    FootPedalWorker worker(rs28());
    PedalRecorder rec(worker);
    worker.stop();
    worker.start();
    QVERIFY(worker.wait(1000));
    // Lets any queued signal arrive before the list is checked for being empty.
    QTest::qWait(20);
    QVERIFY(_bus->opens().isEmpty());
    QVERIFY(rec.events.isEmpty());
}

// Two rules apply: a device with vendor id 0x07B4 is kept even if it is not a known pedal, while
// from another vendor only the ids of a known pedal are kept. Interfaces of one device stay
// separate entries, and the order of the enumeration is kept.
void TestFootPedalWorker::list_devices_keeps_known_pedals()
{
    ScriptedHidBackend::Entry rs27;
    rs27.path = QStringLiteral("/dev/hidraw3");
    rs27.vendor_id = 0x07B4;
    rs27.product_id = 0x0110;
    rs27.product_string = QStringLiteral("RS27 Foot Pedal");
    rs27.manufacturer_string = QStringLiteral("OLYMPUS");
    rs27.serial_number = QStringLiteral("A1");
    rs27.release_number = 0x0100;
    rs27.usage_page = 0x0C;
    rs27.usage = 1;
    rs27.interface_number = 0;
    ScriptedHidBackend::Entry rs27_second_interface = rs27;
    rs27_second_interface.path = QStringLiteral("/dev/hidraw4");
    rs27_second_interface.interface_number = 1;
    ScriptedHidBackend::Entry mouse;
    mouse.path = QStringLiteral("/dev/hidraw0");
    mouse.vendor_id = 0x046D;
    mouse.product_id = 0xC077;
    mouse.product_string = QStringLiteral("USB Optical Mouse");
    ScriptedHidBackend::Entry recorder; // an Olympus device that is not a pedal, nameless
    recorder.path = QStringLiteral("/dev/hidraw5");
    recorder.vendor_id = 0x07B4;
    recorder.product_id = 0x0218;
    ScriptedHidBackend::Entry infinity;
    infinity.path = QStringLiteral("/dev/hidraw6");
    infinity.vendor_id = 0x05F3;
    infinity.product_id = 0x00FF;
    ScriptedHidBackend::Entry other_infinity = infinity; // same maker, not a pedal we know
    other_infinity.product_id = 0x00FE;
    _bus->set_enumeration({mouse, rs27, recorder, other_infinity, rs27_second_interface, infinity});

    const QList<HidDeviceEntry> devices = FootPedalWorker::list_devices();
    // Six go in and two drop out, the mouse and the 0x00FE device. Left, in order: the RS27, the
    // recorder, the RS27's second interface and the Infinity.
    QCOMPARE(devices.size(), 4);
    QCOMPARE(devices[0].model, std::optional<QString>(QStringLiteral("RS27H/N")));
    // Kept for its vendor id, but its product id matches no profile, so it has no model.
    QVERIFY(!devices[1].model);
    QCOMPARE(devices[3].path, QStringLiteral("/dev/hidraw6"));
    QCOMPARE(devices[3].model, std::optional<QString>(QStringLiteral("Infinity IN-USB-1/2/3")));
    QCOMPARE(devices[0].path, QStringLiteral("/dev/hidraw3"));
    QCOMPARE(devices[0].vendor_id, std::uint16_t(0x07B4));
    QCOMPARE(devices[0].product_id, std::uint16_t(0x0110));
    QCOMPARE(devices[0].product_string, std::optional<QString>(QStringLiteral("RS27 Foot Pedal")));
    QCOMPARE(devices[0].manufacturer_string, std::optional<QString>(QStringLiteral("OLYMPUS")));
    QCOMPARE(devices[0].serial_number, std::optional<QString>(QStringLiteral("A1")));
    QCOMPARE(devices[0].release_number, std::uint16_t(0x0100));
    QCOMPARE(devices[0].usage_page, std::uint16_t(0x0C));
    QCOMPARE(devices[0].interface_number, 0);
    QCOMPARE(devices[1].product_id, std::uint16_t(0x0218));
    // A string the device does not give stays absent and does not turn into an empty one.
    QVERIFY(!devices[1].product_string);
    QCOMPARE(devices[2].path, QStringLiteral("/dev/hidraw4"));
    QCOMPARE(devices[2].interface_number, 1);
    // Every device whatever its ids, and the library's list handed back.
    QCOMPARE(_bus->enumerate_calls(), 1);
    // The list from the library has to be freed by the caller, once for each enumeration.
    QCOMPARE(_bus->free_calls(), 1);
    QCOMPARE(_bus->live_enumerations(), 0);
}

// Two ways to get an empty result: a bus whose only device is filtered out, and one with no
// device. The library is asked afresh each time, and even an unused list is handed back.
void TestFootPedalWorker::list_devices_empty_enumeration()
{
    ScriptedHidBackend::Entry mouse;
    mouse.vendor_id = 0x046D;
    _bus->set_enumeration({mouse});
    QVERIFY(FootPedalWorker::list_devices().isEmpty());
    QCOMPARE(_bus->live_enumerations(), 0);
    _bus->set_enumeration({});
    QVERIFY(FootPedalWorker::list_devices().isEmpty());
    QCOMPARE(_bus->enumerate_calls(), 2);
}

// When HID support is off, the list is empty without the library being called. Turning it on again
// with the same bus gives the pedal, so the flag alone made the difference.
void TestFootPedalWorker::list_devices_without_hid()
{
    ScriptedHidBackend::Entry rs27;
    rs27.vendor_id = 0x07B4;
    rs27.product_id = 0x0110;
    _bus->set_enumeration({rs27});
    HID_AVAILABLE = false;
    QVERIFY(FootPedalWorker::list_devices().isEmpty());
    QCOMPARE(_bus->enumerate_calls(), 0);
    HID_AVAILABLE = true;
    QCOMPARE(FootPedalWorker::list_devices().size(), 1);
}

QTEST_GUILESS_MAIN(TestFootPedalWorker)
#include "test_foot_pedal_worker.moc"
