/*
 * Plays a generated 30 s tone through a PlayerPanel and compares how fast the media player's
 * position advances with the rate chosen in the speed box. One data-driven test varies the moment
 * of the choice relative to loading, playing, pausing and stopping; another checks that the choice
 * outlives a second load. Both wait until the media is loaded before they start playback, then
 * hand the player to the same timing helper. The program's own main() prepares the environment
 * first, because the sound setting has to be in place before the application object exists and
 * playback begins.
 */
#include "audio_fixtures.h"
#include "player_panel.h"
#include "waveform_library.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// The speed shown in the combo box must be the speed heard, measured as the position's advance
// over wall-clock time, whatever the player's state when it was chosen.
class TestPlayerSpeed : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _wav;

    // The result comes back through a reference because the QTRY macros leave the function with a
    // plain return on failure, which needs a void function. A timeout here ends only this helper:
    // the caller's rate stays at its initial 0 and fails the caller's own comparison.
    static void measure_rate(QMediaPlayer *player, double &rate)
    {
        // Let the first position reports settle before measuring.
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 100, 5000);
        const qint64 start_pos = player->position();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(1500);
        const qint64 advanced = player->position() - start_pos;
        // Divides by the time really elapsed, not by 1500, since qWait() may run over. At 0.75 a
        // wait of 1500 ms advances the position by about 1125 ms, and 1125 / 1500 gives 0.75.
        rate = static_cast<double>(advanced) / static_cast<double>(clock.elapsed());
    }

    // Either status will do, as the player may already have moved on from loaded to buffered when
    // it is polled.
    static void wait_loaded(QMediaPlayer *player)
    {
        QTRY_VERIFY_WITH_TIMEOUT(player->mediaStatus() == QMediaPlayer::LoadedMedia ||
                                     player->mediaStatus() == QMediaPlayer::BufferedMedia,
                                 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(load_waveform_library("libsndfile.so.1"));
        QVERIFY(_dir.isValid());
        _wav = _dir.filePath(QStringLiteral("speech.wav"));
        // 16000 * 30 frames at 16 kHz last 30 s, well beyond what a measurement uses: at 2.0 the
        // 1.5 s wait consumes about 3 s of sound, so the end is not reached while timing.
        QVERIFY(write_wav16(_wav, 1, 16000, 16000 * 30, [](std::int64_t f, int) {
            return 0.3 * std::sin(static_cast<double>(f) * 0.05);
        }));
    }

    void speed_heard_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("when");
        // The names must match the strings compared in speed_heard(), where a name without a
        // branch of its own lands in the last one. The numbers 1 and 5 are indices into
        // PlayerPanel::speeds().
        for (const char *when :
             {"before_load", "after_load", "after_stop", "while_playing", "while_paused"}) {
            QTest::addRow("0.75 %s", when) << 1 << QString::fromLatin1(when);
            QTest::addRow("2.0 %s", when) << 5 << QString::fromLatin1(when);
        }
        QTest::addRow("back to 1.0 after stop") << 2 << QStringLiteral("reset_after_stop");
    }

    void speed_heard()
    {
        QFETCH(int, index);
        QFETCH(QString, when);
        PlayerPanel panel;
        auto *box = panel.findChild<QComboBox *>(QStringLiteral("speed_box"));
        QVERIFY(box);
        QMediaPlayer *player = panel.media_player();
        // The expected rate is read from the panel's own table, so the speeds in the row names are
        // labels only. Reordering the table means changing the indices in the rows.
        const double expected = PlayerPanel::speeds()[index].rate;

        if (when == QLatin1String("before_load")) {
            box->setCurrentIndex(index);
            panel.load_file(_wav);
            wait_loaded(player);
            panel.toggle_play();
        } else if (when == QLatin1String("after_load")) {
            panel.load_file(_wav);
            wait_loaded(player);
            box->setCurrentIndex(index);
            panel.toggle_play();
        } else if (when == QLatin1String("after_stop")) {
            panel.load_file(_wav);
            wait_loaded(player);
            panel.toggle_play();
            // Stopping only counts as a stop after real playback, hence the wait for the position
            // to move first.
            QTRY_VERIFY_WITH_TIMEOUT(player->position() > 300, 5000);
            panel.stop_playback();
            box->setCurrentIndex(index);
            panel.toggle_play();
        } else if (when == QLatin1String("while_playing")) {
            panel.load_file(_wav);
            wait_loaded(player);
            panel.toggle_play();
            QTRY_VERIFY_WITH_TIMEOUT(player->position() > 300, 5000);
            box->setCurrentIndex(index);
        } else if (when == QLatin1String("while_paused")) {
            panel.load_file(_wav);
            wait_loaded(player);
            panel.toggle_play();
            QTRY_VERIFY_WITH_TIMEOUT(player->position() > 300, 5000);
            panel.toggle_play();
            // The pause is awaited so that the speed is really chosen in the paused state, and the
            // next toggle resumes.
            QTRY_COMPARE(player->playbackState(), QMediaPlayer::PausedState);
            box->setCurrentIndex(index);
            panel.toggle_play();
        } else {
            // A rate heard once, then 1.0 chosen while stopped: 1.0 must be heard again.
            box->setCurrentIndex(5);
            panel.load_file(_wav);
            wait_loaded(player);
            panel.toggle_play();
            QTRY_VERIFY_WITH_TIMEOUT(player->position() > 300, 5000);
            panel.stop_playback();
            box->setCurrentIndex(index);
            panel.toggle_play();
        }
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PlayingState);
        double rate = 0;
        measure_rate(player, rate);
        // The tolerance is a share of the rate: 0.75 accepts about 0.64 to 0.86 and 2.0 accepts
        // 1.7 to 2.3. Normal speed lies outside both, so a choice that was ignored fails.
        QVERIFY2(std::fabs(rate - expected) < 0.15 * expected,
                 qPrintable(QStringLiteral("heard %1, chosen %2").arg(rate).arg(expected)));
    }

    void speed_kept_across_loads()
    {
        PlayerPanel panel;
        // One step down from a new panel's speed is expected to land on 0.75, before any file is
        // loaded.
        panel.speed_down();
        QCOMPARE(panel.chosen_rate(), 0.75);
        panel.load_file(_wav);
        wait_loaded(panel.media_player());
        panel.toggle_play();
        double first = 0;
        measure_rate(panel.media_player(), first);
        QVERIFY2(std::fabs(first - 0.75) < 0.12, qPrintable(QString::number(first)));
        // Loaded again while the first playback is still running; the choice must survive both in
        // the panel and in the sound.
        panel.load_file(_wav);
        wait_loaded(panel.media_player());
        QCOMPARE(panel.chosen_rate(), 0.75);
        panel.toggle_play();
        double second = 0;
        measure_rate(panel.media_player(), second);
        QVERIFY2(std::fabs(second - 0.75) < 0.12, qPrintable(QString::number(second)));
    }
};

int main(int argc, char *argv[])
{
    // The rate is a property of the decoding pipeline, whatever plays the sound. A sound
    // server's clock (the PulseAudio null sink of the full run) starts late and then catches
    // up for several seconds, which would blur a short measurement of the advance; without a
    // reachable server the pipeline runs on the system clock from the first buffer.
    qputenv("PULSE_SERVER", "unix:/nonexistent/quillory-test-no-sound-server");
    QApplication app(argc, argv);
    TestPlayerSpeed test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_player_speed.moc"
