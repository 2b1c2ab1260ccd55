#include "dictation_test_support.h"
#include "e2e_support.h"
#include "json_layout.h"
#include "list_file.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// The real program closed with a long list: the window goes at once, the list is saved beside
// it, and the process ends without freeing its records one by one. Everything is written all
// the same, before the process ends.
class TestE2eCloseDown : public E2eTest
{
    Q_OBJECT

private Q_SLOTS:
    void long_list_and_settings_are_written_at_close()
    {
        QTemporaryDir folder;
        const int count = 5000;
        QList<DictationFilePtr> records;
        const QString first = folder.filePath(QStringLiteral("r0000.wav"));
        write_wav(first);
        for (int i = 0; i < count; ++i) {
            const QString path =
                folder.filePath(QStringLiteral("r%1.wav").arg(i, 4, 10, QLatin1Char('0')));
            // One recording under many names: quick to make.
            if (i > 0)
                QCOMPARE(::link(QFile::encodeName(first).constData(),
                                QFile::encodeName(path).constData()),
                         0);
            auto record = std::make_shared<DictationFile>(path);
            record->author = "Élise";
            record->duration_s = 0.5;
            records.append(std::move(record));
        }
        const QString list = folder.filePath(QString::fromLatin1(LIST_FILE_NAME));
        QVERIFY(write_list_file(list, records));

        E2eSession app;
        const Json settings = {{"general", {{"author", "Élise"}}},
                               {"recent", Json::array({folder.path().toStdString()})}};
        app.write_settings(QByteArray::fromStdString(write_json(settings)));
        QVERIFY2(app.start(), app.output().constData());
        // The list is read beside the window; then the next-file command picks the first row,
        // which marks it in progress.
        QTest::qWait(2000);
        QVERIFY(app.send_keys({QStringLiteral("ctrl+Down")}));
        // A size of the user's, which only the close-down stores.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowsize"), QString::number(app.window_id()),
                                    QStringLiteral("1234"), QStringLiteral("789")}),
                 0);
        QTRY_COMPARE(app.window_geometry().size(), QSize(1234, 789));
        QTest::qWait(500);
        QCOMPARE(app.close_window(), 0);

        // The list as the window held it, byte for byte: one record in progress.
        const ListReadResult back = read_list_file(list);
        QVERIFY(back.ok);
        QCOMPARE(back.records.size(), qsizetype(count));
        int changed = 0;
        for (int i = 0; i < count; ++i) {
            if (back.records[i]->status == DictationStatus::TODO)
                continue;
            QCOMPARE(back.records[i]->status, DictationStatus::IN_PROGRESS);
            records[i]->status = back.records[i]->status;
            ++changed;
        }
        QCOMPARE(changed, 1);
        QCOMPARE(read_all(list), QByteArray::fromStdString(list_text(records).bytes));
        // The settings, with the window's size as it was at the close.
        const auto written = parse_json(app.read_settings().toStdString());
        QVERIFY(written.value);
        const Json &window = (*written.value)["window"];
        QVERIFY2(window["width"] == Json(1234) && window["height"] == Json(789),
                 window.dump().c_str());
        QVERIFY((*written.value)["recent"] == settings["recent"]);
    }
};

QTEST_GUILESS_MAIN(TestE2eCloseDown)
#include "test_e2e_close_down.moc"
