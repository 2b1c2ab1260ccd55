/*
 * Runs the built program as a separate process and checks what shows from outside it: exit status,
 * printed text, window title, files under its home and processes left behind. Runs expected to end
 * by themselves go through run_to_end with a throwaway HOME. Runs that need a window use
 * E2eSession, with settings and arguments set before start(), and saved files read back after
 * close_window(). Stacking is checked with a small X window of the test's own, and leftovers are
 * found by searching /proc for a marker in each process's environment.
 */
#include "e2e_support.h"
#include "json_layout.h"
#include "wav_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <X11/Xlib.h>
#include <csignal>
#include <optional>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString BINARY = QStringLiteral(QUILLORY_BINARY);

// The exit code stays -1 unless the program ended normally within its time, so a comparison with 0
// or 2 fails for a crash, a timeout or a program that could not start.
struct Ended
{
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Waits for the program to end by itself. After a timeout the output is thrown away and a default
// Ended comes back, so callers see the failure as exit code -1 with empty texts.
Ended run_to_end(const QStringList &args, const QProcessEnvironment &env, int timeout_ms = 20000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(BINARY, args);
    Ended ended;
    if (!process.waitForFinished(timeout_ms)) {
        // The second wait lets the killed process be collected before the QProcess is destroyed at
        // the return.
        process.kill();
        process.waitForFinished(5000);
        return ended;
    }
    ended.out = process.readAllStandardOutput();
    ended.err = process.readAllStandardError();
    // After a crash exitCode() carries no meaning, so -1 is kept.
    if (process.exitStatus() == QProcess::NormalExit)
        ended.exit_code = process.exitCode();
    return ended;
}

// Starts from the test's own environment, so DISPLAY and the session bus address are passed on;
// the hand-over test needs both for its second start to reach the first window.
QProcessEnvironment program_environment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // These two would take precedence over HOME and lead the program to the user's real folders.
    // Without them, the defaults below the given home apply.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    return env;
}

// A file that can't be opened and one that can't be parsed both give a default Json, so callers
// notice either only through the content they then compare.
Json read_json(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    const auto parsed = parse_json(file.readAll().toStdString());
    return parsed.value ? *parsed.value : Json();
}

// Other end-to-end tests run beside these on the same X server, their windows at the default
// place; these windows open in the screen's far corner, mostly beyond it, so that neither
// covers the other's screenshots.
QByteArray settings_aside(const QString &recent_folder = QString())
{
    // The window asked for spans x 1500 to 2600 and y 950 to 1650, so the cover at 1910, 1070
    // falls inside it. Change one place and the other has to follow.
    Json settings = {{"window", {{"x", 1500}, {"y", 950}, {"width", 1100}, {"height", 700}}}};
    // Without a folder the key is left out altogether; the tests that start this way expect the
    // bare title "Quillory".
    if (!recent_folder.isEmpty())
        settings["recent"] = Json::array({recent_folder.toStdString()});
    return QByteArray::fromStdString(write_json(settings));
}

// Uses only the last part of the path: a folder ending in "/Dictées de lundi" gives "Quillory
// 1.0.0 – Dictées de lundi". The version and the double space are part of the compared text, so a
// new version number has to be entered here too.
QString title_for(const QString &folder)
{
    return QStringLiteral("Quillory  1.0.0 – ") + QDir(folder).dirName();
}

// A speck in the screen's corner, over these tests' windows only.
const QRect COVER_PLACE(1910, 1070, 4, 4);

