/*
 * Checks JSON parsing, writing, number formatting and value conversion, then the replacement of
 * files on disk. Qt Test calls the slots one by one, and a slot with a `_data` partner runs once
 * for each row that partner adds. The layout and number rows hold exact expected text, so a change
 * in spacing, escaping or number form fails here. Each file-writing test works in a temporary
 * directory of its own, so no files pass from one to the next.
 */
#include "atomic_file.h"
#include "json_layout.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// Qt Test finds slots by name, so a `_data` slot must keep its test's name plus that suffix. The
// column names and types must also match the QFETCH lines, which look the values up at run time.
class TestJsonLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writes_layout_data();
    void writes_layout();
    void doubles_data();
    void doubles();
    void doubles_round_trip();
    void invalid_utf8_is_replaced();
    void windows_newline();
    void parse_refuses_deep_nesting();
    void parse_accepts_any_layout();
    void string_end_data();
    void string_end();
    void truth_data();
    void truth();
    void whole_number_data();
    void whole_number();
    void atomic_write_replaces_whole_file();
    void atomic_write_failure_keeps_old_file();
    void atomic_write_over_size_limit_keeps_old_file();
};

void TestJsonLayout::writes_layout_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty object") << QByteArray("{}") << QByteArray("{}");
    QTest::newRow("empty array") << QByteArray("[]") << QByteArray("[]");
    // Empty containers stay closed on one line at any depth, while a filled one puts each item on
    // its own line, two spaces deeper than its parent.
    QTest::newRow("nested empties")
        << QByteArray(R"({"a":{},"b":[],"c":[{}, []]})")
        << QByteArray("{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    {},\n    []\n  ]\n}");
    // A map that sorts its keys would write a, m, z here.
    QTest::newRow("member order kept") << QByteArray(R"({"z":1,"a":2,"m":3})")
                                       << QByteArray("{\n  \"z\": 1,\n  \"a\": 2,\n  \"m\": 3\n}");
    // The last number is 2^64 - 1, which fits an unsigned 64-bit integer but neither a signed one
    // nor a double, so a detour through either would change its digits.
    QTest::newRow("scalars") << QByteArray(R"([true,false,null,-7,18446744073709551615])")
                             << QByteArray("[\n  true,\n  false,\n  null,\n  -7,\n  "
                                           "18446744073709551615\n]");
    QTest::newRow("escapes")
        << QByteArray(R"(["q\" b\\ s/ \b\f\n\r\t \u0001\u001f\u007f"])")
        << QByteArray("[\n  \"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f\"\n]");
    QTest::newRow("non-ASCII as itself")
        << QByteArray(R"({"author":"H\u00e9l\u00e8ne \u2013 \ud83e\uddb6"})")
        << QByteArray("{\n  \"author\": \"Hélène – 🦶\"\n}");
    QTest::newRow("keys escaped") << QByteArray(R"({"a\"b\n":1})")
                                  << QByteArray("{\n  \"a\\\"b\\n\": 1\n}");
}

void TestJsonLayout::writes_layout()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const auto parsed = parse_json(input.toStdString());
    // This must come before the comparison, which dereferences the optional; on failure the
    // parser's own message is printed.
    QVERIFY2(parsed.value.has_value(), parsed.error.c_str());
    QCOMPARE(QByteArray::fromStdString(write_json(*parsed.value, "\n")), expected);
}

