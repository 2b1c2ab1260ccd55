/*
 * Checks that changes made to a list of dictation records survive a crash. Records are built in
 * memory and their changes noted through a ListJournal, then the journal file is read back with
 * read_journal() and compared as short strings such as "a.wav=DONE". The journal tests share one
 * order of calls: begin(), resume(), some notes, then flush() or the journal's end before the file
 * is looked at. Other tests cover the digest that ties a change to the state it was made on, the
 * choice of the journal's path, and replay_journal(), which is given hand-built changes and no
 * file. The tests leave nothing to one another, as each starts with a fresh temporary folder.
 */
#include "list_journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// No test here creates this file. Its path serves as the list's identity: read_journal() must
// return changes only when asked for the list the journal was begun with.
const QString LIST = QStringLiteral("/srv/pool/.quillory.json");

// The creation time is fixed, so two calls with the same arguments give separate objects with
// equal contents, and a digest taken from one can stand for the other. A different second gives a
// record of the same path with another creation time.
DictationFilePtr record(const QString &name, DictationStatus status = DictationStatus::TODO,
                        int second = 0)
{
    auto r = std::make_shared<DictationFile>(QStringLiteral("/srv/pool/") + name,
                                             DateTime{2026, 3, 5, 14, 7, second, 250000, {}});
    r->status = status;
    return r;
}

QByteArray read_bytes(const QString &path)
{
    // A file that can't be opened reads as empty, the same as an empty file, so tests that care
    // whether the file is there ask QFile::exists() instead.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "name=STATUS" of each record, in order.
QStringList statuses(const QList<DictationFilePtr> &records)
{
    QStringList out;
    for (const DictationFilePtr &r : records)
        out << r->filename() + QLatin1Char('=') + status_name(r->status);
    return out;
}

// One string per change, in the order given. A removal hides the status, and a change carrying an
// added record gets a prefix, as in "x.wav=added IN_PROGRESS".
QStringList described(const QList<JournalChange> &changes)
{
    QStringList out;
    for (const JournalChange &c : changes)
        out << last_component(c.path) + QLatin1Char('=') +
                   (c.removed
                        ? QStringLiteral("removed")
                        : (c.added ? QStringLiteral("added ") : QString()) + status_name(c.status));
    return out;
}

// A status change noted the way the window notes it: after the record took its new status.
void change_status(ListJournal &journal, const DictationFilePtr &r, DictationStatus to)
{
    // The old status has to be read before it is overwritten, since note_status() gets the record
    // already changed and can learn the earlier status only from its second argument.
    const DictationStatus from = r->status;
    r->status = to;
    journal.note_status(*r, from);
}

} // namespace

class TestListJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Nothing here creates the "journal" folder in this path, so the journal has to make it for
    // the file to appear.
    QString _file;

