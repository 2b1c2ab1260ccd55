/*
 * Drives a PlayerPanel whose playback comes from a ScriptedEngine, which knows each file by a path
 * and a duration given in advance and moves through it when advance() is called. A typical test
 * builds its own Rig, scripts the files, loads one, acts through panel methods, pedal actions or
 * child widgets, then compares engine, panel and widgets. Waveforms take another path: they are
 * built in the background from WAV files on disk, so tests that need one wait for samples() first.
 * The fixture files are written once and shared, while the global theme and WAVEFORM_AVAILABLE are
 * reset before every test. Tests that measure drawn pixels also set the application style sheet
 * and clear it at their end.
 */
#include "audio_fixtures.h"
#include "palette.h"
#include "player_panel.h"
#include "scripted_engine.h"
#include "waveform_data.h"
#include "waveform_library.h"
#include "waveform_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

namespace {

// Sums the absolute differences of red, green and blue, so the result runs from 0 to 765 and alpha
// plays no part. For example (250, 10, 10) against (255, 0, 0) gives 5 + 10 + 10 = 25, a match
// under the limit of 60 used below.
int colour_distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row; initTestCase runs once and init before each test or
// row.
class TestPlayerPanel : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and deletes its content with it. Tests that write files of
    // their own use other names than the two shared ones, which must stay unchanged for later
    // tests.
    QTemporaryDir _dir;
    QString _ten_s;   // 10 s, known duration 10000 ms
    QString _sixty_s; // 60 s

    // Looks a widget up by object name and type among all descendants of the panel. The result is
    // null when nothing matches and callers use it at once, so the object names are part of what
    // these tests depend on.
    template<typename T> static T *child(PlayerPanel &panel, const char *name)
    {
        return panel.findChild<T *>(QString::fromLatin1(name));
    }

    // A panel on a scripted engine that knows the fixture files.
    struct Rig
    {
        // Members are initialised in declaration order, so the engine has to stand before the
        // panel, whose constructor receives the pointer.
        ScriptedEngine *engine = new ScriptedEngine;
        PlayerPanel panel{engine};
    };

    // Script entries belong to one engine, so every new Rig needs this call before it loads a
    // fixture. The durations agree with the files written in initTestCase: 80000 frames at 8000 Hz
    // are 10000 ms.
    void script(Rig &rig) const
    {
        rig.engine->script_file(_ten_s, 10000);
        rig.engine->script_file(_sixty_s, 60000);
    }

    // The duration is compared right after load_file, with no event loop in between, so the engine
    // has to report it during the call. A failed QCOMPARE returns from this helper alone; the
    // calling test goes on.
    static void load(Rig &rig, const QString &path, qint64 duration)
    {
        rig.panel.load_file(path);
        QCOMPARE(rig.panel.duration_ms(), duration);
    }

