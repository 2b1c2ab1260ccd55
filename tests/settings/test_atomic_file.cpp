/*
 * Checks how files are replaced, read and set aside, on a real file system. Each test builds its
 * own temporary folder with files, links or odd entries, makes one or more calls, then compares
 * contents and the full list of names, so that both lost data and leftovers are caught. Writes are
 * expected to put a temporary beside the target, close it, run an optional check and rename it
 * into place, and several tests watch one step of that path. Those about file modes run the write
 * as an unprivileged user, since root would pass every permission check.
 */
#include "../support/unprivileged.h"
#include "atomic_file.h"
#include "native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An unreadable path gives an empty array, so a file that vanished fails the comparison with its
// expected text.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writing goes through any link at the path, so the tests use it on names that are not links.
void write_all(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// lstat looks at the name itself, where stat would follow it, so a dangling link still counts. A
// path that does not exist is not a link.
bool is_link(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// This host's name as a write's temporaries carry it.
QString this_host()
{
    // The buffer is zeroed and its last byte is never offered to gethostname, so the text ends
    // properly even if a long name is cut.
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    QByteArray host(buf);
    // Has to give the same text as the code that names the temporaries, otherwise the "here" rows
    // would be judged as another host's. Letters, digits, dots, dashes and underscores stay, and
    // other characters become underscores: "lab(3)" gives "lab_3_".
    for (char &c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    return QString::fromLatin1(host.left(64));
}

// Makes the file look last changed `seconds` ago.
void set_age(const QString &path, qint64 seconds)
{
    // The two entries are the access time and the modification time, in the order utimensat
    // expects.
    const timespec then[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), then, 0) == 0);
}

// Whether this process holds a descriptor open on the file.
bool open_descriptor_to(const QString &path)
{
    // The links in /proc/self/fd show resolved paths, so the path is resolved too; a temporary
    // folder reached through a link would otherwise never match.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == canonical)
            return true;
    return false;
}

// Includes hidden names and special or dangling entries, so nothing left behind escapes the
// comparison. The order is by name, which lets callers compare with a sorted list.
QStringList names_in(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void links_are_written_through_data()
    {
        QTest::addColumn<QString>("link_text"); // relative to the folder holding the link
        QTest::newRow("relative") << QStringLiteral("../dotfiles/settings.json");
        // A marker, since the absolute path is known only once the test has made its folder.
        QTest::newRow("absolute") << QStringLiteral("<abs>");
        // settings.json leads to middle.json, which leads to the real file: following a single
        // step would replace the second link.
        QTest::newRow("chain of two") << QStringLiteral("middle.json");
        // The target's folder exists but the file does not, so the write has to create it where
        // the link points.
        QTest::newRow("dangling") << QStringLiteral("../dotfiles/new.json");
    }

    // The user's link stays a link; the file it leads to gets the new content, and its
    // temporaries are made in its own folder.
    void links_are_written_through()
    {
        QFETCH(QString, link_text);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("dotfiles"))));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("config"))));
        const QString real = root.filePath(QStringLiteral("dotfiles/settings.json"));
        const bool dangling = link_text.contains(QStringLiteral("new.json"));
        if (!dangling)
            write_all(real, "old");
        const QString link = root.filePath(QStringLiteral("config/settings.json"));
        QString leads_to = real;
        if (link_text == QStringLiteral("<abs>")) {
            QVERIFY(QFile::link(real, link));
        } else if (link_text == QStringLiteral("middle.json")) {
            // A link's text is resolved from its own folder, so this one climbs out of config
            // before entering dotfiles.
            QVERIFY(::symlink("../dotfiles/settings.json",
                              QFile::encodeName(root.filePath(QStringLiteral("config/middle.json")))
                                  .constData()) == 0);
            QVERIFY(::symlink("middle.json", QFile::encodeName(link).constData()) == 0);
        } else {
            QVERIFY(::symlink(QFile::encodeName(link_text).constData(),
                              QFile::encodeName(link).constData()) == 0);
            if (dangling)
                leads_to = root.filePath(QStringLiteral("dotfiles/new.json"));
        }
        QString error;
        QVERIFY2(write_file_atomically(link, "new", &error), qPrintable(error));
        QVERIFY(is_link(link));
        // Read by its own name as well as through the link: the first proves where the content
        // went, the second that the link still leads there.
        QCOMPARE(read_all(leads_to), QByteArray("new"));
        QCOMPARE(read_all(link), QByteArray("new"));
        // Nothing left beside either.
        QCOMPARE(names_in(QFileInfo(leads_to).absolutePath()).size(), 1);
    }

    // A replaced file keeps its permission bits, never set-user-id or set-group-id.
    void set_id_bits_are_not_kept()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral(".quillory.json"));
        write_all(path, "old");
        // The leading 6 is set-user-id (4) plus set-group-id (2). 0741 is an unusual mode, so
        // finding it afterwards means it was copied from the old file and not taken from a
        // default.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 06741) == 0);
        QVERIFY(write_file_atomically(path, "new"));
        struct stat st = {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        // The mask keeps the special bits in the comparison, so a surviving one would make it
        // fail.
        QCOMPARE(st.st_mode & 07777, mode_t(0741));
        QCOMPARE(read_all(path), QByteArray("new"));
    }

    // Without links, one at the name is replaced by the file; what it led to is untouched.
    void a_link_is_replaced_when_none_are_followed()
    {
        QTemporaryDir root;
        const QString elsewhere = root.filePath(QStringLiteral("profile"));
        write_all(elsewhere, "keep me");
        const QString path = root.filePath(QStringLiteral("list.json.precedente"));
        QVERIFY(QFile::link(elsewhere, path));
        // The rename acts on the name itself, so the link is what gets replaced. Following it here
        // would have overwritten the file it leads to.
        QVERIFY(write_file_atomically(path, "backup", nullptr, nullptr, {}, Links::NONE));
        QVERIFY(!is_link(path));
        QCOMPARE(read_all(path), QByteArray("backup"));
        QCOMPARE(read_all(elsewhere), QByteArray("keep me"));
    }

    void a_link_loop_fails()
    {
        QTemporaryDir root;
        const QString a = root.filePath(QStringLiteral("a"));
        const QString b = root.filePath(QStringLiteral("b"));
        // Each link leads to the other, so following them never reaches a file and has to end with
        // an error.
        QVERIFY(QFile::link(b, a));
        QVERIFY(QFile::link(a, b));
        QString error;
        QVERIFY(!write_file_atomically(a, "x", &error));
        QVERIFY(!error.isEmpty());
        // The failure must not be settled by replacing one of the two links with a file.
        QVERIFY(is_link(a) && is_link(b));
    }

    void read_only_files_are_left_alone_data()
    {
        QTest::addColumn<bool>("owned_by_user");
        QTest::newRow("the user's own file") << true;
        QTest::newRow("someone else's file") << false;
    }

    // A rename over a read-only file would succeed in a writable folder; the write refuses
    // instead. Run as an unprivileged user, since root ignores modes.
    void read_only_files_are_left_alone()
    {
        QFETCH(bool, owned_by_user);
        QTemporaryDir root;
        // Everyone may write in the folder, so a rename would be allowed and the refusal can only
        // come from looking at the file itself.
        QVERIFY(QFile::setPermissions(root.path(), QFileDevice::Permissions(0x7777)));
        const QString path = root.filePath(QStringLiteral("settings.json"));
        write_all(path, "pinned");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        // When run as root the file starts out as root's, so this row gives it away; otherwise it
        // already belongs to the user running the tests.
        if (owned_by_user && ::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        // An ordinary user cannot create a file owned by somebody else, so this row only makes
        // sense as root.
        if (!owned_by_user && ::geteuid() != 0)
            QSKIP("needs another user's file: run as root, as CI does");
        // QVERIFY cannot be used in a lambda that returns a number, so the result is coded: 1
        // means the file was replaced, 2 that the refusal lacked the read-only flag or the path in
        // its message, 0 that both were there.
        const int outcome = run_unprivileged([&] {
            QString error;
            bool read_only = false;
            if (write_file_atomically(path, "replaced", &error, &read_only))
                return 1;
            return read_only && error.contains(path) ? 0 : 2;
        });
        QCOMPARE(outcome, 0);
        QCOMPARE(read_all(path), QByteArray("pinned"));
        // A refused write must not leave its temporary either.
        QCOMPARE(names_in(root.path()), QStringList{QStringLiteral("settings.json")});
    }

    void stale_temporaries_are_removed_data()
    {
        QTest::addColumn<QString>("owner");   // "here", "other host" or "earlier version"
        QTest::addColumn<QString>("process"); // "gone", "running" or "this one"
        QTest::addColumn<qint64>("age_s");
        QTest::addColumn<bool>("removed");
        // One age lies a minute past the limit and the other at half of it, so the rows follow the
        // constant if it changes.
        const qint64 old = TEMPORARY_STALE_SECONDS + 60, recent = TEMPORARY_STALE_SECONDS / 2;
        const qint64 hour = 3600;
        QTest::newRow("this host, gone, old")
            << QStringLiteral("here") << QStringLiteral("gone") << old << true;
        QTest::newRow("this host, gone, recent")
            << QStringLiteral("here") << QStringLiteral("gone") << recent << false;
        // Age alone is not enough on this host: as long as the process in the name runs, its
        // temporary stays.
        QTest::newRow("this host, running, old")
            << QStringLiteral("here") << QStringLiteral("running") << 5 * hour << false;
        QTest::newRow("this host, this process")
            << QStringLiteral("here") << QStringLiteral("this one") << 5 * hour << false;
        // A process number from another host cannot be checked here, so only age decides, with a
        // longer wait: five hours is too soon, two days is enough.
        QTest::newRow("other host, hours old")
            << QStringLiteral("other host") << QStringLiteral("gone") << 5 * hour << false;
        QTest::newRow("other host, two days old")
            << QStringLiteral("other host") << QStringLiteral("gone") << 48 * hour << true;
        // Such names carry neither a process nor a host, so they are treated with the same caution
        // as those of another host.
        QTest::newRow("earlier version, hours old")
            << QStringLiteral("earlier version") << QStringLiteral("") << 5 * hour << false;
        QTest::newRow("earlier version, two days old")
            << QStringLiteral("earlier version") << QStringLiteral("") << 48 * hour << true;
    }

    // Interrupted writes leave temporaries; the next write of that file removes one only when
    // its writer is surely gone. A network share grants every lock, so the name says who
    // writes: a process of this host that no longer runs, or one of another host long silent.
    void stale_temporaries_are_removed()
    {
        QFETCH(QString, owner);
        QFETCH(QString, process);
        QFETCH(qint64, age_s);
        QFETCH(bool, removed);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral(".quillory.json"));
        qint64 pid = ::getpid();
        if (process == QStringLiteral("gone")) {
            // A child that exits at once yields a number that was real but is no longer in use. It
            // has to be waited for, since an unreaped child would still count as existing. _exit
            // keeps it from running the exit handlers it shares with the test program.
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(0);
            QVERIFY(child > 0);
            QVERIFY(::waitpid(child, nullptr, 0) == child);
            pid = child;
        } else if (process == QStringLiteral("running")) {
            // The parent is a convenient process on this host that is running and is not this one.
            pid = ::getppid();
        }
        QString name;
        // The older form has only six random characters after the prefix; the newer one puts the
        // process number and the host before them.
        if (owner == QStringLiteral("earlier version"))
            name = QStringLiteral(".quillory.json.tmp-a1B2c3");
        else
            name = QStringLiteral(".quillory.json.tmp-%1-%2-Qz9k2P")
                       .arg(pid)
                       .arg(owner == QStringLiteral("here") ? this_host()
                                                            : QStringLiteral("other-pc.office"));
        const QString temporary = root.filePath(name);
        write_all(temporary, QByteArray(1000, 'x'));
        set_age(temporary, age_s);
        // Names that are no temporary of this file, however old, are never touched.
        const QStringList others = {QStringLiteral(".quillory.json.tmp-toolong1"),
                                    QStringLiteral("other.json.tmp-abcdef"),
                                    QStringLiteral(".quillory.json.tmp-x-host-abcdef"),
                                    QStringLiteral(".quillory.json.illisible")};
        for (const QString &other : others) {
            write_all(root.filePath(other), "keep");
            // A hundred days is beyond the ages that get a temporary removed above, so only their
            // names can spare these files.
            set_age(root.filePath(other), 100 * 24 * 3600);
        }
        // Nothing is cleaned up until the same target is written again; this call triggers it.
        QVERIFY(write_file_atomically(path, "[]"));
        QStringList expected = others;
        expected << QStringLiteral(".quillory.json");
        if (!removed)
            expected << name;
        // names_in() returns its list sorted, so the expected names must be too.
        expected.sort();
        QCOMPARE(names_in(root.path()), expected);
        QCOMPARE(read_all(path), QByteArray("[]"));
    }

    // The temporary is closed before it is renamed into place: a network share refuses to
    // rename an open file. Seen from outside, through the folder's change events.
    void the_temporary_is_closed_before_its_rename()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral(".quillory.json"));
        write_all(path, "old");
        // Non-blocking, so that reading after the last event returns an error and ends the loop
        // below instead of waiting for ever.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // Added after the old content was written, so only the write under test is seen. A
        // move-from event carries the name before the rename, which is the temporary's.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(root.path()).constData(),
                                    IN_CLOSE_WRITE | IN_MOVED_FROM) >= 0);
        QVERIFY(write_file_atomically(path, "new"));
        QStringList events;
        // The bytes are read as inotify_event structures below, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(watch, buf, sizeof buf);
            if (n <= 0)
                break;
            // One read can return several events of different sizes. Each is a fixed header
            // followed by a name of ev->len bytes, so both are added to reach the next one.
            for (ssize_t at = 0; at < n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
                const QString name = ev->len ? QFile::decodeName(ev->name) : QString();
                if (name.startsWith(QStringLiteral(".quillory.json.tmp-")))
                    events << ((ev->mask & IN_CLOSE_WRITE) ? QStringLiteral("closed")
                                                           : QStringLiteral("renamed"));
                at += ssize_t(sizeof(inotify_event)) + ev->len;
            }
        }
        ::close(watch);
        // Equality with the whole list also rules out a second temporary or one closed again after
        // its rename.
        QCOMPARE(events, (QStringList{QStringLiteral("closed"), QStringLiteral("renamed")}));
        QCOMPARE(read_all(path), QByteArray("new"));
    }

    void a_check_before_the_rename_can_stop_it_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    // The check runs once the new file is whole and closed beside the old one; refused, the
    // old file stays and nothing is left beside it.
    void a_check_before_the_rename_can_stop_it()
    {
        QFETCH(bool, accept);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral(".quillory.json"));
        write_all(path, "old");
        int calls = 0;
        QByteArray beside;
        // Starts as true so that the test fails if the check never runs or never finds the
        // temporary.
        bool open_here = true;
        bool old_in_place = false;
        // Runs in the middle of the write and only takes notes, which are compared once the write
        // has returned. It changes no file, so what it sees is the state just before the rename.
        const BeforeRename check = [&](QString *error) {
            ++calls;
            const QStringList temporaries = QDir(root.path())
                                                .entryList({QStringLiteral(".quillory.json.tmp-*")},
                                                           QDir::Hidden | QDir::Files);
            // Only a single temporary is examined; with none or several, the content noted stays
            // empty and the comparison below fails.
            if (temporaries.size() == 1) {
                beside = read_all(root.filePath(temporaries.first()));
                open_here = open_descriptor_to(root.filePath(temporaries.first()));
            }
            old_in_place = read_all(path) == "old";
            // A refusing check explains itself through this pointer, and the caller of the write
            // must receive that same text.
            if (!accept)
                *error = QStringLiteral("la liste a changé entre-temps");
            return accept;
        };
        QString error;
        QCOMPARE(write_file_atomically(path, "new and longer", &error, nullptr, check), accept);
        QCOMPARE(calls, 1);
        QCOMPARE(beside, QByteArray("new and longer"));
        QVERIFY(!open_here);
        QVERIFY(old_in_place);
        QCOMPARE(read_all(path), accept ? QByteArray("new and longer") : QByteArray("old"));
        QCOMPARE(names_in(root.path()), QStringList{QStringLiteral(".quillory.json")});
        // An accepted write leaves the error text untouched, so it is still empty.
        QCOMPARE(error, accept ? QString() : QStringLiteral("la liste a changé entre-temps"));
    }

    void special_files_are_refused_without_blocking_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("directory") << QStringLiteral("dir");
        QTest::newRow("larger than the limit") << QStringLiteral("large");
    }

    // A FIFO would block the open for ever and /dev/zero would be read without end: both
    // are refused at once, as is a file over the size limit, which is not read.
    void special_files_are_refused_without_blocking()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("file"));
        const QByteArray native = QFile::encodeName(path);
        if (kind == QStringLiteral("fifo"))
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        else if (kind == QStringLiteral("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QStringLiteral("dir"))
            QVERIFY(QDir().mkdir(path));
        else {
            write_all(path, "[");
            // Truncating to a greater length extends the file with zero bytes, here from 1 byte to
            // 2000, twice the limit passed below.
            QVERIFY(::truncate(native.constData(), 2000) == 0);
        }
        const FileReadResult r = read_regular_file(path, 1000);
        QVERIFY(!r.ok);
        // Something is there, it just cannot be used, and callers must be able to tell that from
        // no file at all; the last line of the test covers the other case.
        QVERIFY(!r.missing);
        QVERIFY(r.bytes.isEmpty());
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QCOMPARE(read_regular_file(path + QStringLiteral("-none"), 1000).missing, true);
    }

    void move_aside_never_overwrites()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("settings.json"));
        QString first, second;
        write_all(path, "one");
        QVERIFY(move_aside(path, QStringLiteral(".illisible"), &first));
        write_all(path, "two");
        // The plain suffix is taken by the first file, so this move has to find another name.
        QVERIFY(move_aside(path, QStringLiteral(".illisible"), &second));
        QCOMPARE(first, path + QStringLiteral(".illisible"));
        QVERIFY2(aside_name().match(second).hasMatch(), qPrintable(second));
        QCOMPARE(read_all(first), QByteArray("one"));
        QCOMPARE(read_all(second), QByteArray("two"));
        // The file is moved, not copied, which leaves the name free for a new one.
        QVERIFY(!QFileInfo::exists(path));
    }

    // A colleague who takes the names a move aside could use, files and links alike, blocks
    // nothing and loses nothing: the name used is one nobody could know in advance.
    void names_taken_in_advance_block_no_move()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral(".quillory.json"));
        const QString victim = root.filePath(QStringLiteral("victim"));
        write_all(victim, "keep");
        const QString base = path + QStringLiteral(".illisible");
        write_all(base, "theirs");
        // Takes the numbers 2 to 9999 after the plain name: odd ones become links to the victim
        // file, even ones empty files. Code that simply counted up would find each of them in use.
        for (int n = 2; n < 10000; ++n) {
            const QByteArray name = QFile::encodeName(QStringLiteral("%1-%2").arg(base).arg(n));
            if (n % 2)
                QVERIFY(::symlink(QFile::encodeName(victim).constData(), name.constData()) == 0);
            else
                QVERIFY(::close(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644)) == 0);
        }
        write_all(path, "unreadable list");
        QString moved, error;
        QVERIFY2(move_aside(path, QStringLiteral(".illisible"), &moved, &error), qPrintable(error));
        QVERIFY2(aside_name().match(moved).hasMatch(), qPrintable(moved));
        QCOMPARE(read_all(moved), QByteArray("unreadable list"));
        // The list must sit under its new name as a real file, not have been written through one
        // of the links.
        QVERIFY(!is_link(moved));
        QCOMPARE(read_all(base), QByteArray("theirs"));
        QCOMPARE(read_all(victim), QByteArray("keep"));
        // The victim, the plain name, the 9998 numbered ones and the moved file; the original name
        // is gone.
        QCOMPARE(names_in(root.path()).size(), 1 + 1 + 9998 + 1);
    }

private:
    // A name set aside once the plain one is taken: the date, the time and a random part.
    static QRegularExpression aside_name()
    {
        // "20" and six digits make an eight-digit date, followed by six digits for the time and
        // eight random characters. Only the end is anchored, so a full path matches.
        return QRegularExpression(QStringLiteral("\\.illisible-20[0-9]{6}-[0-9]{6}-[a-z0-9]{8}$"));
    }
};

// No display is needed here either; the generated code included below belongs to the class above
// and must come after its declaration.
QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
