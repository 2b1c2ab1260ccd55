#include "list_file.h"
#include "list_merge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Lists near and past the size a list file may have. Kept apart from the list file's other
// tests, which also run under the thread sanitizer: these take hundreds of megabytes.

namespace {

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestListLimits : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _audio; // an existing file the records point at

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _audio = _dir.filePath(QStringLiteral("a.wav"));
        QFile f(_audio);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }

    // A list longer than the reader used to take (64 MiB: 100,000 records with long notes
    // and some more) is written, read back with every status, and saved again over itself
    // without being taken for an unreadable file.
    void a_long_list_written_is_read_back()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        const Json notes = std::string(480, 'n');
        QList<DictationFilePtr> records;
        for (int i = 0; i < 110000; ++i) {
            auto rec = std::make_shared<DictationFile>(_audio);
            rec->status = ALL_STATUSES[size_t(i) % ALL_STATUSES.size()];
            rec->job_number = i;
            rec->notes = notes;
            records << rec;
        }
        ListSyncState state;
        const MergedSave first = save_list_merged(list, state, records);
        QVERIFY2(first.ok, qPrintable(first.error));
        QVERIFY(QFileInfo(list).size() > 64LL * 1024 * 1024);
        records[7]->status = DictationStatus::DONE;
        const MergedSave second = save_list_merged(list, state, records);
        QVERIFY2(second.ok, qPrintable(second.error));
        QVERIFY(second.backup.isEmpty());
        QCOMPARE(QDir(dir.path())
                     .entryList({QStringLiteral("*illisible*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
        const ListReadResult back = read_list_file(list);
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.records.size(), records.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (back.records[i]->status != records[i]->status ||
                back.records[i]->job_number != records[i]->job_number)
                QFAIL(qPrintable(QStringLiteral("record %1 differs").arg(i)));
        }
    }

    // A list the reader would refuse is not written: the save says so and the file in place
    // stays as it was.
    void a_list_too_long_to_read_back_is_not_written()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral(".quillory.json"));
        QVERIFY(write_list_file(list, {std::make_shared<DictationFile>(_audio)}));
        const QByteArray before = read_bytes(list);
        ListText text;
        text.bytes.assign(size_t(MAX_LIST_FILE_SIZE) + 1, ' ');
        QString error;
        QVERIFY(!write_list_text(list, text, 1, &error));
        QVERIFY2(error.contains(QStringLiteral("le fichier en place est laissé tel quel")),
                 qPrintable(error));
        QCOMPARE(read_bytes(list), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral(".quillory.json")});
    }
};

QTEST_GUILESS_MAIN(TestListLimits)
#include "test_list_limits.moc"