private Q_SLOTS:
    void init()
    {
        // Rebuilt in place before each test and each data row: the destructor deletes the previous
        // folder with its files, and the new object must follow at once, because the member is
        // destroyed again later.
        _dir.~QTemporaryDir();
        new (&_dir) QTemporaryDir();
        QVERIFY(_dir.isValid());
        _file = _dir.filePath(QStringLiteral("journal/j.jsonl"));
    }

    // Run alone, with QUILLORY_DIGEST_OUT set, by the next test: writes the digest and the
    // fingerprint of one record there.
    void digest_of_one_run()
    {
        // The variable is set only in the child processes started by the next test, so in an
        // ordinary run this test skips itself.
        const QString out = qEnvironmentVariable("QUILLORY_DIGEST_OUT");
        if (out.isEmpty())
            QSKIP("run by digest_outlives_the_run");
        // The record must be the same in both children, otherwise a differing digest would say
        // nothing about the run.
        const DictationFilePtr r = record("a.wav", DictationStatus::SUSPENDED);
        r->notes = "à rappeler";
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The digest comes first and the fingerprint second, parted by one space. The parent
        // splits on that space and relies on this order.
        f.write(QByteArray::number(work_digest(*r)) + ' ' +
                QByteArray::number(work_fingerprint(*r)));
    }

    // The journal outlives the run that wrote it: its digest of a record is the same in every
    // run, where the merge's fingerprint (seeded afresh by each run) is not.
    void digest_outlives_the_run()
    {
        // One entry per child: [0] is the digest, [1] the fingerprint.
        QList<QByteArrayList> runs;
        for (int i = 0; i < 2; ++i) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // An inherited QT_HASH_SEED of 0 would turn off Qt's random seeding in both children,
            // and the last check on them needs two different fingerprints.
            env.remove(QStringLiteral("QT_HASH_SEED"));
            env.insert(QStringLiteral("QUILLORY_DIGEST_OUT"), _dir.filePath(QStringLiteral("d")));
            child.setProcessEnvironment(env);
            // Qt Test takes function names as arguments, so this same program runs that single
            // test in a new process.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("digest_of_one_run")});
            QVERIFY(child.waitForFinished(20000));
            QCOMPARE(child.exitCode(), 0);
            runs << read_bytes(_dir.filePath(QStringLiteral("d"))).split(' ');
            // A child that skips its test also exits with 0, so the exit code alone isn't enough.
            // A missing or empty file splits into a single piece and fails here.
            QCOMPARE(runs.last().size(), 2);
        }
        QCOMPARE(runs[0][0], runs[1][0]);
        QVERIFY(runs[0][1] != runs[1][1]);

        const DictationFilePtr r = record("a.wav", DictationStatus::SUSPENDED);
        // A copy, so that fields can be altered one at a time while r keeps the digest to compare
        // with.
        DictationFile other = *r;
        other.duration_s = 12.5; // a duration is nobody's change
        QCOMPARE(work_digest(other), work_digest(*r));
        other.status = DictationStatus::DONE;
        QVERIFY(work_digest(other) != work_digest(*r));
    }

    void journal_path_data()
    {
        QTest::addColumn<QString>("xdg_state_home");
        QTest::addColumn<QString>("folder");
        QTest::newRow("XDG_STATE_HOME") << "/var/tmp/st"
                                        << "/var/tmp/st/Quillory/journal/";
        // This row passes an empty string, which must lead to the same default folder as a
        // relative path does.
        QTest::newRow("unset") << "" << QDir::homePath() + "/.local/state/Quillory/journal/";
        QTest::newRow("relative, ignored")
            << "rel/st" << QDir::homePath() + "/.local/state/Quillory/journal/";
    }

    void journal_path()
    {
        QFETCH(QString, xdg_state_home);
        QFETCH(QString, folder);
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", xdg_state_home.toLocal8Bit());
        // The leading :: is needed because the test method of the same name hides the free
        // function inside this class.
        const QString a = ::journal_path(LIST);
        const QString b = ::journal_path(QStringLiteral("/srv/other/.quillory.json"));
        // Done ahead of the checks because a failing QVERIFY2 returns from the function at once
        // and would leave the test's value in place for later tests.
        qputenv("XDG_STATE_HOME", saved);
        QVERIFY2(a.startsWith(folder), qPrintable(a));
        QVERIFY(a.endsWith(QStringLiteral(".jsonl")));
        // Both lists have the same file name in different folders, so the journal's name must
        // depend on the whole path.
        QVERIFY(a != b);
    }

    // Each change reaches the file as it is noted; read back, each record's changes are one.
    void changes_come_back()
    {
        ListJournal journal;
        journal.begin(LIST, _file);
        QVERIFY(journal.recovered().isEmpty());
        journal.resume({});
        const DictationFilePtr a = record(QStringLiteral("a.wav"));
        const DictationFilePtr c = record(QStringLiteral("c.wav"));
        // If the notes were written along with a status change, the file would pass the 4000 bytes
        // allowed below many times over.
        c->notes = std::string(100000, 'n'); // long notes: the lines stay short all the same
        change_status(journal, a, DictationStatus::IN_PROGRESS);
        change_status(journal, a, DictationStatus::DONE);
        change_status(journal, c, DictationStatus::SUSPENDED);
        const DictationFilePtr x = std::make_shared<DictationFile>(QStringLiteral("/home/t/x.wav"));
        journal.note_added(*x);
        change_status(journal, x, DictationStatus::IN_PROGRESS);
        journal.note_removed(*c);
        journal.flush();
        // Six changes are noted above, three on status, one addition, one more status and one
        // removal, and the file holds one line beyond them.
        QCOMPARE(journal.lines(), 7);
        const QByteArray bytes = read_bytes(_file);
        QCOMPARE(bytes.count('\n'), 7);
        QVERIFY2(bytes.size() < 4000, qPrintable(QString::number(bytes.size())));
        const QList<JournalChange> back = read_journal(_file, LIST);
        // Six changes fold into three, in the order the records were first touched: a.wav keeps
        // its last status, c.wav's removal overrides its suspension, and x.wav stays an addition
        // with its later status.
        QCOMPARE(described(back),
                 (QStringList{"a.wav=DONE", "c.wav=removed", "x.wav=added IN_PROGRESS"}));
        DictationFile a_before = *a;
        a_before.status = DictationStatus::TODO;
        QCOMPARE(back[0].base, work_digest(a_before));
        QCOMPARE(back[0].created, a->created);
        // x is compared as it stands now, so the added record read back must already include the
        // status change made after the addition.
        QCOMPARE(*back[2].added, *x);
        // The journal of another list is none of this one's.
        QVERIFY(read_journal(_file, QStringLiteral("/srv/other/.quillory.json")).isEmpty());
    }

    void cut_short_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QByteArray>("tail");
        // A cut of 9 bytes damages the last line, and a cut of 1 takes only its line break. Both
        // must lose b.wav's change, since a line counts only once its line break is there. With a
        // cut of 0 both changes stay, whatever zeros follow.
        QTest::newRow("last line cut") << 9 << QByteArray();
        QTest::newRow("last line without its line break") << 1 << QByteArray();
        QTest::newRow("zeros after a power cut") << 0 << QByteArray(300, '\0');
        QTest::newRow("a line cut, then zeros") << 20 << QByteArray(64, '\0');
    }

    // A crash in the middle of an append leaves a line cut short: the lines before it count.
    void cut_short()
    {
        QFETCH(int, cut);
        QFETCH(QByteArray, tail);
        {
            // The inner scope destroys the journal before the file is read and damaged. No flush()
            // is called, so both lines must be in the file by then.
            ListJournal journal;
            journal.begin(LIST, _file);
            journal.resume({});
            change_status(journal, record(QStringLiteral("a.wav")), DictationStatus::DONE);
            change_status(journal, record(QStringLiteral("b.wav")), DictationStatus::SUSPENDED);
        }
        QByteArray bytes = read_bytes(_file);
        bytes.chop(cut);
        bytes += tail;
        QFile f(_file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        const QStringList expected =
            cut > 0 ? QStringList{"a.wav=DONE"} : QStringList{"a.wav=DONE", "b.wav=SUSPENDED"};
        QCOMPARE(described(read_journal(_file, LIST)), expected);

        // The next run takes the file up again and writes it whole, without the cut line.
        ListJournal journal;
        journal.begin(LIST, _file);
        const QList<JournalChange> found = journal.recovered();
        // What was recovered is handed back to resume(), and the check below wants those changes
        // in the file beside the new one for c.wav.
        journal.resume(found);
        change_status(journal, record(QStringLiteral("c.wav")), DictationStatus::DONE);
        journal.flush();
        QCOMPARE(described(read_journal(_file, LIST)), expected + QStringList{"c.wav=DONE"});
        QVERIFY(!read_bytes(_file).contains('\0'));
    }

    // However many changes, the file holds a few lines per record changed.
    void stays_small()
    {
        ListJournal journal;
        journal.begin(LIST, _file);
        journal.resume({});
        QList<DictationFilePtr> records;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            records << record(QString::fromLatin1(name));
        qint64 largest = 0;
        for (int i = 0; i < 5000; ++i) {
            // Each record comes up every third step, where the parity has flipped, so each call is
            // a real change of status. The last three steps decide the result: 4997 sets c.wav to
            // DONE, 4998 a.wav to IN_PROGRESS and 4999 b.wav to DONE.
            change_status(journal, records[i % 3],
                          i % 2 ? DictationStatus::DONE : DictationStatus::IN_PROGRESS);
            if (i % 100 == 0) {
                journal.flush();
                // Sampled every 100 changes, because a look at the end alone would miss a file
                // that grew large and was shortened later.
                largest = std::max(largest, QFileInfo(_file).size());
            }
        }
        journal.flush();
        QVERIFY(journal.lines() <= 2 * ListJournal::COMPACT_LINES);
        QVERIFY2(largest < 200 * 1024, qPrintable(QString::number(largest)));
        QCOMPARE(described(read_journal(_file, LIST)),
                 (QStringList{"a.wav=IN_PROGRESS", "b.wav=DONE", "c.wav=DONE"}));
    }

    // A save takes the changes it wrote out of the journal; those made since stay, and the file
    // goes once nothing is left. Quitting without saving removes it too.
    void saves_clear_what_they_wrote()
    {
        ListJournal journal;
        journal.begin(LIST, _file);
        journal.resume({});
        const DictationFilePtr a = record(QStringLiteral("a.wav"));
        const DictationFilePtr b = record(QStringLiteral("b.wav"));
        change_status(journal, a, DictationStatus::IN_PROGRESS);
        // The number covers a.wav's first change only. The two changes noted next come after it
        // and must outlive saved(handed_over).
        const quint64 handed_over = journal.sequence(); // a save beside the window starts here
        change_status(journal, b, DictationStatus::DONE);
        change_status(journal, a, DictationStatus::DONE);
        journal.saved(handed_over);
        journal.flush();
        const QList<JournalChange> left = read_journal(_file, LIST);
        QCOMPARE(described(left), (QStringList{"a.wav=DONE", "b.wav=DONE"}));
        // a.wav's base is now what the save wrote: in progress.
        DictationFile a_saved = *a;
        a_saved.status = DictationStatus::IN_PROGRESS;
        QCOMPARE(left[0].base, work_digest(a_saved));
        // The current sequence covers all that was noted, so nothing remains and the file must go.
        journal.saved(journal.sequence());
        journal.flush();
        QVERIFY(!QFile::exists(_file));

        // The journal stays usable after its file was removed: a new change must bring the file
        // back, which also gives discard() something to delete.
        change_status(journal, b, DictationStatus::SUSPENDED);
        journal.flush();
        QVERIFY(QFile::exists(_file));
        journal.discard();
        journal.flush();
        QVERIFY(!QFile::exists(_file));
    }

    // The journal taken in after a crash, by the merge rules: each case is the list as the
    // next opening reads it, and what the journal holds.
    void replay()
    {
        using Changes = std::function<QList<JournalChange>()>;
        // Builds the change as a journal would hold it: the base is the digest of the record
        // before the change, and only the new status is kept. Whether replay takes it depends on
        // how that base compares with the record now listed.
        auto status_change = [](const DictationFilePtr &before, DictationStatus to) {
            JournalChange c;
            c.path = before->path;
            c.created = before->created;
            c.base = work_digest(*before);
            c.status = to;
            return c;
        };
        struct Case
        {
            const char *name;
            QList<DictationFilePtr> current;
            Changes changes;
            QStringList expected;
            // How many changes replay must report as taken from the journal. It tells apart cases
            // whose statuses alone would look right, such as a record already DONE in the list.
            int from_journal;
        };
        const DictationFilePtr outside =
            std::make_shared<DictationFile>(QStringLiteral("/home/t/x.wav"));
        const QList<Case> cases = {
            {"a status change comes back",
             {record("a.wav"), record("b.wav")},
             [&] { return QList{status_change(record("a.wav"), DictationStatus::DONE)}; },
             {"a.wav=DONE", "b.wav=TODO"},
             1},
            {"the list file changed it since: the list file's stays",
             {record("a.wav", DictationStatus::SUSPENDED)},
             [&] { return QList{status_change(record("a.wav"), DictationStatus::DONE)}; },
             {"a.wav=SUSPENDED"},
             0},
            {"saved before the crash: nothing to take in",
             {record("a.wav", DictationStatus::DONE)},
             [&] { return QList{status_change(record("a.wav"), DictationStatus::DONE)}; },
             {"a.wav=DONE"},
             0},
            {"a removal comes back",
             {record("a.wav"), record("c.wav")},
             [&] {
                 JournalChange c = status_change(record("c.wav"), DictationStatus::TODO);
                 c.removed = true;
                 return QList{c};
             },
             {"a.wav=TODO"},
             1},
            {"an addition comes back",
             {record("a.wav")},
             [&] {
                 JournalChange c;
                 c.path = outside->path;
                 c.created = outside->created;
                 // A copy, so that setting the status below leaves the shared outside record as it
                 // was.
                 c.added = std::make_shared<DictationFile>(*outside);
                 c.added->status = DictationStatus::IN_PROGRESS;
                 c.status = DictationStatus::IN_PROGRESS;
                 return QList{c};
             },
             {"a.wav=TODO", "x.wav=IN_PROGRESS"},
             1},
            {"a recording the list lacked, listed anew at this opening",
             {record("a.wav"), record("n.wav", DictationStatus::TODO, 30)},
             [&] { return QList{status_change(record("n.wav"), DictationStatus::IN_PROGRESS)}; },
             {"a.wav=TODO", "n.wav=IN_PROGRESS"},
             1},
            {"a record the list no longer holds",
             {record("a.wav")},
             [&] { return QList{status_change(record("d.wav"), DictationStatus::DONE)}; },
             {"a.wav=TODO"},
             0},
        };
        for (const Case &c : cases) {
            const ListMergeResult merged = replay_journal(c.current, c.changes());
            // The whole list is compared in order, so an added record must come after those
            // already listed.
            QVERIFY2(statuses(merged.records) == c.expected,
                     qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") +
                                statuses(merged.records).join(QLatin1Char(' '))));
            QVERIFY2(merged.from_disk == c.from_journal, c.name);
        }
    }
};

// The main function made here creates a QCoreApplication without a GUI, which
// applicationFilePath() needs to find the program to start again.
QTEST_GUILESS_MAIN(TestListJournal)
#include "test_list_journal.moc"
