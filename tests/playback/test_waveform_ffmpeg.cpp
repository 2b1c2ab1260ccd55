/*
 * Checks the FFmpeg waveform reader against generated audio, compressed files and broken input.
 * Lossless files are written into one temporary directory, then read by both `build_waveform` and
 * `build_waveform_ffmpeg`, whose results must be equal. Compressed files go through
 * `build_waveform_any` and are judged by the shape of the envelope, since lossy coding rules out
 * exact values. Qt Test runs `initTestCase` first, then calls each slot that has a matching
 * `_data` slot once per row.
 */
#include "audio_fixtures.h"
#include "waveform_data.h"
#include "waveform_ffmpeg.h"
#include "waveform_library.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <sndfile.h>

// The FFmpeg reader keeps the very values libsndfile gives where both read a file, and gives
// a waveform for what libsndfile cannot read.
class TestWaveformFfmpeg : public QObject
{
    Q_OBJECT

private:
    // Shared by all the slots and deleted with the object, so two tests must not reuse a file name
    // unless overwriting is harmless.
    QTemporaryDir _dir;

    QString path(const QString &name) const { return _dir.filePath(name); }

    // Loud (0.8) for the first half, quiet (0.2) for the second.
    static double two_levels(std::int64_t f, int c, std::int64_t frames, int rate)
    {
        // Integer division puts the middle frame of an odd count in the quiet part: with 3999
        // frames, 0 to 1998 are loud and 1999 onwards quiet.
        const double level = f < frames / 2 ? 0.8 : 0.2;
        // Channel 0 carries 300 Hz and channel 1 350 Hz, so a reader that drops one channel of a
        // stereo file does not get the mixed values by chance.
        return level * std::sin(2 * M_PI * (300.0 + 50 * c) * static_cast<double>(f) / rate);
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test slots, which could not write their files or
        // rely on the library.
        QVERIFY(_dir.isValid());
        QVERIFY(init_waveform_library());
    }

