#include "audio_fixtures.h"
#include "player_panel.h"
#include "waveform_library.h"

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <numbers>
#include <unistd.h>
#include <vector>

// What the typist hears: the panel plays through the real engine into a null sink of this
// test's own, and the sink's monitor is recorded and measured. Positions the engine reports
// are never used to judge a speed.
class TestPlayerHeard : public QObject
{
    Q_OBJECT

private:
    static constexpr int RECORD_RATE = 48000;
    static constexpr double TONE_HZ = 440.0;
    static constexpr double TONE_S = 4.0;

    QTemporaryDir _dir;
    QString _tone;  // 1 s of silence, 4 s of 440 Hz, 0.5 s of silence
    QString _short; // 0.3 s of silence, 0.3 s of tone
    QString _steps; // 1 s at 300 Hz, 2 s at 440 Hz, 1 s at 600 Hz up to the last frame
    QString _sink;
    QString _module;

    struct Heard
    {
        double seconds = 0;
        double hz = 0;
    };

    static bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess proc;
        proc.start(program, args);
        if (!proc.waitForFinished(10000) || proc.exitStatus() != QProcess::NormalExit ||
            proc.exitCode() != 0)
            return false;
        if (out)
            *out = proc.readAllStandardOutput();
        return true;
    }

    // The last stretch of tone in a recording: its length, and its frequency from the rising
    // zero crossings, interpolated between samples.
    static Heard last_tone(const QByteArray &raw)
    {
        const auto *pcm = reinterpret_cast<const std::int16_t *>(raw.constData());
        const qsizetype n = raw.size() / 2;
        constexpr int WINDOW = RECORD_RATE / 100;
        std::vector<bool> loud;
        for (qsizetype start = 0; start + WINDOW <= n; start += WINDOW) {
            double sum = 0;
            for (int i = 0; i < WINDOW; ++i) {
                const double v = pcm[start + i] / 32768.0;
                sum += v * v;
            }
            loud.push_back(std::sqrt(sum / WINDOW) > 0.05);
        }
        // The stretch ends at the last loud window and begins after the last quiet run of
        // more than 50 ms before it.
        qsizetype last = static_cast<qsizetype>(loud.size()) - 1;
        while (last >= 0 && !loud[static_cast<std::size_t>(last)])
            --last;
        if (last < 0)
            return {};
        qsizetype first = last;
        int quiet = 0;
        for (qsizetype w = last; w >= 0; --w) {
            if (loud[static_cast<std::size_t>(w)]) {
                first = w;
                quiet = 0;
            } else if (++quiet > 5) {
                break;
            }
        }
        Heard heard;
        heard.seconds = static_cast<double>(last - first + 1) * WINDOW / RECORD_RATE;
        const qsizetype from = (first + 5) * WINDOW;
        const qsizetype to = (last - 4) * WINDOW;
        double first_cross = -1;
        double last_cross = -1;
        int crossings = 0;
        for (qsizetype i = from + 1; i < to; ++i) {
            if (pcm[i - 1] < 0 && pcm[i] >= 0) {
                const double t = static_cast<double>(i - 1) +
                                 static_cast<double>(-pcm[i - 1]) / (pcm[i] - pcm[i - 1]);
                if (first_cross < 0)
                    first_cross = t;
                last_cross = t;
                ++crossings;
            }
        }
        if (crossings > 1)
            heard.hz = (crossings - 1) * RECORD_RATE / (last_cross - first_cross);
        return heard;
    }

    // How long the recording's end held a tone of `hz`: the trailing run of 10-ms windows
    // whose pitch (from the rising zero crossings, interpolated between samples) is within
    // 40 Hz of it. A window or two of another pitch inside the run (a stretch's seams at
    // other speeds) do not end it; the quiet after the sound is skipped first.
    static double trailing_tone_s(const QByteArray &raw, double hz)
    {
        const auto *pcm = reinterpret_cast<const std::int16_t *>(raw.constData());
        const qsizetype n = raw.size() / 2;
        constexpr int WINDOW = RECORD_RATE / 100;
        std::vector<int> kind; // 1: the tone, 0: sound of another pitch, -1: quiet
        for (qsizetype start = 0; start + WINDOW <= n; start += WINDOW) {
            double sum = 0;
            double first_cross = -1;
            double last_cross = -1;
            int crossings = 0;
            for (qsizetype i = start; i < start + WINDOW; ++i) {
                const double v = pcm[i] / 32768.0;
                sum += v * v;
                if (i > start && pcm[i - 1] < 0 && pcm[i] >= 0) {
                    const double t = static_cast<double>(i - 1) +
                                     static_cast<double>(-pcm[i - 1]) / (pcm[i] - pcm[i - 1]);
                    if (first_cross < 0)
                        first_cross = t;
                    last_cross = t;
                    ++crossings;
                }
            }
            if (std::sqrt(sum / WINDOW) <= 0.05) {
                kind.push_back(-1);
                continue;
            }
            const double window_hz =
                crossings > 1 ? (crossings - 1) * RECORD_RATE / (last_cross - first_cross) : 0;
            kind.push_back(std::fabs(window_hz - hz) <= 40.0 ? 1 : 0);
        }
        qsizetype last = static_cast<qsizetype>(kind.size()) - 1;
        while (last >= 0 && kind[static_cast<std::size_t>(last)] != 1)
            --last;
        if (last < 0)
            return 0;
        qsizetype first = last;
        int other = 0;
        for (qsizetype w = last; w >= 0; --w) {
            if (kind[static_cast<std::size_t>(w)] == 1) {
                first = w;
                other = 0;
            } else if (++other > 2) {
                break;
            }
        }
        return static_cast<double>(last - first + 1) * WINDOW / RECORD_RATE;
    }

    static void wait_ms(int ms) { QTest::qWait(ms); }

    // Records the test's sink from now on.
    bool start_recording(QProcess &recorder) const
    {
        recorder.start(QStringLiteral("pacat"),
                       {QStringLiteral("--record"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"),
                        QStringLiteral("--rate=%1").arg(RECORD_RATE),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"),
                        QStringLiteral("--device=%1.monitor").arg(_sink)});
        if (!recorder.waitForStarted(5000))
            return false;
        wait_ms(300);
        return true;
    }

    // Stops the recording; the tone's last stretch in it lasted TONE_S / rate at 440 Hz.
    static void check_tone_heard(QProcess &recorder, double rate)
    {
        recorder.terminate();
        QVERIFY(recorder.waitForFinished(5000));
        const Heard heard = last_tone(recorder.readAllStandardOutput());
        const double expected = TONE_S / rate;
        const QString report = QStringLiteral("heard %1 s at %2 Hz, want %3 s at 440 Hz")
                                   .arg(heard.seconds)
                                   .arg(heard.hz)
                                   .arg(expected);
        qInfo("%s", qPrintable(report));
        QVERIFY2(std::fabs(heard.seconds - expected) <= 0.05 * expected, qPrintable(report));
        QVERIFY2(std::fabs(heard.hz - TONE_HZ) <= 5.0, qPrintable(report));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(init_waveform_library());
        constexpr int rate = 48000;
        auto tone_after = [](double lead_s, double tone_s) {
            return [=](std::int64_t f, int) {
                const double t = static_cast<double>(f) / rate - lead_s;
                return t >= 0 && t < tone_s ? 0.5 * std::sin(2 * std::numbers::pi * TONE_HZ * t)
                                            : 0.0;
            };
        };
        _tone = _dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(write_wav16(_tone, 1, rate, rate * 11 / 2, tone_after(1.0, TONE_S)));
        _short = _dir.filePath(QStringLiteral("court.wav"));
        QVERIFY(write_wav16(_short, 1, rate, rate * 6 / 10, tone_after(0.3, 0.3)));
        _steps = _dir.filePath(QStringLiteral("paliers.wav"));
        QVERIFY(write_wav16(_steps, 1, rate, rate * 4, [](std::int64_t f, int) {
            const double t = static_cast<double>(f) / rate;
            const double hz = t < 1.0 ? 300.0 : t < 3.0 ? 440.0 : 600.0;
            return 0.5 * std::sin(2 * std::numbers::pi * hz * t);
        }));

        // A sink of this test's own: other tests playing at the same time are not recorded.
        _sink = QStringLiteral("quillory_heard_%1").arg(::getpid());
        QByteArray out;
        QVERIFY2(run(QStringLiteral("pactl"),
                     {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                      QStringLiteral("sink_name=") + _sink},
                     &out),
                 "no sound server: run the tests through tools/test.sh");
        _module = QString::fromLatin1(out).trimmed();
        qputenv("PULSE_SINK", _sink.toLatin1());
    }

    void cleanupTestCase()
    {
        if (!_module.isEmpty())
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), _module});
    }

    // First in this process, so libmpv is not loaded yet: a file picked and played at once,
    // with a speed chosen meanwhile, waits for it and is heard whole at that speed.
    void picked_at_once_is_heard()
    {
        QProcess recorder;
        QVERIFY(start_recording(recorder));
        PlayerPanel panel;
        auto *box = panel.findChild<QComboBox *>(QStringLiteral("speed_box"));
        QVERIFY(box);
        QSignalSpy ends(panel.engine(), &PlaybackEngine::end_of_media);
        QSignalSpy errors(panel.engine(), &PlaybackEngine::error_occurred);
        box->setCurrentIndex(5);
        panel.load_file(_tone);
        panel.play();
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() > 0, 20000);
        wait_ms(300);
        QCOMPARE(errors.count(), 0);
        check_tone_heard(recorder, PlayerPanel::speeds()[5].rate);
    }

    void speed_heard_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("when");
        QTest::newRow("1x stopped") << 2 << QStringLiteral("stopped");
        for (int index : {0, 5}) {
            const char *name = index == 0 ? "0.5x" : "2x";
            for (const char *when : {"stopped", "paused", "playing", "before_load", "after_end"})
                QTest::addRow("%s %s", name, when) << index << QString::fromLatin1(when);
        }
        QTest::newRow("1x after a slow stretch") << 2 << QStringLiteral("after_slow");
    }

    void speed_heard()
    {
        QFETCH(int, index);
        QFETCH(QString, when);
        const double rate = PlayerPanel::speeds()[index].rate;

        QProcess recorder;
        QVERIFY(start_recording(recorder));

        PlayerPanel panel;
        auto *box = panel.findChild<QComboBox *>(QStringLiteral("speed_box"));
        QVERIFY(box);
        PlaybackEngine *engine = panel.engine();
        QSignalSpy ends(engine, &PlaybackEngine::end_of_media);
        QSignalSpy errors(engine, &PlaybackEngine::error_occurred);
        auto load = [&](const QString &path) {
            panel.load_file(path);
            QTRY_VERIFY_WITH_TIMEOUT(panel.duration_ms() > 0, 5000);
        };

        if (when == QLatin1String("before_load")) {
            box->setCurrentIndex(index);
            load(_tone);
            panel.play();
        } else if (when == QLatin1String("stopped")) {
            load(_tone);
            box->setCurrentIndex(index);
            panel.play();
        } else if (when == QLatin1String("paused")) {
            load(_tone);
            panel.play();
            wait_ms(300);
            panel.pause();
            wait_ms(300);
            box->setCurrentIndex(index);
            panel.play();
        } else if (when == QLatin1String("playing")) {
            // Chosen during the silence before the tone, so all of the tone has the new speed.
            load(_tone);
            panel.play();
            wait_ms(300);
            box->setCurrentIndex(index);
        } else if (when == QLatin1String("after_end")) {
            load(_short);
            panel.play();
            QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 5000);
            box->setCurrentIndex(index);
            load(_tone);
            panel.play();
        } else {
            box->setCurrentIndex(0);
            load(_tone);
            panel.play();
            wait_ms(300);
            panel.stop_playback();
            box->setCurrentIndex(index);
            panel.play();
        }
        const int ended = ends.count();
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() > ended, 20000);
        wait_ms(300);
        QCOMPARE(errors.count(), 0);
        check_tone_heard(recorder, rate);
        QCOMPARE(panel.chosen_rate(), rate);
    }

    void end_heard_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("when");
        QTest::newRow("0.5x") << 0 << QString();
        QTest::newRow("1x") << 2 << QString();
        QTest::newRow("2x") << 5 << QString();
        QTest::newRow("1x after a seek near the end, playing") << 2 << QStringLiteral("playing");
        QTest::newRow("2x after a seek near the end, paused") << 5 << QStringLiteral("paused");
        QTest::newRow("0.5x after a seek near the end, stopped") << 0 << QStringLiteral("stopped");
    }

    // The last words of a dictation are heard: the file's last second, a tone up to its very
    // last frame, is heard whole before playback ends, also after a seek close to the end.
    void end_heard()
    {
        QFETCH(int, index);
        QFETCH(QString, when);
        const double rate = PlayerPanel::speeds()[index].rate;

        QProcess recorder;
        QVERIFY(start_recording(recorder));
        PlayerPanel panel;
        auto *box = panel.findChild<QComboBox *>(QStringLiteral("speed_box"));
        QVERIFY(box);
        QSignalSpy ends(panel.engine(), &PlaybackEngine::end_of_media);
        QSignalSpy errors(panel.engine(), &PlaybackEngine::error_occurred);
        box->setCurrentIndex(index);
        panel.load_file(_steps);
        QTRY_VERIFY_WITH_TIMEOUT(panel.duration_ms() > 0, 5000);
        // Half a second into the 440-Hz stretch before the last second.
        const qint64 near_end = panel.duration_ms() - 1500;
        if (when == QLatin1String("playing")) {
            panel.play();
            wait_ms(300);
            panel.seek_to(near_end);
        } else if (when == QLatin1String("paused")) {
            panel.play();
            wait_ms(300);
            panel.pause();
            wait_ms(200);
            panel.seek_to(near_end);
            wait_ms(200);
            panel.play();
        } else if (when == QLatin1String("stopped")) {
            panel.seek_to(near_end);
            wait_ms(200);
            panel.play();
        } else {
            panel.play();
        }
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() > 0, 20000);
        wait_ms(500);
        QCOMPARE(errors.count(), 0);
        recorder.terminate();
        QVERIFY(recorder.waitForFinished(5000));
        const double heard = trailing_tone_s(recorder.readAllStandardOutput(), 600.0);
        const double expected = 1.0 / rate;
        const QString report =
            QStringLiteral("last tone heard %1 s, want %2 s").arg(heard).arg(expected);
        qInfo("%s", qPrintable(report));
        QVERIFY2(std::fabs(heard - expected) <= 0.06, qPrintable(report));
    }
};

QTEST_MAIN(TestPlayerHeard)
#include "test_player_heard.moc"
