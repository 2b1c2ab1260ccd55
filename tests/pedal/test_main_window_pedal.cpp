/*
 * Drives a real MainWindow over a scripted HID bus and checks what it does with its pedal reader.
 * Each test first writes settings and prepares the bus, then builds the window, because the reader
 * is created and started during construction. From there control passes between the reader's
 * thread and the GUI thread: the tests push reports or pull the plug on the bus, then let the
 * event loop run until the labels, the player panel or the reader's lifetime show the result.
 * HID_AVAILABLE, the installed backend, the settings file and the COLORS palette are shared by the
 * whole process, so they are set up or put back between tests.
 */
#include "foot_pedal_worker.h"
#include "hid_library.h"
#include "main_window.h"
#include "palette.h"
#include "pedal_test_support.h"
#include "pedal_window_support.h"
#include "player_panel.h"
#include "scripted_hid.h"
#include "stylesheet.h"

#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

Json settings_with_pedal(const Json &pedal)
{
    Json settings = Json::object();
    settings["pedal"] = pedal;
    return settings;
}

// COLORS is read at the moment of the call, so after a theme switch the same key yields the new
// palette's style. Expected styles must therefore be built after _apply_theme, not kept from
// before it.
QString colour_style(const char *key)
{
    return pedal_label_style(COLORS[QString::fromLatin1(key)]);
}

// The colour a style sheet names, whatever its spacing.
QString style_colour(const QString &style)
{
    static const QRegularExpression colour(QStringLiteral("color:\\s*(#[0-9A-Fa-f]+)"));
    return colour.match(style).captured(1).toUpper();
}

// Upper case matches what style_colour returns, so the two can be compared directly.
QString palette_colour(const char *key)
{
    return COLORS[QString::fromLatin1(key)].toUpper();
}

QString panel_style(const char *key)
{
    return QStringLiteral("color:%1;font-size:10px;").arg(COLORS[QString::fromLatin1(key)]);
}

} // namespace

// The main window's side of the pedal: profile from the settings, the reader's replacement,
// the three labels and device detection, with a scripted HID bus.
class TestMainWindowPedal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void profile_from_settings_data();
    void profile_from_settings();
    void no_reader_without_hid();
    void restart_replaces_the_reader();
    void switching_off_stops_the_reader_data();
    void switching_off_stops_the_reader();
    void labels_follow_the_status();
    void detection_boxes_data();
    void detection_boxes();
    void close_down_ends_a_reader_in_backoff();
    void a_stuck_reader_is_let_go_data();
    void a_stuck_reader_is_let_go();

private:
    std::unique_ptr<ScriptedHidBackend> _bus;
    // Declared after _bus, which it refers to, so that implicit destruction also removes the scope
    // before the backend it installed.
    std::unique_ptr<ScopedHidBackend> _scope;
};

// A failure here makes Qt Test skip every test function, so no settings file is written outside
// the private folder.
void TestMainWindowPedal::initTestCase()
{
    if (!pedal_test_home_is_private())
        QFAIL("HOME must be the test's own folder (run through ctest)");
}

void TestMainWindowPedal::init()
{
    _bus = std::make_unique<ScriptedHidBackend>();
    _scope = std::make_unique<ScopedHidBackend>(*_bus);
    // Set by hand because init_hid_library is not called here; without it the window creates no
    // reader.
    HID_AVAILABLE = true;
    // Clears what the previous test stored. Tests that write no settings of their own, such as the
    // first row of profile_from_settings, depend on this.
    QVERIFY(write_settings_file(nullptr));
}

void TestMainWindowPedal::cleanup()
{
    // Workers left behind by a replacement are deleted by the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The scope goes before the bus it points to, and both go after the deferred deletions above,
    // so workers are destroyed while their backend still exists.
    _scope.reset();
    _bus.reset();
    HID_AVAILABLE = false;
}