// Besides zero, magnitudes from 1e-4 up to just below 1e16 are written in plain notation, and
// others with an exponent. A whole value gets `.0`, so that 3.0 does not turn into the integer 3
// when read again.
void TestJsonLayout::doubles_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "0.0";
    // -0.0 == 0.0 holds in C++, so a writer that picks out zero by comparison would lose the sign.
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("fraction") << 65.25 << "65.25";
    QTest::newRow("whole") << 3.0 << "3.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("1e-4 plain") << 0.0001 << "0.0001";
    // The exponent carries a sign and at least two digits: 1e-05 and 1e+16, but 5e-324.
    QTest::newRow("below 1e-4") << 0.00001 << "1e-05";
    QTest::newRow("small with digits") << 1.5e-7 << "1.5e-07";
    QTest::newRow("1e15 plain") << 1e15 << "1000000000000000.0";
    // Doubles of this size lie 2 apart, so this is the last one before 1e16. Together with the
    // next row it pins the switch to exponent form from both sides.
    QTest::newRow("just below 1e16") << 9999999999999998.0 << "9999999999999998.0";
    QTest::newRow("1e16") << 1e16 << "1e+16";
    QTest::newRow("large") << 1.2345e300 << "1.2345e+300";
    QTest::newRow("negative") << -2.5 << "-2.5";
    // This is the double right after 0.3. All 17 digits are needed to tell the two apart, whereas
    // 0.1 above must not grow any extra ones.
    QTest::newRow("shortest") << 0.30000000000000004 << "0.30000000000000004";
    QTest::newRow("hour and a bit") << 3725.9 << "3725.9";
    QTest::newRow("subnormal") << 5e-324 << "5e-324";
}

void TestJsonLayout::doubles()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(format_json_double(value)), expected);
    // Doubles inside a document use the same form.
    QCOMPARE(QString::fromStdString(write_json(Json::array({value}), "\n")),
             QStringLiteral("[\n  %1\n]").arg(expected));
}

void TestJsonLayout::doubles_round_trip()
{
    const double values[] = {1.0 / 3, 2.0 / 3 * 1e-9, 123456.789e10, 1e-300, 7e22, 0.1 + 0.2};
    for (double v : values) {
        const auto back = parse_json(format_json_double(v));
        // The type is checked as well as the value, because `get<double>` also converts an integer
        // and would hide a lost decimal point.
        QVERIFY(back.value && back.value->is_number_float());
        QCOMPARE(back.value->get<double>(), v);
    }
}

void TestJsonLayout::invalid_utf8_is_replaced()
{
    // 0xff can start no sequence, 0xc3 needs a continuation byte but meets `(`, and ed a0 80 is an
    // encoded surrogate whose bytes are replaced one at a time. That makes 1 + 1 + 3 replacement
    // characters, with a, (b and z kept.
    Json j = std::string("a\xff\xc3(b\xed\xa0\x80z");
    const std::string out = write_json(j, "\n");
    QCOMPARE(QString::fromStdString(out),
             QString::fromUtf8("\"a\uFFFD\uFFFD(b\uFFFD\uFFFD\uFFFDz\""));
    // parse_json refuses invalid UTF-8, so this fails if a bad byte gets through to the output.
    QVERIFY(parse_json(out).value.has_value());
}

void TestJsonLayout::windows_newline()
{
    const Json j = Json::parse(R"({"a":[1]})");
    // The newline argument is used for each break inside the document, but nothing is added after
    // the last brace.
    QCOMPARE(QByteArray::fromStdString(write_json(j, "\r\n")),
             QByteArray("{\r\n  \"a\": [\r\n    1\r\n  ]\r\n}"));
}

void TestJsonLayout::parse_refuses_deep_nesting()
{
    // The limit itself is still allowed: exactly MAX_JSON_DEPTH arrays inside one another must
    // parse.
    const std::string ok = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
    QVERIFY(parse_json(ok).value.has_value());
    const std::string deep(100000, '[');
    // Code that recurses once per level could run out of stack on 100000 levels, so the refusal
    // has to arrive as an ordinary error result.
    const auto r = parse_json(deep + std::string(100000, ']'));
    QVERIFY(!r.value.has_value());
    QVERIFY(!r.error.empty());
    // Brackets inside texts are not nesting.
    const std::string in_text = "[\"" + std::string(5000, '[') + "\\\"\"]";
    // The text ends in an escaped quote before the real one, so a depth count that took `\"` for
    // the end of the text would lose its place.
    QVERIFY(parse_json(in_text).value.has_value());
}

