/*
 * Checks how launch arguments become an action, texts and paths, and how those paths are then
 * split into one folder and a list of files. Both stages run against a temporary tree built once
 * in initTestCase, which is also passed to the parser as the directory relative names start from.
 * Two of the tests are table-driven: actions_data feeds actions, and sorting_data feeds sorting.
 * Expected messages are compared in French, so a change of wording in the program has to be made
 * here too.
 */
#include "app_info.h"
#include "command_line.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets the test table store the enum in a column and QFETCH read it back.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // Joins names without looking at the disk, so it also serves for files that are meant to be
    // missing.
    QString at(const QString &name) const { return _dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // The folders come first because dictées/c.mp3 can't be opened for writing until its
        // parent exists. The files stay empty: these tests rely on their names and presence, not
        // on their content.
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("dictées/lundi")));
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("autre")));
        for (const char *name : {"a.dss", "b.wav", "notes.txt", "dictées/c.mp3"}) {
            QFile f(at(QString::fromUtf8(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

    void actions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CommandLine::Action>("action");
        // An empty value means that the command must have no text at all, as for errors, remote
        // commands and a normal run.
        QTest::addColumn<QString>("stdout_start");
        using A = CommandLine::Action;
        const QString usage =
            QStringLiteral("Utilisation : quillory [OPTION] [DOSSIER | FICHIER...]");
        const QString version = QStringLiteral("Quillory 1.0.0\n");
        QTest::newRow("--help") << QStringList{"--help"} << A::Help << usage;
        QTest::newRow("-h") << QStringList{"-h"} << A::Help << usage;
        QTest::newRow("--version") << QStringList{"--version"} << A::Version << version;
        QTest::newRow("-v") << QStringList{"-v"} << A::Version << version;
        // Help is last here and still beats the version option before it, so the order of the
        // arguments doesn't decide.
        QTest::newRow("help wins")
            << QStringList{"--version", "a.dss", "--help"} << A::Help << usage;
        QTest::newRow("help beside an unknown option")
            << QStringList{"--bogus", "-h"} << A::Help << usage;
        // The toolkit's one-dash options are whole words, never bundles of letters.
        QTest::newRow("-reverse is no -v") << QStringList{"-reverse"} << A::Error << QString();
        QTest::newRow("unknown") << QStringList{"--bogus"} << A::Error << QString();
        // No file of that name exists in the tree, yet the action stays Run: a missing path gives
        // a message, not an error.
        QTest::newRow("after --, a path") << QStringList{"--", "--help"} << A::Run << QString();
        QTest::newRow("nothing") << QStringList{} << A::Run << QString();
        QTest::newRow("remote") << QStringList{"--play-pause"} << A::Remote << QString();
        QTest::newRow("help wins over remote")
            << QStringList{"--next", "--help"} << A::Help << usage;
        QTest::newRow("remote with a path")
            << QStringList{"--stop", "a.dss"} << A::Error << QString();
    }

    // Remote commands keep their order; each action of the table is an option.
    void remote_commands_in_order()
    {
        const CommandLine command = parse_command_line(
            {"quillory", "--next", "--play", "--done-next", "--next"}, _dir.path());
        QCOMPARE(command.action, CommandLine::Action::Remote);
        // The repeated "next" must survive: the list is a sequence to carry out, not a set.
        QCOMPARE(command.actions, (QStringList{"next", "play", "done-next", "next"}));
        QVERIFY(command.paths.isEmpty());
        const CommandLine help = parse_command_line({"quillory", "--help"}, _dir.path());
        for (const char *name : {"play-pause", "mark-in-progress", "timestamp", "volume-down"})
            QVERIFY2(help.text.contains(QStringLiteral("\n  --%1  ").arg(QLatin1String(name))),
                     name);
    }

    void actions()
    {
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, stdout_start);
        const CommandLine command =
            parse_command_line(QStringList{QStringLiteral("quillory")} + args, _dir.path());
        QCOMPARE(command.action, action);
        QVERIFY2(command.text.startsWith(stdout_start), qPrintable(command.text));
        // Every string starts with an empty one, so the check above proves nothing for rows that
        // expect no text; this one does.
        QCOMPARE(command.text.isEmpty(), stdout_start.isEmpty());
        if (action == CommandLine::Action::Error) {
            // The problem comes first and the pointer to the help last.
            QCOMPARE(command.messages.size(), 2);
            QCOMPARE(command.messages.last(), QStringLiteral("Pour l'aide : quillory --help"));
        }
    }

    void help_lists_every_option_in_french()
    {
        const CommandLine command = parse_command_line({"quillory", "--help"}, _dir.path());
        // The spacing is part of the expected text: descriptions must line up in one column after
        // the option names.
        QVERIFY(command.text.contains(
            QStringLiteral("\n  -h, --help      Affiche cette aide et quitte.\n")));
        QVERIFY(command.text.contains(
            QStringLiteral("\n  -v, --version   Affiche la version et quitte.\n")));
        QVERIFY(command.text.contains(QStringLiteral("« Ouvrir un dossier »")));
        QVERIFY(command.text.endsWith(QLatin1Char('\n')));
    }

    void unknown_option_is_named()
    {
        const CommandLine command =
            parse_command_line({"quillory", "--bogus", "a.dss"}, _dir.path());
        QCOMPARE(command.action, CommandLine::Action::Error);
        QCOMPARE(command.messages.first(),
                 QStringLiteral("quillory : option inconnue « --bogus »"));
        // The valid a.dss is dropped as well: an error leaves no paths to open.
        QVERIFY(command.paths.isEmpty());
    }

    // Of the seven arguments after the program name, three become paths. b.wav appears twice, once
    // given as absolute and once through "dictées/..", which shows that paths are cleaned but
    // duplicates kept. The empty argument vanishes without a message, and "-x.wav", coming after
    // "--", is reported as a missing file rather than an unknown option.
    void paths_are_made_absolute_and_missing_ones_reported()
    {
        const CommandLine command =
            parse_command_line({"quillory", "a.dss", "manque.wav", at("b.wav"), "dictées/../b.wav",
                                "", "--", "-x.wav"},
                               _dir.path());
        QCOMPARE(command.action, CommandLine::Action::Run);
        QCOMPARE(command.paths, (QStringList{at("a.dss"), at("b.wav"), at("b.wav")}));
        QCOMPARE(command.messages,
                 (QStringList{QStringLiteral("quillory : « manque.wav » est introuvable ; il est "
                                             "ignoré."),
                              QStringLiteral("quillory : « -x.wav » est introuvable ; il est "
                                             "ignoré.")}));
    }

    void sorting_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("files");
        // How many lines sorting must report, one for each path it leaves out.
        QTest::addColumn<int>("messages");
        QTest::newRow("a folder") << QStringList{"dictées"} << "dictées" << QStringList{} << 0;
        QTest::newRow("two files, in order")
            << QStringList{"b.wav", "a.dss"} << "" << QStringList{"b.wav", "a.dss"} << 0;
        QTest::newRow("any file, as the add-files dialog allows")
            << QStringList{"notes.txt"} << "" << QStringList{"notes.txt"} << 0;
        QTest::newRow("a folder and a file")
            << QStringList{"a.dss", "dictées"} << "dictées" << QStringList{"a.dss"} << 0;
        // dictées is taken, then autre and dictées/lundi are each refused with a message, hence 2.
        // Being inside the chosen folder makes no difference.
        QTest::newRow("only the first folder")
            << QStringList{"dictées", "autre", "dictées/lundi"} << "dictées" << QStringList{} << 2;
        // Covers a file that disappears between parsing and sorting, so sorting has to check the
        // disk again: parti.wav costs one message and b.wav is kept.
        QTest::newRow("gone since")
            << QStringList{"parti.wav", "b.wav"} << "" << QStringList{"b.wav"} << 1;
    }

    void sorting()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, folder);
        QFETCH(QStringList, files);
        QFETCH(int, messages);
        QStringList paths, expected_files;
        // Sorting gets absolute paths, the form in which parsing delivers them.
        for (const QString &name : names)
            paths.append(at(name));
        for (const QString &name : files)
            expected_files.append(at(name));
        QStringList said;
        const LaunchPaths launch = sort_launch_paths(paths, &said);
        // An empty name stands for no folder and must not go through at(), which would turn it
        // into a path in the temporary directory.
        QCOMPARE(launch.folder, folder.isEmpty() ? QString() : at(folder));
        QCOMPARE(launch.files, expected_files);
        QCOMPARE(said.size(), messages);
        for (const QString &line : said)
            QVERIFY(line.startsWith(QStringLiteral("quillory : ")));
    }
};

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
