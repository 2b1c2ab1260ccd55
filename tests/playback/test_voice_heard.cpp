#include "audio_fixtures.h"
#include "mpv_engine.h"
#include "player_panel.h"
#include "waveform_library.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unistd.h>
#include <vector>

// The voice filters as the typist hears them: the panel plays through the real engine into a
// null sink of this test's own, whose monitor is recorded and measured.
class TestVoiceHeard : public QObject
{
    Q_OBJECT

private:
    static constexpr int RATE = 48000;
    // 10 ms windows for levels and alignment.
    static constexpr int WINDOW = RATE / 100;

    QTemporaryDir _dir;
    QString _sink;
    QString _module;

    // The speech fixtures: 1 s of pause, a sentence, 2 s of pause, a sentence, 1 s of pause.
    std::vector<double> _speech; // clean, its voiced stretches at -20 dBFS RMS
    std::vector<bool> _voiced;   // per window of _speech: the voice is there
    std::vector<std::pair<qsizetype, qsizetype>> _pauses; // windows measured as pauses
    QString _noisy;                                       // with steady noise, 10 dB under
    QString _quiet;                                       // at -35 dBFS, faint noise
    QString _sides;                                       // 440 Hz left, 660 Hz right
    QString _long_sides;                                  // the same over 6 s
    QString _tone_sides; // 1 s of silence, 4 s of 440 Hz left and 660 Hz right, 0.5 s

