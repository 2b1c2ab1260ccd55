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

// The real window driven from the bus, as media keys and playerctl drive it; each command is
// checked against the player panel's own state.
class TestMainWindowMpris : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(window_test_home_is_private());
        if (!session_bus_exists())
            QSKIP("needs a session bus: run through tools/test.sh, which starts a private one");
        QVERIFY(_dir.isValid());
        QVERIFY(write_wav(_dir.filePath(QStringLiteral("a.wav")), 4.0));
        QVERIFY(write_wav(_dir.filePath(QStringLiteral("b.wav")), 4.0));
    }
    void init() { remove_settings_file(); }

    void panel_follows_the_bus();

private:
    QTemporaryDir _dir;
};

namespace {

QString playerctl(const QString &player, const QStringList &args)
{
    return run_bus_client(QStringLiteral("playerctl"),
                          QStringList{QStringLiteral("-p"), player} + args);
}

} // namespace

void TestMainWindowMpris::panel_follows_the_bus()
{
    MainWindow window;
    window.show();
    window._load_folder(_dir.path());
    auto *service = window.findChild<MprisService *>();
    QVERIFY(service);
    // Another test window may hold the program's own name on the shared test bus.
    const QString player =
        service->registered_name().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    PlaybackEngine *media = window.player->engine();

    window._next_file();
    const QString first = media->source();
    QVERIFY(first.endsWith(QLatin1String(".wav")));
    QTRY_VERIFY(media->duration_ms() > 0);
    QCOMPARE(playerctl(player, {QStringLiteral("metadata"), QStringLiteral("--format"),
                                QStringLiteral("{{xesam:title}}|{{mpris:length}}|{{status}}")}),
             QStringLiteral("%1|%2|Stopped")
                 .arg(QFileInfo(first).fileName())
                 .arg(media->duration_ms() * 1000));

    playerctl(player, {QStringLiteral("play-pause")});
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
    QCOMPARE(window.player->chosen_rate(), 1.5);
    QCOMPARE(window.player->findChild<QComboBox *>(QStringLiteral("speed_box"))->currentText(),
             QStringLiteral("1.5×"));

    playerctl(player, {QStringLiteral("volume"), QStringLiteral("0.3")});
    QCOMPARE(window.player->_vol_slider->value(), 30);
    QCOMPARE(window._tb_vol->value(), 30);

    playerctl(player, {QStringLiteral("position"), QStringLiteral("2")});
    QTRY_VERIFY(std::abs(media->position_ms() - 2000) < 300);

    playerctl(player, {QStringLiteral("next")});
    const QString second = media->source();
    QVERIFY(second != first);
    QCOMPARE(window.table->currentRow(), 1);
    QCOMPARE(playerctl(player, {QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
             QFileInfo(second).fileName());
    playerctl(player, {QStringLiteral("previous")});
    QCOMPARE(media->source(), first);
}

QTEST_MAIN(TestMainWindowMpris)
#include "test_main_window_mpris.moc"
