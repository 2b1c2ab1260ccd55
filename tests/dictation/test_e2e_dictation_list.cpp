#include "dictation_test_support.h"
#include "e2e_support.h"
#include "json_layout.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

Json parse_file(const QString &path)
{
    const auto parsed = parse_json(read_all(path).toStdString());
    return parsed.value ? *parsed.value : Json();
}

} // namespace

// The real program, started with a settings file naming a recent folder.
class TestE2eDictationList : public E2eTest
{
    Q_OBJECT

private Q_SLOTS:
    void recent_folder_opens_saves_and_saves_again_on_close()
    {
        QTemporaryDir folder;
        write_wav(folder.filePath(QStringLiteral("a.wav")));
        write_wav(folder.filePath(QStringLiteral("B.wav")));
        touch(folder.filePath(QStringLiteral("notes.txt")));
        const QString list = folder.filePath(QStringLiteral(".quillory.json"));

        E2eSession app;
        const Json settings = {{"general", {{"author", "Élise"}}},
                               {"recent", Json::array({folder.path().toStdString()})}};
        app.write_settings(QByteArray::fromStdString(write_json(settings)));
        QVERIFY2(app.start(), app.output().constData());
        QCOMPARE(app.window_title(),
                 QStringLiteral("Quillory  1.0.0 – ") + QDir(folder.path()).dirName());
        QVERIFY(!QFile::exists(list)); // opening writes nothing

        // The lengths of the two files are found off the GUI thread right after the opening.
        QTest::qWait(500);
        QVERIFY(app.send_keys({QStringLiteral("ctrl+s")}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(list), 10000);
        const QByteArray text = read_all(list);
        const Json saved = parse_file(list);
        QVERIFY(saved.is_array());
        QCOMPARE(saved.size(), size_t(2));
        // Exactly the program's layout: two-space indents, members in their order.
        QCOMPARE(text, QByteArray::fromStdString(write_json(saved, "\n")));
        const char *keys[] = {"path",    "job_number", "author",     "work_type", "status",
                              "created", "completed",  "duration_s", "notes"};
        QStringList names;
        for (const Json &rec : saved) {
            QCOMPARE(rec.size(), size_t(9));
            size_t i = 0;
            for (auto it = rec.begin(); it != rec.end(); ++it, ++i)
                QCOMPARE(QString::fromStdString(it.key()), QString::fromLatin1(keys[i]));
            QVERIFY(rec["author"] == Json("Élise"));
            QVERIFY(rec["status"] == Json("TODO"));
            QVERIFY(rec["duration_s"].is_number_float());
            QVERIFY(DateTime_like(rec["created"]));
            names << QFileInfo(QString::fromStdString(rec["path"])).fileName();
        }
        QCOMPARE(names, (QStringList{"B.wav", "a.wav"}));
        // Half a second each (4000 frames at 8 kHz), written as a number with a fraction.
        QVERIFY(text.contains("\n    \"duration_s\": 0.5,\n"));

        // The next-file command picks the first row; closing the window saves it.
        QVERIFY(app.send_keys({QStringLiteral("ctrl+Down")}));
        QTest::qWait(500);
        QCOMPARE(app.close_window(), 0);
        const Json closed = parse_file(list);
        QVERIFY(closed.is_array());
        QCOMPARE(closed.size(), size_t(2));
        QVERIFY2(closed[0]["status"] == Json("IN_PROGRESS"), closed.dump().c_str());
        QVERIFY(closed[1]["status"] == Json("TODO"));
        QVERIFY(closed[0]["created"] == saved[0]["created"]); // to the microsecond
        QCOMPARE(read_all(list), QByteArray::fromStdString(write_json(closed, "\n")));
    }

private:
    static bool DateTime_like(const Json &v)
    {
        return v.is_string() && v.get<std::string>().size() >= 19 &&
               v.get<std::string>()[10] == 'T';
    }
};

QTEST_GUILESS_MAIN(TestE2eDictationList)
#include "test_e2e_dictation_list.moc"
