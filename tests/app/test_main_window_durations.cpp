/*
 * Writes recordings of known length in several formats to a temporary folder, opens that folder in
 * a real MainWindow and waits for the duration cells to show the right text. initTestCase() builds
 * the folder and, beside it, the map of expected texts that the tests compare with the table. The
 * lengths arrive after _load_folder() returns, so the checks poll with a timeout while events run.
 * The tests share the folder, so a list file left in it would change how the next one loads.
 */
#include "audio_fixtures.h"
#include "dictation_table.h"
#include "list_file.h"
#include "main_window.h"
#include "waveform_library.h"
#include "window_test_home.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sndfile.h>

// The "Durée" column of an opened folder fills in from the files themselves.
class TestMainWindowDurations : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    // Must match the folder file for file: its size is also the row count expected after a load.
    QMap<QString, QString> _shown; // file name -> the duration text it must show

    // Column 1 holds the file name and column 5 the duration. A missing row gives a text that no
    // duration equals, so the comparison fails and names the cause.
    static QString cell_text(const MainWindow &w, const QString &name)
    {
        for (int row = 0; row < w.table->rowCount(); ++row) {
            if (w.table->item(row, 1)->text() == name)
                return w.table->item(row, 5)->text();
        }
        return QStringLiteral("(absent)");
    }

    bool all_shown(const MainWindow &w) const
    {
        for (auto it = _shown.cbegin(); it != _shown.cend(); ++it) {
            if (cell_text(w, it.key()) != it.value())
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(window_test_home_is_private());
        QVERIFY(_dir.isValid());
        QVERIFY(init_waveform_library());
        auto tone = [](std::int64_t f, int) { return 0.4 * std::sin(f * 0.05); };
        auto at = [&](const char *name) { return _dir.filePath(QString::fromLatin1(name)); };
        QVERIFY(write_wav16(at("a.wav"), 1, 16000, 16000 * 5, tone));
        _shown.insert(QStringLiteral("a.wav"), QStringLiteral("00:05"));
        QVERIFY(write_with_sndfile(at("c.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100,
                                   44100 * 9, tone));
        _shown.insert(QStringLiteral("c.flac"), QStringLiteral("00:09"));
        // 22050 * 65 + 11025 frames at 22050 Hz last 65.5 s, and 01:05 is expected: the fraction
        // is dropped, not rounded up.
        QVERIFY(write_with_sndfile(at("d.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050,
                                   22050 * 65 + 11025, tone));
        _shown.insert(QStringLiteral("d.ogg"), QStringLiteral("01:05"));
        const QString source = _dir.filePath(QStringLiteral("source.raw"));
        // 120000 frames at 16000 Hz make 7.5 s. The half second leaves room for a little padding
        // from the encoders, so both encoded files still show 00:07.
        QVERIFY(write_wav16(source, 1, 16000, 16000 * 7 + 8000, tone));
        QVERIFY(encode_with_ffmpeg(source, at("b.mp3"),
                                   {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}));
        _shown.insert(QStringLiteral("b.mp3"), QStringLiteral("00:07"));
        QVERIFY(encode_with_ffmpeg(source, at("e.m4a"),
                                   {QStringLiteral("-c:a"), QStringLiteral("aac")}));
        _shown.insert(QStringLiteral("e.m4a"), QStringLiteral("00:07"));
        // The source has no entry in _shown, so it goes before any window opens the folder.
        QVERIFY(QFile::remove(source));
        // An empty file and a text named as an MP3 have no length to find; they still get a row,
        // which stays at 00:00.
        QVERIFY(write_bytes(at("vide.wav"), QByteArray()));
        _shown.insert(QStringLiteral("vide.wav"), QStringLiteral("00:00"));
        QVERIFY(write_bytes(at("texte.mp3"), QByteArray("rien à entendre\n")));
        _shown.insert(QStringLiteral("texte.mp3"), QStringLiteral("00:00"));
    }

    // A new window reopens the most recent folder from its settings, so without this one test's
    // folder would open in the next.
    void init() { remove_settings_file(); }

    void scanned_folder_fills_in()
    {
        const QString list = _dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        // Without a list file the rows come from scanning the folder.
        QFile::remove(list);
        MainWindow w;
        w._load_folder(_dir.path());
        QCOMPARE(w.table->rowCount(), _shown.size());
        QTRY_VERIFY_WITH_TIMEOUT(all_shown(w), 10000);
        // The records hold the lengths too, so a save keeps them.
        for (const DictationFilePtr &record : std::as_const(w.table->_files)) {
            if (record->filename() == QLatin1String("a.wav"))
                QVERIFY(std::fabs(record->duration_s.get<double>() - 5.0) < 0.01);
        }
    }

    // A list file's 0.0 is filled in like a scan; a value another tool wrote stays as read.
    void list_file_zero_filled_other_values_kept()
    {
        const QString list = _dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        QList<DictationFilePtr> records;
        for (const char *name : {"a.wav", "b.mp3", "c.flac"}) {
            auto record = std::make_shared<DictationFile>(_dir.filePath(QString::fromLatin1(name)));
            records.append(record);
        }
        // Far from the real 7.5 s, so a measured length put over it would show as 00:07.
        records[1]->duration_s = 3725.0; // 01:02:05, written by someone else
        QVERIFY(write_list_file(list, records));
        MainWindow w;
        w._load_folder(_dir.path());
        // The three listed, then the folder's recordings the list lacks.
        QCOMPARE(w.table->rowCount(), _shown.size());
        QCOMPARE(w.table->_files[1]->filename(), QStringLiteral("b.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(cell_text(w, QStringLiteral("a.wav")), QStringLiteral("00:05"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(cell_text(w, QStringLiteral("c.flac")), QStringLiteral("00:09"),
                                  10000);
        // The other two cells are filled by now; the extra wait gives a late change to b.mp3 time
        // to appear.
        QTest::qWait(200);
        QCOMPARE(cell_text(w, QStringLiteral("b.mp3")), QStringLiteral("01:02:05"));
        QVERIFY(QFile::remove(list));
    }

    // Lengths still being found for a folder that was left never land in the next one.
    void folder_left_before_its_lengths()
    {
        // The same file name with another length: 2 s here, 5 s in the shared folder. A result
        // from the wrong folder would turn the cell into 00:05.
        QTemporaryDir other;
        QVERIFY(write_wav16(other.filePath(QStringLiteral("a.wav")), 1, 8000, 8000 * 2,
                            [](std::int64_t, int) { return 0.1; }));
        MainWindow w;
        w._load_folder(_dir.path());
        // Follows the first load with no event processing by the test in between, so lengths of
        // the first folder can still be pending.
        w._load_folder(other.path());
        QTRY_COMPARE_WITH_TIMEOUT(cell_text(w, QStringLiteral("a.wav")), QStringLiteral("00:02"),
                                  10000);
        // The right text may show before a stale result comes in, so the cell is checked again
        // after a pause.
        QTest::qWait(300);
        QCOMPARE(w.table->rowCount(), 1);
        QCOMPARE(cell_text(w, QStringLiteral("a.wav")), QStringLiteral("00:02"));
    }
};

QTEST_MAIN(TestMainWindowDurations)
#include "test_main_window_durations.moc"
