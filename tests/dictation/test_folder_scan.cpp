/*
 * Checks the extension rule, the directory listing, the name sort and the audio scan built for a
 * dictation folder. The scan and listing tests fill a temporary folder of their own, so they share
 * no state and can run in any order. Results come back as optionals, so a folder that can't be
 * read is told apart from an empty one. The last test follows a file name that is not valid UTF-8
 * from disk to path, back to bytes, and into the name shown.
 */
#include "dictation_file.h"
#include "folder_scan.h"
#include "native_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The file stays empty, which is enough where only the name counts. A failed QVERIFY here marks
// the test as failed but returns only from this helper, so the caller runs on.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Drops the folder part, which differs on every run because the folder is temporary.
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << last_component(p);
    return out;
}

} // namespace

class TestFolderScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with last_extension_rule by the _data suffix and runs that test once per
    // row.
    void last_extension_rule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upper case") << "Rec1.WAV"
                                    << ".WAV";
        QTest::newRow("two dots") << "a.b.mp3"
                                  << ".mp3";
        // A lone leading dot starts no extension, which is why the scan below leaves out a file
        // called ".wav" but keeps ".x.wav".
        QTest::newRow("dot first") << ".wav"
                                   << "";
        QTest::newRow("dot last") << "notes."
                                  << "";
        QTest::newRow("none") << "README"
                              << "";
        QTest::newRow("hidden with extension") << ".x.wav"
                                               << ".wav";
    }

    void last_extension_rule()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QCOMPARE(last_extension(name), ext);
    }

    void scan_keeps_audio_in_code_point_order()
    {
        QTemporaryDir dir;
        for (const char *name :
             {"Rec1.WAV", "Rec2.mp3", "notes.txt", ".wav",  "notes.", "a.mp3",  "B.mp3",
              ".x.wav",   "a.b.mp3",  "c.FLAC",    "d.ds2", "e.m4a",  "f.mp4",  "g.ogg",
              "h.aac",    "i.OPUS",   "j.amr",     "k.3gp", "l.wma",  "m.aiff", "n.webm"})
            touch(dir.filePath(QString::fromUtf8(name)));
        // A directory is listed when its name ends in an audio extension, so "old.dss" is expected
        // in the result and "sub" is not.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("old.dss")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const auto paths = scan_audio_paths(dir.path());
        QVERIFY(paths);
        // Upper case sorts before lower case, and "a.b.mp3" before "a.mp3" because 'b' is less
        // than 'm' at the third character.
        QCOMPARE(names(*paths),
                 (QStringList{".x.wav", "B.mp3", "Rec1.WAV", "Rec2.mp3", "a.b.mp3", "a.mp3",
                              "c.FLAC", "d.ds2", "e.m4a", "f.mp4", "g.ogg", "h.aac", "i.OPUS",
                              "j.amr", "k.3gp", "l.wma", "old.dss"}));
        QCOMPARE(paths->first(), dir.filePath(QStringLiteral(".x.wav")));
    }

    void the_small_fixture()
    {
        QTemporaryDir dir;
        for (const char *name : {"Rec1.WAV", "Rec2.mp3", "notes.txt"})
            touch(dir.filePath(QString::fromUtf8(name)));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("old.dss")));
        QCOMPARE(names(*scan_audio_paths(dir.path())),
                 (QStringList{"Rec1.WAV", "Rec2.mp3", "old.dss"}));
    }

    // Code points, not UTF-16 units: U+FF21 comes before U+1F600.
    void order_beyond_the_basic_plane()
    {
        // In UTF-16 the emoji starts with the unit 0xD83D, below 0xFF21, so a plain unit
        // comparison would put it first.
        std::vector<DirEntry> entries = {{QString::fromUtf8("😀"), false},
                                         {QString::fromUtf8("Ａ"), false},
                                         {QStringLiteral("z"), false},
                                         {QStringLiteral("Z"), false}};
        sort_by_name(entries);
        QStringList order;
        for (const DirEntry &e : entries)
            order << e.name;
        QCOMPARE(order, (QStringList{"Z", "z", QString::fromUtf8("Ａ"), QString::fromUtf8("😀")}));
    }

    void directories_and_links_are_told_apart()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")),
                            dir.filePath(QStringLiteral("link"))));
        touch(dir.filePath(QStringLiteral("file")));
        const auto entries = list_directory(dir.path());
        QVERIFY(entries);
        QCOMPARE(entries->size(), size_t(3));
        // The fixed indexes rely on the listing being sorted by name: file, link, real.
        QCOMPARE((*entries)[0].name, QStringLiteral("file"));
        QVERIFY(!(*entries)[0].is_dir);
        QVERIFY((*entries)[1].is_dir); // link to a directory
        QVERIFY((*entries)[2].is_dir);
    }

    void a_folder_that_cannot_be_listed()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!list_directory(dir.filePath(QStringLiteral("gone")), &error));
        QVERIFY(error.contains(QStringLiteral("gone")));
        touch(dir.filePath(QStringLiteral("plain")));
        QVERIFY(!scan_audio_paths(dir.filePath(QStringLiteral("plain")), &error));
    }

    // Names that are not UTF-8 on disk are listed with the very bytes the file system gave,
    // so the file can be reached again, and shown with U+FFFD for the byte.
    void names_that_are_not_utf8()
    {
        QTemporaryDir dir;
        // The literal is split because a hex escape takes in every hex digit after it, and the "e"
        // would otherwise join \xe9.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/dict\xe9"
                                                               "e \xff\xfe.wav";
        FILE *c = std::fopen(raw.constData(), "w");
        QVERIFY(c);
        std::fputs("sound", c);
        std::fclose(c);
        const auto paths = scan_audio_paths(dir.path());
        QVERIFY(paths);
        QCOMPARE(paths->size(), 1);
        QCOMPARE(path_to_bytes(paths->first()), raw);
        QVERIFY(path_exists(paths->first()));
        const DictationFile rec(paths->first());
        // Three undecodable bytes give three replacement characters, one for each.
        QCOMPARE(rec.filename(), QStringLiteral("dict\uFFFDe \uFFFD\uFFFD.wav"));
    }
};

QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folder_scan.moc"
