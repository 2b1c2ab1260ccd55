#include "audio_fixtures.h"
#include "waveform_data.h"
#include "waveform_ffmpeg.h"
#include "waveform_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <sndfile.h>

Q_DECLARE_METATYPE(WaveformReadMode)

namespace {

// A deterministic signal whose value differs from frame to frame, so a wrong index shows.
double ramp(std::int64_t frame, int channel)
{
    return (static_cast<double>((frame * 7 + channel * 13) % 200) - 100.0) / 128.0;
}

// The envelope the builder must produce for a mono 16-bit file of `frames` frames of `fn`.
QList<float> expected_mono(std::int64_t frames, const SampleFn &fn)
{
    const std::int64_t step = waveform_step(frames);
    QList<float> values;
    for (std::int64_t i = 0; i < frames; i += step)
        values.append(static_cast<float>(wav16_value(fn(i, 0))));
    normalise_waveform(values);
    return values;
}

} // namespace

class TestWaveformData : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString path(const QString &name) const { return _dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(load_waveform_library("libsndfile.so.1"));
    }

    void library_flag()
    {
        QVERIFY(!load_waveform_library("libquillory-missing-sndfile.so.9"));
        QVERIFY(!WAVEFORM_AVAILABLE);
        // A library that exists but is not libsndfile lacks the functions.
        QVERIFY(!load_waveform_library("libm.so.6"));
        QVERIFY(!WAVEFORM_AVAILABLE);
        QVERIFY(init_waveform_library());
        QVERIFY(WAVEFORM_AVAILABLE);
    }

    void step_and_count_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("count");
        QTest::newRow("0") << qint64(0) << qint64(1) << qint64(0);
        QTest::newRow("1") << qint64(1) << qint64(1) << qint64(1);
        QTest::newRow("1999") << qint64(1999) << qint64(1) << qint64(1999);
        QTest::newRow("3999") << qint64(3999) << qint64(1) << qint64(3999);
        QTest::newRow("4000") << qint64(4000) << qint64(2) << qint64(2000);
        QTest::newRow("5999") << qint64(5999) << qint64(2) << qint64(3000);
        QTest::newRow("6000") << qint64(6000) << qint64(3) << qint64(2000);
        QTest::newRow("1h 44.1k") << qint64(158760000) << qint64(79380) << qint64(2000);
        QTest::newRow("mp3 estimate") << qint64(159509425) << qint64(79754) << qint64(2001);
    }

    void step_and_count()
    {
        QFETCH(qint64, frames);
        QFETCH(qint64, step);
        QFETCH(qint64, count);
        QCOMPARE(waveform_step(frames), step);
        QCOMPARE(waveform_sample_count(frames), count);
    }

    void decimation_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<WaveformReadMode>("mode");
        for (qint64 frames : {1000, 3999, 4000, 6000, 100003}) {
            QTest::addRow("%lld auto", frames) << frames << WaveformReadMode::Auto;
            QTest::addRow("%lld seek", frames) << frames << WaveformReadMode::Seek;
            QTest::addRow("%lld blocks", frames) << frames << WaveformReadMode::Blocks;
            QTest::addRow("%lld parts", frames) << frames << WaveformReadMode::Parts;
        }
    }

    // The kept values are exactly those of frames 0, step, 2 step ... normalised.
    void decimation()
    {
        QFETCH(qint64, frames);
        QFETCH(WaveformReadMode, mode);
        const QString file = path(QStringLiteral("ramp_%1.wav").arg(frames));
        QVERIFY(write_wav16(file, 1, 8000, frames, ramp));
        const auto samples = build_waveform(file, mode);
        QVERIFY(samples);
        QCOMPARE(samples->size(), waveform_sample_count(frames));
        QCOMPARE(*samples, expected_mono(frames, ramp));
    }

    void channel_mean_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<float>("expected");
        // The louder frame normalises to 1.0, the other keeps its ratio to it.
        QTest::newRow("mean") << 0.5 << 0.25 << static_cast<float>((0.5 + 0.25) / (0.5 + 0.5));
        QTest::newRow("opposite signs") << 0.5 << -0.25 << static_cast<float>(0.25 / 1.0);
    }

    void channel_mean()
    {
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(float, expected);
        // Frame 0: the pair under test; frame 1: both channels at 0.5, the peak.
        const QString file = path(QStringLiteral("pair.wav"));
        QVERIFY(write_wav16(file, 2, 8000, 2, [&](std::int64_t f, int c) {
            if (f == 1)
                return 0.5;
            return c == 0 ? left : right;
        }));
        const auto samples = build_waveform(file);
        QVERIFY(samples);
        QCOMPARE(samples->size(), 2);
        const float pair = static_cast<float>((wav16_value(left) + wav16_value(right)) / 2.0);
        const float peak = static_cast<float>(wav16_value(0.5));
        QCOMPARE(samples->at(0), pair / peak);
        QVERIFY(std::fabs(samples->at(0) - expected) < 1e-3f);
        QCOMPARE(samples->at(1), 1.0f);
    }

    void silent_and_cancelling_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("silent mono") << 1 << false;
        QTest::newRow("silent stereo") << 2 << false;
        QTest::newRow("opposite channels") << 2 << true;
    }

    // No peak to divide by: every value stays 0.0 and the envelope is still present.
    void silent_and_cancelling()
    {
        QFETCH(int, channels);
        QFETCH(bool, cancel);
        const QString file = path(QStringLiteral("quiet.wav"));
        QVERIFY(write_wav16(file, channels, 8000, 9000, [&](std::int64_t f, int c) {
            if (!cancel)
                return 0.0;
            const double v = std::sin(static_cast<double>(f) * 0.01) * 0.8;
            return c == 0 ? v : -v;
        }));
        const auto samples = build_waveform(file);
        QVERIFY(samples);
        QCOMPARE(samples->size(), waveform_sample_count(9000));
        for (float value : *samples)
            QCOMPARE(value, 0.0f);
    }

    void normalisation()
    {
        QList<float> values{0.25f, -0.5f, 0.1f};
        QVERIFY(normalise_waveform(values));
        QCOMPARE(values, (QList<float>{0.5f, -1.0f, 0.2f}));
        QList<float> broken{NAN, 0.5f, INFINITY};
        QVERIFY(normalise_waveform(broken));
        QCOMPARE(broken, (QList<float>{0.0f, 1.0f, 0.0f}));
        QList<float> empty;
        QVERIFY(!normalise_waveform(empty));
    }

    void one_frame_and_many_channels()
    {
        const QString one = path(QStringLiteral("one.wav"));
        QVERIFY(write_wav16(one, 1, 8000, 1, [](std::int64_t, int) { return -0.3; }));
        auto samples = build_waveform(one);
        QVERIFY(samples);
        QCOMPARE(*samples, QList<float>{-1.0f});

        const QString eight = path(QStringLiteral("eight.wav"));
        QVERIFY(write_wav16(eight, 8, 8000, 5000, ramp));
        samples = build_waveform(eight);
        QVERIFY(samples);
        QCOMPARE(samples->size(), waveform_sample_count(5000));
        QCOMPARE(*samples, *build_waveform_whole_file(eight));
    }

    void formats_match_whole_file_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<bool>("seek_exact");
        QTest::addColumn<int>("rate");
        QTest::newRow("wav float stereo")
            << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << 2 << qint64(50021) << true << 44100;
        QTest::newRow("wav 24 mono")
            << (SF_FORMAT_WAV | SF_FORMAT_PCM_24) << 1 << qint64(80000) << true << 44100;
        QTest::newRow("aiff 16 stereo")
            << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << 2 << qint64(44100) << true << 44100;
        QTest::newRow("flac stereo")
            << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 2 << qint64(300007) << true << 44100;
        QTest::newRow("flac mono short")
            << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 1 << qint64(2500) << true << 44100;
        QTest::newRow("ogg vorbis")
            << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 1 << qint64(200000) << true << 44100;
        QTest::newRow("ogg opus") << (SF_FORMAT_OGG | SF_FORMAT_OPUS) << 1 << qint64(240000)
                                  << false << 48000;
        QTest::newRow("mp3") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 2 << qint64(220500)
                             << false << 44100;
        // A dictation's MP3, whose decoder rounds otherwise after some seeks: parts that do
        // not join are read again straight through.
        QTest::newRow("mp3 16 kHz mono")
            << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 1 << qint64(480000) << false << 16000;
        // A recorder's mono MP3 at 44.1 kHz, where a part's pre-roll must start on the right
        // frames of the decoder's pattern for its values to join.
        QTest::newRow("mp3 44.1 kHz mono")
            << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 1 << qint64(600000) << false << 44100;
    }

    // Every read path gives the values of a plain whole-file decode, whatever the format, and
    // an estimated frame count (MP3) that overshoots the decodable frames does no harm.
    void formats_match_whole_file()
    {
        QFETCH(int, format);
        QFETCH(int, channels);
        QFETCH(qint64, frames);
        QFETCH(bool, seek_exact);
        QFETCH(int, rate);
        const QString file = path(QStringLiteral("fmt_%1.snd").arg(QTest::currentDataTag()));
        if (!write_with_sndfile(file, format, channels, rate, frames, [](std::int64_t f, int c) {
                return 0.7 * std::sin(static_cast<double>(f) * (0.003 + 0.001 * c)) *
                       std::sin(static_cast<double>(f) * 0.00005);
            }))
            QSKIP("this libsndfile cannot write the format");
        const auto whole = build_waveform_whole_file(file);
        QVERIFY(whole);
        QVERIFY(!whole->isEmpty());
        for (WaveformReadMode mode : {WaveformReadMode::Auto, WaveformReadMode::Seek,
                                      WaveformReadMode::Blocks, WaveformReadMode::Parts}) {
            // MP3 and Opus decoding after a seek is not sample-exact, so nothing may seek in
            // them.
            if (mode == WaveformReadMode::Seek && !seek_exact)
                continue;
            const auto samples = build_waveform(file, mode);
            QVERIFY(samples);
            QCOMPARE(*samples, *whole);
        }
        QVERIFY(whole->size() <= 3999);
    }

    // A cancelled build ends without a result, whether one thread reads or several.
    void cancelled_build()
    {
        const QString file = path(QStringLiteral("cancelled.flac"));
        QVERIFY(write_with_sndfile(
            file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 16000, 400000,
            [](std::int64_t f, int) { return 0.5 * std::sin(static_cast<double>(f) * 0.01); }));
        for (WaveformReadMode mode : {WaveformReadMode::Blocks, WaveformReadMode::Parts}) {
            std::atomic<int> asked = 0;
            QVERIFY(!build_waveform(file, mode, [&] { return ++asked > 0; }));
            QVERIFY(asked > 0);
            QVERIFY(build_waveform(file, mode, [] { return false; }));
        }
    }

    void bad_input_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero length") << QStringLiteral("empty.wav") << QByteArray();
        QTest::newRow("text named wav")
            << QStringLiteral("notes.wav") << QByteArray("Ceci n'est pas un fichier audio.\n");
        QTest::newRow("riff without data")
            << QStringLiteral("head.wav") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
        QTest::newRow("m4a-like") << QStringLiteral("dictee.m4a")
                                  << QByteArray("\x00\x00\x00\x18"
                                                "ftypM4A \x00\x00\x02\x00",
                                                16);
    }

    void bad_input()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString file = path(name);
        QVERIFY(write_bytes(file, bytes));
        QVERIFY(!build_waveform(file));
        QVERIFY(!build_waveform_whole_file(file));
    }

    void missing_file_and_directory()
    {
        QVERIFY(!build_waveform(path(QStringLiteral("gone.wav"))));
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("folder.wav")));
        QVERIFY(!build_waveform(path(QStringLiteral("folder.wav"))));
    }

    // The header claims 100000 frames, the file holds fewer: the step comes from the frames
    // that exist, and every kept value is the one at its frame, whatever the reader.
    void header_promising_more_frames_data()
    {
        QTest::addColumn<qint64>("held");
        QTest::newRow("30000 held") << qint64(30000);
        QTest::newRow("4001 held") << qint64(4001);
        QTest::newRow("1500 held, shorter than the target") << qint64(1500);
    }

    void header_promising_more_frames()
    {
        QFETCH(qint64, held);
        const QString file = path(QStringLiteral("short_%1.wav").arg(held));
        QVERIFY(write_wav16(file, 1, 8000, held, ramp, 100000));
        const QList<float> expected = expected_mono(held, ramp);
        QCOMPARE(expected.size(), waveform_sample_count(held));
        for (WaveformReadMode mode : {WaveformReadMode::Auto, WaveformReadMode::Seek,
                                      WaveformReadMode::Blocks, WaveformReadMode::Parts}) {
            const auto samples = build_waveform(file, mode);
            QVERIFY(samples);
            QCOMPARE(*samples, expected);
        }
        const auto decoded = build_waveform_ffmpeg(file);
        QVERIFY(decoded);
        QCOMPARE(*decoded, expected);
    }

    void flac_seek_rule_data()
    {
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("max_block");
        QTest::addColumn<int>("readers");
        QTest::addColumn<bool>("seek");
        QTest::newRow("step under a block") << qint64(4095) << qint64(4096) << 1 << false;
        QTest::newRow("step of a block") << qint64(4096) << qint64(4096) << 1 << true;
        QTest::newRow("small blocks") << qint64(1200) << qint64(1152) << 1 << true;
        QTest::newRow("block unknown, step short") << qint64(9600) << qint64(0) << 1 << false;
        QTest::newRow("block unknown, step long") << qint64(16384) << qint64(0) << 1 << true;
        QTest::newRow("8 readers, 7 blocks apart") << qint64(28672) << qint64(4096) << 8 << false;
        QTest::newRow("8 readers, 8 blocks apart") << qint64(32768) << qint64(4096) << 8 << true;
        QTest::newRow("no readers counts as one") << qint64(4096) << qint64(4096) << 0 << true;
    }

    // Seeking decodes the block that holds each kept frame: it only pays once kept frames
    // lie a block apart, whatever the block length the encoder chose, and as many blocks
    // apart as threads share a full decode.
    void flac_seek_rule()
    {
        QFETCH(qint64, step);
        QFETCH(qint64, max_block);
        QFETCH(int, readers);
        QFETCH(bool, seek);
        QCOMPARE(waveform_flac_seek_pays(step, max_block, readers), seek);
    }

    // The block length comes from the file's own header; anything else has none.
    void flac_block_from_header()
    {
        const QString flac = path(QStringLiteral("blocks.flac"));
        QVERIFY(write_with_sndfile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 16000, 20000,
                                   [](std::int64_t f, int) { return 0.01 * double(f % 100); }));
        QFile file(flac);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(12);
        QCOMPARE(head.left(4), QByteArray("fLaC"));
        const qint64 written = (qint64(quint8(head[10])) << 8) | quint8(head[11]);
        QVERIFY(written > 0);
        QCOMPARE(waveform_flac_max_block(flac), written);
        const QString wav = path(QStringLiteral("blocks.wav"));
        QVERIFY(write_wav16(wav, 1, 8000, 1000, ramp, 1000));
        QCOMPARE(waveform_flac_max_block(wav), qint64(0));
        QCOMPARE(waveform_flac_max_block(path(QStringLiteral("none.flac"))), qint64(0));
    }

    void truncated_flac()
    {
        const QString file = path(QStringLiteral("cut.flac"));
        QVERIFY(write_with_sndfile(
            file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 16000, 400000,
            [](std::int64_t f, int) { return 0.5 * std::sin(static_cast<double>(f) * 0.01); }));
        QFile flac(file);
        QVERIFY(flac.resize(flac.size() / 2));
        // Whatever decodes is kept; what follows the cut is not invented.
        const auto samples = build_waveform(file);
        const auto whole = build_waveform_whole_file(file);
        QCOMPARE(samples.has_value(), whole.has_value());
        if (samples) {
            QCOMPARE(*samples, *whole);
            QVERIFY(samples->size() < waveform_sample_count(400000));
        }
        // Seeking into the missing part fails and ends the envelope there, without a hang.
        const auto sought = build_waveform(file, WaveformReadMode::Seek);
        if (sought && whole) {
            const qsizetype common = std::min(sought->size(), whole->size());
            QVERIFY(common > 0);
            QVERIFY(sought->size() < waveform_sample_count(400000));
            // Same frames up to the cut (the normalisation may differ by the peak's frame).
            for (qsizetype i = 0; i < common; ++i)
                QCOMPARE(sought->at(i) == 0.0f, whole->at(i) == 0.0f);
        }
    }

    void nothing_without_library()
    {
        const QString file = path(QStringLiteral("fine.wav"));
        QVERIFY(write_wav16(file, 1, 8000, 100, ramp));
        QVERIFY(build_waveform(file));
        QVERIFY(!load_waveform_library("libquillory-missing-sndfile.so.9"));
        // The flag gates the view; the builder itself keeps working with the loaded library.
        QVERIFY(!WAVEFORM_AVAILABLE);
        QVERIFY(init_waveform_library());
    }
};

QTEST_GUILESS_MAIN(TestWaveformData)
#include "test_waveform_data.moc"