// A window of the test's own, laid over the program's window as another program's would be.
class Cover
{
public:
    // Opens a connection to the X server of its own, named by DISPLAY. If that fails, both members
    // stay null, and below() and the destructor check for it.
    explicit Cover(const QRect &where) : _dpy(XOpenDisplay(nullptr))
    {
        if (!_dpy)
            return;
        XSetWindowAttributes attrs{};
        // Keeps the window manager from placing, framing or restacking this window, so it stays a
        // direct child of the root window, where below() looks for it. The attribute counts only
        // because CWOverrideRedirect is in the mask.
        attrs.override_redirect = True;
        attrs.background_pixel = 0;
        _window =
            XCreateWindow(_dpy, DefaultRootWindow(_dpy), where.x(), where.y(),
                          unsigned(where.width()), unsigned(where.height()), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        // Mapping raised puts the window above its siblings. XSync then waits until the server has
        // handled the requests, so the stacking order is in force when the constructor returns.
        XMapRaised(_dpy, _window);
        XSync(_dpy, False);
    }
    ~Cover()
    {
        // XCloseDisplay must not be given a null display.
        if (!_dpy)
            return;
        if (_window)
            XDestroyWindow(_dpy, _window);
        XCloseDisplay(_dpy);
    }
    // A copy would destroy the same window and close the same connection a second time.
    Cover(const Cover &) = delete;
    Cover &operator=(const Cover &) = delete;

    // Whether the program's window `other` lies above this one in the stacking order.
    bool below(unsigned long other) const
    {
        // False also stands for a cover that never came up or a query that failed; a wait for true
        // then runs to its time limit.
        if (!_dpy || !_window)
            return false;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        // Lists only direct children of the root, so `other` is found only if it is one itself,
        // not if it sits inside a window manager's frame.
        if (!XQueryTree(_dpy, DefaultRootWindow(_dpy), &root, &parent, &children, &n))
            return false;
        int mine = -1, theirs = -1; // bottom to top
        for (unsigned int i = 0; i < n; ++i) {
            if (children[i] == _window)
                mine = int(i);
            if (children[i] == other)
                theirs = int(i);
        }
        // Xlib allocated the list and the caller has to free it; only the two indices are needed
        // from here on.
        if (children)
            XFree(children);
        // With the cover at 3 and the other window at 5 the answer is true. The first condition
        // matters when the cover isn't listed: -1 would otherwise lie below every index, even 0.
        return mine >= 0 && theirs > mine;
    }

private:
    Display *_dpy = nullptr;
    Window _window = 0;
};

// Processes of this machine whose environment holds `marker`: what a program starts with its
// own environment, detached daemons included, carries it. (A bus autolaunched by libdbus
// keeps only HOME and a few others, so the marker may be HOME itself.)
QList<qint64> processes_marked(const QByteArray &marker)
{
    QList<qint64> found;
    // Processes are the directories of /proc with a number for a name; the others are skipped by
    // the failed conversion.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        // The file holds NAME=value entries separated by null bytes. Splitting there compares
        // whole entries, so "HOME=/tmp/a" doesn't match a process with "HOME=/tmp/ab". Processes
        // that have ended meanwhile, or whose environment may not be read, can't be opened and are
        // passed over.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            found.append(pid);
    }
    return found;
}

// Whether a bus autolaunched for this X display exists: dbus-launch owns this selection for
// as long as its daemon runs.
bool display_has_autolaunched_bus()
{
    // The second place is tried only when the first can't be opened. No machine id, no user entry
    // or no display all count as no bus.
    QFile id(QStringLiteral("/var/lib/dbus/machine-id"));
    if (!id.open(QIODevice::ReadOnly)) {
        id.setFileName(QStringLiteral("/etc/machine-id"));
        if (!id.open(QIODevice::ReadOnly))
            return false;
    }
    const passwd *user = ::getpwuid(::getuid());
    if (!user)
        return false;
    // The selection is named per user and machine: user "ann" and id "0f3c" give
    // "_DBUS_SESSION_BUS_SELECTION_ann_0f3c". The file's trailing newline has to go, or the name
    // would never match.
    const QByteArray selection =
        "_DBUS_SESSION_BUS_SELECTION_" + QByteArray(user->pw_name) + "_" + id.readAll().trimmed();
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    // False creates the atom if the server doesn't know it yet. An unknown name then simply has no
    // owner and needs no case of its own.
    const Atom atom = XInternAtom(dpy, selection.constData(), False);
    const bool owned = XGetSelectionOwner(dpy, atom) != None;
    XCloseDisplay(dpy);
    return owned;
}

} // namespace

// Each test makes its own folders and sessions; the one thing they share is the reason why the
// display can't be used, empty when it can.
class TestE2eLaunch : public QObject
{
    Q_OBJECT

    QString _display_missing;

private slots:
    // Only stored here, because a skip in initTestCase would skip the whole class, including the
    // tests of --help and --version that must pass without a display.
    void initTestCase() { _display_missing = E2eSession::unavailable_reason(); }