void TestMainWindowPedal::profile_from_settings_data()
{
    QTest::addColumn<QString>("pedal");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::newRow("no settings file: RS27H/N") << "" << true << 0x07B4 << 0x0110;
    // A named model brings its own ids: the stored 1 and 2 are ignored and 0x07B4/0x0111 is
    // opened.
    QTest::newRow("RS28H/N") << R"({"model": "RS28H/N", "vid": 1, "pid": 2})" << true << 0x07B4
                             << 0x0111;
    QTest::newRow("RS31H/N") << R"({"model": "RS31H/N"})" << true << 0x07B4 << 0x0112;
    // Custom ids are decimal in the settings: 1972 is 0x07B4 and 275 is 0x0113.
    QTest::newRow("custom 1972/275")
        << R"({"model": "Personnalisé", "vid": 1972, "pid": 275})" << true << 0x07B4 << 0x0113;
    QTest::newRow("custom 1972.9")
        << R"({"model": "Personnalisé", "vid": 1972.9, "pid": 275})" << true << 1972 << 275;
    QTest::newRow("custom text 1972")
        << R"({"model": "Personnalisé", "vid": "1972", "pid": 275})" << true << 1972 << 275;
    QTest::newRow("custom hex text")
        << R"({"model": "Personnalisé", "vid": "0x7b4", "pid": 275})" << false << 0 << 0;
    // 65536 is one more than a 16-bit product id can hold. The profile is refused and no reader
    // starts, rather than the value wrapping to 0.
    QTest::newRow("custom out of range")
        << R"({"model": "Personnalisé", "vid": 1972, "pid": 65536})" << false << 0 << 0;
    QTest::newRow("custom negative")
        << R"({"model": "Personnalisé", "vid": -5, "pid": 275})" << false << 0 << 0;
    // The switch goes by whether the value is empty or zero, not by its type: false, 0, an empty
    // text and null turn the pedal off, while any wording such as "non" leaves it on. With no
    // model stored, that last row opens the RS27H/N ids.
    QTest::newRow("switched off") << R"({"enabled": false})" << false << 0 << 0;
    QTest::newRow("enabled 0") << R"({"enabled": 0})" << false << 0 << 0;
    QTest::newRow("enabled empty text") << R"({"enabled": ""})" << false << 0 << 0;
    QTest::newRow("enabled null") << R"({"enabled": null})" << false << 0 << 0;
    QTest::newRow("enabled text") << R"({"enabled": "non"})" << true << 0x07B4 << 0x0110;
}

void TestMainWindowPedal::profile_from_settings()
{
    QFETCH(QString, pedal);
    QFETCH(bool, starts);
    if (!pedal.isEmpty())
        QVERIFY(write_settings_file(settings_with_pedal(*parse_json(pedal.toStdString()).value)));
    MainWindow window;
    if (!starts) {
        QVERIFY(!window._pedal_worker);
        // The wait is expected to time out. It gives a reader started by mistake 200 ms to show
        // itself, so each refused row takes at least that long.
        QVERIFY(!_bus->wait_for_opens(1, 200ms));
        return;
    }
    QVERIFY(window._pedal_worker);
    // Nothing is plugged in, so the thread may be in any phase; the check is only that it was
    // started.
    QVERIFY(window._pedal_worker->isRunning() || window._pedal_worker->isFinished());
    QVERIFY(_bus->wait_for_opens(1, 2s));
    QFETCH(int, vendor);
    QFETCH(int, product);
    // The bus records attempts, including those that fail, and a retry may already have added
    // another. The first entry is the one to compare.
    QCOMPARE(int(_bus->opens().first().vendor_id), vendor);
    QCOMPARE(int(_bus->opens().first().product_id), product);
    QCOMPARE(window._pedal_worker->profile().buttons, standard_pedal_buttons());
}

void TestMainWindowPedal::no_reader_without_hid()
{
    // Must come before the window is built, since init has just set it to true.
    HID_AVAILABLE = false;
    ScriptedHidBackend::Entry rs27;
    rs27.vendor_id = 0x07B4;
    rs27.product_id = 0x0110;
    // A recognisable pedal is listed on purpose: the "no device" text further down then cannot be
    // explained by an empty bus.
    _bus->set_enumeration({rs27});
    MainWindow window;
    QVERIFY(!window._pedal_worker);
    // An explicit restart has to respect the missing library just as construction does.
    window._restart_pedal();
    QVERIFY(!window._pedal_worker);
    QVERIFY(_bus->opens().isEmpty());
    QCOMPARE(window._lbl_pedal->text(), QString());
    QCOMPARE(window.player->findChild<QLabel *>(QStringLiteral("pedal_lbl"))->text(),
             QStringLiteral("🦶 Pédalier: non connecté"));
    QVERIFY(window._tb_pedal_lbl);
    QCOMPARE(window._tb_pedal_lbl->text(), QStringLiteral("🦶 Pédalier: —"));
    // Detection still answers, with the text for no device, and never asks the library.
    const CapturedBox box = capture_message_box([&] { window._detect_devices(); });
    QVERIFY(box.seen);
    QVERIFY(box.text.startsWith(QStringLiteral("Aucun pédalier reconnu")));
    QCOMPARE(_bus->enumerate_calls(), 0);
}

