#include "foot_pedal_worker.h"
#include "hid_backend.h"
#include "hid_library.h"

#include <QTest>
#include <atomic>
#include <thread>

// hidapi bound at run time: a missing library leaves a backend that fails every call
// harmlessly, and the real one can be loaded where it is installed.
class TestHidLibrary : public QObject
{
    Q_OBJECT

private slots:
    void missing_library_fails_harmlessly();
    void real_library_loads_where_installed();
    void program_library_initialised_once();
    void open_and_enumerate_from_two_threads();
};

void TestHidLibrary::missing_library_fails_harmlessly()
{
    DlopenHidBackend backend;
    QVERIFY(!backend.load({QStringLiteral("libhidapi-not-here.so.0")}));
    QVERIFY(!backend.loaded());
    QCOMPARE(backend.init(), -1);
    QCOMPARE(backend.open(0x07B4, 0x0110, nullptr), nullptr);
    QCOMPARE(backend.error(nullptr), nullptr);
    QCOMPARE(backend.enumerate(0, 0), nullptr);
    backend.free_enumeration(nullptr);
    backend.close(nullptr);
    backend.exit();
}

void TestHidLibrary::real_library_loads_where_installed()
{
    DlopenHidBackend backend;
    if (!backend.load(default_hid_library_names()))
        QSKIP("hidapi is not installed here");
    QVERIFY(backend.loaded());
    QCOMPARE(backend.init(), 0);
    // This machine may have no pedal at all: opening fails with a null handle and the listing
    // still walks and frees whatever the bus has.
    hid_device_info *list = backend.enumerate(0, 0);
    backend.free_enumeration(list);
    hid_device *device = backend.open(0x07B4, 0xFFFE, nullptr);
    if (device)
        backend.close(device);
    else
        QVERIFY(backend.error(nullptr) != nullptr);
}

void TestHidLibrary::program_library_initialised_once()
{
    const bool first = init_hid_library();
    QCOMPARE(HID_AVAILABLE, first);
    QCOMPARE(init_hid_library(), first);
    // Whatever the machine offers, the listing answers without failing.
    const QList<HidDeviceEntry> devices = FootPedalWorker::list_devices();
    for (const HidDeviceEntry &device : devices)
        QCOMPARE(device.vendor_id, OLYMPUS_VID);
    shutdown_hid_library();
    shutdown_hid_library();
    QCOMPARE(HID_AVAILABLE, first);
}

void TestHidLibrary::open_and_enumerate_from_two_threads()
{
    // The reader opens while the GUI thread lists devices; hidapi's shared error text must not
    // be freed under either of them.
    DlopenHidBackend backend;
    if (!backend.load(default_hid_library_names()))
        QSKIP("hidapi is not installed here");
    std::atomic<int> failures_without_text{0};
    std::thread reader([&] {
        for (int i = 0; i < 300; ++i) {
            if (hid_device *device = backend.open(0x07B4, 0xFFFE, nullptr))
                backend.close(device);
            else if (!backend.error(nullptr))
                ++failures_without_text;
        }
    });
    for (int i = 0; i < 300; ++i)
        backend.free_enumeration(backend.enumerate(0, 0));
    reader.join();
    QCOMPARE(failures_without_text.load(), 0);
}

QTEST_GUILESS_MAIN(TestHidLibrary)
#include "test_hid_library.moc"