void TestJsonLayout::parse_accepts_any_layout()
{
    const auto r = parse_json("\r\n\t{ \"a\" :\r\n[1 ,2] }  ");
    QVERIFY(r.value.has_value());
    QCOMPARE((*r.value)["a"].size(), size_t(2));
    // Empty input, an object cut off after its colon and a byte that is not UTF-8 each give no
    // value.
    QVERIFY(!parse_json("").value);
    QVERIFY(!parse_json("{\"a\":").value);
    QVERIFY(!parse_json("\"\xff\"").value);
}

// Both numbers are byte offsets: `open_quote` is where the text starts, and `end` is its closing
// quote, or the length of the input when there is none.
void TestJsonLayout::string_end_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("open_quote");
    QTest::addColumn<int>("end");
    QTest::newRow("plain") << QByteArray(R"(["ab", 1])") << 1 << 4;
    QTest::newRow("empty") << QByteArray(R"({"":2})") << 1 << 2;
    QTest::newRow("escaped quote") << QByteArray(R"("a\"b" ])") << 0 << 5;
    // The backslash at 3 is itself escaped by the one at 2, so the quote at 4 closes the text.
    // Looking back just one character would skip it and stop at 6.
    QTest::newRow("escaped backslash") << QByteArray(R"("a\\" "])") << 0 << 4;
    QTest::newRow("brackets inside") << QByteArray(R"(["[{]}",0])") << 1 << 6;
    QTest::newRow("never closed") << QByteArray(R"(["abc)") << 1 << 5;
    // The backslash at 3 is the last byte. Stepping over it and the character it escapes would
    // lead to 5, past the input, so the result must be held at the length, 4.
    QTest::newRow("escape at the end") << QByteArray(R"("ab\)") << 0 << 4;
}

void TestJsonLayout::string_end()
{
    QFETCH(QByteArray, text);
    QFETCH(int, open_quote);
    QFETCH(int, end);
    const std::string_view view(text.constData(), size_t(text.size()));
    QCOMPARE(json_string_end(view, size_t(open_quote)), size_t(end));
}

// Null, false, zero and empty texts, arrays and objects count as false. What a filled value
// contains does not matter: the text "false", `[0]` and an object holding null are all true.
void TestJsonLayout::truth_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("0.0") << QByteArray("0.0") << false;
    QTest::newRow("empty text") << QByteArray("\"\"") << false;
    QTest::newRow("empty array") << QByteArray("[]") << false;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("-1") << QByteArray("-1") << true;
    QTest::newRow("0.5") << QByteArray("0.5") << true;
    QTest::newRow("text false") << QByteArray("\"false\"") << true;
    QTest::newRow("[0]") << QByteArray("[0]") << true;
    QTest::newRow("object") << QByteArray("{\"a\":null}") << true;
}

void TestJsonLayout::truth()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, expected);
    QCOMPARE(json_truth(Json::parse(value.toStdString())), expected);
}