void TestMainWindowPedal::restart_replaces_the_reader()
{
    _bus->plug(0x07B4, 0x0110);
    MainWindow window;
    // QPointer turns null when the worker is deleted, which lets the test tell "replaced" from
    // "destroyed" without touching a dangling pointer.
    QPointer<FootPedalWorker> first = window._pedal_worker;
    QVERIFY(first);
    QTRY_COMPARE(window._lbl_pedal->text(), QStringLiteral("🦶 Pédalier connecté"));
    auto *rewind_timer = window.player->findChild<QTimer *>(QStringLiteral("rewind_timer"));
    QVERIFY(rewind_timer);
    _bus->push_report(pedal_report(0x04));
    // The press reaches the player panel: it starts stepping back.
    QTRY_VERIFY(rewind_timer->isActive());

    window._restart_pedal();
    QVERIFY(window._pedal_worker);
    QVERIFY(window._pedal_worker != first.data());
    // Checked without running the event loop: by the time _restart_pedal returns, the old thread
    // has ended or its worker is already gone, so two readers do not compete for the device.
    QVERIFY(!first || first->isFinished());
    QTRY_VERIFY(!first); // let go once its thread has ended
    QTRY_COMPARE(_bus->opens().size(), 2);

    // The switch held through the restart is a press for the new reader.
    PedalRecorder rec(*window._pedal_worker);
    // The report must not be pushed before the new reader waits for input, and the recorder must
    // already be attached, or the press could be missed.
    QVERIFY(_bus->wait_for_reader_waiting(2s));
    _bus->push_report(pedal_report(0x04));
    QTRY_COMPARE(rec.events, QStringList{"pressed:rewind"});
    // The timer was started by the old reader's press. Its stopping on this release shows that the
    // new worker is connected to the player panel too.
    _bus->push_report(pedal_report(0x00));
    QTRY_VERIFY(!rewind_timer->isActive());
}

void TestMainWindowPedal::switching_off_stops_the_reader_data()
{
    QTest::addColumn<QString>("key");
    // The value is JSON text, parsed in the test, which is why the text value carries its own
    // quotes.
    QTest::addColumn<QString>("value");
    QTest::newRow("support unticked") << "pedal.enabled"
                                      << "false";
    QTest::newRow("custom ids that do not convert") << "pedal.vid"
                                                    << "\"0x7b4\"";
}

void TestMainWindowPedal::switching_off_stops_the_reader()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // The custom model is needed for the row that changes pedal.vid, because a named model would
    // ignore the stored id and keep its reader.
    QVERIFY(write_settings_file(settings_with_pedal({{"model", "Personnalisé"}})));
    _bus->plug(0x07B4, 0x0110);
    MainWindow window;
    QPointer<FootPedalWorker> worker = window._pedal_worker;
    QVERIFY(worker);
    QTRY_COMPARE(window._pedal_connected, true);

    window._settings.set(key, *parse_json(value.toStdString()).value);
    window._restart_pedal();
    QVERIFY(!window._pedal_worker);
    QVERIFY(!worker || worker->isFinished());
    QTRY_VERIFY(!worker);
    // The handle was closed with the old reader, and the single recorded open shows that no
    // replacement tried the device.
    QCOMPARE(_bus->open_handles(), 0);
    QCOMPARE(_bus->opens().size(), 1);
    // The labels keep the last status.
    QCOMPARE(window._lbl_pedal->text(), QStringLiteral("🦶 Pédalier connecté"));
}

