/*
 * Tests the three-way merge of a list, where a base tells which of two sides changed a record, and
 * the search for recordings that a list lacks. The merge tests build base, mine and disk in memory
 * from short texts, call merge_lists, and turn the result back into text or compare its fields.
 * Since the merge writes disk values into this window's own record objects, the lists must not
 * share records, and mine has to be looked at with that in mind after the call. Only the last test
 * touches a real folder.
 */
#include "folder_scan.h"
#include "list_merge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A list written as "a:T b:D* c:I": file name, status letter (T, I, S, D), and a star for a
// record of that file made at another moment (so not equal to the one without it).
QList<DictationFilePtr> records(const QString &text)
{
    // Each call makes new objects, so lists built from the same text hold equal records at
    // different addresses. The merge tests rely on this to tell a record that was kept from one
    // that was copied.
    QList<DictationFilePtr> list;
    // Skipping empty parts makes "" an empty list rather than one record with an empty name; the
    // rows with an empty base or disk need that.
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(QLatin1Char(':'));
        auto rec = std::make_shared<DictationFile>(QStringLiteral("/pool/") + parts[0]);
        // A token without a colon counts as "T".
        const QString status = parts.value(1, QStringLiteral("T"));
        rec->status = status.startsWith(QLatin1Char('I'))   ? DictationStatus::IN_PROGRESS
                      : status.startsWith(QLatin1Char('S')) ? DictationStatus::SUSPENDED
                      : status.startsWith(QLatin1Char('D')) ? DictationStatus::DONE
                                                            : DictationStatus::TODO;
        // The two moments differ in day and in microseconds, and the star alone picks between
        // them: "a:T" and "a:T*" share path and status but not their creation time.
        rec->created =
            *DateTime::parse_iso(status.endsWith(QLatin1Char('*')) ? "2026-03-06T09:00:00.000002"
                                                                   : "2026-03-05T09:00:00.000001");
        list.append(std::move(rec));
    }
    return list;
}