    void info_options_answer_without_display_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out_start");
        // Just the first line of the help; the test looks for one more line further down instead
        // of comparing the whole text.
        const QByteArray usage = "Utilisation : quillory [OPTION] [DOSSIER | FICHIER...]\n";
        QTest::newRow("--help") << QStringList{"--help"} << usage;
        QTest::newRow("-h") << QStringList{"-h"} << usage;
        QTest::newRow("--version") << QStringList{"--version"} << QByteArray("Quillory 1.0.0\n");
        QTest::newRow("-v") << QStringList{"-v"} << QByteArray("Quillory 1.0.0\n");
        QTest::newRow("after a toolkit option")
            << QStringList{"-platform", "xcb", "--version"} << QByteArray("Quillory 1.0.0\n");
    }

    void info_options_answer_without_display()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out_start);
        QTemporaryDir home;
        QProcessEnvironment env = program_environment(home.path());
        // With neither variable set, a program that started its window toolkit before answering
        // would have no display to connect to.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Ended ended = run_to_end(args, env);
        QCOMPARE(ended.exit_code, 0);
        QVERIFY2(ended.out.startsWith(out_start), ended.out.constData());
        QCOMPARE(ended.err, QByteArray());
        // The version answer is compared whole, so nothing may follow it. The help begins with
        // "Utilisation" and takes the other branch.
        if (out_start.startsWith("Quillory"))
            QCOMPARE(ended.out, out_start);
        else
            QVERIFY(ended.out.contains("\n  -v, --version   Affiche la version et quitte.\n"));
        // Nothing written: an answer is no start.
        QVERIFY(QDir(home.path()).isEmpty());
    }

    void unknown_option_ends_with_a_message()
    {
        if (!_display_missing.isEmpty())
            QSKIP(qPrintable(_display_missing));
        QTemporaryDir home;
        const Ended ended =
            run_to_end({QStringLiteral("--bogus")}, program_environment(home.path()));
        // Status 2 marks a wrong command line, apart from 0 for an answered option.
        QCOMPARE(ended.exit_code, 2);
        QVERIFY2(ended.err.startsWith("quillory : option inconnue « --bogus »\n"
                                      "Pour l'aide : quillory --help\n"),
                 ended.err.constData());
        QCOMPARE(ended.out, QByteArray());
        QVERIFY(QDir(home.path()).isEmpty());
    }

    void folder_given_opens_in_place_of_the_last_one()
    {
        if (!_display_missing.isEmpty())
            QSKIP(qPrintable(_display_missing));
        QTemporaryDir last, given;
        QVERIFY(write_wav(last.filePath(QStringLiteral("old.wav")), 0.5));
        QVERIFY(write_wav(given.filePath(QStringLiteral("a.wav")), 0.5));
        QVERIFY(write_wav(given.filePath(QStringLiteral("b.wav")), 0.5));
        E2eSession app;
        // The settings name `last` as the recent folder, which the program would open by itself;
        // the argument has to win over it.
        app.write_settings(settings_aside(last.path()));
        app.set_arguments({given.path()});
        QVERIFY2(app.start(), app.output().constData());
        QCOMPARE(app.window_title(), title_for(given.path()));
        // Saved as the menu's folder would be: first in the recent list, its list written on
        // close.
        QCOMPARE(app.close_window(), 0);
        const Json list = read_json(given.filePath(QStringLiteral(".quillory.json")));
        QCOMPARE(list.size(), size_t(2));
        // No list in the old folder shows that it wasn't opened and saved on the way.
        QVERIFY(!QFile::exists(last.filePath(QStringLiteral(".quillory.json"))));
        const Json settings = read_json(app.settings_path());
        // Newest first: the folder given goes in front and the earlier one is kept behind it.
        QVERIFY(settings["recent"] ==
                Json::array({given.path().toStdString(), last.path().toStdString()}));
    }

    void files_given_are_added_and_the_first_picked()
    {
        if (!_display_missing.isEmpty())
            QSKIP(qPrintable(_display_missing));
        QTemporaryDir folder, elsewhere;
        QVERIFY(write_wav(folder.filePath(QStringLiteral("listed.wav")), 0.5));
        // The names run against the order of the arguments: "second-dictée.wav" is given first,
        // though "first.wav" sorts before it. A pick by name instead of by position would show in
        // the statuses below.
        const QString first = elsewhere.filePath(QStringLiteral("second-dictée.wav"));
        const QString second = elsewhere.filePath(QStringLiteral("first.wav"));
        QVERIFY(write_wav(first, 0.5));
        QVERIFY(write_wav(second, 0.5));
        E2eSession app;
        app.write_settings(settings_aside(folder.path()));
        // Relative names are taken from the folder the program starts in (HOME here).
        QVERIFY(QFile::copy(second, QDir(app.home()).filePath(QStringLiteral("here.wav"))));
        app.set_arguments({first, second, QStringLiteral("here.wav")});
        QVERIFY2(app.start(), app.output().constData());
        // The files join the list of the last folder, which stays the open one.
        QCOMPARE(app.window_title(), title_for(folder.path()));
        QCOMPARE(app.close_window(), 0);

        const Json list = read_json(folder.filePath(QStringLiteral(".quillory.json")));
        // Four entries: listed.wav from the folder itself and the three files given.
        QVERIFY2(list.is_array() && list.size() == 4, list.dump().c_str());
        QMap<QString, QString> status;
        // Keyed by the bare file name, so the form in which a path is stored doesn't matter. This
        // needs all names to differ, since an equal one would replace the entry before it.
        for (const Json &rec : list)
            status.insert(QFileInfo(QString::fromStdString(rec["path"])).fileName(),
                          QString::fromStdString(rec["status"]));
        QCOMPARE(status.value(QStringLiteral("listed.wav")), QStringLiteral("TODO"));
        QCOMPARE(status.value(QStringLiteral("second-dictée.wav")), QStringLiteral("IN_PROGRESS"));
        QCOMPARE(status.value(QStringLiteral("first.wav")), QStringLiteral("TODO"));
        QCOMPARE(status.value(QStringLiteral("here.wav")), QStringLiteral("TODO"));
    }

    void missing_path_is_reported_and_the_program_starts()
    {
        if (!_display_missing.isEmpty())
            QSKIP(qPrintable(_display_missing));
        E2eSession app;
        app.write_settings(settings_aside());
        app.set_arguments({QStringLiteral("absente.dss")});
        QVERIFY2(app.start(), app.output().constData());
        // No recent folder and no usable argument leave the window without a folder in its title.
        QCOMPARE(app.window_title(), QStringLiteral("Quillory"));
        QVERIFY2(
            app.output().contains("quillory : « absente.dss » est introuvable ; il est ignoré.\n"),
            app.output().constData());
        QCOMPARE(app.close_window(), 0);
    }

    void second_start_hands_over_and_ends()
    {
        if (!_display_missing.isEmpty())
            QSKIP(qPrintable(_display_missing));
        QTemporaryDir parent;
        // Passed over the bus as a file URI: blanks and accents must come through.
        const QString folder = parent.filePath(QStringLiteral("Dictées de lundi"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(write_wav(folder + QStringLiteral("/a.wav"), 0.5));
        E2eSession first;
        first.write_settings(settings_aside());
        QVERIFY2(first.start(), first.output().constData());
        QCOMPARE(first.window_title(), QStringLiteral("Quillory"));

        // Held in an optional so that it can be replaced later: emplace destroys the old window
        // and creates a new one on top.
        std::optional<Cover> cover(COVER_PLACE);
        // Confirms the starting point; without it, the later wait could succeed though nothing had
        // been raised.
        QVERIFY(!cover->below(first.window_id()));
        QTemporaryDir home;
        // Returns only once the second process has ended. Had it opened a window of its own, it
        // would run into the time limit and give -1.
        const Ended second = run_to_end({folder}, program_environment(home.path()));
        QCOMPARE(second.exit_code, 0);
        QCOMPARE(second.err, QByteArray());
        // The second process may end before the first has opened the folder, so both the title and
        // the stacking are polled.
        QTRY_COMPARE_WITH_TIMEOUT(first.window_title(), title_for(folder), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(cover->below(first.window_id()), 5000);
        // The second start left no settings of its own: it never became a window.
        QVERIFY(!QFile::exists(QDir(home.path()).filePath(QStringLiteral(".config/Quillory"))));

        // A bare second start only brings the window forward.
        cover.emplace(COVER_PLACE);
        // The window was raised above the old cover, so only a fresh cover makes the next raise
        // visible.
        QVERIFY(!cover->below(first.window_id()));
        QCOMPARE(run_to_end({}, program_environment(home.path())).exit_code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(cover->below(first.window_id()), 5000);
        cover.reset();
        QVERIFY(first.running());
        QCOMPARE(first.window_title(), title_for(folder));
        QCOMPARE(first.close_window(), 0);
        // The first window's folder is the one its settings keep.
        QVERIFY(read_json(first.settings_path())["recent"] == Json::array({folder.toStdString()}));
    }

    void without_bus_each_start_runs()
    {
        if (!_display_missing.isEmpty())
            QSKIP(qPrintable(_display_missing));
        QTemporaryDir runtime;
        E2eSession first, second;
        for (E2eSession *app : {&first, &second}) {
            app->write_settings(settings_aside());
            app->set_env(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            // D-Bus clients may also look for a bus socket in the runtime directory, so hiding the
            // address alone isn't enough. Both sessions share one empty directory here.
            app->set_env(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        }
        QVERIFY2(first.start(), first.output().constData());
        QVERIFY2(second.start(), second.output().constData());
        // Two ids and a first process still running show that the second start opened its own
        // window instead of handing over.
        QVERIFY(first.window_id() != second.window_id());
        QVERIFY(first.running());
        QCOMPARE(second.close_window(), 0);
        QCOMPARE(first.close_window(), 0);
    }

    // Tests processes_marked() itself: if it found nothing, no_process_outlives_the_program would
    // pass whatever was left running.
    void leftover_probe_sees_a_leftover()
    {
        const QByteArray marker = "QUILLORY_PROBE=" + QUuid::createUuid().toByteArray(QUuid::Id128);
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The id is made of hexadecimal digits only, so the marker has a single '=' and its first
        // and last parts are the name and the value.
        env.insert(QString::fromLatin1(marker.split('=').first()),
                   QString::fromLatin1(marker.split('=').last()));
        shell.setProcessEnvironment(env);
        // The shell ends at once while sleep goes on in the background with the inherited marker.
        // The redirection keeps sleep off the pipes that QProcess reads.
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("sleep 30 >/dev/null 2>&1 &")});
        QVERIFY(shell.waitForFinished(5000));
        // Exactly one: the shell has been waited for and must no longer appear.
        const QList<qint64> left = processes_marked(marker);
        QCOMPARE(left.size(), 1);
        // The shell's child is itself a shell for a moment, until it becomes sleep.
        const auto comm = [&left] {
            QFile file(QStringLiteral("/proc/%1/comm").arg(left.first()));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_COMPARE_WITH_TIMEOUT(comm(), QByteArray("sleep\n"), 5000);
        ::kill(pid_t(left.first()), SIGKILL);
    }

    void no_process_outlives_the_program_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("without a session bus") << false;
        QTest::newRow("with a session bus") << true;
    }

    void no_process_outlives_the_program()
    {
        if (!_display_missing.isEmpty())
            QSKIP(qPrintable(_display_missing));
        QFETCH(bool, bus);
        // The first row cuts the bus off itself and runs anywhere; the second needs a real one.
        if (bus && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus; run through tools/test.sh");
        const QString token = QUuid::createUuid().toString(QUuid::Id128);
        const QByteArray marker = "QUILLORY_PROBE=" + token.toLatin1();
        QTemporaryDir runtime;
        E2eSession app;
        app.write_settings(settings_aside());
        // Second marker, for a process that kept HOME but lost the probe variable. encodeName
        // gives the bytes as they stand in the environment.
        const QByteArray home_marker = "HOME=" + QFile::encodeName(app.home());
        app.set_env(QStringLiteral("QUILLORY_PROBE"), token);
        // A bus already there would make the same check at the end of the test say nothing about
        // this program.
        QVERIFY2(!display_has_autolaunched_bus(),
                 "a bus autolaunched for this display is already running");
        if (!bus) {
            // As on a desktop session without a bus: only the X server to talk to.
            app.set_env(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            app.set_env(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        }
        QVERIFY2(app.start(), app.output().constData());
        const qint64 pid = app.pid();
        // Whatever the program starts while it runs is its own business; after it, nothing.
        QTest::qWait(1000);
        QCOMPARE(app.close_window(), 0);
        QList<qint64> left;
        QDeadlineTimer settle(3000);
        // Looks at least once and then about every 100 ms for up to 3 seconds, since helpers may
        // need a moment to end after the program.
        do {
            left = processes_marked(marker) + processes_marked(home_marker);
            // Removes every occurrence, because a process that carries both markers is listed
            // twice.
            left.removeAll(pid);
            if (left.isEmpty())
                break;
            QTest::qWait(100);
        } while (!settle.hasExpired());
        QStringList names;
        // The names are read before the processes are ended, as their /proc entries vanish with
        // them. The pid stands in when the name can't be read.
        for (const qint64 p : left) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(p));
            names << (comm.open(QIODevice::ReadOnly)
                          ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                          : QString::number(p));
        }
        // What this program left is ended here, so the next tests start clean.
        for (const qint64 p : left)
            ::kill(pid_t(p), SIGTERM);
        // Checked only after the clean-up, because a failing QVERIFY2 returns from the test at
        // once.
        QVERIFY2(left.isEmpty(), qPrintable(names.join(QStringLiteral(", "))));
        QVERIFY(!display_has_autolaunched_bus());
    }
};

// The test process needs no display of its own, so the tests that run without one can still start.
QTEST_GUILESS_MAIN(TestE2eLaunch)
#include "test_e2e_launch.moc"
