/*
 * Checks how the program's shortcuts are added to and removed from GNOME's custom keybindings, and
 * the GVariant text and command quoting this relies on. The main test changes settings through
 * GnomeKeybindings and reads them back with the gsettings tool in a child process. `initTestCase`
 * has to set the environment first, because the child processes inherit it and would otherwise
 * work on the user's real settings.
 */
#include "gnome_keybindings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// GSettings paths must begin and end with a slash. Each binding has its own path below this one
// and is addressed as `schema:path`.
const QString ROOT =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

// gsettings as the user would run it, on the test's keyfile backend.
QString gsettings(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    // A timeout or error comes back as marked text instead of stopping the test, so a later
    // comparison fails and shows what gsettings printed.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>")
            .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A string value as gsettings prints it, read back to its text.
QString binding_key(const QString &path, const QString &key)
{
    const QString printed = gsettings(
        {QStringLiteral("get"), GNOME_CUSTOM_BINDING_SCHEMA + QLatin1Char(':') + path, key});
    // gsettings prints a text with its quotes. Brackets around it make an array of one, so the
    // array parser can undo the quoting: `'Terminal'` becomes `['Terminal']` and then Terminal.
    const auto items = parse_gvariant_string_array(QLatin1Char('[') + printed + QLatin1Char(']'));
    return items && items->size() == 1 ? items->first() : QStringLiteral("<%1>").arg(printed);
}

} // namespace

class TestGnomeKeybindings : public QObject
{
    Q_OBJECT