    // Checks the position at once, which makes it a known starting point for the skip or pedal
    // action that follows. It suits targets inside the file, since a clamped seek would fail the
    // comparison.
    static void seek_to(Rig &rig, qint64 ms)
    {
        rig.panel.seek_to(ms);
        QCOMPARE(rig.panel.position_ms(), ms);
    }

private slots:
    // A failure here keeps all tests from running, which is wanted because nearly every one relies
    // on these files or on the waveform library.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(init_waveform_library());
        // A quiet sine with a peak of 0.3, advancing 0.05 radians per frame: about 64 Hz at 8000
        // frames a second. The second argument, the channel, is ignored.
        auto tone = [](std::int64_t f, int) {
            return 0.3 * std::sin(static_cast<double>(f) * 0.05);
        };
        _ten_s = _dir.filePath(QStringLiteral("ten.wav"));
        QVERIFY(write_wav16(_ten_s, 1, 8000, 80000, tone));
        _sixty_s = _dir.filePath(QStringLiteral("sixty.wav"));
        QVERIFY(write_wav16(_sixty_s, 1, 8000, 480000, tone));
    }

    // Some tests switch to the dark theme or turn waveforms off, and a failed check leaves a test
    // early. Resetting here rather than at the end of those tests keeps the change from reaching
    // the next one.
    void init()
    {
        WAVEFORM_AVAILABLE = true;
        set_theme(QStringLiteral("light"));
    }

    // Milliseconds are cut, not rounded: 65999 is 65 whole seconds, hence 01:05. The hour field
    // appears from 3600000 on and may grow past two digits, and negative times show as zero.
    void time_text_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00");
        QTest::newRow("below a second") << qint64(999) << QStringLiteral("00:00");
        QTest::newRow("65999") << qint64(65999) << QStringLiteral("01:05");
        QTest::newRow("59:59.999") << qint64(3599999) << QStringLiteral("59:59");
        QTest::newRow("one hour") << qint64(3600000) << QStringLiteral("01:00:00");
        QTest::newRow("1:05:07") << qint64(3907000) << QStringLiteral("01:05:07");
        QTest::newRow("100 hours") << qint64(360000000) << QStringLiteral("100:00:00");
        QTest::newRow("negative") << qint64(-5000) << QStringLiteral("00:00");
    }

    void time_text()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(PlayerPanel::_ms_to_str(ms), text);
    }

    // Pins the state of a new panel before any file is loaded, including the exact French texts
    // and the object names the other tests look up.
    void construction()
    {
        Rig rig;
        PlayerPanel &panel = rig.panel;
        QCOMPARE(panel.engine(), rig.engine);
        QCOMPARE(rig.engine->volume(), 1.0);
        QVERIFY(!rig.engine->muted());
        QCOMPARE(rig.engine->rate(), 1.0);
        QCOMPARE(panel.state(), PlaybackState::Stopped);
        QVERIFY(panel.loaded_path().isEmpty());
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:00"));
        QCOMPARE(child<QLabel>(panel, "lbl_dur")->text(), QStringLiteral("00:00"));
        QCOMPARE(child<QLabel>(panel, "pedal_lbl")->text(),
                 QStringLiteral("\U0001F9B6 Pédalier: non connecté"));
        QCOMPARE(child<QLabel>(panel, "vol_lbl")->text(), QStringLiteral("\U0001F50A"));
        QCOMPARE(panel._vol_slider->value(), 100);
        auto *speed = child<QComboBox>(panel, "speed_box");
        QCOMPARE(speed->count(), 6);
        // Index 2 is the entry for normal speed, matching the engine rate of 1.0 checked above.
        QCOMPARE(speed->currentIndex(), 2);
        QCOMPARE(speed->itemText(0), QStringLiteral("0.5\u00D7"));
        QCOMPARE(speed->itemText(5), QStringLiteral("2.0\u00D7"));
        auto *play = child<QPushButton>(panel, "accent");
        QCOMPARE(play->text(), QStringLiteral("\u25B6"));
        QCOMPARE(play->size(), QSize(44, 44));
        QCOMPARE(child<QPushButton>(panel, "btn_rew")->toolTip(), QStringLiteral("Reculer 3s"));
        QCOMPARE(child<QPushButton>(panel, "btn_fwd")->toolTip(), QStringLiteral("Avancer 3s"));
        QCOMPARE(child<QPushButton>(panel, "btn_rw")->toolTip(), QStringLiteral("Début (Home)"));
        QCOMPARE(child<QPushButton>(panel, "btn_end")->text(), QStringLiteral("\u23ED"));
        QCOMPARE(panel.skip_ms(), SKIP_MS);
        auto *rewind = child<QTimer>(panel, "rewind_timer");
        // The timer repeats every 100 ms while the pedal is held, which gives about ten steps a
        // second; it must stay idle until a press starts it.
        QCOMPARE(rewind->interval(), 100);
        QVERIFY(!rewind->isSingleShot());
        QVERIFY(!rewind->isActive());
    }

    // Skips move by 3000 ms and are held inside the file. From 1200 back would be -1800 and
    // becomes 0, from 5000 back is 2000, and from 9000 forward would be 12000 and becomes 10000.
    void skips_and_limits()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        load(rig, _ten_s, 10000);
        QCOMPARE(child<QLabel>(panel, "lbl_dur")->text(), QStringLiteral("00:10"));
        QCOMPARE(child<QSlider>(panel, "seek_slider")->maximum(), 10000);

        seek_to(rig, 1200);
        panel.skip_back();
        QCOMPARE(panel.position_ms(), 0);
        seek_to(rig, 5000);
        panel.skip_back();
        QCOMPARE(panel.position_ms(), 2000);
        seek_to(rig, 9000);
        panel.skip_forward();
        QCOMPARE(panel.position_ms(), 10000);
        panel.goto_start();
        QCOMPARE(panel.position_ms(), 0);
        panel.goto_end();
        QCOMPARE(panel.position_ms(), 10000);
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:10"));
        QCOMPARE(child<QSlider>(panel, "seek_slider")->value(), 10000);
    }

    // The chosen distance drives both the moves and the tooltips. It is limited to 500 to 30000
    // ms, so 100 becomes 500 and 1000000 becomes 30000. The tooltip writes a decimal comma and
    // drops an empty fraction: 5000 is "5s", 1500 is "1,5s".
    void skip_distance_from_settings()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        panel.set_skip_ms(5000);
        QCOMPARE(child<QPushButton>(panel, "btn_rew")->toolTip(), QStringLiteral("Reculer 5s"));
        load(rig, _ten_s, 10000);
        seek_to(rig, 8000);
        panel.skip_back();
        QCOMPARE(panel.position_ms(), 3000);
        panel.skip_forward();
        QCOMPARE(panel.position_ms(), 8000);

        panel.set_skip_ms(1500);
        QCOMPARE(child<QPushButton>(panel, "btn_fwd")->toolTip(), QStringLiteral("Avancer 1,5s"));
        panel.set_skip_ms(100);
        QCOMPARE(panel.skip_ms(), 500);
        QCOMPARE(child<QPushButton>(panel, "btn_rew")->toolTip(), QStringLiteral("Reculer 0,5s"));
        panel.set_skip_ms(1000000);
        QCOMPARE(panel.skip_ms(), 30000);
    }

    // A file is loaded and playing somewhere in it, but the back-end has not reported a
    // duration: the moves that need one leave the position alone, skip_forward goes to 0.
    void no_duration()
    {
        Rig rig;
        const QString path = _dir.filePath(QStringLiteral("sans_duree.wav"));
        // The path is not written to disk; its script entry, with a duration of 0, is all the
        // engine gets.
        rig.engine->script_file(path, 0);
        PlayerPanel &panel = rig.panel;
        panel.resize(808, 180);
        panel.load_file(path);
        QCOMPARE(panel.loaded_path(), path);
        QCOMPARE(panel.duration_ms(), 0);
        panel.play();
        seek_to(rig, 4000);
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:04"));
        // Without a duration the slider and the waveform line are not moved.
        QCOMPARE(child<QSlider>(panel, "seek_slider")->value(), 0);
        QCOMPARE(panel.waveform_view()->position(), 0.0);

        panel.goto_end();
        QCOMPARE(panel.position_ms(), 4000);
        // Emitting the signal by hand stands in for a click halfway along the strip. Half of an
        // unknown duration is no usable target, so the position must not change.
        emit panel.waveform_view()->seek_requested(0.5);
        QCOMPARE(panel.position_ms(), 4000);
        // Counting seeks tells a real seek to 0 apart from a position that merely reads 0. The
        // target 4000 + 3000, held to a duration of 0, comes out as 0.
        const int seeks = rig.engine->seek_count();
        panel.skip_forward();
        QCOMPARE(rig.engine->seek_count(), seeks + 1);
        QCOMPARE(panel.position_ms(), 0);
    }

    // Steps are 10 points, held between 0 and 100: 95 goes to 100, not 105, and still counts as
    // one change. At a limit the value stays, so no change may be signalled.
    void volume_steps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("changes");
        QTest::newRow("up at 95") << 95 << true << 100 << 1;
        QTest::newRow("up at 100") << 100 << true << 100 << 0;
        QTest::newRow("down at 5") << 5 << false << 0 << 1;
        QTest::newRow("down at 0") << 0 << false << 0 << 0;
        QTest::newRow("down at 50") << 50 << false << 40 << 1;
    }

    void volume_steps()
    {
        QFETCH(int, start);
        QFETCH(bool, up);
        QFETCH(int, result);
        QFETCH(int, changes);
        Rig rig;
        PlayerPanel &panel = rig.panel;
        // The starting value is set before the spies exist, so only the change made by the step is
        // counted.
        panel._vol_slider->setValue(start);
        QSignalSpy spy(panel._vol_slider, &QSlider::valueChanged);
        QSignalSpy heard(rig.engine, &PlaybackEngine::volume_changed);
        up ? panel.volume_up() : panel.volume_down();
        QCOMPARE(panel._vol_slider->value(), result);
        QCOMPARE(spy.count(), changes);
        QCOMPARE(heard.count(), changes);
        // The slider holds 0 to 100 and the engine 0.0 to 1.0. QCOMPARE allows doubles a small
        // relative tolerance, so the division needs no exact match.
        QCOMPARE(rig.engine->volume(), result / 100.0);
        QCOMPARE(panel.volume(), result);
    }

    // The two directions differ on purpose: set_volume updates engine and slider without a
    // valueChanged signal, while moving the slider itself emits it once and reaches the engine.
    // Code listening to the slider thus hears nothing when the volume is set from outside.
    void volume_from_toolbar_and_panel()
    {
        Rig rig;
        PlayerPanel &panel = rig.panel;
        QSignalSpy spy(panel._vol_slider, &QSlider::valueChanged);
        panel.set_volume(40);
        QCOMPARE(rig.engine->volume(), 0.4);
        QCOMPARE(panel._vol_slider->value(), 40);
        QCOMPARE(spy.count(), 0);
        panel._vol_slider->setValue(70);
        QCOMPARE(rig.engine->volume(), 0.7);
        QCOMPARE(spy.count(), 1);
    }

    // Muting is a flag apart from the volume. With the volume at 60 the engine keeps 0.6 while
    // muted, so unmuting has nothing to restore and the slider never moves.
    void mute_twice()
    {
        Rig rig;
        PlayerPanel &panel = rig.panel;
        panel.set_volume(60);
        panel.toggle_mute();
        QVERIFY(rig.engine->muted());
        QVERIFY(panel.muted());
        QCOMPARE(rig.engine->volume(), 0.6);
        panel.toggle_mute();
        QVERIFY(!rig.engine->muted());
        QCOMPARE(rig.engine->volume(), 0.6);
        QCOMPARE(panel._vol_slider->value(), 60);
    }

    // Start and result are positions in the speed list, not rates: 0 is 0.5, 2 is 1.0 and 5 is
    // 2.0. A step past either end keeps the entry and must not signal a rate change.
    void speed_steps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("rate_changes");
        QTest::newRow("up at 2.0") << 5 << true << 5 << 0;
        QTest::newRow("down at 0.5") << 0 << false << 0 << 0;
        QTest::newRow("up from 1.0") << 2 << true << 3 << 1;
        QTest::newRow("down from 1.0") << 2 << false << 1 << 1;
    }

    void speed_steps()
    {
        QFETCH(int, start);
        QFETCH(bool, up);
        QFETCH(int, result);
        QFETCH(int, rate_changes);
        Rig rig;
        PlayerPanel &panel = rig.panel;
        auto *box = child<QComboBox>(panel, "speed_box");
        // Selecting the start entry may itself change the rate, so it comes before the spy is
        // attached.
        box->setCurrentIndex(start);
        QSignalSpy spy(rig.engine, &PlaybackEngine::rate_changed);
        up ? panel.speed_up() : panel.speed_down();
        QCOMPARE(box->currentIndex(), result);
        QCOMPARE(spy.count(), rate_changes);
        QCOMPARE(rig.engine->rate(), PlayerPanel::speeds()[result].rate);
        QCOMPARE(panel.chosen_rate(), PlayerPanel::speeds()[result].rate);
    }

    // A rate that is not in the list picks the nearest entry, and one outside it picks the closer
    // end: 0.1 gives index 0, 8.0 gives index 5. The engine then runs at the listed rate, not the
    // requested one.
    void speed_by_rate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("index");
        QTest::newRow("exact 0.75") << 0.75 << 1;
        QTest::newRow("exact 2.0") << 2.0 << 5;
        QTest::newRow("nearest to 1.3") << 1.3 << 3;
        QTest::newRow("below the list") << 0.1 << 0;
        QTest::newRow("above the list") << 8.0 << 5;
    }

    void speed_by_rate()
    {
        QFETCH(double, rate);
        QFETCH(int, index);
        Rig rig;
        rig.panel.set_speed_rate(rate);
        QCOMPARE(child<QComboBox>(rig.panel, "speed_box")->currentIndex(), index);
        QCOMPARE(rig.engine->rate(), PlayerPanel::speeds()[index].rate);
    }

    // The button shows the pause sign while playing and the play sign when paused or stopped,
    // whichever way that state came about: toggle, stop or end of file.
    void play_button_follows_state()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        load(rig, _ten_s, 10000);
        auto *play = child<QPushButton>(panel, "accent");
        panel.toggle_play();
        QCOMPARE(panel.state(), PlaybackState::Playing);
        QCOMPARE(play->text(), QStringLiteral("\u23F8"));
        panel.toggle_play();
        QCOMPARE(panel.state(), PlaybackState::Paused);
        QCOMPARE(play->text(), QStringLiteral("\u25B6"));
        panel.toggle_play();
        QCOMPARE(panel.state(), PlaybackState::Playing);
        panel.stop_playback();
        QCOMPARE(panel.state(), PlaybackState::Stopped);
        QCOMPARE(play->text(), QStringLiteral("\u25B6"));
        // At the end the file stays loaded: the start and the skips still work.
        panel.play();
        // Advances well past the 10000 ms of the file, so playback ends by itself. The skip back
        // then lands on 7000, which shows that the position rests at the end and does not return
        // to 0.
        rig.engine->advance(20000);
        QCOMPARE(panel.state(), PlaybackState::Stopped);
        QCOMPARE(play->text(), QStringLiteral("\u25B6"));
        QCOMPARE(panel.loaded_path(), _ten_s);
        panel.skip_back();
        QCOMPARE(panel.position_ms(), 7000);
        panel.goto_start();
        QCOMPARE(panel.position_ms(), 0);
    }

    // Held rewind: paused at once, about ten 500 ms steps back in a second, playing on release.
    void rewind_switch_held()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        load(rig, _sixty_s, 60000);
        panel.toggle_play();
        QCOMPARE(panel.state(), PlaybackState::Playing);
        seek_to(rig, 30000);

        auto *timer = child<QTimer>(panel, "rewind_timer");
        QSignalSpy ticks(timer, &QTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        panel.pedal_pressed(QStringLiteral("rewind"));
        QCOMPARE(panel.state(), PlaybackState::Paused);
        // The press itself moves nothing.
        QCOMPARE(panel.position_ms(), 30000);
        // Ten ticks of 100 ms take about one second. The bounds of 900 and 1600 ms checked below
        // leave room for timer jitter and for the polling of the wait.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 10, 3000);
        const qint64 elapsed = clock.elapsed();
        // Read before the release, which stops the timer. The wait may notice the tenth tick late,
        // so the expected position uses the real count: ten ticks give 30000 - 5000 = 25000,
        // eleven give 24500.
        const int ticked = ticks.count();
        panel.pedal_released(QStringLiteral("rewind"));
        QVERIFY2(elapsed >= 900 && elapsed < 1600, qPrintable(QString::number(elapsed)));
        QVERIFY(!timer->isActive());
        QCOMPARE(panel.state(), PlaybackState::Playing);
        // Playback has resumed by now, yet the position is still exact because no advance() call
        // has moved it.
        QCOMPARE(panel.position_ms(), 30000 - 500LL * ticked);
    }

    // Pressed and released while paused, the rewind switch also ends in playback; held at the
    // start it stays at 0.
    void rewind_from_pause_and_at_start()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        load(rig, _ten_s, 10000);
        panel.play();
        // One step of 500 leaves 100, and the next would reach -400. Three ticks are therefore
        // enough to run into the start and be held there.
        seek_to(rig, 600);
        panel.pause();
        QCOMPARE(panel.state(), PlaybackState::Paused);
        auto *timer = child<QTimer>(panel, "rewind_timer");
        QSignalSpy ticks(timer, &QTimer::timeout);
        panel.pedal_pressed(QStringLiteral("rewind"));
        QCOMPARE(panel.state(), PlaybackState::Paused);
        QTRY_VERIFY(ticks.count() >= 3);
        // Held at 0, never below.
        QCOMPARE(panel.position_ms(), 0);
        panel.pedal_released(QStringLiteral("rewind"));
        QCOMPARE(panel.state(), PlaybackState::Playing);
        QVERIFY(!timer->isActive());
    }

    // Unlike rewind, the forward pedal neither pauses on press nor starts playback on release: a
    // stopped panel stays stopped throughout. With 1200 ms left, four ticks must reach the end,
    // and later ticks must not go past it.
    void forward_switch_stops_at_end()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        load(rig, _ten_s, 10000);
        seek_to(rig, 8800);
        auto *timer = child<QTimer>(panel, "forward_timer");
        QSignalSpy ticks(timer, &QTimer::timeout);
        panel.pedal_pressed(QStringLiteral("forward"));
        // The press itself moves nothing and keeps the state.
        QCOMPARE(panel.state(), PlaybackState::Stopped);
        QCOMPARE(panel.position_ms(), 8800);
        QTRY_VERIFY(ticks.count() >= 4);
        QCOMPARE(panel.position_ms(), 10000);
        panel.pedal_released(QStringLiteral("forward"));
        QVERIFY(!timer->isActive());
        QCOMPARE(panel.state(), PlaybackState::Stopped);
    }

    // The play pedal acts on the press alone; its release changes nothing, so a second press is
    // needed to pause.
    void play_switch_and_unknown_actions()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        load(rig, _ten_s, 10000);
        panel.pedal_pressed(QStringLiteral("play"));
        QCOMPARE(panel.state(), PlaybackState::Playing);
        panel.pedal_released(QStringLiteral("play"));
        QCOMPARE(panel.state(), PlaybackState::Playing);
        panel.pedal_pressed(QStringLiteral("play"));
        QCOMPARE(panel.state(), PlaybackState::Paused);
        // Action names are matched with their case, so "Rewind" is not "rewind", and "stop" is no
        // pedal action. Unknown names must start no timer and leave the state alone.
        panel.pedal_pressed(QStringLiteral("Rewind"));
        panel.pedal_pressed(QStringLiteral("stop"));
        QVERIFY(!child<QTimer>(panel, "rewind_timer")->isActive());
        QVERIFY(!child<QTimer>(panel, "forward_timer")->isActive());
        QCOMPARE(panel.state(), PlaybackState::Paused);
    }

    // The colour is derived from the status text. "déconnecté" contains "connecté", so a plain
    // substring search would paint a disconnected pedal as connected. Case must not matter either,
    // as the last status in capitals shows, accented letter included.
    void pedal_status_colours()
    {
        Rig rig;
        PlayerPanel &panel = rig.panel;
        auto *label = child<QLabel>(panel, "pedal_lbl");
        panel.set_pedal_status(QStringLiteral("Pédalier connecté"));
        QCOMPARE(label->text(), QStringLiteral("\U0001F9B6 Pédalier: Pédalier connecté"));
        QVERIFY(label->styleSheet().contains(COLORS[u"success"]));
        panel.set_pedal_status(QStringLiteral("Pédalier déconnecté (câble)"));
        QCOMPARE(label->text(), QStringLiteral("\U0001F9B6 Pédalier: Pédalier déconnecté (câble)"));
        QCOMPARE(label->styleSheet(),
                 QStringLiteral("color:%1;font-size:10px;").arg(COLORS[u"text_dim"]));
        // COLORS now holds the dark palette, so the same expression below expects a different
        // colour. apply_theme has to pick the colour again from the stored status and leave the
        // text as it was.
        set_theme(QStringLiteral("dark"));
        panel.apply_theme();
        QCOMPARE(label->styleSheet(),
                 QStringLiteral("color:%1;font-size:10px;").arg(COLORS[u"text_dim"]));
        QCOMPARE(label->text(), QStringLiteral("\U0001F9B6 Pédalier: Pédalier déconnecté (câble)"));
        panel.set_pedal_status(QStringLiteral("PÉDALIER CONNECTÉ (RS28)"));
        panel.apply_theme();
        QVERIFY(label->styleSheet().contains(COLORS[u"success"]));
    }

    // The panel is built in the light theme set by init and then restyled. Expected values are
    // read from COLORS after the switch, so they are the dark ones.
    void theme_restyles()
    {
        Rig rig;
        PlayerPanel &panel = rig.panel;
        set_theme(QStringLiteral("dark"));
        panel.apply_theme();
        QVERIFY(panel.styleSheet().contains(COLORS[u"accent"]));
        QVERIFY(
            child<QPushButton>(panel, "accent")->styleSheet().contains(COLORS[u"accent_hover"]));
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->styleSheet(),
                 QStringLiteral("color:%1;font-size:11px;").arg(COLORS[u"text_dim"]));
        // The speed label keeps the colour it was built with.
        QVERIFY(child<QLabel>(panel, "spd_lbl")
                    ->styleSheet()
                    .contains(THEMES[QStringLiteral("light")][u"text_dim"]));
    }

    void waveform_click_seeks()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        panel.resize(808, 180);
        panel.show();
        load(rig, _sixty_s, 60000);
        WaveformWidget *view = panel.waveform_view();
        // The samples arrive from a background build and the width from the layout, so both need
        // the event loop to run before a click makes sense.
        QTRY_VERIFY(view->samples());
        QTRY_VERIFY(view->width() > 0);
        // The strip spans the seek slider's knob range: a panel width that makes its own
        // width a multiple of four, so three quarters of it is a whole pixel.
        for (int extra = 1; extra < 8 && view->width() % 4 != 0; ++extra) {
            panel.resize(808 + extra, 180);
            QTest::qWait(20);
        }
        QVERIFY(view->width() % 4 == 0);
        // A strip 800 pixels wide, for instance, is clicked at x = 600, a fraction of exactly
        // 0.75, and 0.75 of 60000 ms is 45000. The height of the click does not enter the result.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() * 3 / 4, 30));
        QCOMPARE(panel.position_ms(), 45000);
        QCOMPARE(view->position(), 0.75);
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:45"));
    }

    // The play line on the waveform stands where the seek slider's knob stands, at the
    // start, the end and in between, in both themes; both found in the pixels drawn.
    void line_meets_knob_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void line_meets_knob()
    {
        QFETCH(QString, theme);
        set_theme(theme);
        // Gives the slider knob the look whose pixels are searched below. It applies to the whole
        // application, so it is cleared at the end of the test.
        qApp->setStyleSheet(STYLESHEET);
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        panel.resize(900, 180);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        load(rig, _sixty_s, 60000);
        WaveformWidget *view = panel.waveform_view();
        QTRY_VERIFY(view->samples());
        auto *slider = child<QSlider>(panel, "seek_slider");
        // The keyboard focus ring, in the same accent, would hide the knob's ring.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        const QColor line = play_line_color(COLORS);
        const QColor accent = COLORS.color(u"accent");
        // Averages the matching columns into one centre: 99, 100 and 101 give 100, and the two
        // sides of a ring at 96 and 104 also give 100. An empty list gives -1.
        auto mean_x = [](const QList<int> &xs) {
            double sum = 0;
            for (int x : xs)
                sum += x;
            return xs.isEmpty() ? -1.0 : sum / static_cast<double>(xs.size());
        };
        // These are 0, 15, 50, 85 and 100 percent of the 60 seconds. The ends matter most, since a
        // line drawn over the full strip width would part from a knob that stops half its own
        // width short of the slider's edges.
        for (qint64 ms : {0LL, 9000LL, 30000LL, 51000LL, 60000LL}) {
            panel.seek_to(ms);
            QTest::qWait(50);
            const QImage shot = panel.grab().toImage();
            // Above the bars, only the line differs from the background.
            const int wave_y = view->mapTo(&panel, QPoint(0, 3)).y();
            // Collects every column of the chosen row that is close to the line's colour, so a
            // line several pixels wide counts as a whole.
            QList<int> line_xs;
            for (int x = 0; x < shot.width(); ++x)
                if (colour_distance(shot.pixelColor(x, wave_y), line) < 60)
                    line_xs.append(x);
            // Just inside the top of the knob's ring, above the groove: only the ring's
            // accent border is there.
            const QPoint top = slider->mapTo(&panel, QPoint(0, slider->height() / 2 - 7));
            QList<int> ring_xs;
            for (int x = top.x(); x < top.x() + slider->width(); ++x)
                if (colour_distance(shot.pixelColor(x, top.y()), accent) < 60)
                    ring_xs.append(x);
            const double line_x = mean_x(line_xs);
            const double knob_x = mean_x(ring_xs);
            const QString report =
                QStringLiteral("at %1 ms: line at %2, knob at %3").arg(ms).arg(line_x).arg(knob_x);
            // Has to come before the distance check: when neither mark is found, both centres are
            // -1 and would seem to agree.
            QVERIFY2(!line_xs.isEmpty() && !ring_xs.isEmpty(), qPrintable(report));
            QVERIFY2(std::abs(line_x - knob_x) <= 2.0, qPrintable(report));
        }
        qApp->setStyleSheet(QString());
    }

    // An hour-long dictation's times are drawn whole in both labels, on one line.
    void hour_long_times_drawn_whole()
    {
        qApp->setStyleSheet(STYLESHEET);
        Rig rig;
        // The scripted duration, not the length of the sound on disk, is what the panel sees, so
        // the ten-second file can stand for an hour of dictation.
        rig.engine->script_file(_ten_s, 3600000);
        PlayerPanel &panel = rig.panel;
        panel.resize(900, 180);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        load(rig, _ten_s, 3600000);
        // Works out to 3480000 ms, shown as 58:00. The jump to the end then turns a five-character
        // text into 01:00:00, so the label has to cope with text that grows after it was laid out.
        panel.seek_to(3599999 - 2 * 60000 + 1);
        panel.goto_end();
        QTest::qWait(50);
        const QColor background = COLORS.color(u"surface");
        QList<int> tops;
        for (const char *name : {"lbl_cur", "lbl_dur"}) {
            auto *label = child<QLabel>(panel, name);
            QCOMPARE(label->text(), QStringLiteral("01:00:00"));
            const QImage shot = label->grab().toImage();
            // The bounds start inverted, left at the width and right at -1, so the first inked
            // pixel sets them. A label without any ink would keep these values.
            int left = shot.width();
            int right = -1;
            int top = shot.height();
            for (int x = 0; x < shot.width(); ++x) {
                for (int y = 0; y < shot.height(); ++y) {
                    if (colour_distance(shot.pixelColor(x, y), background) > 60) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                    }
                }
            }
            const QString report = QStringLiteral("%1: ink from %2 to %3 in %4 px")
                                       .arg(QString::fromLatin1(name))
                                       .arg(left)
                                       .arg(right)
                                       .arg(shot.width());
            // Clipped text runs into the edge it is not aligned to.
            if (label->alignment() & Qt::AlignRight)
                QVERIFY2(left > 0, qPrintable(report));
            else
                QVERIFY2(right < shot.width() - 1, qPrintable(report));
            // The topmost ink row is converted to panel coordinates, which makes the two labels
            // comparable even if they sit at different heights inside their parents.
            tops.append(label->mapTo(&panel, QPoint(0, top)).y());
        }
        // One pixel of difference is allowed. Text wrapped onto two lines in just one of the
        // labels would start at another height and fail here.
        QVERIFY2(std::abs(tops[0] - tops[1]) <= 1,
                 qPrintable(QStringLiteral("tops %1 and %2").arg(tops[0]).arg(tops[1])));
        qApp->setStyleSheet(QString());
    }

    void unreadable_waveform_still_plays()
    {
        // No libsndfile: the view stays empty, the file still plays.
        WAVEFORM_AVAILABLE = false;
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        load(rig, _ten_s, 10000);
        // Checked without waiting: with waveforms unavailable, no background build may be pending
        // after the load.
        QVERIFY(!panel.waveform_view()->building());
        QVERIFY(!panel.waveform_view()->samples());
        panel.toggle_play();
        // Half a second still reads 00:00 because seconds are cut, so the slider at 500 is what
        // proves that playback moved.
        rig.engine->advance(500);
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:00"));
        QCOMPARE(child<QSlider>(panel, "seek_slider")->value(), 500);
    }

    // A file the engine refuses says so in the waveform strip, without a dialog; the next
    // pick plays and shows its waveform.
    void unplayable_file_hint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero length") << QStringLiteral("vide.wav") << QByteArray();
        QTest::newRow("text as wav") << QStringLiteral("texte.wav") << QByteArray("bonjour");
        // The literal is split after \x02 because a hex escape takes in every hex digit that
        // follows, and the "d" of "dss" is one. The explicit length makes it four bytes: one
        // control byte and three letters.
        QTest::newRow("dss") << QStringLiteral("dictee.dss")
                             << QByteArray("\x02"
                                           "dss",
                                           4);
    }

    void unplayable_file_hint()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = _dir.filePath(name);
        QVERIFY(write_bytes(path, bytes));
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        panel.resize(808, 180);
        panel.show();
        // Attached before the load because the error is counted straight after load_file returns.
        QSignalSpy errors(rig.engine, &PlaybackEngine::error_occurred);
        panel.load_file(path);
        QCOMPARE(errors.count(), 1);
        WaveformWidget *view = panel.waveform_view();
        // The hint must be the engine's own message, passed on unchanged as the first argument of
        // its error signal.
        QCOMPARE(view->hint(), errors.first().first().toString());
        QVERIFY(view->hint().startsWith(QStringLiteral("Lecture impossible")));
        // The waveform build has to finish, without samples, before the strip is drawn. The pixel
        // check further down therefore also shows that the hint outlasts the failed build.
        QTRY_VERIFY(!view->building());
        QVERIFY(!view->samples());
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY2(!(top->isVisible() && qobject_cast<QDialog *>(top)), "a dialog opened");
        // The hint is drawn where the empty-state text stands, in the warning colour.
        const QImage shot = view->grab().toImage();
        const QColor warning(COLORS[u"warning"]);
        // One pixel near the warning colour is enough, so both loops stop at the first match. The
        // limit of 40 is tighter than the 60 used for line and knob.
        bool warned = false;
        for (int x = 0; x < shot.width() && !warned; ++x) {
            for (int y = 0; y < shot.height() && !warned; ++y) {
                const QColor c = shot.pixelColor(x, y);
                warned = std::abs(c.red() - warning.red()) + std::abs(c.green() - warning.green()) +
                             std::abs(c.blue() - warning.blue()) <
                         40;
            }
        }
        QVERIFY(warned);
        // With nothing playable loaded, these commands must be harmless and leave the panel
        // stopped.
        panel.toggle_play();
        panel.skip_forward();
        panel.goto_end();
        QCOMPARE(panel.state(), PlaybackState::Stopped);

        // A good file after a refused one has to clear the hint at once; the waveform follows when
        // its build is done.
        load(rig, _ten_s, 10000);
        QVERIFY(view->hint().isEmpty());
        QTRY_VERIFY(view->samples());
        panel.toggle_play();
        QCOMPARE(panel.state(), PlaybackState::Playing);
    }

    // A file cut short while it plays ends early and says why; a file played to its own end
    // says nothing.
    void truncated_while_playing_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("cut short") << true;
        QTest::newRow("whole") << false;
    }

    void truncated_while_playing()
    {
        QFETCH(bool, cut);
        const QString path = _dir.filePath(QStringLiteral("coupé.wav"));
        // Written anew for every row, so the cut made in the first row does not carry over to the
        // second.
        QVERIFY(write_wav16(path, 1, 8000, 80000, [](std::int64_t, int) { return 0.1; }));
        Rig rig;
        rig.engine->script_file(path, 10000);
        PlayerPanel &panel = rig.panel;
        load(rig, path, 10000);
        panel.play();
        rig.engine->advance(2000);
        // The sound takes 16000 bytes a second, so the 8000 bytes kept hold less than half a
        // second. That is behind the 2000 ms already played, so nothing is left to play.
        if (cut) {
            QFile file(path);
            QVERIFY(file.resize(8000));
        }
        QSignalSpy ends(rig.engine, &PlaybackEngine::end_of_media);
        // The total of 11000 ms passes the scripted end at 10000, so both rows see exactly one end
        // of media. The hint alone tells them apart.
        rig.engine->advance(9000);
        QCOMPARE(ends.count(), 1);
        const QString hint = panel.waveform_view()->hint();
        if (cut)
            QVERIFY2(hint.contains(QStringLiteral("« coupé.wav » a raccourci")), qPrintable(hint));
        else
            QVERIFY2(hint.isEmpty(), qPrintable(hint));
    }

    // The file exists and is then removed, like one that vanishes between being picked and being
    // opened. The build must still come to an end, and the strip must say something instead of
    // staying blank.
    void file_deleted_before_load()
    {
        const QString path = _dir.filePath(QStringLiteral("parti.wav"));
        QVERIFY(write_wav16(path, 1, 8000, 800, [](std::int64_t, int) { return 0.1; }));
        QVERIFY(QFile::remove(path));
        Rig rig;
        PlayerPanel &panel = rig.panel;
        panel.load_file(path);
        QTRY_VERIFY(!panel.waveform_view()->building());
        QVERIFY(!panel.waveform_view()->samples());
        QVERIFY(!panel.waveform_view()->hint().isEmpty());
    }

    // The envelope is built off the GUI thread: a newer pick wins over an older one still
    // being built, and the older one never shows.
    void newer_pick_wins()
    {
        // Two minutes of 48 kHz stereo are about 23 MB, enough for its build to be still under way
        // when the second file is picked.
        const QString long_file = _dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(write_wav16(long_file, 2, 48000, 48000 * 120,
                            [](std::int64_t f, int) { return 0.2 * std::sin(f * 0.01); }));
        Rig rig;
        script(rig);
        rig.engine->script_file(long_file, 120000);
        PlayerPanel &panel = rig.panel;
        WaveformWidget *view = panel.waveform_view();
        QSignalSpy built(view, &WaveformWidget::samples_changed);
        panel.load_file(long_file);
        QVERIFY(view->building());
        panel.load_file(_ten_s);
        QTRY_VERIFY(view->samples());
        // A single signal means that dropping the older build is not announced; only the newer
        // result is.
        QCOMPARE(built.count(), 1);
        // The expected value is built directly here from the same file, so the comparison covers
        // the content and not just the presence of samples.
        QCOMPARE(*view->samples(), *build_waveform(_ten_s));
        // Leaves the older build time to finish late. The same two checks are then repeated, since
        // a stale result could arrive after the right one.
        QTest::qWait(300);
        QCOMPARE(built.count(), 1);
        QCOMPARE(*view->samples(), *build_waveform(_ten_s));
    }

    // Waits for the waveform and moves to 4000 first, so that there are samples, a position and
    // times to clear. A slider maximum of 0 also forces its value back to 0.
    void unload_empties()
    {
        Rig rig;
        script(rig);
        PlayerPanel &panel = rig.panel;
        load(rig, _ten_s, 10000);
        QTRY_VERIFY(panel.waveform_view()->samples());
        seek_to(rig, 4000);
        panel.unload();
        QVERIFY(!panel.waveform_view()->samples());
        QCOMPARE(panel.waveform_view()->position(), 0.0);
        QCOMPARE(child<QSlider>(panel, "seek_slider")->maximum(), 0);
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:00"));
        QCOMPARE(child<QLabel>(panel, "lbl_dur")->text(), QStringLiteral("00:00"));
        QVERIFY(panel.loaded_path().isEmpty());
    }
};

// Supplies main() with an application object, which the widgets need. The class is declared in a
// source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestPlayerPanel)
#include "test_player_panel.moc"