    static bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess proc;
        proc.start(program, args);
        if (!proc.waitForFinished(30000) || proc.exitStatus() != QProcess::NormalExit ||
            proc.exitCode() != 0)
            return false;
        if (out)
            *out = proc.readAllStandardOutput();
        return true;
    }

    // Mono 16-bit samples at RATE made by sox from `input` arguments (a file, or -n and a
    // synth), as values from -1 to 1.
    static std::vector<double> sox_samples(const QStringList &input, const QStringList &effects)
    {
        QByteArray raw;
        const QStringList out = {
            QStringLiteral("-r"),  QString::number(RATE),    QStringLiteral("-c"),
            QStringLiteral("1"),   QStringLiteral("-b"),     QStringLiteral("16"),
            QStringLiteral("-e"),  QStringLiteral("signed"), QStringLiteral("-t"),
            QStringLiteral("raw"), QStringLiteral("-")};
        if (!run(QStringLiteral("sox"), input + out + effects, &raw))
            return {};
        const auto *pcm = reinterpret_cast<const std::int16_t *>(raw.constData());
        std::vector<double> samples(static_cast<std::size_t>(raw.size() / 2));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = pcm[i] / 32768.0;
        return samples;
    }

    static double db(double power) { return 10.0 * std::log10(power + 1e-20); }

    static std::vector<double> window_powers(const std::vector<double> &samples)
    {
        std::vector<double> powers(samples.size() / WINDOW);
        for (std::size_t w = 0; w < powers.size(); ++w) {
            double sum = 0;
            for (int i = 0; i < WINDOW; ++i)
                sum += samples[w * WINDOW + i] * samples[w * WINDOW + i];
            powers[w] = sum / WINDOW;
        }
        return powers;
    }

    // The mean power of the windows of `powers` from `offset` on where `pick` holds.
    template<typename Pick>
    static double mean_power(const std::vector<double> &powers, qsizetype offset, Pick pick)
    {
        double sum = 0;
        int count = 0;
        for (std::size_t w = 0; w < powers.size(); ++w) {
            const qsizetype at = offset + static_cast<qsizetype>(w);
            if (pick(w) && at >= 0 && at < static_cast<qsizetype>(powers.size())) {
                sum += powers[static_cast<std::size_t>(at)];
                ++count;
            }
        }
        return count ? sum / count : 0;
    }

    // Where the speech of the fixtures starts in a recording, in windows: the offset at which
    // the recording's level follows the clean speech's best.
    qsizetype align(const std::vector<double> &heard) const
    {
        const std::vector<double> clean = window_powers(_speech);
        std::vector<double> loud(heard.size());
        std::vector<double> ref(clean.size());
        // Levels in dB above a floor, so a filtered and an unfiltered recording align alike.
        for (std::size_t i = 0; i < heard.size(); ++i)
            loud[i] = std::max(0.0, db(heard[i]) + 60.0);
        for (std::size_t i = 0; i < clean.size(); ++i)
            ref[i] = _voiced[i] ? 1.0 : 0.0;
        qsizetype best = 0;
        double best_score = -1;
        for (qsizetype lag = 0;
             lag + static_cast<qsizetype>(ref.size()) <= static_cast<qsizetype>(loud.size());
             ++lag) {
            double score = 0;
            for (std::size_t k = 0; k < ref.size(); ++k)
                score += (ref[k] - 0.5) * loud[static_cast<std::size_t>(lag) + k];
            if (score > best_score) {
                best_score = score;
                best = lag;
            }
        }
        return best;
    }

    struct SpeechHeard
    {
        double speech_db = 0; // RMS over the voiced windows
        double pause_db = 0;  // RMS over the pauses
        double peak_db = 0;   // the highest sample
    };

    SpeechHeard measure_speech(const std::vector<double> &heard) const
    {
        const std::vector<double> powers = window_powers(heard);
        const qsizetype offset = align(powers);
        SpeechHeard result;
        result.speech_db = db(mean_power(
            powers, offset, [&](std::size_t w) { return w < _voiced.size() && _voiced[w]; }));
        result.pause_db = db(mean_power(powers, offset, [&](std::size_t w) {
            return std::any_of(_pauses.begin(), _pauses.end(), [&](const auto &pause) {
                return static_cast<qsizetype>(w) >= pause.first &&
                       static_cast<qsizetype>(w) < pause.second;
            });
        }));
        double peak = 0;
        for (double v : heard)
            peak = std::max(peak, std::fabs(v));
        result.peak_db = 20.0 * std::log10(peak + 1e-12);
        return result;
    }

    // Records the test's sink, `channels` interleaved.
    bool start_recording(QProcess &recorder, int channels) const
    {
        recorder.start(QStringLiteral("pacat"),
                       {QStringLiteral("--record"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(RATE),
                        QStringLiteral("--channels=%1").arg(channels),
                        QStringLiteral("--latency-msec=20"),
                        QStringLiteral("--device=%1.monitor").arg(_sink)});
        if (!recorder.waitForStarted(5000))
            return false;
        QTest::qWait(300);
        return true;
    }

    // Stops the recording; channel `channel` of `channels`, as values from -1 to 1.
    static std::vector<std::vector<double>> stop_recording(QProcess &recorder, int channels)
    {
        recorder.terminate();
        recorder.waitForFinished(5000);
        const QByteArray raw = recorder.readAllStandardOutput();
        const auto *pcm = reinterpret_cast<const std::int16_t *>(raw.constData());
        const std::size_t frames = static_cast<std::size_t>(raw.size() / 2 / channels);
        std::vector<std::vector<double>> out(static_cast<std::size_t>(channels),
                                             std::vector<double>(frames));
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                out[static_cast<std::size_t>(c)][f] = pcm[f * channels + c] / 32768.0;
        return out;
    }

    // Plays `path` whole with `filters` set before playback, recording `channels`.
    std::vector<std::vector<double>> play_heard(const QString &path, const VoiceFilters &filters,
                                                int channels) const
    {
        QProcess recorder;
        if (!start_recording(recorder, channels))
            return {};
        PlayerPanel panel;
        panel.set_voice_filters(filters);
        QSignalSpy ends(panel.engine(), &PlaybackEngine::end_of_media);
        QSignalSpy errors(panel.engine(), &PlaybackEngine::error_occurred);
        panel.load_file(path);
        if (!QTest::qWaitFor([&] { return panel.duration_ms() > 0; }, 5000))
            return {};
        panel.play();
        if (!QTest::qWaitFor([&] { return ends.count() > 0; }, 40000) || errors.count() > 0)
            return {};
        QTest::qWait(300);
        return stop_recording(recorder, channels);
    }

    // The power of `hz` in samples [from, to) of `samples`, as the RMS of a sine would be.
    static double tone_db(const std::vector<double> &samples, qsizetype from, qsizetype to,
                          double hz)
    {
        const double w = 2 * std::numbers::pi * hz / RATE;
        double re = 0;
        double im = 0;
        for (qsizetype i = from; i < to; ++i) {
            re += samples[static_cast<std::size_t>(i)] * std::cos(w * static_cast<double>(i));
            im += samples[static_cast<std::size_t>(i)] * std::sin(w * static_cast<double>(i));
        }
        const double n = static_cast<double>(to - from);
        const double amplitude = 2.0 * std::sqrt(re * re + im * im) / n;
        return db(amplitude * amplitude / 2.0);
    }

    // The first and one past the last window louder than -30 dBFS in `samples`.
    static std::pair<qsizetype, qsizetype> loud_span(const std::vector<double> &samples)
    {
        const std::vector<double> powers = window_powers(samples);
        qsizetype first = -1;
        qsizetype last = -1;
        for (std::size_t w = 0; w < powers.size(); ++w) {
            if (db(powers[w]) > -30) {
                if (first < 0)
                    first = static_cast<qsizetype>(w);
                last = static_cast<qsizetype>(w) + 1;
            }
        }
        return {first, last};
    }

    static VoiceFilters filters(bool noise, bool level, VoiceChannel channel)
    {
        VoiceFilters f;
        f.noise_reduction = noise;
        f.steady_level = level;
        f.channel = channel;
        return f;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(init_waveform_library());

        // Two sentences spoken by espeak-ng, laid out with pauses between them.
        std::vector<std::vector<double>> sentences;
        for (const char *text : {"Le patient présente une douleur thoracique depuis trois jours.",
                                 "Prescrire un électrocardiogramme et revoir dans une semaine."}) {
            const QString wav = _dir.filePath(QStringLiteral("s%1.wav").arg(sentences.size()));
            QVERIFY2(
                run(QStringLiteral("espeak-ng"),
                    {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-s"),
                     QStringLiteral("150"), QStringLiteral("-w"), wav, QString::fromUtf8(text)}),
                "espeak-ng is missing: tools/packages.sh installs it");
            sentences.push_back(sox_samples({wav}, {}));
            QVERIFY(sentences.back().size() > RATE);
        }
        auto pause = [&](double seconds) {
            _speech.insert(_speech.end(), static_cast<std::size_t>(seconds * RATE), 0.0);
        };
        pause(1.0);
        _speech.insert(_speech.end(), sentences[0].begin(), sentences[0].end());
        const qsizetype first_end = static_cast<qsizetype>(_speech.size()) / WINDOW;
        pause(2.0);
        _speech.insert(_speech.end(), sentences[1].begin(), sentences[1].end());
        const qsizetype second_end = static_cast<qsizetype>(_speech.size()) / WINDOW;
        pause(1.0);
        // The pauses measured: after each sentence, leaving the voice's tail and the next
        // sentence's start aside.
        _pauses = {{first_end + 40, first_end + 180}, {second_end + 30, second_end + 90}};

        // Voiced windows: within 25 dB of the loudest; their RMS is brought to -20 dBFS.
        const std::vector<double> powers = window_powers(_speech);
        const double loudest = *std::max_element(powers.begin(), powers.end());
        _voiced.resize(powers.size());
        for (std::size_t w = 0; w < powers.size(); ++w)
            _voiced[w] = db(powers[w]) > db(loudest) - 25;
        const double voiced_db =
            db(mean_power(powers, 0, [&](std::size_t w) { return _voiced[w]; }));
        const double to_minus_20 = std::pow(10.0, (-20.0 - voiced_db) / 20.0);
        for (double &v : _speech)
            v *= to_minus_20;

        // Steady pink noise from sox, scaled to the RMS wanted.
        const QString seconds = QString::number(static_cast<double>(_speech.size()) / RATE + 1);
        std::vector<double> noise =
            sox_samples({QStringLiteral("-n")},
                        {QStringLiteral("synth"), seconds, QStringLiteral("pinknoise")});
        QVERIFY(noise.size() >= _speech.size());
        double noise_power = 0;
        for (std::size_t i = 0; i < _speech.size(); ++i)
            noise_power += noise[i] * noise[i];
        noise_power /= static_cast<double>(_speech.size());
        auto noise_at = [&](double db_rms) {
            return std::sqrt(std::pow(10.0, db_rms / 10.0) / noise_power);
        };

        const double noisy_gain = noise_at(-30.0);
        _noisy = _dir.filePath(QStringLiteral("bruit.wav"));
        QVERIFY(write_wav16(_noisy, 1, RATE, static_cast<std::int64_t>(_speech.size()),
                            [&](std::int64_t f, int) {
                                const auto i = static_cast<std::size_t>(f);
                                return _speech[i] + noisy_gain * noise[i];
                            }));
        const double quiet_gain = std::pow(10.0, -15.0 / 20.0);
        const double faint_gain = noise_at(-75.0);
        _quiet = _dir.filePath(QStringLiteral("faible.wav"));
        QVERIFY(write_wav16(_quiet, 1, RATE, static_cast<std::int64_t>(_speech.size()),
                            [&](std::int64_t f, int) {
                                const auto i = static_cast<std::size_t>(f);
                                return quiet_gain * _speech[i] + faint_gain * noise[i];
                            }));

        auto sides = [](double lead_s, double tone_s) {
            return [=](std::int64_t f, int channel) {
                const double t = static_cast<double>(f) / RATE - lead_s;
                const double hz = channel == 0 ? 440.0 : 660.0;
                return t >= 0 && t < tone_s ? 0.25 * std::sin(2 * std::numbers::pi * hz * t) : 0.0;
            };
        };
        _sides = _dir.filePath(QStringLiteral("cotes.wav"));
        QVERIFY(write_wav16(_sides, 2, RATE, RATE * 2, sides(0.2, 1.6)));
        _long_sides = _dir.filePath(QStringLiteral("cotes_long.wav"));
        QVERIFY(write_wav16(_long_sides, 2, RATE, RATE * 7, sides(0.5, 6.0)));
        _tone_sides = _dir.filePath(QStringLiteral("cotes_ton.wav"));
        QVERIFY(write_wav16(_tone_sides, 2, RATE, RATE * 11 / 2, sides(1.0, 4.0)));

        _sink = QStringLiteral("quillory_voice_%1").arg(::getpid());
        QByteArray out;
        QVERIFY2(run(QStringLiteral("pactl"),
                     {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                      QStringLiteral("sink_name=") + _sink,
                      QStringLiteral("channel_map=front-left,front-right")},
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

    void noise_reduction_heard()
    {
        const auto plain = play_heard(_noisy, VoiceFilters{}, 1);
        QVERIFY(!plain.empty());
        const auto reduced = play_heard(_noisy, filters(true, false, VoiceChannel::Both), 1);
        QVERIFY(!reduced.empty());
        const SpeechHeard before = measure_speech(plain[0]);
        const SpeechHeard after = measure_speech(reduced[0]);
        const QString report = QStringLiteral("speech %1 -> %2 dB, pauses %3 -> %4 dB")
                                   .arg(before.speech_db)
                                   .arg(after.speech_db)
                                   .arg(before.pause_db)
                                   .arg(after.pause_db);
        qInfo("%s", qPrintable(report));
        // The fixture is heard as made: 10 dB between the voice and the noise.
        QVERIFY2(std::fabs(before.speech_db - before.pause_db - 10.0) < 1.5, qPrintable(report));
        QVERIFY2(before.pause_db - after.pause_db >= 10.0, qPrintable(report));
        QVERIFY2(before.speech_db - after.speech_db <= 3.0, qPrintable(report));
    }

    void steady_level_heard()
    {
        const auto plain = play_heard(_quiet, VoiceFilters{}, 1);
        QVERIFY(!plain.empty());
        const auto levelled = play_heard(_quiet, filters(false, true, VoiceChannel::Both), 1);
        QVERIFY(!levelled.empty());
        const SpeechHeard before = measure_speech(plain[0]);
        const SpeechHeard after = measure_speech(levelled[0]);
        const QString report =
            QStringLiteral("speech %1 -> %2 dB, pauses %3 -> %4 dB, peak %5 -> %6 dBFS")
                .arg(before.speech_db)
                .arg(after.speech_db)
                .arg(before.pause_db)
                .arg(after.pause_db)
                .arg(before.peak_db)
                .arg(after.peak_db);
        qInfo("%s", qPrintable(report));
        QVERIFY2(std::fabs(before.speech_db + 35.0) < 1.5, qPrintable(report));
        QVERIFY2(after.speech_db >= -20.0, qPrintable(report));
        QVERIFY2(after.peak_db < -1.0, qPrintable(report));
        // The faint noise of the pauses is not brought up to the voice.
        QVERIFY2(after.pause_db <= after.speech_db - 25.0, qPrintable(report));
    }

    void channel_heard_data()
    {
        QTest::addColumn<QString>("channel");
        // Expected levels of 440 Hz and 660 Hz on the left, then on the right, in dB under
        // the file's tone (-15 dBFS); nan: not heard.
        QTest::addColumn<QList<double>>("expected");
        const double no = std::nan("");
        QTest::newRow("both") << "both" << QList<double>{0, no, no, 0};
        QTest::newRow("left") << "left" << QList<double>{0, no, 0, no};
        QTest::newRow("right") << "right" << QList<double>{no, 0, no, 0};
        QTest::newRow("mono") << "mono" << QList<double>{-6, -6, -6, -6};
    }

    void channel_heard()
    {
        QFETCH(QString, channel);
        QFETCH(QList<double>, expected);
        const auto heard =
            play_heard(_sides, filters(false, false, *voice_channel_from_name(channel)), 2);
        QVERIFY(!heard.empty());
        // The middle of the tone, as heard on either side.
        std::vector<double> both(heard[0].size());
        for (std::size_t i = 0; i < both.size(); ++i)
            both[i] = heard[0][i] + heard[1][i];
        const auto [first, last] = loud_span(both);
        QVERIFY(first >= 0);
        const qsizetype from = (first + 30) * WINDOW;
        const qsizetype to = (last - 30) * WINDOW;
        QVERIFY(to - from > RATE / 2);
        QList<double> levels;
        for (int side = 0; side < 2; ++side)
            for (double hz : {440.0, 660.0})
                levels << tone_db(heard[static_cast<std::size_t>(side)], from, to, hz) + 15.0;
        const QString report = QStringLiteral("left 440 Hz %1, 660 Hz %2; right 440 Hz %3, "
                                              "660 Hz %4 dB")
                                   .arg(levels[0])
                                   .arg(levels[1])
                                   .arg(levels[2])
                                   .arg(levels[3]);
        qInfo("%s", qPrintable(report));
        for (int i = 0; i < 4; ++i) {
            if (std::isnan(expected[i]))
                QVERIFY2(levels[i] < -40.0, qPrintable(report));
            else
                QVERIFY2(std::fabs(levels[i] - expected[i]) < 1.0, qPrintable(report));
        }
    }

    // All three on, at the slowest and the fastest speed: the tone of the left side lasts
    // as long and keeps its pitch, as without filters.
    void speed_heard_with_filters_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("0.5x") << 0;
        QTest::newRow("2x") << 5;
    }

    void speed_heard_with_filters()
    {
        QFETCH(int, index);
        const double rate = PlayerPanel::speeds()[index].rate;
        QProcess recorder;
        QVERIFY(start_recording(recorder, 1));
        PlayerPanel panel;
        panel.set_voice_filters(filters(true, true, VoiceChannel::Left));
        panel.findChild<QComboBox *>(QStringLiteral("speed_box"))->setCurrentIndex(index);
        QSignalSpy ends(panel.engine(), &PlaybackEngine::end_of_media);
        panel.load_file(_tone_sides);
        QTRY_VERIFY_WITH_TIMEOUT(panel.duration_ms() > 0, 5000);
        panel.play();
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() > 0, 20000);
        QTest::qWait(300);
        const auto heard = stop_recording(recorder, 1);
        const auto [first, last] = loud_span(heard[0]);
        QVERIFY(first >= 0);
        const double seconds = static_cast<double>(last - first) * WINDOW / RATE;
        // The pitch from the rising zero crossings of the steady middle, between samples.
        double first_cross = -1;
        double last_cross = -1;
        int crossings = 0;
        const std::vector<double> &pcm = heard[0];
        for (qsizetype i = (first + 10) * WINDOW + 1; i < (last - 10) * WINDOW; ++i) {
            const double a = pcm[static_cast<std::size_t>(i - 1)];
            const double b = pcm[static_cast<std::size_t>(i)];
            if (a < 0 && b >= 0) {
                const double t = static_cast<double>(i - 1) + -a / (b - a);
                if (first_cross < 0)
                    first_cross = t;
                last_cross = t;
                ++crossings;
            }
        }
        QVERIFY(crossings > 1);
        const double hz = (crossings - 1) * RATE / (last_cross - first_cross);
        const double expected = 4.0 / rate;
        const QString report = QStringLiteral("heard %1 s at %2 Hz, want %3 s at 440 Hz")
                                   .arg(seconds)
                                   .arg(hz)
                                   .arg(expected);
        qInfo("%s", qPrintable(report));
        QVERIFY2(std::fabs(seconds - expected) <= 0.05 * expected, qPrintable(report));
        QVERIFY2(std::fabs(hz - 440.0) <= 5.0, qPrintable(report));
    }

    void switched_while_playing_data()
    {
        QTest::addColumn<bool>("others_before");
        QTest::addColumn<bool>("others_with");
        // The longest stretch without sound allowed. Without the denoiser, what was buffered
        // ahead is dropped so the change is heard at once, and the sound comes back as fast
        // as libmpv decodes again. With it, the buffered sound plays on and only the
        // denoiser's first window fades in (some 23 ms); a sound output reopened for another
        // sample format would add its own gap to that.
        QTest::addColumn<double>("gap_allowed_ms");
        QTest::newRow("the channel alone") << false << false << 50.0;
        QTest::newRow("all three at once") << false << true << 30.0;
        QTest::newRow("the channel, the others on") << true << false << 30.0;
    }

    // Switched while playing: heard within half a second (the bench times it), without a
    // gap, from where playback was.
    void switched_while_playing()
    {
        QFETCH(bool, others_before);
        QFETCH(bool, others_with);
        QFETCH(double, gap_allowed_ms);
        QProcess recorder;
        QVERIFY(start_recording(recorder, 2));
        PlayerPanel panel;
        if (others_before)
            panel.set_voice_filters(filters(true, true, VoiceChannel::Both));
        QSignalSpy ends(panel.engine(), &PlaybackEngine::end_of_media);
        panel.load_file(_long_sides);
        QTRY_VERIFY_WITH_TIMEOUT(panel.duration_ms() > 0, 5000);
        panel.play();
        // Two seconds into the tone.
        QTRY_VERIFY_WITH_TIMEOUT(panel.position_ms() >= 2500, 10000);
        const qint64 before = panel.position_ms();
        if (others_with) {
            panel.voice_actions().noise_reduction->trigger();
            panel.voice_actions().steady_level->trigger();
        }
        panel.voice_actions().channels[static_cast<int>(VoiceChannel::Right)]->trigger();
        QTest::qWait(150);
        const qint64 after = panel.position_ms();
        QVERIFY2(after >= before + 50 && after <= before + 300,
                 qPrintable(QStringLiteral("%1 ms, then %2 ms").arg(before).arg(after)));
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() > 0, 20000);
        QTest::qWait(300);
        const auto heard = stop_recording(recorder, 2);

        std::vector<double> both(heard[0].size());
        for (std::size_t i = 0; i < both.size(); ++i)
            both[i] = heard[0][i] + heard[1][i];
        const auto [first, last] = loud_span(both);
        QVERIFY(first >= 0);
        // The tone is heard whole: nothing skipped, nothing played twice.
        const double seconds = static_cast<double>(last - first) * WINDOW / RATE;
        QVERIFY2(std::fabs(seconds - 6.0) < 0.1, qPrintable(QString::number(seconds)));
        // No gap: the longest stretch without sound (a sine's crossings last a few samples)
        // stays within what the row allows, at the switch too.
        qsizetype longest = 0;
        qsizetype run = 0;
        for (qsizetype i = first * WINDOW; i < last * WINDOW; ++i) {
            run = std::fabs(both[static_cast<std::size_t>(i)]) < 0.01 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const double gap_ms = 1000.0 * static_cast<double>(longest) / RATE;
        qInfo("longest stretch without sound: %.1f ms", gap_ms);
        QVERIFY(gap_ms <= gap_allowed_ms);
        // The left side is heard until the switch, the right side after it on both speakers.
        const qsizetype switch_at = first + (before - 500) / 10;
        const qsizetype early = (first + 50) * WINDOW;
        QVERIFY(tone_db(heard[0], early, early + RATE, 440.0) > -16.0);
        QVERIFY(tone_db(heard[1], early, early + RATE, 440.0) < -55.0);
        const qsizetype late = (switch_at + 50) * WINDOW;
        QVERIFY(late + RATE < last * WINDOW);
        for (int side = 0; side < 2; ++side) {
            QVERIFY(tone_db(heard[static_cast<std::size_t>(side)], late, late + RATE, 660.0) >
                    -16.0);
            QVERIFY(tone_db(heard[static_cast<std::size_t>(side)], late, late + RATE, 440.0) <
                    -40.0);
        }
    }

    // Filters the FFmpeg in use cannot build, asked before the file is opened or while it
    // plays: the file is heard whole without them, and no error is reported.
    void filters_that_cannot_be_built_data()
    {
        QTest::addColumn<bool>("while_playing");
        QTest::newRow("before the file opens") << false;
        QTest::newRow("while playing") << true;
    }

    void filters_that_cannot_be_built()
    {
        QFETCH(bool, while_playing);
        QProcess recorder;
        QVERIFY(start_recording(recorder, 2));
        auto *engine = new MpvEngine;
        engine->set_filter_chain_maker([](const VoiceFilters &filters, int) {
            return filters.any() ? QByteArray("@quillory_noise:lavfi=[quillory_missing_filter]")
                                 : QByteArray();
        });
        PlayerPanel panel(engine);
        QSignalSpy ends(engine, &PlaybackEngine::end_of_media);
        QSignalSpy errors(engine, &PlaybackEngine::error_occurred);
        if (!while_playing)
            panel.set_voice_filters(filters(true, false, VoiceChannel::Both));
        panel.load_file(_long_sides);
        QTRY_VERIFY_WITH_TIMEOUT(panel.duration_ms() > 0, 5000);
        panel.play();
        if (while_playing) {
            QTRY_VERIFY_WITH_TIMEOUT(panel.position_ms() >= 2500, 10000);
            panel.voice_actions().noise_reduction->trigger();
        }
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() > 0, 20000);
        QTest::qWait(300);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(panel.loaded_path(), _long_sides);
        const auto heard = stop_recording(recorder, 2);
        const auto [first, last] = loud_span(heard[0]);
        QVERIFY(first >= 0);
        const double seconds = static_cast<double>(last - first) * WINDOW / RATE;
        QVERIFY2(std::fabs(seconds - 6.0) < 0.1, qPrintable(QString::number(seconds)));
        const qsizetype middle = (first + 300) * WINDOW;
        QVERIFY(tone_db(heard[0], middle, middle + RATE, 440.0) > -16.0);
        QVERIFY(tone_db(heard[1], middle, middle + RATE, 660.0) > -16.0);
    }
};

QTEST_MAIN(TestVoiceHeard)
#include "test_voice_heard.moc"
