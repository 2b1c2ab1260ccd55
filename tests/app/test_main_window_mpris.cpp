/*
 * Runs the real window and commands it from outside with playerctl and gdbus over the session bus,
 * then checks the player panel, the table and the engine. A test loads a folder, finds the
 * window's MprisService and takes the name it registered, because the clients must address this
 * very window. A file has to be picked before playback commands or metadata mean anything. What
 * the engine does in its own time is checked with retries, the rest right after the client
 * returns.
 */
#include "dictation_table.h"
#include "main_window.h"
#include "mpris_service.h"
#include "mpris_test_support.h"
#include "playback_engine.h"
#include "player_panel.h"
#include "session_bus.h"
#include "wav_fixture.h"
#include "window_test_home.h"

#include <QComboBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The real window driven from the bus, as media keys and playerctl drive it; each command is
// checked against the player panel's own state.
class TestMainWindowMpris : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(window_test_home_is_private());
        // A skip here skips the whole class, so a machine without a bus reports no false failures.
        if (!session_bus_exists())
            QSKIP("needs a session bus: run through tools/test.sh, which starts a private one");
        QVERIFY(_dir.isValid());
        // Four seconds leave room to play, pause and seek to the second second without reaching
        // the end.
        QVERIFY(write_wav(_dir.filePath(QStringLiteral("a.wav")), 4.0));
        QVERIFY(write_wav(_dir.filePath(QStringLiteral("b.wav")), 4.0));
        QVERIFY(_long_dir.isValid());
        // Long enough for a seek to ten seconds and for some seconds of playing while the position
        // is polled.
        QVERIFY(write_wav(_long_dir.filePath(QStringLiteral("long.wav")), 30.0));
    }
    void init() { remove_settings_file(); }

    void panel_follows_the_bus();
    void position_follows_the_panel_data();
    void position_follows_the_panel();
    void open_uri_picks_the_file();

private:
    QTemporaryDir _dir;
    QTemporaryDir _long_dir;
};

namespace {

// The -p option ties the command to one player, so another one on the bus cannot answer in its
// place.
QString playerctl(const QString &player, const QStringList &args)
{
    return run_bus_client(QStringLiteral("playerctl"),
                          QStringList{QStringLiteral("-p"), player} + args);
}

// The Position property as a desktop player reads it, in milliseconds; -1 when unread.
qint64 bus_position_ms(const QString &bus_name)
{
    const QString reply = run_bus_client(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), bus_name,
         QStringLiteral("--object-path"), MprisService::OBJECT_PATH, QStringLiteral("--method"),
         QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Position")});
    // (<int64 12345>,)
    const qsizetype at = reply.indexOf(QLatin1String("int64 "));
    // Any reply without the type tag, such as empty output, counts as unread. The result is -1
    // because 0 is a real position.
    if (at < 0)
        return -1;
    bool ok = false;
    // In the reply above the tag starts at index 2, so the digits start at 8 and run up to the
    // closing bracket: 12345 microseconds, returned as 12 ms.
    const qint64 us = reply.mid(at + 6).section(QLatin1Char('>'), 0, 0).toLongLong(&ok);
    return ok ? us / 1000 : -1;
}

} // namespace

// Walks one window through the commands in turn. The steps build on each other: the seek relies on
// the earlier pause, and previous relies on next having moved on.
void TestMainWindowMpris::panel_follows_the_bus()
{
    MainWindow window;
    window.show();
    window._load_folder(_dir.path());
    auto *service = window.findChild<MprisService *>();
    // Checked before use, as the name and the object path both come from the service.
    QVERIFY(service);
    // Another test window may hold the program's own name on the shared test bus.
    const QString player =
        service->registered_name().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    PlaybackEngine *media = window.player->engine();

    // With nothing picked yet, this loads a file without starting it, hence the Stopped status
    // below.
    window._next_file();
    const QString first = media->source();
    QVERIFY(first.endsWith(QLatin1String(".wav")));
    // The duration becomes known some time after loading, and the length compared below would be
    // wrong without it.
    QTRY_VERIFY(media->duration_ms() > 0);
    // MPRIS gives the length in microseconds and the engine in milliseconds, so 4000 ms is
    // expected as 4000000.
    QCOMPARE(playerctl(player, {QStringLiteral("metadata"), QStringLiteral("--format"),
                                QStringLiteral("{{xesam:title}}|{{mpris:length}}|{{status}}")}),
             QStringLiteral("%1|%2|Stopped")
                 .arg(QFileInfo(first).fileName())
                 .arg(media->duration_ms() * 1000));

    playerctl(player, {QStringLiteral("play-pause")});
    // The engine changes state in its own time, so the status is asked for only once it is
    // playing.
    QTRY_COMPARE(media->state(), PlaybackState::Playing);
    QCOMPARE(playerctl(player, {QStringLiteral("status")}), QStringLiteral("Playing"));
    playerctl(player, {QStringLiteral("pause")});
    QTRY_COMPARE(media->state(), PlaybackState::Paused);

    run_bus_client(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    service->registered_name(), QStringLiteral("--object-path"),
                    MprisService::OBJECT_PATH, QStringLiteral("--method"),
                    QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                    QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Rate"),
                    QStringLiteral("<1.4>")});
    // A rate between the steps is not kept as sent: 1.4 ends up as 1.5, and the speed box shows
    // the same value.
    QCOMPARE(window.player->chosen_rate(), 1.5);
    QCOMPARE(window.player->findChild<QComboBox *>(QStringLiteral("speed_box"))->currentText(),
             QStringLiteral("1.5×"));

    playerctl(player, {QStringLiteral("volume"), QStringLiteral("0.3")});
    // The bus counts volume from 0 to 1 and the sliders in percent, so 0.3 becomes 30 on both.
    QCOMPARE(window.player->_vol_slider->value(), 30);
    QCOMPARE(window._tb_vol->value(), 30);

    playerctl(player, {QStringLiteral("position"), QStringLiteral("2")});
    // playerctl takes seconds, so 2 means 2000 ms. Playback is paused and does not move the
    // position; the margin allows for an inexact seek.
    QTRY_VERIFY(std::abs(media->position_ms() - 2000) < 300);

    playerctl(player, {QStringLiteral("next")});
    const QString second = media->source();
    QVERIFY(second != first);
    // The second row: the table's selection moves along with the file loaded in the player.
    QCOMPARE(window.table->currentRow(), 1);
    QCOMPARE(playerctl(player, {QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
             QFileInfo(second).fileName());
    playerctl(player, {QStringLiteral("previous")});
    QCOMPARE(media->source(), first);
}

void TestMainWindowMpris::position_follows_the_panel_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("a seek while stopped") << QStringLiteral("stopped");
    QTest::newRow("a seek while paused") << QStringLiteral("paused");
    QTest::newRow("PlayPause right after the pick") << QStringLiteral("early");
}

