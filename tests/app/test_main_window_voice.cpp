/*
 * Checks that the voice filters agree in four places: the playback engine, the checkable actions,
 * the panel's button and the "playback" object of the settings file. Tests change a filter by key
 * or by triggering an action, then read the engine and the file directly. Others prepare the
 * settings first and build a window afterwards, because the starting state comes from what is
 * stored. Each test begins without a settings file, so the exact comparisons of stored values see
 * only its own changes.
 */
#include "app_settings.h"
#include "dictation_table.h"
#include "main_window.h"
#include "player_panel.h"
#include "window_test_home.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

// Reads the file again at each call, so it shows what is on disk and not what the window
// remembers. A missing "playback" gives a null Json, which equals none of the objects compared
// below.
Json playback_settings()
{
    const Json all = read_settings_file();
    return all.is_object() && all.contains("playback") ? all["playback"] : Json();
}

// Writes raw bytes without going through AppSettings, so a test can store values of the wrong
// type. The folder is created first because it may not exist yet.
void write_settings(const QByteArray &text)
{
    QDir().mkpath(QFileInfo(AppSettings::CONFIG_PATH).absolutePath());
    QFile file(AppSettings::CONFIG_PATH);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

// The voice-filter commands of the window: their shortcuts, what they store, what a start
// takes back from the settings.
class TestMainWindowVoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init() { remove_settings_file(); }

    void shortcuts_store_only_what_was_set()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The filter keys are single letters without modifiers and are sent to the table, so it
        // must hold the focus first.
        w.table->setFocus();
        QTRY_VERIFY(w.table->hasFocus());
        QCOMPARE(w.player->engine()->voice_filters(), VoiceFilters{});

        QTest::keyClick(w.table, Qt::Key_N);
        QVERIFY(w.player->engine()->voice_filters().noise_reduction);
        // The whole object is compared: switching one filter on stores that key alone, not the
        // defaults of the others.
        QVERIFY(playback_settings() == Json({{"noise_reduction", true}}));

        QTest::keyClick(w.table, Qt::Key_V);
        QVERIFY(w.player->engine()->voice_filters().steady_level);
        QVERIFY(playback_settings() == Json({{"noise_reduction", true}, {"steady_level", true}}));

        // C goes round the channel choices.
        const QList<VoiceChannel> round = {VoiceChannel::Left, VoiceChannel::Right,
                                           VoiceChannel::Mono, VoiceChannel::Both};
        const QStringList names = {"left", "right", "mono", "both"};
        // The starting channel is Both, so four presses give left, right, mono and both again.
        // Engine and file are checked after each press, and the last one stores "both" explicitly.
        for (int i = 0; i < round.size(); ++i) {
            QTest::keyClick(w.table, Qt::Key_C);
            QCOMPARE(w.player->engine()->voice_filters().channel, round[i]);
            QCOMPARE(QString::fromStdString(playback_settings()["channel"].get<std::string>()),
                     names[i]);
        }

        QTest::keyClick(w.table, Qt::Key_N);
        QVERIFY(!w.player->engine()->voice_filters().noise_reduction);
        // Switching off stores false and does not remove the key, unlike a filter that was never
        // touched.
        QVERIFY(playback_settings()["noise_reduction"] == Json(false));
    }

    void kept_for_the_next_start()
    {
        {
            // This window is destroyed before the next is built, so the second one can learn the
            // choices only from the settings.
            MainWindow w;
            w.player->voice_actions().steady_level->trigger();
            // The channel actions are indexed by the numeric value of VoiceChannel, so their order
            // must follow the enum.
            w.player->voice_actions().channels[static_cast<int>(VoiceChannel::Right)]->trigger();
        }
        MainWindow w;
        VoiceFilters expected;
        expected.steady_level = true;
        expected.channel = VoiceChannel::Right;
        QCOMPARE(w.player->engine()->voice_filters(), expected);
        QVERIFY(w.player->voice_actions().steady_level->isChecked());
        // Noise reduction was never chosen, so it must come back unchecked beside the two restored
        // choices.
        QVERIFY(!w.player->voice_actions().noise_reduction->isChecked());
        QVERIFY(
            w.player->voice_actions().channels[static_cast<int>(VoiceChannel::Right)]->isChecked());
        // The panel's button is lit and says what is on.
        auto *button = w.player->findChild<QPushButton *>(QStringLiteral("btn_voice"));
        QVERIFY(button);
        QVERIFY(button->property("voice_on").toBool());
        QVERIFY(button->toolTip().contains(QStringLiteral("droite seule")));
        QVERIFY(button->toolTip().contains(QStringLiteral("niveau de voix constant")));
    }

    void hand_edited_values_mean_off_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("channel number") << QByteArray(R"({"playback": {"channel": 7}})");
        // The stored name is "left" in lower case; "Left" is not recognised, and the channel stays
        // at its default.
        QTest::newRow("unknown channel") << QByteArray(R"({"playback": {"channel": "Left"}})");
        QTest::newRow("not an object") << QByteArray(R"({"playback": [1, 2]})");
        // One value is a real false and the other the number 0; both leave the filter off.
        QTest::newRow("false texts")
            << QByteArray(R"({"playback": {"noise_reduction": false, "steady_level": 0}})");
    }

    void hand_edited_values_mean_off()
    {
        QFETCH(QByteArray, settings);
        write_settings(settings);
        MainWindow w;
        QCOMPARE(w.player->engine()->voice_filters(), VoiceFilters{});
        // Nothing is written back until the user chooses.
        QFile file(AppSettings::CONFIG_PATH);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so even rewriting the same values in another layout would fail.
        QCOMPARE(file.readAll(), settings);
    }

    // The panel's button offers the same commands as the menu.
    void panel_button_menu()
    {
        MainWindow w;
        auto *button = w.player->findChild<QPushButton *>(QStringLiteral("btn_voice"));
        QVERIFY(button && button->menu());
        const QList<QAction *> offered = button->menu()->actions();
        QCOMPARE(offered.size(), 3);
        // These compare pointers: menu and button share the same action objects, so a checked
        // state cannot differ between them.
        QCOMPARE(offered[0], w.player->voice_actions().noise_reduction);
        QCOMPARE(offered[1], w.player->voice_actions().steady_level);
        QCOMPARE(offered[2]->menu(), w.player->channel_menu());
        QStringList channels;
        // Separators are recorded as "---", so their position is checked along with the labels.
        for (QAction *action : w.player->channel_menu()->actions())
            channels << (action->isSeparator() ? QStringLiteral("---") : action->text());
        QCOMPARE(channels,
                 (QStringList{"Gauche et droite", "Gauche seule", "Droite seule",
                              "Mono (gauche et droite mélangées)", "---", "🔁  Canal suivant"}));
        QVERIFY(!button->property("voice_on").toBool());
        // Triggered through the button's menu, the action still lights the button and stores its
        // own key alone.
        offered[0]->trigger();
        QVERIFY(button->property("voice_on").toBool());
        QVERIFY(playback_settings() == Json({{"noise_reduction", true}}));
    }
};

QTEST_MAIN(TestMainWindowVoice)
#include "test_main_window_voice.moc"
