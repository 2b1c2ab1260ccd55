/*
 * Checks how lists of dictation records are read, written and set aside, using real files in
 * temporary folders. The table-driven tests hold JSON in which "A" is replaced by the quoted path
 * of _audio; the result goes through read_list_file, the general reader or the partial one, and
 * their answers are compared. _audio must exist from initTestCase on, because records whose file
 * is gone are dropped. Tests that share _list overwrite it whole and so need no order among
 * themselves. The writing tests check exact bytes, backups, links, permissions and element
 * positions.
 */
#include "../support/unprivileged.h"
#include "list_file.h"
#include "list_merge.h"
#include "native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened.
QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, so that nothing of a longer earlier content stays behind. A QVERIFY failing in here
// leaves this helper only: the failure is recorded, but the calling test goes on.
void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Texts that the fast reader and the general one must read alike.
void agreement_cases()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray c = R"("created": "2026-03-05T10:00:00")";
    // Builds a list of one element from path, created and the extra members, which have to bring
    // their own leading comma. "A" is still bare here; the test puts a real path in its place.
    auto one = [&](const QByteArray &members) {
        return "[{\"path\": \"A\", " + c + members + "}]";
    };
    QTest::newRow("plain") << one("");
    QTest::newRow("every member") << one(
        R"(, "job_number": 12, "author": "Dr É", "work_type": "LETTRE", "status": "DONE",
                   "completed": "2026-03-06", "duration_s": 65.25, "notes": "n")");
    // Status ends as SUSPENDED and author as the number 3, so the text "x" must not linger once a
    // value of another type follows it.
    QTest::newRow("repeated members, the last counts")
        << one(R"(, "status": "DONE", "author": "x", "status": "SUSPENDED", "author": 3)");
    QTest::newRow("members repeated as texts and values")
        << "[{\"path\": 1, \"path\": \"A\", \"status\": \"DONE\", \"status\": 2, " + c + ", " + c +
               ", \"path\": 1, \"path\": \"A\", \"path\": [], \"path\": \"A\", \"path\": 1, " +
               "\"path\": \"A\", \"path\": 1, \"path\": \"A\", \"path\": 1, \"path\": \"A\", "
               "\"path\": {}, " +
               "\"path\": \"A\", \"status\": \"TODO\", \"created\": 5, \"created\": "
               "\"2026-03-05\"}]";
    // The opposite end: a usable text first and null last, so the text must not win.
    QTest::newRow("status left a value")
        << "[{\"path\": \"A\", " + c + ", \"status\": \"DONE\", \"status\": null}]";
    QTest::newRow("repeated path") << "[{\"path\": 1, " + c + ", \"path\": \"A\"}]";
    QTest::newRow("escaped key") << "[{\"p\\u0061th\": \"A\", " + c + "}]";
    QTest::newRow("minus zero") << one(R"(, "job_number": -0, "duration_s": -0.0)");
    // 2^64 - 1 and -2^63: each fits a 64-bit integer, but the first only an unsigned one and the
    // second only a signed one.
    QTest::newRow("numbers") << one(
        R"(, "job_number": 18446744073709551615, "duration_s": 1e300, "notes": -9223372036854775808)");
    // 24 digits, where the largest unsigned 64-bit integer has 20.
    QTest::newRow("integer beyond 64 bits") << one(R"(, "job_number": 123456789012345678901234)");
    // The largest double is about 1.8e308.
    QTest::newRow("number too large") << one(R"(, "duration_s": 1e400)");
    // The inner object repeats "b" and has it before "a", so repetition and key order must come
    // out alike inside a kept value too.
    QTest::newRow("containers as values")
        << one(R"(, "notes": {"b": [1, {"c": null}], "a": 2, "b": true}, "author": [])");
    QTest::newRow("unknown members") << one(R"(, "zzz": [[[{}]]], "": 1)");
    QTest::newRow("escapes") << one(R"(, "author": "\u00e9\ud83c\udf99\n\"\/")");
    QTest::newRow("lone surrogate") << one(R"(, "author": "\ud800")");
    QTest::newRow("bad status") << one(R"(, "status": "done")");
    QTest::newRow("completed false") << one(R"(, "completed": false)");
    // one("") comes with its own brackets: mid(1, size - 2) cuts off both and leaves the bare
    // object, placed after four elements that are no objects.
    QTest::newRow("elements that are not objects")
        << "[1, \"x\", null, [[1]], " + one("").mid(1, one("").size() - 2) + "]";
    // The list and its element add two levels, so 509 brackets nest 511 deep and the 511 of the
    // next case 513. The two lie close together, so both readers must draw the depth limit in the
    // same place.
    QTest::newRow("deep inside a member")
        << one(", \"notes\": " + QByteArray(509, '[') + QByteArray(509, ']'));
    QTest::newRow("too deep inside a member")
        << one(", \"notes\": " + QByteArray(511, '[') + QByteArray(511, ']'));
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + one("");
    QTest::newRow("trailing garbage") << one("") + " x";
    QTest::newRow("two documents") << one("") + one("");
    QTest::newRow("top-level object") << QByteArray("{\"path\": \"A\"}");
    // \xc3 opens a two-byte sequence, but the closing quote follows it, which is broken UTF-8.
    QTest::newRow("not UTF-8") << one(", \"notes\": \"\xc3\"");
    QTest::newRow("control character in a text") << one(", \"notes\": \"a\x01\"");
    // An a.wav does lie beside the list, made by initTestCase, so both readers have to lead this
    // record to it.
    QTest::newRow("folder moved: the name beside the list")
        << "[{\"path\": \"/nonexistent/old/a.wav\", " + c + "}]";
    // %FF is a byte that UTF-8 does not use, so this path can be held in JSON only in its address
    // form.
    QTest::newRow("stored as a file address")
        << "[{\"path\": \"file:///nonexistent/%FF.wav\", " + c + "}]";
    QTest::newRow("NUL in a path") << "[{\"path\": \"A\\u0000x\", " + c + "}]";
    QTest::newRow("file gone") << "[{\"path\": \"/nonexistent/x.wav\", " + c + "}]";
}

} // namespace

