#include "dictation_file.h"
#include "folder_scan.h"
#include "list_file.h"
#include "list_open.h"
#include "native_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

// Opening a folder reads its list file while the folder is listed beside it, and takes from
// that listing which records' files are there. What it gives must be what the plain steps
// give: the list read with every file asked of the disk, then the scanned recordings the list
// lacks, in name order.

namespace {

// By its bytes: QFile would write a name that is not UTF-8 as another one.
void touch(const QString &path)
{
    const int fd = ::open(path_to_bytes(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, qPrintable(path));
    ::close(fd);
}

QString raw_name(const char *bytes)
{
    return path_from_bytes(QByteArray(bytes));
}

struct Fixture
{
    QStringList files;  // names made in the folder
    QStringList links;  // names made in the folder as links to nothing
    QStringList listed; // names the list holds, in its order; "../moved/x" for another place
};

QStringList names_of(const QList<DictationFilePtr> &records, const QString &folder)
{
    QStringList out;
    const QString prefix = folder + QLatin1Char('/');
    for (const DictationFilePtr &f : records)
        out << (f->path.startsWith(prefix) ? f->path.mid(prefix.size()) : f->path);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Fixture)

class TestListOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void same_as_plain_steps_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("new recordings join in name order")
            << Fixture{{"a.wav", "b.wav", "c.DSS", "d.wav", "e.mp3"}, {}, {"d.wav", "b.wav"}}
            << QStringList{"d.wav", "b.wav", "a.wav", "c.DSS", "e.mp3"};
        QTest::newRow("a file gone is left out")
            << Fixture{{"a.wav"}, {}, {"gone.wav", "a.wav"}} << QStringList{"a.wav"};
        // The link's record goes; its name, still in the folder, comes back as a new one.
        QTest::newRow("a link leading nowhere")
            << Fixture{{"a.wav"}, {"link.wav"}, {"a.wav", "link.wav"}}
            << QStringList{"a.wav", "link.wav"};
        QTest::newRow("a moved folder's records are found beside the list")
            << Fixture{{"a.wav", "b.wav"}, {}, {"../moved/a.wav", "b.wav"}}
            << QStringList{"a.wav", "b.wav"};
        QTest::newRow("a listed file the scan does not keep")
            << Fixture{{"notes.txt", "a.wav"}, {}, {"notes.txt"}}
            << QStringList{"notes.txt", "a.wav"};
        QTest::newRow("names beyond ASCII and raw bytes")
            << Fixture{{"dictée.wav", raw_name("caf\xe9.wav"), "z.wav", raw_name("\xff.WAV")},
                       {},
                       {raw_name("caf\xe9.wav"), "dictée.wav"}}
            << QStringList{raw_name("caf\xe9.wav"), "dictée.wav", "z.wav", raw_name("\xff.WAV")};
        // Enough records for the reader to share them among threads.
        QStringList many, listed_many, expected_many;
        for (int i = 0; i < 5000; ++i)
            many << QStringLiteral("r%1.wav").arg(i, 5, 10, QLatin1Char('0'));
        for (int i = 4999; i >= 0; --i)
            if (i % 7 != 0)
                listed_many << many.at(i);
        listed_many.insert(100, QStringLiteral("gone.wav"));
        expected_many = listed_many;
        expected_many.removeAll(QStringLiteral("gone.wav"));
        for (int i = 0; i < 5000; i += 7)
            expected_many << many.at(i);
        QTest::newRow("thousands, a seventh unlisted")
            << Fixture{many, {}, listed_many} << expected_many;
    }

    void same_as_plain_steps()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QStringList, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString folder = root.filePath(QStringLiteral("here"));
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : std::as_const(fixture.files))
            touch(join_path(folder, name));
        for (const QString &name : std::as_const(fixture.links))
            QCOMPARE(::symlink("nowhere", path_to_bytes(join_path(folder, name)).constData()), 0);
        QList<DictationFilePtr> listed;
        for (const QString &name : std::as_const(fixture.listed)) {
            const QString path = name.startsWith(QStringLiteral("../"))
                                     ? QDir::cleanPath(join_path(folder, name))
                                     : join_path(folder, name);
            auto rec = std::make_shared<DictationFile>(path);
            rec->status = DictationStatus::IN_PROGRESS;
            listed << rec;
        }
        const QString list = join_path(folder, QString::fromLatin1(LIST_FILE_NAME));
        QVERIFY(write_list_file(list, listed));

        const OpenedList opened = open_list(folder, list, Json("moi"));
        QCOMPARE(opened.outcome, OpenedList::Outcome::READ);
        QVERIFY(opened.current);
        QCOMPARE(names_of(opened.records, folder), expected);

        // The plain steps, each file asked of the disk.
        const ListReadResult plain = read_list_file(list);
        QVERIFY(plain.ok);
        QList<DictationFilePtr> reference = plain.records;
        QStringList paths;
        for (const DictationFilePtr &f : std::as_const(reference))
            paths << f->path;
        const QStringList scanned = scan_audio_paths(folder).value();
        for (const QString &path : paths_not_listed(scanned, paths))
            reference << std::make_shared<DictationFile>(path);
        QCOMPARE(names_of(opened.records, folder), names_of(reference, folder));
        for (qsizetype i = 0; i < reference.size(); ++i) {
            const bool from_list = i < plain.records.size();
            QCOMPARE(opened.records.at(i)->status, reference.at(i)->status);
            // What the list lacked is this window's addition, by its author.
            QVERIFY(opened.records.at(i)->author ==
                    (from_list ? reference.at(i)->author : Json("moi")));
        }
        // The listing is kept whole for the next look at the folder, in any order.
        QStringList audio = opened.folder_audio;
        audio.sort();
        QStringList scanned_sorted = scanned;
        scanned_sorted.sort();
        QCOMPARE(audio, scanned_sorted);
    }

    // Without a list file, or with one that cannot be read, the folder's recordings are the
    // records, in name order.
    void without_a_readable_list()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"b.wav", "A.mp3", "a.wav", "é.ogg", "note.txt"})
            touch(dir.filePath(QString::fromUtf8(name)));
        const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        const QStringList in_order{"A.mp3", "a.wav", "b.wav", "é.ogg"};

        const OpenedList missing = open_list(dir.path(), list, Json(""));
        QCOMPARE(missing.outcome, OpenedList::Outcome::MISSING);
        QCOMPARE(names_of(missing.records, dir.path()), in_order);

        QFile broken(list);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("[{\"path\": ");
        broken.close();
        const OpenedList unreadable = open_list(dir.path(), list, Json(""));
        QCOMPARE(unreadable.outcome, OpenedList::Outcome::UNREADABLE);
        QVERIFY(!unreadable.error.isEmpty());
        QCOMPARE(names_of(unreadable.records, dir.path()), in_order);
    }
};

QTEST_GUILESS_MAIN(TestListOpen)
#include "test_list_open.moc"