// The inverse of records(), so that a failed comparison shows both lists in the notation of the
// rows. Fields other than name, status and creation time don't show up here.
QString text_of(const QList<DictationFilePtr> &list)
{
    QStringList tokens;
    const char *letters = "TISD";
    for (const DictationFilePtr &f : list) {
        QString token = f->filename() + QLatin1Char(':') + QLatin1Char(letters[int(f->status)]);
        if (f->created != *DateTime::parse_iso("2026-03-05T09:00:00.000001"))
            token += QLatin1Char('*');
        tokens << token;
    }
    return tokens.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name without that ending.
class TestListMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void merge_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("merged");
        // How many records of the result were changed, brought in or dropped because of the disk.
        // A change made here, or the same one made on both sides, adds nothing.
        QTest::addColumn<int>("from_disk");

        QTest::newRow("nothing changed") << "a:T b:T"
                                         << "a:T b:T"
                                         << "a:T b:T"
                                         << "a:T b:T" << 0;
        QTest::newRow("disjoint changes") << "a:T b:T c:T"
                                          << "a:I b:T c:T"
                                          << "a:T b:T c:D"
                                          << "a:I b:T c:D" << 1;
        QTest::newRow("changed only there") << "a:T b:T"
                                            << "a:T b:T"
                                            << "a:T b:S"
                                            << "a:T b:S" << 1;
        QTest::newRow("changed only here") << "a:T b:T"
                                           << "a:T b:S"
                                           << "a:T b:T"
                                           << "a:T b:S" << 0;
        // Base T, here D, disk S: both differ from the base, so D stays and the count is 0.
        QTest::newRow("same record changed on both sides, this window wins") << "a:T b:T"
                                                                             << "a:D b:T"
                                                                             << "a:S b:T"
                                                                             << "a:D b:T" << 0;
        QTest::newRow("same change on both sides") << "a:T"
                                                   << "a:D"
                                                   << "a:D"
                                                   << "a:D" << 0;
        QTest::newRow("added here") << "a:T"
                                    << "a:T x:T"
                                    << "a:T"
                                    << "a:T x:T" << 0;
        QTest::newRow("added there") << "a:T"
                                     << "a:T"
                                     << "a:T y:I"
                                     << "a:T y:I" << 1;
        // x keeps its place behind a, its neighbour in this window, while y keeps the place it has
        // on disk.
        QTest::newRow("added on each side") << "a:T b:T"
                                            << "a:T x:T b:T"
                                            << "a:T b:T y:T"
                                            << "a:T x:T b:T y:T" << 1;
        // x has no record before it to follow, so it must come first. The count of 1 is for a,
        // whose D comes from the disk.
        QTest::newRow("added here before everything") << "a:T"
                                                      << "x:T a:T"
                                                      << "a:D"
                                                      << "x:T a:D" << 1;
        // With no base record to compare with, a status still at T counts as untouched. The star
        // in the result shows that the creation time is taken from the disk along with the status.
        QTest::newRow("both added the file, untouched here: the disk's record") << ""
                                                                                << "n:T"
                                                                                << "n:I*"
                                                                                << "n:I*" << 1;
        QTest::newRow("both added the file, moved on here: this window's record") << ""
                                                                                  << "n:D"
                                                                                  << "n:I*"
                                                                                  << "n:D" << 0;
        // The base is what tells this from "added there": b is on disk but not here in both cases,
        // and only its presence in the base makes it a removal.
        QTest::newRow("removed here, unchanged there") << "a:T b:T"
                                                       << "a:T"
                                                       << "a:T b:T"
                                                       << "a:T" << 0;
        // A change outweighs a removal, whichever side made it; the row after next shows the
        // reverse case. Here b comes back into this window's list, hence 1.
        QTest::newRow("removed here, changed there stays") << "a:T b:T"
                                                           << "a:T"
                                                           << "a:T b:D"
                                                           << "a:T b:D" << 1;
        QTest::newRow("removed there, unchanged here") << "a:T b:T c:T"
                                                       << "a:T b:T c:T"
                                                       << "a:T c:T"
                                                       << "a:T c:T" << 1;
        QTest::newRow("removed there, changed here stays in its place") << "a:T b:T c:T"
                                                                        << "a:T b:I c:T"
                                                                        << "a:T c:T"
                                                                        << "a:T b:I c:T" << 0;
        QTest::newRow("removed on both sides") << "a:T b:T"
                                               << "a:T"
                                               << "a:T"
                                               << "a:T" << 0;
        // The order follows the disk even though c's status comes from here, and a new order alone
        // is not counted.
        QTest::newRow("the disk's order") << "a:T b:T c:T"
                                          << "a:T b:T c:I"
                                          << "c:T b:T a:T"
                                          << "c:I b:T a:T" << 0;
        QTest::newRow("a file listed twice, matched by occurrence") << "a:T a:T*"
                                                                    << "a:T a:D*"
                                                                    << "a:I a:T*"
                                                                    << "a:I a:D*" << 1;
        // a is as it was in the base, so its absence on disk removes it and counts as 1; b was
        // changed here and survives.
        QTest::newRow("an empty disk list removes only what nobody changed") << "a:T b:T"
                                                                             << "a:T b:I"
                                                                             << ""
                                                                             << "b:I" << 1;
        // Without a base, a record missing from one side can't be taken for a removal, so both are
        // kept.
        QTest::newRow("nothing read before") << ""
                                             << "a:T"
                                             << "b:D"
                                             << "a:T b:D" << 1;
    }

    void merge()
    {
        QFETCH(QString, base);
        QFETCH(QString, mine);
        QFETCH(QString, disk);
        QFETCH(QString, merged);
        QFETCH(int, from_disk);
        // Kept in a variable, unlike base and disk, because the loop below looks for these very
        // objects in the result.
        const QList<DictationFilePtr> mine_list = records(mine);
        const ListMergeResult result = merge_lists(records(base), mine_list, records(disk));
        QCOMPARE(text_of(result.records), merged);
        QCOMPARE(result.from_disk, from_disk);
        // This window's records stay the same objects, so its rows and a pick keep them.
        for (const DictationFilePtr &r : result.records) {
            const auto it = std::find_if(mine_list.cbegin(), mine_list.cend(),
                                         [&](const DictationFilePtr &m) { return m == r; });
            const bool shares_a_path =
                std::any_of(mine_list.cbegin(), mine_list.cend(),
                            [&](const DictationFilePtr &m) { return m->path == r->path; });
            if (shares_a_path && merged.count(r->filename()) == 1)
                QVERIFY2(it != mine_list.cend(), qPrintable(r->filename()));
        }
    }

    // A duration filled in here (from 0, unknown) is nobody's change: the other side's status
    // still comes in, and neither side's known duration is lost.
    void filled_durations_are_no_change_data()
    {
        QTest::addColumn<double>("here");  // duration here; 0 on the base
        QTest::addColumn<double>("there"); // duration on disk
        QTest::addColumn<bool>("changed_here");
        QTest::addColumn<int>("status"); // expected: index in ALL_STATUSES
        QTest::addColumn<double>("duration");
        QTest::newRow("filled here, status changed there") << 12.5 << 0.0 << false << 3 << 12.5;
        QTest::newRow("filled on both sides") << 12.5 << 12.5 << false << 3 << 12.5;
        // The disk's status stays T in this row, so 2 (SUSPENDED) can only come from here and 7.0
        // only from the disk: one record takes a value from each side.
        QTest::newRow("filled there, status changed here") << 0.0 << 7.0 << true << 2 << 7.0;
        QTest::newRow("filled here, both changed: this window's status")
            << 12.5 << 0.0 << true << 2 << 12.5;
    }

    void filled_durations_are_no_change()
    {
        QFETCH(double, here);
        QFETCH(double, there);
        QFETCH(bool, changed_here);
        QFETCH(int, status);
        QFETCH(double, duration);
        const QList<DictationFilePtr> base = records(QStringLiteral("a:T b:T"));
        const QList<DictationFilePtr> mine = records(QStringLiteral("a:T b:T"));
        QList<DictationFilePtr> disk = records(QStringLiteral("a:T b:T"));
        mine[1]->duration_s = here;
        if (changed_here)
            mine[1]->status = DictationStatus::SUSPENDED;
        disk[1]->duration_s = there;
        // Leaves the disk's status alone only when this side changed its own and the disk has a
        // duration, which is the third row. In the fourth, there is 0.0, so DONE on disk meets
        // SUSPENDED here.
        if (!changed_here || there == 0.0)
            disk[1]->status = DictationStatus::DONE;
        const ListMergeResult result = merge_lists(base, mine, disk);
        QCOMPARE(result.records.size(), 2);
        QCOMPARE(result.records[1]->status, ALL_STATUSES[size_t(status)]);
        QCOMPARE(result.records[1]->duration_s.get<double>(), duration);
    }

    // Every field of a record whose disk values win is taken, not only its status.
    void disk_values_taken_whole()
    {
        const QList<DictationFilePtr> base = records(QStringLiteral("a:T"));
        const QList<DictationFilePtr> mine = records(QStringLiteral("a:T"));
        QList<DictationFilePtr> disk = records(QStringLiteral("a:T"));
        disk[0]->notes = "dicté par le Dr Martin";
        disk[0]->job_number = 42;
        disk[0]->completed = DateTime::parse_iso("2026-03-07T12:00:00");
        const ListMergeResult result = merge_lists(base, mine, disk);
        QCOMPARE(result.records.size(), 1);
        // Compares addresses, the next line values: the window's object is kept, and the disk's
        // fields are written into it.
        QVERIFY(result.records[0] == mine[0]);
        QVERIFY(*result.records[0] == *disk[0]);
        QVERIFY(!(*result.records[0] == *base[0])); // the base is left as it was
    }

    // The recordings a list lacks, by the scan's rules and in its order, whatever form the
    // list gives the paths it holds.
    void recordings_the_list_lacks()
    {
        // The files stay empty, so the scan can only go by their names. They cover an extension in
        // capitals, a hidden file and one that is no recording.
        QTemporaryDir dir;
        for (const char *name : {"b.wav", "B.mp3", "a.WAV", "notes.txt", ".x.ogg", "c.flac"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A folder with a recording's extension is expected in the result too.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("old.dss")));
        // The first two name files of this folder in an untidy form and must still match. The
        // third shares only its file name with a.WAV here, which therefore stays lacking.
        const QStringList listed = {dir.path() + QStringLiteral("//b.wav"),
                                    dir.path() + QStringLiteral("/./c.flac"),
                                    QStringLiteral("/elsewhere/a.WAV")};
        const QStringList lacking = paths_not_listed(scan_audio_paths(dir.path()).value(), listed);
        QStringList names;
        for (const QString &path : lacking)
            names << QFileInfo(path).fileName();
        // Capitals sort before lowercase letters, so B.mp3 comes ahead of a.WAV.
        QCOMPARE(names, (QStringList{".x.ogg", "B.mp3", "a.WAV", "old.dss"}));
        QCOMPARE(lacking.first(), dir.filePath(QStringLiteral(".x.ogg")));
    }
};

// Starts a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestListMerge)
#include "test_list_merge.moc"