// Numbers are cut toward zero, booleans give 1 or 0, and a text must be a decimal integer with an
// optional sign and blanks around it. Where `ok` is false, `expected` is a filler that is not
// compared.
void TestJsonLayout::whole_number_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qlonglong>("expected");
    QTest::newRow("int") << QByteArray("1972") << true << 1972LL;
    QTest::newRow("float cut") << QByteArray("1972.9") << true << 1972LL;
    QTest::newRow("negative float toward zero") << QByteArray("-3.7") << true << -3LL;
    QTest::newRow("true") << QByteArray("true") << true << 1LL;
    QTest::newRow("false") << QByteArray("false") << true << 0LL;
    QTest::newRow("text") << QByteArray("\"1972\"") << true << 1972LL;
    QTest::newRow("text blanks sign") << QByteArray("\"  -42 \"") << true << -42LL;
    QTest::newRow("text plus") << QByteArray("\"+7\"") << true << 7LL;
    QTest::newRow("hex text") << QByteArray("\"0x7b4\"") << false << 0LL;
    // A fraction is cut only when it is a JSON number: 1972.9 gives 1972, but the text "1.5" gives
    // nothing.
    QTest::newRow("fraction text") << QByteArray("\"1.5\"") << false << 0LL;
    QTest::newRow("empty text") << QByteArray("\"\"") << false << 0LL;
    QTest::newRow("sign only") << QByteArray("\"-\"") << false << 0LL;
    QTest::newRow("inner blank") << QByteArray("\"1 2\"") << false << 0LL;
    QTest::newRow("null") << QByteArray("null") << false << 0LL;
    QTest::newRow("array") << QByteArray("[1]") << false << 0LL;
    QTest::newRow("object") << QByteArray("{}") << false << 0LL;
    // Converting a double beyond the integer's range is undefined behaviour in C++, so the range
    // has to be tested before the cast.
    QTest::newRow("huge float") << QByteArray("1e300") << false << 0LL;
}

void TestJsonLayout::whole_number()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    QFETCH(qlonglong, expected);
    const auto r = json_to_int(Json::parse(value.toStdString()));
    QCOMPARE(r.has_value(), ok);
    if (ok)
        QCOMPARE(qlonglong(*r), expected);
}

void TestJsonLayout::atomic_write_replaces_whole_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    QVERIFY(write_file_atomically(path, "first version, rather long"));
    // The second content is shorter on purpose: writing over the old bytes without cutting the
    // file would leave the tail of the first version.
    QVERIFY(write_file_atomically(path, "second"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("second"));
    // No temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f.json"});
}

void TestJsonLayout::atomic_write_failure_keeps_old_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    QVERIFY(write_file_atomically(path, "good"));
    QString error;
    // A directory in the file's place.
    const QString as_dir = dir.filePath(QStringLiteral("d"));
    QVERIFY(QDir().mkdir(as_dir));
    QVERIFY(!write_file_atomically(as_dir, "x", &error));
    QVERIFY(!error.isEmpty());
    // Root is not held back by directory permissions, so the write would succeed and this part is
    // skipped.
    if (::geteuid() != 0) {
        // Putting a new file in place of an old one needs write permission on the directory rather
        // than on the file, so it is the directory that loses it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        error.clear();
        QVERIFY(!write_file_atomically(path, "bad", &error));
        QVERIFY(error.contains(path));
        // Write permission has to return before the `make_directories` calls below and before
        // QTemporaryDir deletes its contents.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("good"));
    QVERIFY(make_directories(dir.filePath(QStringLiteral("a/b/c"))));
    // The directories exist by now, which counts as success. Below `f.json` creation must fail,
    // since a regular file cannot hold a directory.
    QVERIFY(make_directories(dir.filePath(QStringLiteral("a/b/c"))));
    QVERIFY(!make_directories(dir.filePath(QStringLiteral("f.json/sub")), &error));
}

void TestJsonLayout::atomic_write_over_size_limit_keeps_old_file()
{
    // Under a file-size limit a write fails part-way; the old file must stay whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    QVERIFY(write_file_atomically(path, QByteArray(1000, 'a')));
    // Passing the file-size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write reports an error instead. The signal stays ignored for the rest of the
    // run.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, because an unprivileged process cannot raise its hard limit
    // again. 4096 leaves room for the old 1000 bytes but not for the new 100000.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = write_file_atomically(path, QByteArray(100000, 'b'), &error);
    // The limit is restored before the result is checked, since a failed check returns at once and
    // would leave the whole process under it.
    setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray(1000, 'a'));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

QTEST_GUILESS_MAIN(TestJsonLayout)
#include "test_json_layout.moc"