    QTemporaryDir _config;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here keeps Qt Test from running the other slots, so nothing is written when
        // HOME is not the directory meant for this test.
        QVERIFY(qEnvironmentVariable("HOME").contains(QLatin1String("home-test_gnome")));
        QVERIFY(_config.isValid());
        // GNOME's settings land in a key file of this test's own, never in the user's dconf.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_config.path()));
        qputenv("GSETTINGS_BACKEND", "keyfile");
        if (!GnomeKeybindings::available())
            QFAIL("the GNOME media-keys schema is missing (gnome-settings-daemon-common)");
    }

    void gvariant_texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        // `@as` states the type, an array of strings, which an empty array cannot show through its
        // items.
        QTest::newRow("empty") << "@as []" << QStringList();
        QTest::newRow("empty, no type") << "[]" << QStringList();
        QTest::newRow("two") << "['/a/', '/b/']" << QStringList{"/a/", "/b/"};
        // GVariant text allows both kinds of quotes. Without the C++ escapes this reads `['it\'s',
        // "a \"b\""]`.
        QTest::newRow("quotes inside")
            << "['it\\'s', \"a \\\"b\\\"\"]" << QStringList{"it's", "a \"b\""};
        QTest::newRow("backslash") << "['a\\\\b']" << QStringList{"a\\b"};
    }

    void gvariant_texts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        const std::optional<QStringList> parsed = parse_gvariant_string_array(text);
        QVERIFY(parsed);
        QCOMPARE(*parsed, items);
        // The writer may pick other quotes than the row does, so the round trip compares the items
        // and not the text.
        QCOMPARE(parse_gvariant_string_array(gvariant_string_array(items)), items);
    }

    void unreadable_gvariant_texts()
    {
        // In order: nothing at all, no brackets, no closing bracket, no comma between items, an
        // item without quotes, and text after the closing bracket.
        for (const char *text : {"", "'a'", "['a'", "['a' 'b']", "[a]", "['a',]x"})
            QVERIFY2(!parse_gvariant_string_array(QString::fromLatin1(text)), text);
    }

    void commands_quote_the_program_only_when_needed()
    {
        QCOMPARE(gnome_command(QStringLiteral("/usr/bin/quillory"), QStringLiteral("play-pause")),
                 QStringLiteral("/usr/bin/quillory --play-pause"));
        // A single-quoted shell text cannot contain a single quote. The one in `it's` therefore
        // closes the text, adds an escaped quote and opens it again, which gives `it'\''s`.
        QCOMPARE(gnome_command(QStringLiteral("/tmp/My Dir/it's/quillory"), QStringLiteral("stop")),
                 QStringLiteral("'/tmp/My Dir/it'\\''s/quillory' --stop"));
    }

    // Added beside a binding of the user's own, read back with gsettings, replaced, then
    // removed: the user's binding stays untouched throughout.
    void added_and_removed_through_gsettings()
    {
        const QString mine = ROOT + QStringLiteral("custom0/");
        const QString mine_schema = GNOME_CUSTOM_BINDING_SCHEMA + QLatin1Char(':') + mine;
        gsettings({QStringLiteral("set"), mine_schema, QStringLiteral("name"),
                   QStringLiteral("'Terminal'")});
        // Setting a name does not list the binding: its path must also be in `custom-keybindings`,
        // which is the list that `add` and `remove` have to preserve.
        gsettings({QStringLiteral("set"), GNOME_MEDIA_KEYS_SCHEMA,
                   QStringLiteral("custom-keybindings"), gvariant_string_array({mine})});

        QTemporaryDir odd;
        // A name no shell may read: the program's path is handed over as one argument and
        // stored as text.
        const QString program = odd.filePath(QStringLiteral("it's $(touch pwned)/quillory"));
        const QList<GnomeBinding> both = {
            {QStringLiteral("play-pause"), QStringLiteral("Quillory : Lecture / Pause"),
             gnome_command(program, QStringLiteral("play-pause")),
             QStringLiteral("<Control><Alt>p")},
            {QStringLiteral("rewind"), QStringLiteral("Quillory : Reculer"),
             gnome_command(program, QStringLiteral("rewind")), QStringLiteral("<Control><Alt>r")},
        };
        QString error;
        QVERIFY2(GnomeKeybindings::add(both, &error), qPrintable(error));
        const QString play = gnome_binding_path(QStringLiteral("play-pause"));
        const QString rewind = gnome_binding_path(QStringLiteral("rewind"));
        // The user's path stays first, and the new ones follow in the order they were passed.
        QCOMPARE(gsettings({QStringLiteral("get"), GNOME_MEDIA_KEYS_SCHEMA,
                            QStringLiteral("custom-keybindings")}),
                 gvariant_string_array({mine, play, rewind}));
        QCOMPARE(binding_key(play, QStringLiteral("name")),
                 QStringLiteral("Quillory : Lecture / Pause"));
        QCOMPARE(binding_key(play, QStringLiteral("binding")), QStringLiteral("<Control><Alt>p"));
        QCOMPARE(binding_key(rewind, QStringLiteral("command")),
                 gnome_command(program, QStringLiteral("rewind")));
        // Had a shell expanded `$(touch pwned)`, the file would now be in the working directory.
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));

        // Added again with one key: the other binding of this program goes.
        QVERIFY2(GnomeKeybindings::add({both.first()}, &error), qPrintable(error));
        // `add` replaces this program's whole set rather than extending it, so rewind, missing
        // from the new list, is dropped.
        QCOMPARE(*GnomeKeybindings::current(), (QStringList{mine, play}));
        // Leaving the list is not enough: the values stored under the old path must be cleared
        // too, and then read as empty.
        QCOMPARE(binding_key(rewind, QStringLiteral("binding")), QString());

        // The result is the number of bindings removed, which is 1 because only play-pause was
        // left.
        QCOMPARE(GnomeKeybindings::remove(&error), 1);
        QCOMPARE(*GnomeKeybindings::current(), QStringList{mine});
        QCOMPARE(binding_key(play, QStringLiteral("command")), QString());
        QCOMPARE(binding_key(mine, QStringLiteral("name")), QStringLiteral("Terminal"));
        // Nothing of this program's left: a second removal removes nothing.
        QCOMPARE(GnomeKeybindings::remove(&error), 0);
    }
};

QTEST_GUILESS_MAIN(TestGnomeKeybindings)
#include "test_gnome_keybindings.moc"