    void same_values_as_libsndfile_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("frames");
        const int wav = SF_FORMAT_WAV;
        const int flac = SF_FORMAT_FLAC;
        QTest::newRow("wav 16 mono, 1000 frames")
            << (wav | SF_FORMAT_PCM_16) << 1 << 8000 << qint64(1000);
        QTest::newRow("wav 16 mono, 3999 frames")
            << (wav | SF_FORMAT_PCM_16) << 1 << 8000 << qint64(3999);
        QTest::newRow("wav 16 stereo, 6 s")
            << (wav | SF_FORMAT_PCM_16) << 2 << 44100 << qint64(44100 * 6);
        QTest::newRow("wav 24 mono") << (wav | SF_FORMAT_PCM_24) << 1 << 16000 << qint64(123457);
        QTest::newRow("wav float stereo")
            << (wav | SF_FORMAT_FLOAT) << 2 << 22050 << qint64(100001);
        QTest::newRow("wav u8 mono") << (wav | SF_FORMAT_PCM_U8) << 1 << 8000 << qint64(40000);
        QTest::newRow("flac 16 stereo")
            << (flac | SF_FORMAT_PCM_16) << 2 << 44100 << qint64(44100 * 5 + 17);
        QTest::newRow("flac 24 mono")
            << (flac | SF_FORMAT_PCM_24) << 1 << 48000 << qint64(48000 * 3);
    }

    void same_values_as_libsndfile()
    {
        QFETCH(int, format);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(qint64, frames);
        // The row's tag is part of the name, so rows never share a file. The mask strips the
        // sample encoding from `format`, leaving the container type that picks the extension.
        const QString file =
            path(QStringLiteral("same_%1.%2")
                     .arg(QTest::currentDataTag())
                     .arg((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "flac" : "wav"));
        QVERIFY(
            write_with_sndfile(file, format, channels, rate, frames, [&](std::int64_t f, int c) {
                return two_levels(f, c, frames, rate);
            }));
        const auto reference = build_waveform(file, WaveformReadMode::Blocks);
        QVERIFY(reference);
        const auto samples = build_waveform_ffmpeg(file);
        QVERIFY(samples);
        // The length is checked against the frame count itself, so two readers that agree on a
        // wrong length still fail.
        QCOMPARE(samples->size(), waveform_sample_count(frames));
        QCOMPARE(*samples, *reference);
    }

    // What libsndfile cannot open still gets its envelope: the loud half stands out.
    void compressed_containers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("m4a aac") << QStringLiteral("voix.m4a")
                                 << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")};
        QTest::newRow("mp4 aac") << QStringLiteral("voix.mp4")
                                 << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")};
        QTest::newRow("opus") << QStringLiteral("voix.opus")
                              << QStringList{QStringLiteral("-c:a"), QStringLiteral("libopus")};
        QTest::newRow("wma") << QStringLiteral("voix.wma")
                             << QStringList{QStringLiteral("-c:a"), QStringLiteral("wmav2")};
    }

    void compressed_containers()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        constexpr int rate = 16000;
        // 128000 frames, so the step from loud to quiet falls at frame 64000, four seconds in.
        constexpr std::int64_t frames = rate * 8;
        const QString source = path(name + QStringLiteral(".wav"));
        QVERIFY(write_wav16(source, 1, rate, frames,
                            [](std::int64_t f, int c) { return two_levels(f, c, frames, rate); }));
        const QString file = path(name);
        // The encoder must be present on the test machine: a failed encode fails the row, it does
        // not skip it.
        QVERIFY(encode_with_ffmpeg(source, file, codec));
        // The other rows must be refused here, or they would not show that FFmpeg is needed. Opus
        // is exempt because some builds of libsndfile can read it.
        QVERIFY(!build_waveform(file) || name.endsWith(QLatin1String(".opus")));
        const auto samples = build_waveform_any(file);
        QVERIFY(samples);
        // Lossy containers announce their length from headers that may run a little long; the
        // decode then ends early, with slightly fewer values.
        QVERIFY2(samples->size() >= 1900 && samples->size() < 4000,
                 qPrintable(QString::number(samples->size())));
        const qsizetype half = samples->size() / 2;
        // Largest absolute value in the half-open range from `from` up to, not including, `to`; 0
        // for an empty range.
        auto peak = [&](qsizetype from, qsizetype to) {
            float top = 0;
            for (qsizetype i = from; i < to; ++i)
                top = std::max(top, std::fabs(samples->at(i)));
            return top;
        };
        // A tenth of each half is left out where encoders smear the step.
        const float loud = peak(half / 10, half - half / 10);
        // With 2000 values, the loud peak is sought in 100 to 899 and the quiet one in 1100 to
        // 1899.
        const float quiet = peak(half + half / 10, samples->size() - half / 10);
        // The envelope is relative to the file's own peak: the 0.8 half comes out near 1.0 and the
        // 0.2 half near 0.2 / 0.8 = 0.25. The wide bounds leave room for coding loss.
        QVERIFY2(loud > 0.9f && quiet > 0.15f && quiet < 0.4f,
                 qPrintable(QStringLiteral("loud %1, quiet %2").arg(loud).arg(quiet)));
    }

    // No DSS recording ships with Debian, and Debian's ffmpeg cannot write AMR: what plays
    // and draws them is the linked FFmpeg's demuxers and decoders, reached by the same path
    // as the formats above.
    void readers_linked_data()
    {
        QTest::addColumn<QByteArray>("demuxer");
        QTest::addColumn<QByteArray>("decoder");
        QTest::newRow("dss") << QByteArray("dss") << QByteArray("dss_sp");
        QTest::newRow("dss g723") << QByteArray("dss") << QByteArray("g723_1");
        QTest::newRow("amr nb") << QByteArray("amr") << QByteArray("amrnb");
        QTest::newRow("3gp amr wb") << QByteArray("mov") << QByteArray("amrwb");
        QTest::newRow("aac") << QByteArray("aac") << QByteArray("aac");
        QTest::newRow("wma") << QByteArray("asf") << QByteArray("wmav2");
    }

    // Looks up names only; no recording in these formats is decoded here.
    void readers_linked()
    {
        QFETCH(QByteArray, demuxer);
        QFETCH(QByteArray, decoder);
        QVERIFY(ffmpeg_has_demuxer(demuxer.constData()));
        QVERIFY(ffmpeg_has_decoder(decoder.constData()));
        // Also a condition on the linked FFmpeg: one built with the H.264 decoder fails this test.
        QVERIFY(!ffmpeg_has_decoder("h264"));
        QVERIFY(!ffmpeg_has_demuxer("quillory_nonexistent"));
    }

    void unreadable_files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QStringLiteral("vide.m4a") << QByteArray();
        QTest::newRow("text") << QStringLiteral("texte.m4a") << QByteArray("bonjour\n");
        // The literal is split because `d` is a hex digit: written as one string, the escape would
        // swallow it. The explicit length makes the array exactly four bytes.
        QTest::newRow("dss header only") << QStringLiteral("court.dss")
                                         << QByteArray("\x02"
                                                       "dss",
                                                       4);
    }

    void unreadable_files()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString file = path(name);
        QVERIFY(write_bytes(file, bytes));
        QVERIFY(!build_waveform_ffmpeg(file));
        QVERIFY(!build_waveform_any(file));
        // A missing file and a directory must also give an empty result. Neither depends on the
        // row.
        QVERIFY(!build_waveform_ffmpeg(path(QStringLiteral("absent.m4a"))));
        QVERIFY(!build_waveform_ffmpeg(_dir.path()));
    }

    void cancelled_build_gives_nothing()
    {
        const QString file = path(QStringLiteral("annule.flac"));
        QVERIFY(write_with_sndfile(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 80000,
                                   [](std::int64_t f, int) { return std::sin(f * 0.1); }));
        int asked = 0;
        // Answers false three times, then true from the fourth call on, so the build is stopped
        // after it has begun asking.
        QVERIFY(!build_waveform_ffmpeg(file, [&] { return ++asked > 3; }));
        // Shows that the build reached the answer that cancels it, rather than failing earlier for
        // another reason.
        QVERIFY(asked > 3);
        QVERIFY(!build_waveform_any(file, [] { return true; }));
        // The same file builds when nothing cancels it, so the empty results above come from the
        // callback and not from the file.
        QVERIFY(build_waveform_ffmpeg(file, [] { return false; }));
    }
};

QTEST_GUILESS_MAIN(TestWaveformFfmpeg)
#include "test_waveform_ffmpeg.moc"
