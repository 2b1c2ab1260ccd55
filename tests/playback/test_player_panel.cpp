#include "audio_fixtures.h"
#include "palette.h"
#include "player_panel.h"
#include "waveform_library.h"
#include "waveform_widget.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

class TestPlayerPanel : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _ten_s;   // 10 s, known duration 10000 ms
    QString _sixty_s; // 60 s

    template<typename T> static T *child(PlayerPanel &panel, const char *name)
    {
        return panel.findChild<T *>(QString::fromLatin1(name));
    }

    // Loads a file and waits until the back-end knows its duration.
    static void load(PlayerPanel &panel, const QString &path, qint64 duration)
    {
        panel.load_file(path);
        QTRY_COMPARE_WITH_TIMEOUT(panel.media_player()->duration(), duration, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(panel.media_player()->isSeekable(), 5000);
    }

    static void seek_to(PlayerPanel &panel, qint64 ms)
    {
        panel.media_player()->setPosition(ms);
        QTRY_VERIFY_WITH_TIMEOUT(std::llabs(panel.media_player()->position() - ms) < 100, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(init_waveform_library());
        auto tone = [](std::int64_t f, int) {
            return 0.3 * std::sin(static_cast<double>(f) * 0.05);
        };
        _ten_s = _dir.filePath(QStringLiteral("ten.wav"));
        QVERIFY(write_wav16(_ten_s, 1, 8000, 80000, tone));
        _sixty_s = _dir.filePath(QStringLiteral("sixty.wav"));
        QVERIFY(write_wav16(_sixty_s, 1, 8000, 480000, tone));
    }

    void init()
    {
        WAVEFORM_AVAILABLE = true;
        set_theme(QStringLiteral("light"));
    }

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

    void construction()
    {
        PlayerPanel panel;
        QCOMPARE(panel.media_player()->audioOutput(), panel.audio_output());
        QCOMPARE(panel.audio_output()->volume(), 1.0f);
        QVERIFY(!panel.audio_output()->isMuted());
        QCOMPARE(panel.media_player()->playbackRate(), 1.0);
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:00"));
        QCOMPARE(child<QLabel>(panel, "lbl_dur")->text(), QStringLiteral("00:00"));
        QCOMPARE(child<QLabel>(panel, "pedal_lbl")->text(),
                 QStringLiteral("\U0001F9B6 Pédalier: non connecté"));
        QCOMPARE(child<QLabel>(panel, "vol_lbl")->text(), QStringLiteral("\U0001F50A"));
        QCOMPARE(panel._vol_slider->value(), 100);
        auto *speed = child<QComboBox>(panel, "speed_box");
        QCOMPARE(speed->count(), 6);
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
        QCOMPARE(rewind->interval(), 100);
        QVERIFY(!rewind->isSingleShot());
        QVERIFY(!rewind->isActive());
    }

    void skips_and_limits()
    {
        PlayerPanel panel;
        load(panel, _ten_s, 10000);
        QMediaPlayer *player = panel.media_player();
        QCOMPARE(child<QLabel>(panel, "lbl_dur")->text(), QStringLiteral("00:10"));
        QCOMPARE(child<QSlider>(panel, "seek_slider")->maximum(), 10000);

        seek_to(panel, 1200);
        panel.skip_back();
        QTRY_COMPARE(player->position(), 0);
        seek_to(panel, 5000);
        panel.skip_back();
        QTRY_COMPARE(player->position(), 2000);
        seek_to(panel, 9000);
        panel.skip_forward();
        QTRY_COMPARE(player->position(), 10000);
        panel.goto_start();
        QTRY_COMPARE(player->position(), 0);
        panel.goto_end();
        QTRY_COMPARE(player->position(), 10000);
    }

    void skip_distance_from_settings()
    {
        PlayerPanel panel;
        panel.set_skip_ms(5000);
        QCOMPARE(child<QPushButton>(panel, "btn_rew")->toolTip(), QStringLiteral("Reculer 5s"));
        load(panel, _ten_s, 10000);
        seek_to(panel, 8000);
        panel.skip_back();
        QTRY_COMPARE(panel.media_player()->position(), 3000);
        panel.skip_forward();
        QTRY_COMPARE(panel.media_player()->position(), 8000);

        panel.set_skip_ms(1500);
        QCOMPARE(child<QPushButton>(panel, "btn_fwd")->toolTip(), QStringLiteral("Avancer 1,5s"));
        panel.set_skip_ms(100);
        QCOMPARE(panel.skip_ms(), 500);
        QCOMPARE(child<QPushButton>(panel, "btn_rew")->toolTip(), QStringLiteral("Reculer 0,5s"));
        panel.set_skip_ms(1000000);
        QCOMPARE(panel.skip_ms(), 30000);
    }

    void no_duration()
    {
        PlayerPanel panel;
        QCOMPARE(panel.media_player()->duration(), 0);
        panel.skip_forward();
        QCOMPARE(panel.media_player()->position(), 0);
        panel.goto_end();
        QCOMPARE(panel.media_player()->position(), 0);
        // A waveform click without a known duration moves nothing.
        emit panel.waveform_view()->seek_requested(0.5);
        QCOMPARE(panel.media_player()->position(), 0);
    }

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
        PlayerPanel panel;
        panel._vol_slider->setValue(start);
        QSignalSpy spy(panel._vol_slider, &QSlider::valueChanged);
        up ? panel.volume_up() : panel.volume_down();
        QCOMPARE(panel._vol_slider->value(), result);
        QCOMPARE(spy.count(), changes);
        QCOMPARE(panel.audio_output()->volume(), static_cast<float>(result / 100.0));
    }

    void volume_from_toolbar_and_panel()
    {
        PlayerPanel panel;
        QSignalSpy spy(panel._vol_slider, &QSlider::valueChanged);
        panel.set_volume(40);
        QCOMPARE(panel.audio_output()->volume(), 0.4f);
        QCOMPARE(panel._vol_slider->value(), 40);
        QCOMPARE(spy.count(), 0);
        panel._vol_slider->setValue(70);
        QCOMPARE(panel.audio_output()->volume(), 0.7f);
        QCOMPARE(spy.count(), 1);
    }

    void mute_twice()
    {
        PlayerPanel panel;
        panel.set_volume(60);
        panel.toggle_mute();
        QVERIFY(panel.audio_output()->isMuted());
        QCOMPARE(panel.audio_output()->volume(), 0.6f);
        panel.toggle_mute();
        QVERIFY(!panel.audio_output()->isMuted());
        QCOMPARE(panel.audio_output()->volume(), 0.6f);
        QCOMPARE(panel._vol_slider->value(), 60);
    }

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
        PlayerPanel panel;
        auto *box = child<QComboBox>(panel, "speed_box");
        box->setCurrentIndex(start);
        QSignalSpy spy(panel.media_player(), &QMediaPlayer::playbackRateChanged);
        up ? panel.speed_up() : panel.speed_down();
        QCOMPARE(box->currentIndex(), result);
        QCOMPARE(spy.count(), rate_changes);
        QCOMPARE(panel.media_player()->playbackRate(), PlayerPanel::speeds()[result].rate);
        QCOMPARE(panel.chosen_rate(), PlayerPanel::speeds()[result].rate);
    }

    void play_button_follows_state()
    {
        PlayerPanel panel;
        load(panel, _ten_s, 10000);
        auto *play = child<QPushButton>(panel, "accent");
        panel.toggle_play();
        QTRY_COMPARE(panel.media_player()->playbackState(), QMediaPlayer::PlayingState);
        QCOMPARE(play->text(), QStringLiteral("\u23F8"));
        panel.toggle_play();
        QTRY_COMPARE(panel.media_player()->playbackState(), QMediaPlayer::PausedState);
        QCOMPARE(play->text(), QStringLiteral("\u25B6"));
        panel.toggle_play();
        QTRY_COMPARE(panel.media_player()->playbackState(), QMediaPlayer::PlayingState);
        panel.stop_playback();
        QTRY_COMPARE(panel.media_player()->playbackState(), QMediaPlayer::StoppedState);
        QCOMPARE(play->text(), QStringLiteral("\u25B6"));
    }

    // Held rewind: paused at once, about ten 500 ms steps back in a second, playing on release.
    void rewind_switch_held()
    {
        PlayerPanel panel;
        load(panel, _sixty_s, 60000);
        QMediaPlayer *player = panel.media_player();
        panel.toggle_play();
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PlayingState);
        seek_to(panel, 30000);

        auto *timer = child<QTimer>(panel, "rewind_timer");
        QSignalSpy ticks(timer, &QTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        panel.pedal_pressed(QStringLiteral("rewind"));
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PausedState);
        const qint64 start = player->position();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 10, 3000);
        const qint64 elapsed = clock.elapsed();
        const int ticked = ticks.count();
        panel.pedal_released(QStringLiteral("rewind"));
        QVERIFY2(elapsed >= 900 && elapsed < 1600, qPrintable(QString::number(elapsed)));
        QVERIFY(!timer->isActive());
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PlayingState);
        const qint64 moved = start - player->position();
        QVERIFY2(std::llabs(moved - 500LL * ticked) < 700,
                 qPrintable(QStringLiteral("moved %1 in %2 ticks").arg(moved).arg(ticked)));
    }

    void rewind_from_pause_and_at_start()
    {
        PlayerPanel panel;
        load(panel, _ten_s, 10000);
        seek_to(panel, 600);
        panel.pedal_pressed(QStringLiteral("rewind"));
        auto *timer = child<QTimer>(panel, "rewind_timer");
        QSignalSpy ticks(timer, &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 3);
        // Held at 0, never below.
        QCOMPARE(panel.media_player()->position(), 0);
        panel.pedal_released(QStringLiteral("rewind"));
        QTRY_COMPARE(panel.media_player()->playbackState(), QMediaPlayer::PlayingState);
    }

    void forward_switch_stops_at_end()
    {
        PlayerPanel panel;
        load(panel, _ten_s, 10000);
        seek_to(panel, 8800);
        auto *timer = child<QTimer>(panel, "forward_timer");
        QSignalSpy ticks(timer, &QTimer::timeout);
        panel.pedal_pressed(QStringLiteral("forward"));
        // The press itself moves nothing and keeps the state.
        QCOMPARE(panel.media_player()->playbackState(), QMediaPlayer::StoppedState);
        QTRY_VERIFY(ticks.count() >= 4);
        QTRY_COMPARE(panel.media_player()->position(), 10000);
        panel.pedal_released(QStringLiteral("forward"));
        QVERIFY(!timer->isActive());
        QCOMPARE(panel.media_player()->playbackState(), QMediaPlayer::StoppedState);
    }

    void play_switch_and_unknown_actions()
    {
        PlayerPanel panel;
        load(panel, _ten_s, 10000);
        panel.pedal_pressed(QStringLiteral("play"));
        QTRY_COMPARE(panel.media_player()->playbackState(), QMediaPlayer::PlayingState);
        panel.pedal_released(QStringLiteral("play"));
        QCOMPARE(panel.media_player()->playbackState(), QMediaPlayer::PlayingState);
        panel.pedal_pressed(QStringLiteral("play"));
        QTRY_COMPARE(panel.media_player()->playbackState(), QMediaPlayer::PausedState);
        panel.pedal_pressed(QStringLiteral("Rewind"));
        panel.pedal_pressed(QStringLiteral("stop"));
        QVERIFY(!child<QTimer>(panel, "rewind_timer")->isActive());
        QVERIFY(!child<QTimer>(panel, "forward_timer")->isActive());
        QCOMPARE(panel.media_player()->playbackState(), QMediaPlayer::PausedState);
    }

    void pedal_status_colours()
    {
        PlayerPanel panel;
        auto *label = child<QLabel>(panel, "pedal_lbl");
        panel.set_pedal_status(QStringLiteral("Pédalier connecté"));
        QCOMPARE(label->text(), QStringLiteral("\U0001F9B6 Pédalier: Pédalier connecté"));
        QVERIFY(label->styleSheet().contains(COLORS[u"success"]));
        panel.set_pedal_status(QStringLiteral("Pédalier déconnecté (câble)"));
        QCOMPARE(label->text(), QStringLiteral("\U0001F9B6 Pédalier: Pédalier déconnecté (câble)"));
        QCOMPARE(label->styleSheet(),
                 QStringLiteral("color:%1;font-size:10px;").arg(COLORS[u"text_dim"]));
        set_theme(QStringLiteral("dark"));
        panel.apply_theme();
        QCOMPARE(label->styleSheet(),
                 QStringLiteral("color:%1;font-size:10px;").arg(COLORS[u"text_dim"]));
        QCOMPARE(label->text(), QStringLiteral("\U0001F9B6 Pédalier: Pédalier déconnecté (câble)"));
        panel.set_pedal_status(QStringLiteral("PÉDALIER CONNECTÉ (RS28)"));
        panel.apply_theme();
        QVERIFY(label->styleSheet().contains(COLORS[u"success"]));
    }

    void theme_restyles()
    {
        PlayerPanel panel;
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
        PlayerPanel panel;
        panel.resize(808, 180);
        panel.show();
        load(panel, _sixty_s, 60000);
        WaveformWidget *view = panel.waveform_view();
        QVERIFY(view->samples());
        QTRY_VERIFY(view->width() > 0);
        QVERIFY(view->width() % 4 == 0);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() * 3 / 4, 30));
        QTRY_COMPARE(panel.media_player()->position(), 45000);
        QTRY_COMPARE(view->position(), 0.75);
        QCOMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:45"));
    }

    void unreadable_waveform_still_plays()
    {
        // No libsndfile: the view stays empty, the file still plays.
        WAVEFORM_AVAILABLE = false;
        PlayerPanel panel;
        load(panel, _ten_s, 10000);
        QVERIFY(!panel.waveform_view()->samples());
        panel.toggle_play();
        QTRY_VERIFY_WITH_TIMEOUT(panel.media_player()->position() > 200, 5000);
    }

    void bad_files_load_quietly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero length") << QStringLiteral("vide.wav") << QByteArray();
        QTest::newRow("text as wav") << QStringLiteral("texte.wav") << QByteArray("bonjour");
        QTest::newRow("dss") << QStringLiteral("dictee.dss")
                             << QByteArray("\x02"
                                           "dss",
                                           4);
    }

    void bad_files_load_quietly()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = _dir.filePath(name);
        QVERIFY(write_bytes(path, bytes));
        PlayerPanel panel;
        panel.load_file(path);
        QVERIFY(!panel.waveform_view()->samples());
        panel.toggle_play();
        panel.skip_forward();
        panel.goto_end();
        // A later good file plays normally.
        load(panel, _ten_s, 10000);
        QVERIFY(panel.waveform_view()->samples());
    }

    void file_deleted_before_load()
    {
        const QString path = _dir.filePath(QStringLiteral("parti.wav"));
        QVERIFY(write_wav16(path, 1, 8000, 800, [](std::int64_t, int) { return 0.1; }));
        QVERIFY(QFile::remove(path));
        PlayerPanel panel;
        panel.load_file(path);
        QVERIFY(!panel.waveform_view()->samples());
    }

    void unload_empties()
    {
        PlayerPanel panel;
        load(panel, _ten_s, 10000);
        seek_to(panel, 4000);
        panel.unload();
        QVERIFY(!panel.waveform_view()->samples());
        QCOMPARE(panel.waveform_view()->position(), 0.0);
        QCOMPARE(child<QSlider>(panel, "seek_slider")->maximum(), 0);
        QTRY_COMPARE(child<QLabel>(panel, "lbl_cur")->text(), QStringLiteral("00:00"));
        QCOMPARE(child<QLabel>(panel, "lbl_dur")->text(), QStringLiteral("00:00"));
        QVERIFY(panel.media_player()->source().isEmpty());
    }
};

QTEST_MAIN(TestPlayerPanel)
#include "test_player_panel.moc"
