#include "list_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
    auto one = [&](const QByteArray &members) {
        return "[{\"path\": \"A\", " + c + members + "}]";
    };
    QTest::newRow("plain") << one("");
    QTest::newRow("every member") << one(
        R"(, "job_number": 12, "author": "Dr É", "work_type": "LETTRE", "status": "DONE",
                   "completed": "2026-03-06", "duration_s": 65.25, "notes": "n")");
    QTest::newRow("repeated members, the last counts")
        << one(R"(, "status": "DONE", "author": "x", "status": "SUSPENDED", "author": 3)");
    QTest::newRow("members repeated as texts and values")
        << "[{\"path\": 1, \"path\": \"A\", \"status\": \"DONE\", \"status\": 2, " + c + ", " + c +
               ", \"path\": 1, \"path\": \"A\", \"path\": [], \"path\": \"A\", \"path\": 1, " +
               "\"path\": \"A\", \"path\": 1, \"path\": \"A\", \"path\": 1, \"path\": \"A\", "
               "\"path\": {}, " +
               "\"path\": \"A\", \"status\": \"TODO\", \"created\": 5, \"created\": "
               "\"2026-03-05\"}]";
    QTest::newRow("status left a value")
        << "[{\"path\": \"A\", " + c + ", \"status\": \"DONE\", \"status\": null}]";
    QTest::newRow("repeated path") << "[{\"path\": 1, " + c + ", \"path\": \"A\"}]";
    QTest::newRow("escaped key") << "[{\"p\\u0061th\": \"A\", " + c + "}]";
    QTest::newRow("minus zero") << one(R"(, "job_number": -0, "duration_s": -0.0)");
    QTest::newRow("numbers") << one(
        R"(, "job_number": 18446744073709551615, "duration_s": 1e300, "notes": -9223372036854775808)");
    QTest::newRow("integer beyond 64 bits") << one(R"(, "job_number": 123456789012345678901234)");
    QTest::newRow("number too large") << one(R"(, "duration_s": 1e400)");
    QTest::newRow("containers as values")
        << one(R"(, "notes": {"b": [1, {"c": null}], "a": 2, "b": true}, "author": [])");
    QTest::newRow("unknown members") << one(R"(, "zzz": [[[{}]]], "": 1)");
    QTest::newRow("escapes") << one(R"(, "author": "\u00e9\ud83c\udf99\n\"\/")");
    QTest::newRow("lone surrogate") << one(R"(, "author": "\ud800")");
    QTest::newRow("bad status") << one(R"(, "status": "done")");
    QTest::newRow("completed false") << one(R"(, "completed": false)");
    QTest::newRow("elements that are not objects")
        << "[1, \"x\", null, [[1]], " + one("").mid(1, one("").size() - 2) + "]";
    QTest::newRow("deep inside a member")
        << one(", \"notes\": " + QByteArray(509, '[') + QByteArray(509, ']'));
    QTest::newRow("too deep inside a member")
        << one(", \"notes\": " + QByteArray(511, '[') + QByteArray(511, ']'));
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + one("");
    QTest::newRow("trailing garbage") << one("") + " x";
    QTest::newRow("two documents") << one("") + one("");
    QTest::newRow("top-level object") << QByteArray("{\"path\": \"A\"}");
    QTest::newRow("not UTF-8") << one(", \"notes\": \"\xc3\"");
    QTest::newRow("control character in a text") << one(", \"notes\": \"a\x01\"");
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
        _list = _dir.filePath(QStringLiteral(".quillory.json"));
    }

    void bad_input_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("records");

        const QByteArray good = R"({"path": "A", "created": "2026-03-05T10:00:00"})";
        QTest::newRow("empty") << QByteArray() << false << 0;
        QTest::newRow("blank") << QByteArray("  \n") << false << 0;
        QTest::newRow("truncated") << "[" + good.left(20) << false << 0;
        QTest::newRow("number") << QByteArray("42") << false << 0;
        QTest::newRow("true") << QByteArray("true") << false << 0;
        QTest::newRow("false") << QByteArray("false") << false << 0;
        QTest::newRow("null") << QByteArray("null") << false << 0;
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
        QTest::newRow("nested deep inside an element")
            << "[" + QByteArray(300, '[') + QByteArray(300, ']') + ", " + good + "]" << true << 1;
        QTest::newRow("trailing garbage") << "[" + good + "] x" << false << 0;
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
        const JsonParseResult parsed = parse_json(content.toStdString());
        const ListReadResult general =
            parsed.value ? records_from_json(*parsed.value) : ListReadResult{};
        QCOMPARE(quick.ok, general.ok);
        if (!parsed.value)
            QCOMPARE(quick.error, QString::fromStdString(parsed.error));
        QCOMPARE(quick.records.size(), general.records.size());
        for (qsizetype i = 0; i < quick.records.size(); ++i) {
            QVERIFY(*quick.records[i] == *general.records[i]);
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
        QVERIFY2(result.error.contains(QStringLiteral("directory")), qPrintable(result.error));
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
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), link));
        Json list = Json::array();
        for (const QString &p : {_audio, sub, link, dir.filePath(QStringLiteral("gone.wav"))})
            list.push_back({{"path", p.toStdString()}, {"created", "2026-03-05"}});
        const ListReadResult result = records_from_json(list);
        QVERIFY(result.ok);
        QCOMPARE(result.records.size(), 2);
        QCOMPARE(result.records[0]->path, _audio);
        QCOMPARE(result.records[1]->path, sub);
    }

    void huge_list()
    {
        Json list = Json::array();
        const Json element = {{"path", _audio.toStdString()}, {"created", "2026-03-05T10:00:00.5"}};
        for (int i = 0; i < 100000; ++i)
            list.push_back(element);
        write_bytes(_list, QByteArray::fromStdString(write_json(list)));
        const ListReadResult result = read_list_file(_list);
        QVERIFY(result.ok);
        QCOMPARE(result.records.size(), 100000);
    }

    void written_in_the_layout_and_read_back()
    {
        auto a = std::make_shared<DictationFile>(_audio);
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
        QVERIFY(*back.records[0] == *a);
        QVERIFY(*back.records[1] == *b);
    }

    void empty_list_is_an_empty_array()
    {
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
        QCOMPARE(backup, list + QStringLiteral(".illisible-2"));
        QVERIFY(!QFile::exists(list));
        QFile first(list + QStringLiteral(".illisible"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("first"));
        QString error;
        QVERIFY(!move_aside(list, &backup, &error));
        QVERIFY(!error.isEmpty());
    }

private:
    static QByteArray QJsonQuoted(const QString &s)
    {
        return QByteArray::fromStdString(Json(s.toStdString()).dump());
    }
};

QTEST_GUILESS_MAIN(TestListFile)
#include "test_list_file.moc"
