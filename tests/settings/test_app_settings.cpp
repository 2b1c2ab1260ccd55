/*
 * Exercises AppSettings against real files in a temporary folder. The usual test writes chosen
 * bytes under settings.json, builds an AppSettings on that path, which loads and merges them over
 * the defaults, then changes a value and looks at the tree in memory, the bytes on disk, or both.
 * A change made through set() is expected on disk as soon as the call returns, so a second
 * instance or a plain read can check it. The tests share one folder, emptied before each run, so
 * none depends on what another left behind.
 */
#include "../support/unprivileged.h"
#include "app_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// JSON values compare through their compact text, which QCOMPARE can print.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(QString::fromStdString(Json(actual).dump()),                                          \
             QString::fromStdString(Json(expected).dump()))

namespace {

// Compared byte for byte with a freshly written file, so key order, the two-space indent and the
// absence of a final newline all count. A default changed in AppSettings has to be changed here
// too.
const char *const DEFAULT_FILE = R"({
  "pedal": {
    "enabled": true,
    "model": "RS27H/N",
    "vid": 1972,
    "pid": 272,
    "skip_ms": 3000
  },
  "general": {
    "author": "",
    "auto_play": false,
    "theme": "light"
  },
  "window": {
    "x": 100,
    "y": 100,
    "width": 1280,
    "height": 800
  },
  "recent": []
})";

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison,
// not as a crash.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY needs a function returning void. When it fails here it leaves only this helper: the test
// is marked as failed, but its caller runs on.
void write_all(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run, deleted with the test object.
    QTemporaryDir _dir;
    // Only builds the path; nothing is created, and the name may contain subfolders that do not
    // exist yet.
    QString file(const QString &name = QStringLiteral("settings.json")) const
    {
        return _dir.filePath(name);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row. Removing the folder
    // takes the folder itself away too, so it is made again at the same path, which _dir keeps.
    void init()
    {
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
    }

    void config_path_follows_home()
    {
        QCOMPARE(settings_path_for_home(QStringLiteral("/home/ana")),
                 QStringLiteral("/home/ana/.config/Quillory/settings.json"));
        // The constant depends on the home of whoever runs the tests, so only its end can be
        // compared; the function above takes the home as an argument and is checked whole.
        QVERIFY(
            AppSettings::CONFIG_PATH.endsWith(QStringLiteral("/.config/Quillory/settings.json")));
    }

    void missing_file_gives_defaults_and_writes_nothing()
    {
        AppSettings s(file(QStringLiteral("sub/dir/settings.json")));
        QCOMPARE_JSON(s.data(), AppSettings::DEFAULTS);
        // Looking for the topmost folder, not the file, shows that loading did not create even
        // part of the path.
        QVERIFY(!QFile::exists(file(QStringLiteral("sub"))));
        // The first write creates the folders and stores the whole default tree.
        QVERIFY(s.save());
        QCOMPARE(read_all(file(QStringLiteral("sub/dir/settings.json"))), QByteArray(DEFAULT_FILE));
    }

    void unusable_files_give_defaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text
        // cannot be decoded.
        QTest::newRow("not UTF-8") << QByteArray("{\"general\": {\"author\": \"\xe9\"}}");
        QTest::newRow("truncated") << QByteArray("{\"general\": {\"theme\": \"dark\"");
        // This row and the next two are valid JSON, yet the settings tree must be an object, so
        // they count as unusable as well.
        QTest::newRow("top-level array") << QByteArray("[1, 2]");
        QTest::newRow("top-level number") << QByteArray("42");
        QTest::newRow("top-level text") << QByteArray("\"dark\"");
        // 100000 nested arrays: code that handles one level per call, when parsing or when freeing
        // the result, could exhaust the stack here.
        QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("deep nesting in a member")
            << QByteArray("{\"x\": ") + QByteArray(100000, '{') + QByteArray(100000, '}');
    }

    void unusable_files_give_defaults()
    {
        QFETCH(QByteArray, content);
        write_all(file(), content);
        AppSettings s(file());
        QCOMPARE_JSON(s.data(), AppSettings::DEFAULTS);
        s.set(QStringLiteral("general.author"), "Zoé");
        const QByteArray written = read_all(file());
        QVERIFY(written.contains("\"author\": \"Zoé\""));
        // The file must open with the first default section, which shows that the whole tree was
        // written and not just the changed key.
        QVERIFY(written.startsWith("{\n  \"pedal\": {"));
    }

    void directory_in_place_of_file()
    {
        QVERIFY(QDir().mkpath(file()));
        // A file inside lets the test tell a directory that was moved from one that was deleted
        // and made again.
        write_all(file() + QStringLiteral("/inside"), "kept");
        AppSettings s(file());
        QCOMPARE_JSON(s.data(), AppSettings::DEFAULTS);
        QVERIFY(s.unreadable());
        s.set(QStringLiteral("general.theme"), "dark");
        // The directory goes aside with what it holds; the settings take its place.
        QCOMPARE(read_all(file(QStringLiteral("settings.json.illisible/inside"))),
                 QByteArray("kept"));
        QVERIFY(read_all(file()).contains("\"theme\": \"dark\""));
    }

    void a_write_that_fails_is_reported()
    {
        // A directory that cannot be set aside: its parent is a file.
        write_all(file(QStringLiteral("plain")), "x");
        // Since "plain" is a regular file, no path below it can be opened, created or renamed,
        // even by root, so the failure does not depend on permissions.
        AppSettings s(file(QStringLiteral("plain/settings.json")));
        QStringList failures;
        // The handler fills a local list by reference and the list is checked right after set(),
        // so the report has to arrive during the call, not later from an event loop.
        s.set_write_failure_handler([&](const QString &e) { failures << e; });
        s.set(QStringLiteral("general.theme"), "dark");
        // The write fails, is reported, and the tree in memory keeps the change.
        QCOMPARE(failures.size(), 1);
        QVERIFY(!s.last_error().isEmpty());
        QCOMPARE_JSON(s.get(QStringLiteral("general.theme")), Json("dark"));
    }

    // One trailing comma is enough to make a file unreadable: it is kept under a name beside
    // it, never over an earlier one, before the first write puts the defaults in its place.
    void unreadable_file_is_kept_aside()
    {
        const QByteArray first = "{\"general\": {\"author\": \"Zoé\",}}";
        write_all(file(), first);
        {
            // The block ends this instance before the same path is given new content and loaded by
            // another one.
            AppSettings s(file());
            QVERIFY(s.unreadable());
            QCOMPARE_JSON(s.data(), AppSettings::DEFAULTS);
            QCOMPARE(read_all(file()), first); // reading alone changes nothing
            QVERIFY(s.save());
            // The plain suffix is free at this point, so it is used as it is; the second round
            // below finds it taken.
            QCOMPARE(s.set_aside(), file(QStringLiteral("settings.json.illisible")));
        }
        QCOMPARE(read_all(file(QStringLiteral("settings.json.illisible"))), first);
        QCOMPARE(read_all(file()), QByteArray(DEFAULT_FILE));

        const QByteArray second = "{\"pedal\": [}";
        write_all(file(), second);
        AppSettings again(file());
        again.set(QStringLiteral("general.theme"), "dark");
        // The plain name now holds the first file, so the new name goes on with a date. Only the
        // leading "20" of the year is fixed, since the rest changes from run to run.
        QVERIFY2(again.set_aside().startsWith(file(QStringLiteral("settings.json.illisible-20"))),
                 qPrintable(again.set_aside()));
        QCOMPARE(read_all(file(QStringLiteral("settings.json.illisible"))), first);
        QCOMPARE(read_all(again.set_aside()), second);
        // After the write the path holds good JSON again, so a new instance has nothing to set
        // aside.
        QVERIFY(!AppSettings(file()).unreadable());
    }

    void a_readable_or_missing_file_is_not_set_aside()
    {
        // No file at all is a normal first start, not an unreadable file.
        AppSettings none(file());
        QVERIFY(!none.unreadable());
        none.set(QStringLiteral("general.theme"), "dark");
        AppSettings s(file());
        QVERIFY(!s.unreadable());
        s.set(QStringLiteral("general.theme"), "light");
        QVERIFY(s.set_aside().isEmpty());
        // Exactly one entry means neither a set-aside copy nor a leftover temporary. Hidden names
        // are counted so that a dot file would show up too.
        QCOMPARE(QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Settings kept in a repository of dotfiles and linked into place stay linked.
    void a_linked_settings_file_stays_linked()
    {
        QVERIFY(QDir().mkpath(file(QStringLiteral("dotfiles"))));
        const QString real = file(QStringLiteral("dotfiles/settings.json"));
        write_all(real, "{\"general\": {\"theme\": \"dark\"}}");
        // The link text is relative and is resolved from the folder that holds the link, as in a
        // typical dotfiles setup.
        QVERIFY(QFile::link(QStringLiteral("dotfiles/settings.json"), file()));
        AppSettings s(file());
        QCOMPARE_JSON(s.get(QStringLiteral("general.theme")), Json("dark"));
        s.set(QStringLiteral("general.author"), "Zoé");
        // Renaming a new file over the link's own name would turn it into a regular file; this
        // checks that the write went to the target instead.
        QVERIFY(QFileInfo(file()).isSymLink());
        QVERIFY(read_all(real).contains("\"author\": \"Zoé\""));
    }

    // A settings file the user made read-only is left as it is, without a failure report
    // (run unprivileged: root ignores modes).
    void a_read_only_file_is_left_alone_silently()
    {
        // Qt's flags use one hex digit each for owner, user, group and other, so 0x7777 gives
        // everyone full access. With a writable folder a rename could replace even a read-only
        // file, so the folder's mode is not what protects it here.
        QVERIFY(QFile::setPermissions(_dir.path(), QFileDevice::Permissions(0x7777)));
        write_all(file(), "{\"general\": {\"theme\": \"dark\"}}");
        const QByteArray before = read_all(file());
        QVERIFY(::chmod(QFile::encodeName(file()).constData(), 0444) == 0);
        // Created by root, the file would belong to root; it is handed over so that the case stays
        // that of a user's own file.
        if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(file()).constData(), 65534, 65534) == 0);
        const QString path = file();
        // The outcome comes back as a number: 1 if the failure handler was called, 2 if
        // last_error() stayed empty, 0 if the refusal was recorded there without being reported.
        const int outcome = run_unprivileged([&] {
            AppSettings s(path);
            int reports = 0;
            s.set_write_failure_handler([&](const QString &) { ++reports; });
            s.set(QStringLiteral("general.theme"), "light");
            if (reports != 0)
                return 1;
            return s.last_error().isEmpty() ? 2 : 0;
        });
        QCOMPARE(outcome, 0);
        QCOMPARE(read_all(file()), before);
        QCOMPARE(QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void folder_cannot_be_created()
    {
        write_all(file(QStringLiteral("blocker")), "x");
        // The folder Quillory would have to be made below a regular file, so creating it fails
        // before any settings are written.
        AppSettings s(file(QStringLiteral("blocker/Quillory/settings.json")));
        QStringList failures;
        s.set_write_failure_handler([&](const QString &e) { failures << e; });
        QVERIFY(!s.save());
        // One failed save gives exactly one report, and its text names the path so that the user
        // can find the obstacle.
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.first().contains(QStringLiteral("blocker")));
    }

    void large_file_is_read()
    {
        // 50 MB of one long text member: read and kept, nothing crashes.
        QByteArray big = "{\"general\": {\"theme\": \"dark\"}, \"blob\": \"";
        // 50 * 1024 * 1024 is 52428800 bytes, and the same product is compared with the loaded
        // length below, so a shortened value would be noticed.
        big += QByteArray(50 * 1024 * 1024, 'x');
        big += "\"}";
        write_all(file(), big);
        AppSettings s(file());
        QCOMPARE_JSON(s.get(QStringLiteral("general.theme")), Json("dark"));
        // get_ref gives access to the stored string without copying it, and throws if the value is
        // not text.
        QCOMPARE(s.get(QStringLiteral("blob")).get_ref<const std::string &>().size(),
                 size_t(50 * 1024 * 1024));
    }

    void merge_keeps_default_order_and_unknown_keys()
    {
        // The file lists its keys in an order unlike that of the defaults, to show that the
        // defaults decide the order of the result.
        write_all(file(), R"({"extra": [1, {"k": null}], "window": {"zz": 1, "x": 5},
                              "general": {"mine": "a", "theme": "dark"},
                              "pedal": {"skip_ms": 1500, "model": "RS28H/N", "p2": true}})");
        AppSettings s(file());
        QVERIFY(s.save());
        // Known keys stay in their default places with the file's values: "x" becomes 5 but still
        // comes first, although the file has "zz" before it. Unknown keys follow the known ones of
        // their own object, so "p2" ends "pedal" and "extra" ends the tree.
        const QByteArray expected = R"({
  "pedal": {
    "enabled": true,
    "model": "RS28H/N",
    "vid": 1972,
    "pid": 272,
    "skip_ms": 1500,
    "p2": true
  },
  "general": {
    "author": "",
    "auto_play": false,
    "theme": "dark",
    "mine": "a"
  },
  "window": {
    "x": 5,
    "y": 100,
    "width": 1280,
    "height": 800,
    "zz": 1
  },
  "recent": [],
  "extra": [
    1,
    {
      "k": null
    }
  ]
})";
        QCOMPARE(read_all(file()), expected);
        // Keys inside "window" known only from the file go with the next geometry save.
        s.save_geometry(1, 2, 1300, 900);
        // "recent" directly after the closing brace of "window" shows that "zz" is gone and that
        // the next section kept its place.
        QVERIFY(
            read_all(file()).contains("\"window\": {\n    \"x\": 1,\n    \"y\": 2,\n    "
                                      "\"width\": 1300,\n    \"height\": 900\n  },\n  \"recent\""));
    }

    void only_theme_in_file()
    {
        write_all(file(), R"({"general": {"theme": "dark"}})");
        AppSettings s(file());
        QCOMPARE_JSON(s.get(QStringLiteral("general.theme")), Json("dark"));
        // A copy is changed, since the shared defaults serve as the reference in other tests.
        Json expected = AppSettings::DEFAULTS;
        expected["general"]["theme"] = "dark";
        QCOMPARE_JSON(s.data(), expected);
    }

    void get_follows_objects_only()
    {
        write_all(file(), R"({"general": {"theme": null, "author": "Ana"}, "recent": "x"})");
        AppSettings s(file());
        // A null in the file is a value: it overrides the default "light" and is returned as it
        // is, without using the fallback. Only a path that leads nowhere gives the fallback, or
        // null when none was passed.
        QCOMPARE_JSON(s.get(QStringLiteral("general.theme"), "light"), Json(nullptr));
        // "author" holds text, so the path cannot go further and 7 comes back.
        QCOMPARE_JSON(s.get(QStringLiteral("general.author.more"), 7), Json(7));
        QCOMPARE_JSON(s.get(QStringLiteral("general.nothing")), Json(nullptr));
        QCOMPARE_JSON(s.get(QStringLiteral("general.nothing"), "d"), Json("d"));
        QCOMPARE_JSON(s.get(QStringLiteral("recent.0"), 1), Json(1));
        QCOMPARE_JSON(s.get(QStringLiteral("pedal.vid")), Json(1972));
        // The file has no "pedal" section, so its five keys come from the defaults; asking for a
        // section returns the whole object.
        QCOMPARE(s.get(QStringLiteral("pedal")).size(), size_t(5));
    }

    void set_appends_and_replaces()
    {
        AppSettings s(file());
        s.set(QStringLiteral("general.author"), "Élodie");
        // None of these levels exists, so the intermediate objects are created on the way.
        s.set(QStringLiteral("new.deep.key"), 3);
        // A path through a plain value replaces it with an object in its place.
        s.set(QStringLiteral("general.theme.sub"), true);
        // A second instance sees only what reached the disk, so these checks cover writing and
        // reading together.
        AppSettings back(file());
        QCOMPARE_JSON(back.get(QStringLiteral("general.author")), Json("Élodie"));
        QCOMPARE_JSON(back.get(QStringLiteral("new.deep.key")), Json(3));
        QCOMPARE_JSON(back.get(QStringLiteral("general.theme.sub")), Json(true));
        QStringList top;
        for (auto it = back.data().begin(); it != back.data().end(); ++it)
            top << QString::fromStdString(it.key());
        // Replacing values inside "general" leaves the order of the sections alone, and the new
        // one goes last.
        QCOMPARE(top, (QStringList{"pedal", "general", "window", "recent", "new"}));
        QVERIFY(read_all(file()).contains("\"author\": \"Élodie\""));
    }

    void recent_list()
    {
        QStringList folders;
        for (int i = 0; i < 9; ++i) {
            folders << file(QStringLiteral("f%1").arg(i));
            QDir().mkpath(folders.last());
        }
        AppSettings s(file());
        s.add_recent(folders[0]);
        s.add_recent(folders[1]);
        // Adding a folder again moves it to the front without duplicating it: f0, then f1, then f0
        // gives f0, f1.
        s.add_recent(folders[0]);
        QCOMPARE(s.get_recent(), (QStringList{folders[0], folders[1]}));
        for (int i = 1; i < 9; ++i)
            s.add_recent(folders[i]);
        // Nine distinct folders: the oldest (f0) is pushed out.
        QCOMPARE(s.get(QStringLiteral("recent")).size(), size_t(AppSettings::MAX_RECENT));
        QCOMPARE(s.get_recent().first(), folders[8]);
        QVERIFY(!s.get_recent().contains(folders[0]));
        // A missing folder is hidden but kept in its place, and comes back with its folder.
        QDir(folders[5]).removeRecursively();
        QVERIFY(!s.get_recent().contains(folders[5]));
        // get() shows the stored list, still eight long, while get_recent() leaves out folders
        // that do not exist at the moment.
        QCOMPARE(s.get(QStringLiteral("recent")).size(), size_t(8));
        QDir().mkpath(folders[5]);
        // The list runs f8, f7, f6, f5 and so on, so f5 is back at index 3, where it was before.
        QCOMPARE(s.get_recent().indexOf(folders[5]), 3);
        AppSettings back(file());
        QCOMPARE(back.get_recent(), s.get_recent());
    }

    void recent_of_wrong_type()
    {
        // The folder must exist, or get_recent() would hide the one good entry as well.
        QDir().mkpath(file(QStringLiteral("a")));
        // The number, the null and the empty text are skipped one by one; they do not spoil the
        // valid path among them.
        write_all(file(), QStringLiteral(R"({"recent": [1, null, "%1", ""]})")
                              .arg(file(QStringLiteral("a")))
                              .toUtf8());
        AppSettings s(file());
        QCOMPARE(s.get_recent(), QStringList{file(QStringLiteral("a"))});
        write_all(file(), R"({"recent": {"a": 1}})");
        AppSettings t(file());
        QVERIFY(t.get_recent().isEmpty());
        // An object where the list should be reads as no entries, and adding a folder puts a
        // proper list in its place.
        t.add_recent(file(QStringLiteral("a")));
        QCOMPARE(t.get_recent(), QStringList{file(QStringLiteral("a"))});
    }

    void geometry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("absent") << QByteArray("{}") << QRect(100, 100, 1280, 800);
        // Each member falls back by itself: the file gives x and height, the defaults give y = 100
        // and width = 1280. A negative x is kept, as a screen to the left of the main one can need
        // it.
        QTest::newRow("partial") << QByteArray(R"({"window": {"x": -20, "height": 600}})")
                                 << QRect(-20, 100, 1280, 600);
        QTest::newRow("not an object")
            << QByteArray(R"({"window": [1, 2]})") << QRect(100, 100, 1280, 800);
        // Text, a fraction and null are not converted: 2.5 gives the default 100, not 2. Only the
        // height is an integer and is used.
        QTest::newRow("not integers")
            << QByteArray(R"({"window": {"x": "5", "y": 2.5, "width": null, "height": 700}})")
            << QRect(100, 100, 1280, 700);
    }

    void geometry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QRect, expected);
        write_all(file(), content);
        // The instance lives only until the end of this statement, so the geometry is kept as a
        // copy.
        const WindowGeometry g = AppSettings(file()).load_geometry();
        QCOMPARE(QRect(g.x, g.y, g.width, g.height), expected);
    }

    // Objects merge key by key; anything else in the second tree replaces what is in the first. So
    // "c" becomes null, the number at "d" gives way to an object, "b" survives, and "e" is
    // appended last although it comes first in the second tree.
    void merge_is_class_level()
    {
        Json base = Json::parse(R"({"a": {"b": 1, "c": 2}, "d": 3})");
        const Json over = Json::parse(R"({"e": 0, "a": {"c": null, "f": []}, "d": {"x": 1}})");
        Json &result = AppSettings::_merge(base, over);
        // The same address shows that the merge works in place and returns its first argument, not
        // a copy.
        QCOMPARE(&result, &base);
        QCOMPARE(QString::fromStdString(base.dump()),
                 QStringLiteral(R"({"a":{"b":1,"c":null,"f":[]},"d":{"x":1},"e":0})"));
        QCOMPARE_JSON(AppSettings::_copy_defaults(), AppSettings::DEFAULTS);
    }
};

// Provides a main() without a GUI, so the tests run without a display. The .moc include below is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "test_app_settings.moc"
