/*
 * Writes five audio files of known length and two files that hold no sound into a temporary
 * folder, then reads their lengths back in two ways: by calling probe_duration_s directly, and by
 * giving lists of paths to a DurationProbe. Qt Test runs initTestCase first; it fills the folder
 * and _known, which the tests afterwards only read. DurationProbe answers through signals that
 * carry the request number, so its tests wait in the event loop and match that number before they
 * look at the results.
 */
#include "audio_fixtures.h"
#include "duration_probe.h"
#include "waveform_library.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sndfile.h>

// Lengths read from the files themselves, on a worker thread.
class TestDurationProbe : public QObject
{
    Q_OBJECT

private:
    // Deleted with its contents when the test object goes. Its own path also serves as the folder
    // case in no_length.
    QTemporaryDir _dir;
    // Files of known length, and what they last.
    QList<QPair<QString, double>> _known;

    QString path(const QString &name) const { return _dir.filePath(name); }

private slots:
    // When a check fails here, Qt Test runs none of the tests, so a missing encoder shows up as a
    // failed set-up and not as wrong lengths.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // Has to come before write_with_sndfile, which returns false while libsndfile is not
        // loaded.
        QVERIFY(init_waveform_library());
        // The step is 0.07 radian per frame, so the pitch follows the sample rate: about 89 Hz at
        // 8000 frames per second, 491 Hz at 44100.
        auto tone = [](std::int64_t f, int) { return 0.4 * std::sin(f * 0.07); };
        const QString wav = path(QStringLiteral("a.wav"));
        // 20000 frames at 8000 per second last 2.5 s. A frame holds both channels, so counting
        // single samples would give 5 s.
        QVERIFY(write_wav16(wav, 2, 8000, 8000 * 5 / 2, tone));
        _known.append({wav, 2.5});
        const QString flac = path(QStringLiteral("b.flac"));
        QVERIFY(
            write_with_sndfile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 44100 * 7, tone));
        _known.append({flac, 7.0});
        const QString ogg = path(QStringLiteral("c.ogg"));
        QVERIFY(
            write_with_sndfile(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, 22050 * 65, tone));
        _known.append({ogg, 65.0});
        const QString source = path(QStringLiteral("source.wav"));
        // 192000 frames at 16000 per second last 12 s. This file only feeds the two encodings
        // below and is not added to _known.
        QVERIFY(write_wav16(source, 1, 16000, 16000 * 12, tone));
        const QString mp3 = path(QStringLiteral("d.mp3"));
        QVERIFY(encode_with_ffmpeg(source, mp3,
                                   {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}));
        _known.append({mp3, 12.0});
        const QString m4a = path(QStringLiteral("e.m4a"));
        QVERIFY(encode_with_ffmpeg(source, m4a, {QStringLiteral("-c:a"), QStringLiteral("aac")}));
        _known.append({m4a, 12.0});
        QVERIFY(write_bytes(path(QStringLiteral("vide.wav")), QByteArray()));
        QVERIFY(write_bytes(path(QStringLiteral("texte.mp3")), QByteArray("pas du son\n")));
    }

    void known_lengths()
    {
        for (const auto &[file, seconds] : std::as_const(_known)) {
            const std::optional<double> found = probe_duration_s(file);
            QVERIFY2(found, qPrintable(file));
            // Compressed formats add an encoder delay of a few milliseconds.
            QVERIFY2(std::fabs(*found - seconds) < 0.1,
                     qPrintable(QStringLiteral("%1: %2").arg(file).arg(*found)));
        }
    }

    void no_length_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QStringLiteral("vide.wav");
        QTest::newRow("text") << QStringLiteral("texte.mp3");
        QTest::newRow("missing") << QStringLiteral("absent.wav");
        // no_length turns the empty name into the path of the temporary folder itself.
        QTest::newRow("a folder") << QString();
    }

    void no_length()
    {
        QFETCH(QString, name);
        QVERIFY(!probe_duration_s(name.isEmpty() ? _dir.path() : path(name)));
    }

    // Every file is looked at; the bad ones are left out without holding the others up, and
    // the GUI thread only receives the results.
    void worker_reports_in_order()
    {
        // The finished list is vide.wav, a.wav, b.flac, texte.mp3, c.ogg, d.mp3, e.m4a: the two
        // bad files stand at 0 and 3, at the start and between good ones.
        QStringList paths = {path(QStringLiteral("vide.wav"))};
        for (const auto &known : std::as_const(_known))
            paths.append(known.first);
        paths.insert(3, path(QStringLiteral("texte.mp3")));
        DurationProbe probe;
        // Both spies are connected before the request, so no signal can be missed.
        QSignalSpy ready(&probe, &DurationProbe::durations_ready);
        QSignalSpy done(&probe, &DurationProbe::request_done);
        const quint64 request = probe.probe(paths);
        QVERIFY(done.wait(10000));
        QCOMPARE(done.first().first().toULongLong(), request);
        QList<DurationProbe::Result> results;
        // Results may come in several batches. They are joined here, and all of them must have
        // arrived by the time request_done does.
        for (const QList<QVariant> &batch : std::as_const(ready)) {
            QCOMPARE(batch.first().toULongLong(), request);
            results += batch.at(1).value<QList<DurationProbe::Result>>();
        }
        QCOMPARE(results.size(), _known.size());
        for (const DurationProbe::Result &result : std::as_const(results)) {
            // An index counts positions in the list that was passed in, bad files included: c.ogg
            // is 4, not 2.
            QVERIFY(result.index != 0 && result.index != 3);
            const QString &file = paths.at(result.index);
            for (const auto &[known, seconds] : std::as_const(_known)) {
                if (known == file)
                    QVERIFY(std::fabs(result.seconds - seconds) < 0.1);
            }
        }
    }

    void cancelled_requests_report_nothing()
    {
        // 200 entries go round the five files, which leaves the first request plenty to do when
        // cancel_all follows at once.
        QStringList paths;
        for (int i = 0; i < 200; ++i)
            paths.append(_known.at(i % _known.size()).first);
        DurationProbe probe;
        QSignalSpy ready(&probe, &DurationProbe::durations_ready);
        QSignalSpy done(&probe, &DurationProbe::request_done);
        probe.probe(paths);
        probe.cancel_all();
        const quint64 later = probe.probe({_known.first().first});
        QVERIFY(done.wait(10000));
        // The cancelled request sends no request_done either; the single one belongs to the later
        // request, whose one file makes one batch.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().first().toULongLong(), later);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().first().toULongLong(), later);
    }
};

QTEST_GUILESS_MAIN(TestDurationProbe)
#include "test_duration_probe.moc"