void TestMainWindowPedal::labels_follow_the_status()
{
    _bus->plug(0x07B4, 0x0110);
    MainWindow window;
    QLabel *panel_lbl = window.player->findChild<QLabel *>(QStringLiteral("pedal_lbl"));
    QVERIFY(panel_lbl);
    QVERIFY(window._tb_pedal_lbl);
    const QString status_style = window._lbl_pedal->styleSheet();
    QCOMPARE(status_style, QStringLiteral("color:%1;padding:0 8px;").arg(COLORS[u"text_dim"]));

    // Once the flag has changed, the labels are compared without running the event loop again. The
    // flag and all three labels must therefore be updated in the same pass.
    QTRY_COMPARE(window._pedal_connected, true);
    QCOMPARE(window._tb_pedal_lbl->text(), QStringLiteral("🦶 Pédalier connecté"));
    QCOMPARE(window._tb_pedal_lbl->styleSheet(), colour_style("success"));
    // The panel puts its own "Pédalier:" before the complete status, so the word appears twice.
    QCOMPARE(panel_lbl->text(), QStringLiteral("🦶 Pédalier: Pédalier connecté"));
    QCOMPARE(panel_lbl->styleSheet(), panel_style("success"));
    QCOMPARE(window._lbl_pedal->text(), QStringLiteral("🦶 Pédalier connecté"));
    QCOMPARE(window._lbl_pedal->styleSheet(), status_style);

    _bus->unplug(QStringLiteral("device disconnected"));
    QTRY_COMPARE(window._pedal_connected, false);
    const QString msg = QStringLiteral("Pédalier déconnecté (device disconnected)");
    QCOMPARE(window._tb_pedal_lbl->text(), QStringLiteral("🦶 ") + msg);
    // The two labels differ on a lost pedal: the toolbar uses the warning colour while the panel
    // falls back to the dimmed text colour. The status bar label keeps one style throughout.
    QCOMPARE(window._tb_pedal_lbl->styleSheet(), colour_style("warning"));
    QCOMPARE(panel_lbl->text(), QStringLiteral("🦶 Pédalier: ") + msg);
    QCOMPARE(panel_lbl->styleSheet(), panel_style("text_dim"));
    QCOMPARE(window._lbl_pedal->text(), QStringLiteral("🦶 ") + msg);
    QCOMPARE(window._lbl_pedal->styleSheet(), status_style);

    // A theme switch while disconnected dims the toolbar label until the next status.
    window._settings.set(QStringLiteral("general.theme"), "dark");
    window._apply_theme();
    QCOMPARE(COLORS, THEMES[QStringLiteral("dark")]);
    // Only the colour is compared here, through the two upper-casing helpers, so the rest of the
    // style sheet may be written differently after a theme change.
    QCOMPARE(style_colour(window._tb_pedal_lbl->styleSheet()), palette_colour("text_dim"));
    QCOMPARE(window._tb_pedal_lbl->text(), QStringLiteral("🦶 ") + msg);
    window._on_pedal_status(msg);
    QCOMPARE(window._tb_pedal_lbl->styleSheet(), colour_style("warning"));
    window._on_pedal_status(PEDAL_STATUS_CONNECTED);
    QCOMPARE(window._tb_pedal_lbl->styleSheet(), colour_style("success"));
    QVERIFY(colour_style("success") != colour_style("warning"));
    // COLORS outlives this window, so the light palette is put back for the tests that follow.
    window._settings.set(QStringLiteral("general.theme"), "light");
    window._apply_theme();
}

void TestMainWindowPedal::detection_boxes_data()
{
    QTest::addColumn<QList<ScriptedHidBackend::Entry>>("entries");
    QTest::addColumn<QString>("text");
    ScriptedHidBackend::Entry mouse;
    mouse.vendor_id = 0x046D;
    mouse.product_id = 0xC077;
    mouse.product_string = QStringLiteral("Mouse");
    // The mouse's vendor belongs to no known pedal, so a bus that lists only this device gives the
    // same text as an empty one.
    QTest::newRow("none") << QList<ScriptedHidBackend::Entry>{mouse}
                          << QStringLiteral("Aucun pédalier reconnu (Olympus VID=0x07B4, Infinity "
                                            "VID=0x05F3) détecté.\n\n"
                                            "Vérifiez :\n• Le câble USB du pédalier\n"
                                            "• Les règles udev (Aide → Règle udev pédalier)");
    ScriptedHidBackend::Entry nameless;
    nameless.vendor_id = 1972;
    nameless.product_id = 272;
    // 1972 and 272 are 0x7b4 and 0x110, enough to name the model RS27H/N. The missing product
    // string is shown as a question mark.
    QTest::newRow("one without product")
        << QList<ScriptedHidBackend::Entry>{nameless, mouse}
        << QStringLiteral("1 périphérique(s) trouvé(s) :\n\n  • ? — VID=0x7b4 PID=0x110 — RS27H/N");
    ScriptedHidBackend::Entry rs31;
    rs31.vendor_id = 0x07B4;
    rs31.product_id = 0x0112;
    rs31.product_string = QStringLiteral("RS31");
    ScriptedHidBackend::Entry infinity;
    infinity.vendor_id = 0x05F3;
    infinity.product_id = 0x00FF;
    infinity.product_string = QStringLiteral("VEC USB Footpedal");
    // The mouse is dropped from both the list and the count, leaving 3, and the others keep the
    // order in which the bus gave them.
    QTest::newRow("three makers' pedals and a mouse")
        << QList<ScriptedHidBackend::Entry>{rs31, mouse, infinity, nameless}
        << QStringLiteral("3 périphérique(s) trouvé(s) :\n\n"
                          "  • RS31 — VID=0x7b4 PID=0x112 — RS31H/N\n"
                          "  • VEC USB Footpedal — VID=0x5f3 PID=0xff — Infinity IN-USB-1/2/3\n"
                          "  • ? — VID=0x7b4 PID=0x110 — RS27H/N");
}