// What a desktop player reads as the position is what the panel shows, in every state, and
// while playing it only runs forward.
void TestMainWindowMpris::position_follows_the_panel()
{
    QFETCH(QString, when);
    MainWindow window;
    window.show();
    window._load_folder(_long_dir.path());
    auto *service = window.findChild<MprisService *>();
    QVERIFY(service);
    const QString player =
        service->registered_name().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    PlayerPanel *panel = window.player;
    window._next_file();
    QVERIFY(panel->loaded_path().endsWith(QLatin1String("long.wav")));

    // Placed before the wait for the duration, so that this case does not depend on the duration
    // being known.
    if (when == QLatin1String("early")) {
        QTest::qWait(500);
        playerctl(player, {QStringLiteral("play-pause")});
        QTRY_COMPARE(panel->state(), PlaybackState::Playing);
        // Below any valid position, so a first reading of 0 passes the check for going backwards.
        qint64 last = -1;
        // Eleven pauses of 200 ms lie between the first and the last reading, at least 2.2
        // seconds, so a position that jumps back has time to show.
        for (int i = 0; i < 12; ++i) {
            const qint64 bus = bus_position_ms(service->registered_name());
            const qint64 shown = panel->position_ms();
            QVERIFY2(bus >= 0, "no Position on the bus");
            // Read one after the other: the panel's runs on by the time of one call.
            QVERIFY2(std::abs(shown - bus) < 250,
                     qPrintable(QStringLiteral("bus %1 ms, panel %2 ms").arg(bus).arg(shown)));
            QVERIFY2(bus >= last,
                     qPrintable(QStringLiteral("went back from %1 to %2 ms").arg(last).arg(bus)));
            last = bus;
            QTest::qWait(200);
        }
        // Guards against a position stuck at 0, which would pass the checks above. One second out
        // of more than two allows for a slow start.
        QVERIFY(last > 1000);
        return;
    }
    QTRY_VERIFY(panel->duration_ms() > 0);
    if (when == QLatin1String("paused")) {
        // Plays a little first, so the pause happens at a place other than the start and the seek
        // has to replace it.
        panel->play();
        QTest::qWait(400);
        panel->pause();
        QTRY_COMPARE(panel->state(), PlaybackState::Paused);
    }
    // As a click on the waveform or the slider would.
    panel->seek_to(10000);
    QTest::qWait(300);
    // Exact equality is possible because nothing is playing: stopped or paused, the position stays
    // where the seek put it.
    QCOMPARE(panel->position_ms(), 10000);
    QCOMPARE(bus_position_ms(service->registered_name()), 10000);
    // playerctl prints seconds with six decimals, so this is the same 10000 ms once more, read by
    // a second client.
    QCOMPARE(playerctl(player, {QStringLiteral("position")}), QStringLiteral("10.000000"));
}

// playerctl open on a file of the open folder picks its row; on a file from elsewhere adds it
// to the list and picks it.
void TestMainWindowMpris::open_uri_picks_the_file()
{
    MainWindow window;
    window.show();
    window._load_folder(_dir.path());
    auto *service = window.findChild<MprisService *>();
    QVERIFY(service);
    const QString player =
        service->registered_name().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    const int rows = window.table->rowCount();
    // Made absolute because it is compared as text with the path the player reports.
    const QString listed = QFileInfo(_dir.filePath(QStringLiteral("b.wav"))).absoluteFilePath();
    // The encoded URL is plain ASCII, with other characters percent-escaped, so Latin-1 loses
    // nothing.
    playerctl(player, {QStringLiteral("open"),
                       QString::fromLatin1(QUrl::fromLocalFile(listed).toEncoded())});
    QTRY_COMPARE(window.player->loaded_path(), listed);
    // The row count is unchanged, so the file was recognised as one already in the list.
    QCOMPARE(window.table->rowCount(), rows);

    const QString outside = _long_dir.filePath(QStringLiteral("long.wav"));
    playerctl(player, {QStringLiteral("open"),
                       QString::fromLatin1(QUrl::fromLocalFile(outside).toEncoded())});
    QTRY_COMPARE(window.player->loaded_path(), QFileInfo(outside).absoluteFilePath());
    // One row more than before: the two files of the folder stay, and the one from elsewhere joins
    // them.
    QCOMPARE(window.table->rowCount(), rows + 1);
}

QTEST_MAIN(TestMainWindowMpris)
#include "test_main_window_mpris.moc"