class TestListFile : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _audio; // an existing file the elements point at
    QString _list;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _audio = _dir.filePath(QStringLiteral("a.wav"));
        write_bytes(_audio, "RIFF");
        // The list has to lie in the folder of a.wav: the case of the moved folder looks for the
        // name beside the list.
        _list = _dir.filePath(QStringLiteral(".quillory.json"));
    }

    // A file can be readable and still give no record, so "ok" and "records" are separate columns:
    // broken JSON fails the file as a whole, while an element that is no record is merely skipped.
    void bad_input_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("records");

        // path and created are enough for an element to be kept.
        const QByteArray good = R"({"path": "A", "created": "2026-03-05T10:00:00"})";
        QTest::newRow("empty") << QByteArray() << false << 0;
        QTest::newRow("blank") << QByteArray("  \n") << false << 0;
        // The first 20 bytes end inside a key: {"path": "A", "creat
        QTest::newRow("truncated") << "[" + good.left(20) << false << 0;
        QTest::newRow("number") << QByteArray("42") << false << 0;
        QTest::newRow("true") << QByteArray("true") << false << 0;
        QTest::newRow("false") << QByteArray("false") << false << 0;
        QTest::newRow("null") << QByteArray("null") << false << 0;
        // An object or a text at the top is accepted and gives no records, whereas the bare
        // number, booleans and null above are refused. The good record under "x" is not searched
        // for.
        QTest::newRow("object") << "{\"x\": " + good + "}" << true << 0;
        QTest::newRow("text") << QByteArray("\"[a]\"") << true << 0;
        QTest::newRow("empty array") << QByteArray("[]") << true << 0;
        QTest::newRow("elements of every type")
            << QByteArray(R"([1, 2.5, "x", null, true, [], {}, [{"path": "A"}]])") << true << 0;
        QTest::newRow("one good among bad") << "[1, " + good + ", null]" << true << 1;
        QTest::newRow("byte-order mark") << "\xef\xbb\xbf[" + good + "]" << true << 1;
        QTest::newRow("not UTF-8") << QByteArray("[\"\xff\xfe\"]") << false << 0;
        QTest::newRow("nested too deep")
            << QByteArray(5000, '[') + QByteArray(5000, ']') << false << 0;
        // 300 levels inside one element cost only that element; the 5000 of the case above fail
        // the file.
        QTest::newRow("nested deep inside an element")
            << "[" + QByteArray(300, '[') + QByteArray(300, ']') + ", " + good + "]" << true << 1;
        QTest::newRow("trailing garbage") << "[" + good + "] x" << false << 0;
        // A NUL byte is no JSON; a reader stopping there would take what follows for nothing.
        QTest::newRow("NUL then garbage")
            << "[" + good + "]" + QByteArray(1, '\0') + " x" << false << 0;
        QTest::newRow("NUL inside") << "[" + good + QByteArray(1, '\0') + "]" << false << 0;
        QTest::newRow("overflowing number at the top") << QByteArray("1e400") << false << 0;
        // As an element, an overflowing number of either sign is skipped like any other number,
        // and the record between the two stays.
        QTest::newRow("overflowing element") << "[1e400, " + good + ", -1e999]" << true << 1;
        // Text that only starts like an overflowing number is no number.
        QTest::newRow("overflow then minus") << "[" + good + ", 1e5555-55]" << false << 0;
        // JSON allows no leading zero and wants a digit after the point, so this text and the next
        // are malformed however large their numbers are.
        QTest::newRow("overflow with leading zero") << "[" + good + ", 01e999]" << false << 0;
        QTest::newRow("overflow after a bare point") << "[" + good + ", 1.e999]" << false << 0;
        // A number where a key belongs is no JSON, however large.
        QTest::newRow("overflowing key") << QByteArray("{9999E9999:1}") << false << 0;
        QTest::newRow("overflowing key after a member")
            << QByteArray(R"({"a": 1, -1e999: 2})") << false << 0;
        QTest::newRow("overflowing key in an element")
            << "[" + good + R"(, {"path": "A", 1e999: "x"}])" << false << 0;
        // In the place of a value, unlike that of a key, the overflow leaves the text readable;
        // there are no records because the top is an object.
        QTest::newRow("overflowing member value") << QByteArray(R"({"a": 1e999})") << true << 0;
        // A comma is missing before the number: accepting the overflow must not hide that error.
        QTest::newRow("overflowing value after a text")
            << "[" + good + R"(, "x" 1e999])" << false << 0;
    }

    void partial_and_whole_reads_agree_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray good = R"({"path": "A", "created": "2026-03-05T10:00:00"})";
        const QByteArray done = R"({"path": "A", "status": "DONE", "created": "2026-03-05"})";
        QTest::newRow("two elements") << "[\n  " + good + ",\n  " + done + "\n]";
        QTest::newRow("empty") << QByteArray("[]");
        // This case and those below with stray or crossed closers catch a reader that counts depth
        // without matching each closer to its opener.
        QTest::newRow("brace between elements") << "[" + good + "}" + done + "]";
        QTest::newRow("brace before the end") << "[" + good + "}]";
        QTest::newRow("brace after the end") << "[" + good + "]}";
        // Three openers and three closers, so the count is right; only the order is wrong, the
        // brace closing before the inner bracket.
        QTest::newRow("brackets crossed")
            << QByteArray(R"([{"path": "A", "x": [1}], "created": "2026-03-05"])");
        // chopped(1) drops the brace that ends the object and a bracket takes its place: again the
        // right count, but the wrong kind.
        QTest::newRow("bracket for a brace") << "[" + good.chopped(1) + "]]";
        QTest::newRow("trailing comma") << "[" + good + ",]";
        QTest::newRow("overflowing key") << "[" + good + R"(, {1e999: 1}])";
        QTest::newRow("overflowing value") << "[" + good + R"(, {"a": 1e999}])";
    }

    // A list read element by element (after a change another program made) is read only when
    // the whole reader reads it too, and then gives the same records.
    void partial_and_whole_reads_agree()
    {
        QFETCH(QByteArray, content);
        content.replace("\"A\"", QJsonQuoted(_audio));
        const ListReadResult whole =
            read_list_text(content.toStdString(), _dir.path(), ListReader::GENERAL);
        const std::optional<QList<DictationFilePtr>> partial =
            read_list_changes(content, {}, _dir.path());
        // Without a value the partial reader has declined the text, which it may do for any
        // content. Only an answer from it commits the whole reader to succeed with the same
        // records.
        if (!partial)
            return;
        QVERIFY2(whole.ok, qPrintable(whole.error));
        QCOMPARE(partial->size(), whole.records.size());
        for (qsizetype i = 0; i < partial->size(); ++i)
            QVERIFY(*partial->at(i) == *whole.records.at(i));
    }

    void bad_input()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(int, records);
        content.replace("\"A\"", QJsonQuoted(_audio));
        write_bytes(_list, content);
        const ListReadResult result = read_list_file(_list);
        QCOMPARE(result.ok, ok);
        QCOMPARE(int(result.records.size()), records);
        // A message comes with each failure and with no success.
        QCOMPARE(result.error.isEmpty(), ok);
    }

    // Large lists go through a faster reader; whatever a file holds, what it reads must be
    // what the general reader (parse, then walk the elements) makes of the same text.
    void both_readers_agree_data() { agreement_cases(); }

    void both_readers_agree()
    {
        QFETCH(QByteArray, content);
        content.replace("\"A\"", QJsonQuoted(_audio));
        write_bytes(_list, content);
        const ListReadResult quick = read_list_file(_list);
        // A text has no place of its own, so the folder is passed along: it is where a missing
        // path's name is looked for, and it has to be the one _list lies in for the two results to
        // match.
        const ListReadResult general = read_list_text(
            content.toStdString(), QFileInfo(_list).absolutePath(), ListReader::GENERAL);
        QCOMPARE(quick.ok, general.ok);
        QCOMPARE(quick.error, general.error);
        QCOMPARE(quick.records.size(), general.records.size());
        for (qsizetype i = 0; i < quick.records.size(); ++i) {
            QVERIFY(*quick.records[i] == *general.records[i]);
            // 0 and -0.0 compare equal as numbers, so the written form is compared as well; it
            // shows a lost sign or an integer turned into a double.
            QCOMPARE(write_json(quick.records[i]->to_dict()),
                     write_json(general.records[i]->to_dict()));
        }
    }

    void a_directory_in_its_place()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        QVERIFY(QDir().mkdir(list));
        const ListReadResult result = read_list_file(list);
        QVERIFY(!result.ok);
        // Whatever the system's language, the message names the file.
        QVERIFY2(result.error.contains(list), qPrintable(result.error));
        // A missing file is a failure too, not an empty list.
        QVERIFY(!read_list_file(dir.filePath(QStringLiteral("missing.json"))).ok);
    }

    // Elements whose file is gone are dropped; a directory counts as present, a dangling
    // link as gone.
    void existence_filter()
    {
        QTemporaryDir dir;
        const QString sub = dir.filePath(QStringLiteral("old.dss"));
        QVERIFY(QDir().mkdir(sub));
        const QString link = dir.filePath(QStringLiteral("dangling.wav"));
        // The target is not created: the link exists as a directory entry but leads nowhere.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), link));
        Json list = Json::array();
        for (const QString &p : {_audio, sub, link, dir.filePath(QStringLiteral("gone.wav"))})
            list.push_back({{"path", p.toStdString()}, {"created", "2026-03-05"}});
        const ListReadResult result = records_from_json(list);
        QVERIFY(result.ok);
        // Two of the four stay, the audio file and the directory, in the order of the list.
        QCOMPARE(result.records.size(), 2);
        QCOMPARE(result.records[0]->path, _audio);
        QCOMPARE(result.records[1]->path, sub);
    }

    void overflowing_numbers_spoil_only_their_member_data()
    {
        QTest::addColumn<QByteArray>("member"); // put in a good element
        // False where the bad value costs the whole element: status, completed and path. Elsewhere
        // the member falls back to its default, or is ignored if unknown, and the record is kept.
        QTest::addColumn<bool>("kept");
        QTest::newRow("job_number") << QByteArray(R"("job_number": 1e400)") << true;
        QTest::newRow("duration_s") << QByteArray(R"("duration_s": -2.5E+999)") << true;
        // Written as an integer of 400 digits, with no exponent, and still beyond any double.
        QTest::newRow("long integer") << "\"duration_s\": " + QByteArray(400, '9') << true;
        QTest::newRow("inside notes") << QByteArray(R"("notes": [1, {"x": 1e400}])") << true;
        QTest::newRow("unknown member") << QByteArray(R"("extra": 1e400)") << true;
        QTest::newRow("status") << QByteArray(R"("status": 1e400)") << false;
        QTest::newRow("completed") << QByteArray(R"("completed": 1e400)") << false;
        QTest::newRow("path") << QByteArray(R"("path": 1e400, "p": 0)") << false;
    }

    // Too large for a double: the member takes its default, or the element is skipped, as
    // for any bad value of that member; the rest of the file is read, and written back
    // without the value.
    void overflowing_numbers_spoil_only_their_member()
    {
        QFETCH(QByteArray, member);
        QFETCH(bool, kept);
        // The good job_number of 7 comes before the member under test. In the job_number row the
        // later, overflowing one counts and the default 0 must show; in the other kept rows the 7
        // must survive.
        QByteArray element =
            R"({"path": "A", "created": "2026-03-05T10:00:00", "job_number": 7, )" + member + "}";
        // The path row brings its own path, so the element is built anew without the good one,
        // which would otherwise stand beside it.
        if (member.startsWith("\"path\""))
            element = R"({"created": "2026-03-05T10:00:00", )" + member + "}";
        QByteArray content = "[" + element + R"(, {"path": "A", "created": "2026-03-06"}])";
        content.replace("\"A\"", QJsonQuoted(_audio));
        write_bytes(_list, content);
        const ListReadResult result = read_list_file(_list);
        QVERIFY2(result.ok, qPrintable(result.error));
        // The second element is good in each row, so at least one record shows that reading went
        // on past the bad value.
        QCOMPARE(int(result.records.size()), kept ? 2 : 1);
        // With the first element skipped, records[0] is the second one, which holds none of the
        // values checked below.
        if (!kept)
            return;
        const DictationFile &rec = *result.records[0];
        // Comparing the dumped text tells the integer default 0 from the floating-point default
        // 0.0, which are equal as numbers.
        if (member.contains("job_number"))
            QCOMPARE(QString::fromStdString(rec.job_number.dump()), QStringLiteral("0"));
        else
            QCOMPARE(QString::fromStdString(rec.job_number.dump()), QStringLiteral("7"));
        if (member.contains("duration_s"))
            QCOMPARE(QString::fromStdString(rec.duration_s.dump()), QStringLiteral("0.0"));
        if (member.contains("notes"))
            QCOMPARE(QString::fromStdString(rec.notes.dump()), QStringLiteral("\"\""));
        // A list that was read with an overflowing value must be writable, and what is written
        // must be readable again.
        QVERIFY(write_list_file(_list, result.records));
        QVERIFY(read_list_file(_list).ok);
        QVERIFY(!read_bytes(_list).contains("overflowing"));
    }

    void a_path_holding_nul_is_skipped()
    {
        QByteArray content = R"([{"path": "A\u0000.txt", "created": "2026-03-05"},
                                 {"path": "A", "created": "2026-03-05"}])";
        content.replace("\"A", QJsonQuoted(_audio).chopped(1));
        write_bytes(_list, content);
        const ListReadResult result = read_list_file(_list);
        QVERIFY(result.ok);
        // Cut at the NUL, the first path would name a.wav, which exists, and two records would
        // come back.
        QCOMPARE(result.records.size(), 1);
        QCOMPARE(result.records[0]->path, _audio);
    }

    void special_list_files_are_unreadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("over 64 MB") << QStringLiteral("large");
    }

    // The open does not block on a FIFO and nothing endless or huge is read: such a file is
    // an unreadable list file.
    void special_list_files_are_unreadable()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        if (kind == QStringLiteral("fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(list).constData(), 0600) == 0);
        } else if (kind == QStringLiteral("zero")) {
            // The device reports a size of 0 and yet gives bytes without end, so a limit on the
            // reported size alone would not stop the read.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), list));
        } else {
            write_bytes(list, "[");
            // Grows the one-byte file to just one byte past the limit. The added part is a hole,
            // which need not take room on the disk.
            QVERIFY(::truncate(QFile::encodeName(list).constData(), MAX_LIST_FILE_SIZE + 1) == 0);
        }
        const ListReadResult result = read_list_file(list);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(list), qPrintable(result.error));
    }

    // A folder moved or renamed: records whose file is gone but whose name lies beside the
    // list file are taken for those files, with their data.
    void records_follow_a_moved_folder()
    {
        QTemporaryDir root;
        const QString old_place = root.filePath(QStringLiteral("old"));
        const QString new_place = root.filePath(QStringLiteral("new"));
        QVERIFY(QDir().mkpath(old_place));
        QList<DictationFilePtr> recs;
        for (const char *name : {"a.wav", "b.wav", "c.wav"}) {
            write_bytes(old_place + QLatin1Char('/') + QLatin1String(name), "RIFF");
            recs << std::make_shared<DictationFile>(old_place + QLatin1Char('/') +
                                                    QLatin1String(name));
        }
        recs[1]->status = DictationStatus::IN_PROGRESS;
        // This path's folder is not created, so only the name c.wav ties the record to the file
        // beside the list.
        recs[2]->path = root.filePath(QStringLiteral("elsewhere/c.wav")); // from another folder
        const QString list = old_place + QStringLiteral("/.quillory.json");
        QVERIFY(write_list_file(list, recs));
        // The list and the three files move together, while the paths stored in the list still
        // name the old folder.
        QVERIFY(QDir().rename(old_place, new_place));
        const ListReadResult result = read_list_file(new_place + QStringLiteral("/.quillory.json"));
        QVERIFY(result.ok);
        QCOMPARE(result.records.size(), 3);
        QCOMPARE(result.records[0]->path, new_place + QStringLiteral("/a.wav"));
        QCOMPARE(result.records[1]->path, new_place + QStringLiteral("/b.wav"));
        QCOMPARE(result.records[1]->status, DictationStatus::IN_PROGRESS);
        QCOMPARE(result.records[2]->path, new_place + QStringLiteral("/c.wav"));
        // The creation time comes from the stored record: following a file to its new place
        // changes nothing but the path.
        QCOMPARE(result.records[1]->created, recs[1]->created);
    }

    // A save that holds fewer records than the file it replaces keeps that file, once.
    void a_shrinking_save_keeps_the_previous_file()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        const QString kept = list + QLatin1String(PREVIOUS_LIST_SUFFIX);
        // Two records for the same file: both are kept, and only their number matters to the
        // backup.
        auto a = std::make_shared<DictationFile>(_audio);
        auto b = std::make_shared<DictationFile>(_audio);
        QString backup;
        QVERIFY(write_list_file(list, {a, b}, nullptr, &backup));
        // An empty backup name tells the caller that nothing was kept.
        QVERIFY(backup.isEmpty());
        QVERIFY(!QFile::exists(kept));
        // The bytes of the list with two records, which the backup has to match once the save with
        // one record replaces it.
        const QByteArray two = read_bytes(list);
        QVERIFY(write_list_file(list, {a, b}, nullptr, &backup)); // as many: no backup
        QVERIFY(!QFile::exists(kept));
        QVERIFY(write_list_file(list, {a}, nullptr, &backup));
        QCOMPARE(backup, kept);
        QCOMPARE(read_bytes(kept), two);
        QCOMPARE(read_list_file(list).records.size(), 1);
        QVERIFY(write_list_file(list, {}, nullptr, &backup));
        QCOMPARE(read_list_file(kept).records.size(), 1); // the one backup, replaced
        // The list and its one backup, with no temporary file left behind. QDir::Hidden is needed
        // because both names start with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // The check a save makes right before its rename can stop it: the list there stays.
    void a_save_stopped_before_its_rename_leaves_the_list()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        auto a = std::make_shared<DictationFile>(_audio);
        QVERIFY(write_list_file(list, {a}));
        const QByteArray before = read_bytes(list);
        // Makes the new text differ from the file, so that a write in spite of the refusal would
        // show in the bytes.
        a->status = DictationStatus::DONE;
        QString error;
        bool asked = false;
        QVERIFY(!write_list_text(list, list_text({a}), 1, &error, nullptr, nullptr, nullptr,
                                 [&](QString *why) {
                                     asked = true;
                                     *why = QStringLiteral("changée entre-temps");
                                     // Returning false stops the save, and the reason stored in
                                     // *why comes out as the caller's error.
                                     return false;
                                 }));
        QVERIFY(asked);
        QCOMPARE(error, QStringLiteral("changée entre-temps"));
        QCOMPARE(read_bytes(list), before);
        // The new text had to be put somewhere before the check was asked; no such file may remain
        // beside the list.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral(".quillory.json")});
        // The same save with a check that agrees goes through, so the refusal alone stopped the
        // first one.
        QVERIFY(write_list_text(list, list_text({a}), 1, &error, nullptr, nullptr, nullptr,
                                [](QString *) { return true; }));
        QCOMPARE(read_list_file(list).records.value(0)->status, DictationStatus::DONE);
    }

    // A list file kept elsewhere and linked into the folder stays linked.
    void a_linked_list_file_stays_linked()
    {
        QTemporaryDir dir;
        const QString shared = dir.filePath(QStringLiteral("shared.json"));
        const QString list = dir.filePath(QStringLiteral("folder/.quillory.json"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
        write_bytes(shared, "[]");
        QVERIFY(QFile::link(shared, list));
        // Saves through the link. A rename onto the link's own name would replace it with a plain
        // file and leave shared.json at "[]", so the save has to reach the file the link points
        // to.
        QVERIFY(write_list_file(list, {std::make_shared<DictationFile>(_audio)}));
        QVERIFY(QFileInfo(list).isSymLink());
        QCOMPARE(read_list_file(shared).records.size(), 1);
    }

    // A read-only list file is refused as a failure, and left as it is (run unprivileged:
    // root ignores modes).
    void a_read_only_list_file_is_left_alone()
    {
        QTemporaryDir dir;
        // Read, write and search for everyone: the unprivileged run can create and rename files in
        // this folder, so the list's own mode is the one obstacle.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        write_bytes(list, "[]");
        QVERIFY(::chmod(QFile::encodeName(list).constData(), 0444) == 0);
        // Only root can give a file to another user; run by an ordinary user, the test leaves the
        // file with its owner.
        if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(list).constData(), 65534, 65534) == 0);
        const QString audio = _audio;
        // The number is what comes back from the unprivileged run, so the three conditions are
        // folded into it: 0 if the save failed, was reported as read-only and gave a message,
        // otherwise 1.
        const int outcome = run_unprivileged([&] {
            QString error;
            bool read_only = false;
            const bool ok = write_list_file(list, {std::make_shared<DictationFile>(audio)}, &error,
                                            nullptr, &read_only);
            return !ok && read_only && !error.isEmpty() ? 0 : 1;
        });
        QCOMPARE(outcome, 0);
        QCOMPARE(read_bytes(list), QByteArray("[]"));
    }

    // A name that is not UTF-8 is written as valid UTF-8 and reads back to the same bytes.
    void names_that_are_not_utf8_survive_a_save()
    {
        QTemporaryDir dir;
        // The literal is split after \xe9 because a hex escape takes in all the hex digits that
        // follow, and the "e" of the name would join it. The byte E9 followed by an "e" is not
        // valid UTF-8.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/dict\xe9"
                                                               "e 100%.wav";
        // Created through the C library, which takes the name as raw bytes with no text conversion
        // in between.
        FILE *c = std::fopen(raw.constData(), "w");
        QVERIFY(c);
        std::fclose(c);
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        auto rec = std::make_shared<DictationFile>(path_from_bytes(raw));
        rec->status = DictationStatus::DONE;
        QVERIFY(write_list_file(list, {rec}));
        const QByteArray text = read_bytes(list);
        // Decoding broken UTF-8 puts replacement characters in, so the bytes come back unchanged
        // only if the text was valid.
        QCOMPARE(QString::fromUtf8(text).toUtf8(), text);
        QVERIFY(text.contains("file:///"));
        // The byte E9 becomes %E9 and each blank %20. The percent sign becomes %25, or reading
        // back would take it for the start of an escape.
        QVERIFY(text.contains("dict%E9e%20100%25.wav"));
        const ListReadResult back = read_list_file(list);
        QVERIFY(back.ok);
        QCOMPARE(back.records.size(), 1);
        // Compared as bytes, since the name has no exact form as ordinary text.
        QCOMPARE(path_to_bytes(back.records[0]->path), raw);
        QVERIFY(*back.records[0] == *rec);
    }

    void huge_list()
    {
        Json list = Json::array();
        // All elements name the same file and the same time, and none may be dropped as a
        // duplicate.
        const Json element = {{"path", _audio.toStdString()}, {"created", "2026-03-05T10:00:00.5"}};
        for (int i = 0; i < 100000; ++i)
            list.push_back(element);
        write_bytes(_list, QByteArray::fromStdString(write_json(list)));
        const ListReadResult result = read_list_file(_list);
        QVERIFY(result.ok);
        QCOMPARE(result.records.size(), 100000);
    }

    // The program's own last write, known by its bytes, is never moved aside as unreadable.
    void the_last_write_here_is_not_set_aside()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        QVERIFY(write_list_file(list, {std::make_shared<DictationFile>(_audio)}));
        // The stamp is taken from the bytes on disk right after the save, so it stands for exactly
        // that content.
        const ListStamp own = list_stamp(read_bytes(list));
        QString backup, error;
        // True with an empty backup name: recognising the program's own write counts as success,
        // and the file stays where it is.
        QVERIFY(set_list_aside(list, &backup, &error, own));
        QVERIFY(backup.isEmpty());
        QVERIFY(QFile::exists(list));
        write_bytes(list, read_bytes(list).replace("TODO", "DONE"));
        QVERIFY(set_list_aside(list, &backup, &error, own));
        QCOMPARE(backup, list + QStringLiteral(".illisible"));
        QVERIFY(!QFile::exists(list));
    }

    void written_in_the_layout_and_read_back()
    {
        auto a = std::make_shared<DictationFile>(_audio);
        // The microseconds must come out with all six digits, leading zeros included, while the
        // whole second of b below is written with no fraction.
        a->created = *DateTime::parse_iso("2026-03-05T14:07:09.000123");
        a->author = "Élise \"E\" \t\\";
        a->status = DictationStatus::DONE;
        auto b = std::make_shared<DictationFile>(_audio);
        b->created = *DateTime::parse_iso("2026-03-05T14:07:10");
        b->notes = "🎙 \x01";
        QString error;
        QVERIFY2(write_list_file(_list, {a, b}, &error), qPrintable(error));
        QFile f(_list);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The whole layout, byte for byte: two blanks a level, a fixed order of members, defaults
        // written out, null for no completion, 0.0 with its point, and no line break after the
        // last bracket.
        const QByteArray expected = "[\n"
                                    "  {\n"
                                    "    \"path\": \"" +
                                    _audio.toUtf8() +
                                    "\",\n"
                                    "    \"job_number\": 0,\n"
                                    "    \"author\": \"Élise \\\"E\\\" \\t\\\\\",\n"
                                    "    \"work_type\": \"GENERAL\",\n"
                                    "    \"status\": \"DONE\",\n"
                                    "    \"created\": \"2026-03-05T14:07:09.000123\",\n"
                                    "    \"completed\": null,\n"
                                    "    \"duration_s\": 0.0,\n"
                                    "    \"notes\": \"\"\n"
                                    "  },\n"
                                    "  {\n"
                                    "    \"path\": \"" +
                                    _audio.toUtf8() +
                                    "\",\n"
                                    "    \"job_number\": 0,\n"
                                    "    \"author\": \"\",\n"
                                    "    \"work_type\": \"GENERAL\",\n"
                                    "    \"status\": \"TODO\",\n"
                                    "    \"created\": \"2026-03-05T14:07:10\",\n"
                                    "    \"completed\": null,\n"
                                    "    \"duration_s\": 0.0,\n"
                                    "    \"notes\": \"🎙 \\u0001\"\n"
                                    "  }\n"
                                    "]";
        QCOMPARE(text, expected);
        const ListReadResult back = read_list_file(_list);
        QVERIFY(back.ok);
        QCOMPARE(back.records.size(), 2);
        // Equal by value: the odd characters and the microseconds survive the way to the file and
        // back.
        QVERIFY(*back.records[0] == *a);
        QVERIFY(*back.records[1] == *b);
    }

    // A long list's text is laid out in runs on several threads and joined: the same bytes as
    // the JSON tree's writer and as one thread alone, whatever the runs' bounds, and each
    // element where it says it is.
    void text_in_runs_matches_the_tree_writer_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("threads");
        // Apart from the smallest two and the last, the counts lie on or beside 4096, 8192 and
        // 12288, where a comma lost or doubled between two runs would show. With three thread
        // counts each, this makes 30 rows.
        for (const int n : {1, 2, 4095, 4096, 4097, 8191, 8192, 8193, 12289, 30011})
            for (const int t : {2, 3, 8})
                QTest::addRow("%d records, %d threads", n, t) << n << t;
    }

    void text_in_runs_matches_the_tree_writer()
    {
        QFETCH(int, records);
        QFETCH(int, threads);
        // Values that take every road of the writer, one after the other along the list.
        const QList<Json> odd = {
            Json(""),
            Json("Élise \"E\" \t\\ / 🎙"),
            Json(std::string("\x01\x1f\x7f \xc3\xa9 \xff\xfe", 10)),
            Json(0),
            Json(0.0),
            Json(-0.0),
            Json(65.25),
            Json(1e-5),
            Json(1e16),
            Json(std::numeric_limits<std::uint64_t>::max()),
            Json(std::numeric_limits<std::int64_t>::min()),
            Json(nullptr),
            Json(true),
            Json::array(),
            Json::object(),
            Json::object({{"à voir", Json::array({1, 2.5, nullptr, "\n"})}, {"", Json::object()}}),
            Json(std::string(3000, 'x')),
        };
        const DateTime created = *DateTime::parse_iso("2026-03-05T14:07:09.000123");
        QList<DictationFilePtr> files;
        files.reserve(records);
        for (int i = 0; i < records; ++i) {
            // The é and the tab make the path itself take more than one byte for a letter and need
            // an escape. These files are not created; the records are only written as text, not
            // read back.
            auto f = std::make_shared<DictationFile>(
                _dir.filePath(QStringLiteral("dictée %1 \t.wav").arg(i)), created);
            // The members step through the 17 values at different offsets, so 17 records in a row
            // take each value through each of these five members. Record 0, for example, has the
            // empty text as job_number, 0 as duration_s and -0.0 as notes.
            f->job_number = odd.at(i % odd.size());
            f->author = odd.at((i + 1) % odd.size());
            f->work_type = odd.at((i + 2) % odd.size());
            f->duration_s = odd.at((i + 3) % odd.size());
            f->notes = odd.at((i + 5) % odd.size());
            f->status = ALL_STATUSES[size_t(i) % ALL_STATUSES.size()];
            // One record in three is completed, so both a date and null are written.
            if (i % 3 == 0)
                f->completed = created;
            files.append(std::move(f));
        }
        const ListText one = list_text(files, 1);
        const ListText runs = list_text(files, size_t(threads));
        // The text from one thread is held against the tree writer and the text in runs against
        // that from one thread, so all three agree.
        QCOMPARE(one.bytes, write_json(list_to_json(files)));
        QVERIFY(runs.bytes == one.bytes);
        QCOMPARE(runs.elements.size(), files.size());
        QVERIFY(runs.elements == one.elements);
        // Finds the elements again from the text alone, which gives the positions recorded while
        // writing something independent to be checked against.
        const auto split = split_list_elements(QByteArray::fromStdString(runs.bytes));
        QVERIFY(split);
        QCOMPARE(split->size(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            // Offset and length count bytes, not characters; with an é in each path the two would
            // soon drift apart.
            const auto [offset, length] = runs.elements.at(i);
            if (QByteArrayView(runs.bytes.data() + offset, length) != split->at(i))
                QFAIL(
                    qPrintable(QStringLiteral("element %1 is not where it is said to be").arg(i)));
        }
    }

    void empty_list_is_an_empty_array()
    {
        // With no elements there are no lines to lay out: the two brackets follow each other
        // directly.
        QVERIFY(write_list_file(_list, {}));
        QFile f(_list);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[]"));
    }

    void moved_aside_under_a_free_name()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        write_bytes(list, "first");
        QString backup;
        QVERIFY(move_aside(list, &backup));
        QCOMPARE(backup, list + QStringLiteral(".illisible"));
        write_bytes(list, "second");
        QVERIFY(move_aside(list, &backup));
        // The plain name is taken by now, so the second file gets a longer one that begins the
        // same way.
        QVERIFY2(backup.startsWith(list + QStringLiteral(".illisible-20")), qPrintable(backup));
        QVERIFY(!QFile::exists(list));
        // The earlier backup must still hold its own content: moving a file aside overwrites none
        // that is already there.
        QFile first(list + QStringLiteral(".illisible"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("first"));
        QString error;
        // The list was moved away by the call before, so there is nothing to move: the result is
        // false, with a message.
        QVERIFY(!move_aside(list, &backup, &error));
        QVERIFY(!error.isEmpty());
    }

private:
    // The path as a JSON string with its quotes and escapes, ready to take the place of "A",
    // quotes included.
    static QByteArray QJsonQuoted(const QString &s)
    {
        return QByteArray::fromStdString(Json(s.toStdString()).dump());
    }
};

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestListFile)
#include "test_list_file.moc"