void TestMainWindowPedal::detection_boxes()
{
    QFETCH(QList<ScriptedHidBackend::Entry>, entries);
    QFETCH(QString, text);
    // With the pedal switched off there is no reader, which shows that detection works without
    // one.
    QVERIFY(write_settings_file(settings_with_pedal({{"enabled", false}})));
    _bus->set_enumeration(entries);
    MainWindow window;
    const CapturedBox box = capture_message_box([&] { window._detect_devices(); });
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Détection HID"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, int(QMessageBox::Information));
    // Detection leaves the reader alone.
    QVERIFY(!window._pedal_worker);
}

void TestMainWindowPedal::close_down_ends_a_reader_in_backoff()
{
    MainWindow window;
    QPointer<FootPedalWorker> worker = window._pedal_worker;
    QVERIFY(worker);
    // No device is plugged in, so the first open fails. Waiting for this status makes sure that
    // failure has happened before the window is closed.
    QTRY_VERIFY(
        window._lbl_pedal->text().startsWith(QStringLiteral("🦶 Pédalier déconnecté")));
    window.show();
    QVERIFY(window.close());
    // The back-off is cut short, so the close-down's wait saw the thread end and the worker
    // went with it (one still running would have been let go, not deleted).
    QVERIFY(!worker);
    QVERIFY(!FootPedalWorker::any_reader_running());
    // Waking the reader from its back-off must end it, not make it try the device once more.
    QCOMPARE(_bus->opens().size(), 1);
}

void TestMainWindowPedal::a_stuck_reader_is_let_go_data()
{
    QTest::addColumn<bool>("closed"); // else the window is dropped without a close-down
    QTest::newRow("close-down") << true;
    QTest::newRow("window dropped") << false;
}

// A reader held in an open that does not return keeps neither the window nor the process:
// after its 2000 ms it is let go, never waited for again, and goes once its thread ends.
void TestMainWindowPedal::a_stuck_reader_is_let_go()
{
    QFETCH(bool, closed);
    _bus->plug(0x07B4, 0x0110);
    // Has to be set before the window exists, because the reader starts opening during
    // construction.
    _bus->hold_opens(true);
    // Allocated on the heap so the test decides when the destructor runs and can look at the
    // worker afterwards.
    auto *window = new MainWindow;
    QPointer<FootPedalWorker> worker = window->_pedal_worker;
    QVERIFY(worker);
    QVERIFY(_bus->wait_for_open_entered(2s));
    if (closed) {
        window->show();
        QVERIFY(window->close());
        // The window has dropped its pointer while the worker object lives on with its thread.
        // Deleting it now would destroy a running QThread, which Qt treats as fatal.
        QVERIFY(!window->_pedal_worker);
        QVERIFY(worker);
        QVERIFY(worker->isRunning());
    }
    delete window; // returns although the reader is still held
    QVERIFY(worker);
    QVERIFY(worker->isRunning());
    QVERIFY(FootPedalWorker::any_reader_running());
    // The blocked open can now return. The QTRY below also runs the event loop, which the worker's
    // deletion depends on.
    _bus->hold_opens(false);
    QTRY_VERIFY_WITH_TIMEOUT(!worker, 5000);
    QVERIFY(!FootPedalWorker::any_reader_running());
    // The pedal was plugged in, so the late open could succeed; a handle obtained after the window
    // is gone must still be closed.
    QCOMPARE(_bus->open_handles(), 0);
}

// The tests build widgets, so they need the application object that QTEST_MAIN creates.
QTEST_MAIN(TestMainWindowPedal)
#include "test_main_window_pedal.moc"
