/*
 * Checks the dictation record: its defaults, its display texts, its equality and its way to and
 * from JSON. The JSON tests take both directions: from_dict must accept or refuse an element as a
 * whole, and to_dict must give back what was read, down to odd types in the free fields and path
 * bytes that are not UTF-8. Several tests are driven by tables, where a `_data` function supplies
 * the rows and the test of the same name runs once for each. The records are built in memory and
 * the paths are only text here, so no audio file has to exist.
 */
#include "dictation_file.h"
#include "native_path.h"

#include <QTest>

// Json's templates confuse QCOMPARE; compare and show the dump instead.
#define JSON_COMPARE(actual, expected) QVERIFY2((actual) == (expected), (actual).dump().c_str())

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

// The text must be a valid date: the result of the parse is dereferenced without a check.
DateTime at(const char *iso)
{
    return *DateTime::parse_iso(iso);
}

} // namespace

class TestDictationFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void new_record_defaults()
    {
        // Taken before the record is made, so that `created` can be bounded from below at the end
        // of the test.
        const DateTime before = DateTime::now();
        const DictationFile rec(QStringLiteral("/data/dict/Rec1.WAV"));
        QCOMPARE(rec.filename(), QStringLiteral("Rec1.WAV"));
        QCOMPARE(rec.job_number_text(), QString());
        QCOMPARE(rec.duration_str(), QStringLiteral("00:00"));
        QCOMPARE(json_display_text(rec.work_type), QStringLiteral("GENERAL"));
        QCOMPARE(rec.status, DictationStatus::TODO);
        QCOMPARE(status_display(rec.status), QStringLiteral("À faire"));
        QCOMPARE(status_palette_key(rec.status), QStringLiteral("warning"));
        QVERIFY(!rec.completed);
        // The default must be the float 0.0, not the integer 0, because the number type decides
        // how the value is written to JSON.
        QVERIFY(rec.duration_s.is_number_float());
        // Comparing the texts works as comparing times: the fields run from year to microsecond at
        // fixed width, and a text without a fraction sorts before the same second with one. Both
        // times are local and without offset.
        QVERIFY(rec.created.iso() >= before.iso());
    }

    void statuses()
    {
        QStringList names, texts, keys;
        // Each status must survive the trip through its stored name, while the lists collect
        // names, texts and keys in the order of ALL_STATUSES.
        for (DictationStatus s : ALL_STATUSES) {
            names << status_name(s);
            texts << status_display(s);
            keys << status_palette_key(s);
            QCOMPARE(status_from_name(status_name(s).toStdString()), s);
        }
        // The names are what list files hold, so changing one would make existing lists
        // unreadable. The order counts as well, since the lists are compared element by element.
        QCOMPARE(names, (QStringList{"TODO", "IN_PROGRESS", "SUSPENDED", "DONE"}));
        QCOMPARE(texts, (QStringList{"À faire", "En cours", "Suspendu", "Terminé"}));
        QCOMPARE(keys, (QStringList{"warning", "accent", "text_dim", "success"}));
        // Stored names are matched with their exact case, and the display text is not accepted in
        // their place.
        QVERIFY(!status_from_name("done"));
        QVERIFY(!status_from_name("Terminé"));
    }

    void duration_text_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("shown");
        // The values are JSON text, so a row can hold any JSON type and not just numbers.
        QTest::newRow("zero") << QByteArray("0.0") << "00:00";
        // 307 s is 5 min 7 s; the hours are left out below one hour.
        QTest::newRow("minutes") << QByteArray("307") << "05:07";
        // 3725 s is 3600 + 2 * 60 + 5; the .9 is cut, not rounded up to 6.
        QTest::newRow("fraction dropped") << QByteArray("3725.9") << "01:02:05";
        // Hours are not wrapped into days and may take more than two digits.
        QTest::newRow("many hours") << QByteArray("360000") << "100:00:00";
        QTest::newRow("negative") << QByteArray("-5") << "00:00";
        // Very large durations are capped: 277777777777 h 46 min 40 s is exactly 1e15 seconds, far
        // below the 1e300 given. Without a cap the value would not fit a 64-bit integer.
        QTest::newRow("huge") << QByteArray("1e300") << "277777777777:46:40";
        // Text is shown as it stands, without being read as a time.
        QTest::newRow("text") << QByteArray("\"1:30\"") << "1:30";
        QTest::newRow("null") << QByteArray("null") << "00:00";
        // Other JSON types fall back to their compact JSON text, here without the blank after the
        // comma.
        QTest::newRow("array") << QByteArray("[1, 2]") << "[1,2]";
    }

    void duration_text()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        DictationFile rec(QStringLiteral("/x.wav"));
        rec.duration_s = Json::parse(value.toStdString());
        QCOMPARE(rec.duration_str(), shown);
    }

    void job_number_text_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("shown");
        // Zero is the default job number and stands for none, so it shows as empty, like null.
        QTest::newRow("zero") << QByteArray("0") << "";
        QTest::newRow("twelve") << QByteArray("12") << "12";
        QTest::newRow("text") << QByteArray("\"A-12\"") << "A-12";
        QTest::newRow("float") << QByteArray("12.5") << "12.5";
        QTest::newRow("null") << QByteArray("null") << "";
        QTest::newRow("true") << QByteArray("true") << "true";
    }

    void job_number_text()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        DictationFile rec(QStringLiteral("/x.wav"));
        rec.job_number = Json::parse(value.toStdString());
        QCOMPARE(rec.job_number_text(), shown);
    }

    void path_helpers()
    {
        // A trailing slash does not count as an empty last component, but the root alone has no
        // name.
        QCOMPARE(last_component(QStringLiteral("/a/b/")), QStringLiteral("b"));
        QCOMPARE(last_component(QStringLiteral("/")), QString());
        QCOMPARE(last_component(QStringLiteral("rel.wav")), QStringLiteral("rel.wav"));
        // The root already ends in a slash, so joining must not give "//x".
        QCOMPARE(join_path(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
        QCOMPARE(join_path(QStringLiteral("/a"), QStringLiteral("x")), QStringLiteral("/a/x"));
    }

    void to_dict_members_in_order()
    {
        DictationFile rec(QStringLiteral("/d/Rec1.WAV"));
        // Replaces the current time with a fixed one; the leading zeros of .000123 must be kept in
        // the output.
        rec.created = at("2026-03-05T14:07:09.000123");
        const std::string expected = R"({
  "path": "/d/Rec1.WAV",
  "job_number": 0,
  "author": "",
  "work_type": "GENERAL",
  "status": "TODO",
  "created": "2026-03-05T14:07:09.000123",
  "completed": null,
  "duration_s": 0.0,
  "notes": ""
})";
        // Comparing the text instead of parsed values also pins the member order, the indentation
        // and the 0.0 of the duration.
        QCOMPARE(write_json(rec.to_dict(), "\n"), expected);
    }

    void equality_over_all_fields_data()
    {
        QTest::addColumn<int>("field");
        // One row for each case of the switch in the test below. A new field in the record needs a
        // new case and a higher bound; a row without its case would leave both records equal and
        // fail.
        for (int i = 0; i < 9; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }

    void equality_over_all_fields()
    {
        QFETCH(int, field);
        DictationFile a(QStringLiteral("/d/a.wav"));
        // Set in both records so that clearing it in case 6 makes a difference; a new record has
        // none.
        a.completed = at("2026-01-01T10:00:00");
        // A copy, not a second construction, so that `created` is the same in both.
        DictationFile b = a;
        QVERIFY(a == b);
        switch (field) {
        case 0:
            b.path = QStringLiteral("/d/b.wav");
            break;
        case 1:
            b.job_number = 3;
            break;
        case 2:
            b.author = "Me";
            break;
        case 3:
            b.work_type = "LETTRE";
            break;
        case 4:
            b.status = DictationStatus::DONE;
            break;
        case 5:
            // The remainder keeps the value within 0 to 999999: 999999 becomes 0, which still
            // differs.
            b.created.microsecond = (b.created.microsecond + 1) % 1000000;
            break;
        case 6:
            b.completed.reset();
            break;
        case 7:
            b.duration_s = 1.5;
            break;
        case 8:
            b.notes = "n";
            break;
        }
        // Exactly one field differs by now, so an equality that skipped it would fail in that row
        // alone.
        QVERIFY(!(a == b));
    }

    void from_dict_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("status");    // stored name when accepted
        QTest::addColumn<QString>("completed"); // iso text, empty for null

        // The two members a record cannot do without, left without braces so that `with` can
        // append more members.
        const QByteArray base = R"("path": "/d/a.wav", "created": "2026-03-05T14:07:09.5")";
        auto with = [&](const char *more) { return "{" + base + ", " + more + "}"; };

        QTest::newRow("minimal") << "{" + base + "}" << true << "TODO"
                                 << "";
        QTest::newRow("all statuses: DONE") << with(R"("status": "DONE")") << true << "DONE"
                                            << "";
        QTest::newRow("SUSPENDED") << with(R"("status": "SUSPENDED")") << true << "SUSPENDED"
                                   << "";
        QTest::newRow("lower case status") << with(R"("status": "done")") << false << ""
                                           << "";
        QTest::newRow("display text status") << with(R"("status": "Terminé")") << false << ""
                                             << "";
        QTest::newRow("null status") << with(R"("status": null)") << false << ""
                                     << "";
        QTest::newRow("number status") << with(R"("status": 3)") << false << ""
                                       << "";
        QTest::newRow("no path") << QByteArray(R"({"created": "2026-03-05"})") << false << ""
                                 << "";
        QTest::newRow("number path")
            << QByteArray(R"({"path": 5, "created": "2026-03-05"})") << false << ""
            << "";
        QTest::newRow("null path")
            << QByteArray(R"({"path": null, "created": "2026-03-05"})") << false << ""
            << "";
        QTest::newRow("no created") << QByteArray(R"({"path": "/d/a.wav"})") << false << ""
                                    << "";
        QTest::newRow("malformed created")
            << QByteArray(R"({"path": "/d/a.wav", "created": "hier"})") << false << ""
            << "";
        QTest::newRow("number created")
            << QByteArray(R"({"path": "/d/a.wav", "created": 20260305})") << false << ""
            << "";
        // `created` takes the same forms as DateTime::parse_iso, so a date without a time is
        // enough.
        QTest::newRow("date alone created")
            << QByteArray(R"({"path": "/d/a.wav", "created": "2026-03-05"})") << true << "TODO"
            << "";
        // Empty text, false, 0, [] and {} all count as not completed, just like null, and the
        // record is kept.
        QTest::newRow("completed empty text") << with(R"("completed": "")") << true << "TODO"
                                              << "";
        QTest::newRow("completed false") << with(R"("completed": false)") << true << "TODO"
                                         << "";
        QTest::newRow("completed 0") << with(R"("completed": 0)") << true << "TODO"
                                     << "";
        QTest::newRow("completed []") << with(R"("completed": [])") << true << "TODO"
                                      << "";
        QTest::newRow("completed {}") << with(R"("completed": {})") << true << "TODO"
                                      << "";
        QTest::newRow("completed date")
            << with(R"("completed": "2026-03-06T08:00:00Z")") << true << "TODO"
            << "2026-03-06T08:00:00+00:00";
        // Values that are not empty must be a valid date text; anything else refuses the record
        // instead of dropping the completion.
        QTest::newRow("completed 1") << with(R"("completed": 1)") << false << ""
                                     << "";
        QTest::newRow("completed true") << with(R"("completed": true)") << false << ""
                                        << "";
        QTest::newRow("completed bad text") << with(R"("completed": "bientôt")") << false << ""
                                            << "";
        QTest::newRow("completed [1]") << with(R"("completed": [1])") << false << ""
                                       << "";
        QTest::newRow("not an object: array") << QByteArray("[1]") << false << ""
                                              << "";
        QTest::newRow("not an object: text") << QByteArray("\"x\"") << false << ""
                                             << "";
        QTest::newRow("not an object: null") << QByteArray("null") << false << ""
                                             << "";
        // The five free fields take any JSON type, so a strange value in one of them never costs
        // the user the record.
        QTest::newRow("odd types taken as they are")
            << with(
                   R"("job_number": "A12", "author": 42, "work_type": null, "duration_s": "long", "notes": [1, {"a": 2}])")
            << true << "TODO"
            << "";
    }

    void from_dict()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, accepted);
        QFETCH(QString, status);
        QFETCH(QString, completed);
        // The rows must be valid JSON, since what is tested is the refusal by from_dict, not by
        // the parser.
        const DictationFilePtr rec = DictationFile::from_dict(Json::parse(element.toStdString()));
        QCOMPARE(bool(rec), accepted);
        // A refused element gives no record, so the expected status and completion of such a row
        // are not looked at.
        if (!rec)
            return;
        QCOMPARE(status_name(rec->status), status);
        // A record without completion gives an empty text, which matches the empty column of the
        // row.
        QCOMPARE(rec->completed ? QString::fromStdString(rec->completed->iso()) : QString(),
                 completed);
    }

    void from_dict_defaults()
    {
        // Only the two required members are given, so the other values must come from the
        // defaults. The relative path has to stay relative.
        const auto rec =
            DictationFile::from_dict(parse(R"({"path": "rel/a.wav", "created": "2026-03-05"})"));
        QVERIFY(rec);
        QCOMPARE(rec->path, QStringLiteral("rel/a.wav"));
        JSON_COMPARE(rec->job_number, Json(0));
        JSON_COMPARE(rec->author, Json(""));
        JSON_COMPARE(rec->work_type, Json("GENERAL"));
        JSON_COMPARE(rec->duration_s, Json(0.0));
        JSON_COMPARE(rec->notes, Json(""));
        QCOMPARE(rec->created.iso(), std::string("2026-03-05T00:00:00"));
    }

    // Whatever the five free fields held comes back out unchanged, so opening and saving a
    // list loses nothing; unknown members are not kept.
    void unusual_values_written_back_unchanged()
    {
        // Each value is odd in its own way: text for the job number, a number for the author, a
        // list holding an escaped NUL for the notes. The seventh digit of the fraction is there to
        // be cut.
        const Json element = parse(R"({
          "path": "/d/é 🎙.wav", "job_number": "A12", "author": 42, "work_type": null,
          "status": "SUSPENDED", "created": "2026-03-05 14:07:09.1234567+01:00",
          "completed": "2026-03-06", "duration_s": 65, "notes": [1, {"a": "\u0000\n"}],
          "extra": true})");
        const auto rec = DictationFile::from_dict(element);
        QVERIFY(rec);
        QCOMPARE(rec->job_number_text(), QStringLiteral("A12"));
        QCOMPARE(json_display_text(rec->author), QStringLiteral("42"));
        // Null shows as empty, not as the default work type nor as the word null.
        QCOMPARE(json_display_text(rec->work_type), QString());
        QCOMPARE(rec->duration_str(), QStringLiteral("01:05"));
        const Json out = rec->to_dict();
        JSON_COMPARE(out["job_number"], element["job_number"]);
        JSON_COMPARE(out["author"], element["author"]);
        JSON_COMPARE(out["work_type"], element["work_type"]);
        // Checks the type and not the value: 65 must not come back as 65.0.
        QVERIFY(out["duration_s"].is_number_integer());
        JSON_COMPARE(out["notes"], element["notes"]);
        // Dates are the exception to unchanged values: they come back in the normal form, with T
        // for the blank, six digits of fraction, and midnight for a date alone.
        JSON_COMPARE(out["created"], Json("2026-03-05T14:07:09.123456+01:00"));
        JSON_COMPARE(out["completed"], Json("2026-03-06T00:00:00"));
        QVERIFY(!out.contains("extra"));
    }

    void written_and_read_back_is_equal()
    {
        DictationFile rec(QStringLiteral("/d/Rec2.mp3"));
        rec.status = DictationStatus::DONE;
        rec.author = "Dr Müller";
        // A negative offset with a half hour and a single microsecond, the parts most easily lost
        // on the way.
        rec.completed = at("2026-03-06T09:10:11.000001-03:30");
        rec.duration_s = 12.25;
        const std::string created_text = rec.created.iso();
        // Wrapped in an array, so the record goes through the text as an element of a list.
        const auto text = write_json(Json::array({rec.to_dict()}));
        const auto back = DictationFile::from_dict(parse_json(text).value->at(0));
        QVERIFY(back);
        // Equality covers `created` as well, so the time taken at construction has to survive to
        // the microsecond.
        QVERIFY(*back == rec);
        QCOMPARE(back->created.iso(), created_text);
        // Writing the record again must give the same bytes, so saving an unchanged list does not
        // alter its text.
        QCOMPARE(write_json(Json::array({back->to_dict()})), text);
    }

    void records_made_at_different_moments_differ()
    {
        DictationFile a(QStringLiteral("/d/a.wav"));
        DictationFile b(QStringLiteral("/d/a.wav"));
        // The two constructions may fall in the same microsecond. Moving b to 7 past a, with the
        // remainder keeping it in range, makes them differ however fast the machine is.
        b.created.microsecond = (a.created.microsecond + 7) % 1000000;
        QVERIFY(!(a == b));
    }

    // A path that was not UTF-8 on disk arrives with replacement characters; writing it must
    // still give valid JSON.
    void odd_path_text_writes_valid_json()
    {
        // The bytes FF and FE cannot occur in UTF-8, so fromUtf8 puts replacement characters in
        // their place and the original bytes are gone before the record sees the path.
        DictationFile rec(QString::fromUtf8("/d/\xff\xfe bad.wav"));
        const std::string text = write_json(rec.to_dict());
        QVERIFY(parse_json(text).value);
    }

    // The record keeps the file system's bytes: a name that is not UTF-8 is written as a
    // file URL whose escapes read back to those bytes; other paths are written as they are.
    void path_bytes_survive_to_dict_and_back_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("stored");
        // The percent sign stays bare here, because a plain path is stored without any escapes.
        QTest::newRow("UTF-8") << QByteArray("/d/Émile 50%.wav") << QByteArray("/d/Émile 50%.wav");
        // E9 is é in Latin-1 but not valid UTF-8 in this place, so the path becomes a URL, in
        // which the blank is escaped too, as %20.
        QTest::newRow("Latin-1") << QByteArray("/d/\xe9t\xe9 1.wav")
                                 << QByteArray("file:///d/%E9t%E9%201.wav");
        // One bad byte turns the whole path into a URL, so the valid é beside it is escaped as its
        // two bytes C3 A9.
        QTest::newRow("UTF-8 beside a bad byte")
            << QByteArray("/d/é\xff") << QByteArray("file:///d/%C3%A9%FF");
    }

    void path_bytes_survive_to_dict_and_back()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, stored);
        DictationFile rec(path_from_bytes(bytes));
        const Json dict = rec.to_dict();
        QCOMPARE(QByteArray::fromStdString(dict["path"].get<std::string>()), stored);
        // Goes through real JSON text and not just the Json value, so the stored path also has to
        // survive writing and parsing.
        const DictationFilePtr back =
            DictationFile::from_dict(parse_json(write_json(dict)).value.value());
        QVERIFY(back);
        // Compares the bytes, since the file can only be opened again under exactly the name it
        // has on disk.
        QCOMPARE(path_to_bytes(back->path), bytes);
        QVERIFY(*back == rec);
    }

    void paths_holding_nul_are_refused_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("escaped NUL") << QByteArray("\"/d/a.wav\\u0000.txt\"");
        QTest::newRow("NUL in a file URL") << QByteArray("\"file:///d/a%00b\"");
        // G is not a hexadecimal digit, so the escape stands for no byte and the path is refused
        // rather than guessed.
        QTest::newRow("malformed file URL") << QByteArray("\"file:///d/a%G0\"");
    }

    void paths_holding_nul_are_refused()
    {
        QFETCH(QByteArray, path);
        // `path` brings its own quotes, so it is put into the object as it is.
        const auto parsed =
            parse_json(("{\"path\": " + path + ", \"created\": \"2026-03-05\"}").toStdString());
        // The text is valid JSON, so the refusal below comes from from_dict and not from the
        // parser.
        QVERIFY(parsed.value);
        QVERIFY(!DictationFile::from_dict(*parsed.value));
    }
};

// The record and its JSON need no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestDictationFile)
#include "test_dictation_file.moc"
