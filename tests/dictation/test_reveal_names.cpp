/*
 * Checks what the reveal choice of the table's menu launches, by putting a fake file manager first
 * on PATH and reading back the arguments it recorded. initTestCase writes that script and changes
 * PATH, one_absolute_argument runs once for each folder name in its data function, and
 * cleanupTestCase puts PATH back. The runs share the script's folder, and with it the file the
 * script leaves there.
 */
#include "dictation_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Revealing a recording's folder hands the file manager exactly one argument, the folder's
// absolute path, whatever the name holds: leading dashes, quotes, newlines, shell syntax.
// A stand-in file manager on PATH writes the arguments it got, each ended by a NUL byte.

class TestRevealNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_bin.isValid());
        _manager = _bin.filePath(DictationTable::file_manager_program());
        QFile f(_manager);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The arguments go to args.tmp, which is renamed once complete, so a test waiting for
        // args.bin to exist cannot read half a record. The file is emptied first, so a launch with
        // no argument still leaves one.
        f.write("#!/bin/sh\n"
                "dir=$(dirname \"$0\")\n"
                ": > \"$dir/args.tmp\"\n"
                "for a in \"$@\"; do printf '%s\\000' \"$a\" >> \"$dir/args.tmp\"; done\n"
                "mv \"$dir/args.tmp\" \"$dir/args.bin\"\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        _old_path = qgetenv("PATH");
        // The old PATH stays behind the new folder because the script itself needs dirname and mv.
        qputenv("PATH", QFile::encodeName(_bin.path()) + ':' + _old_path);
    }
    void cleanupTestCase() { qputenv("PATH", _old_path); }

    void one_absolute_argument()
    {
        QFETCH(QString, name);
        QTemporaryDir data;
        const QString folder = data.filePath(name);
        QVERIFY(QDir().mkpath(folder));
        const QString args = _bin.filePath(QStringLiteral("args.bin"));
        // Otherwise the wait below would end at once on the previous row's record.
        QFile::remove(args);

        DictationTable table;
        auto rec = std::make_shared<DictationFile>(folder + QStringLiteral("/rec.wav"));
        table.load_files({rec});
        table._on_menu_choice(rec, DictationTable::MENU_REVEAL);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args), 10000);
        QFile f(args);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Comparing the whole file also counts the arguments: for "-rf" it must hold the folder's
        // path ending in "/-rf" and one NUL, and a second argument would add bytes.
        QCOMPARE(f.readAll(), QFile::encodeName(QDir::toNativeSeparators(folder)) + '\0');
        // Nothing the name spells was run.
        QVERIFY(QDir(data.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(!QFile::exists(_bin.filePath(QStringLiteral("pwned"))));
        QCOMPARE(table.rowCount(), 1);
    }
    void one_absolute_argument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("leading dash") << QStringLiteral("-rf");
        QTest::newRow("long option") << QStringLiteral("--help");
        QTest::newRow("dash alone") << QStringLiteral("-");
        QTest::newRow("newlines") << QStringLiteral("-n ligne\nsuivante\n");
        QTest::newRow("quotes") << QStringLiteral("-x \"doubles\" et 'simples'");
        QTest::newRow("shell syntax") << QStringLiteral("$(touch pwned); `touch pwned` | &");
        QTest::newRow("blanks") << QStringLiteral(" \t espaces ");
        QTest::newRow("accents") << QStringLiteral("-é Dossier Émile");
    }

private:
    QTemporaryDir _bin;
    QString _manager;
    QByteArray _old_path;
};

QTEST_MAIN(TestRevealNames)
#include "test_reveal_names.moc"
