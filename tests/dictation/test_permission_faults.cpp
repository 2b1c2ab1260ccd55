#include "fault_process.h"
#include "fault_records.h"
#include "list_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Saves and scans made by an ordinary user who may not write or read what they meet. CI runs
// as root, which ignores mode bits, so the child that saves runs as nobody (setpriv); run by an
// ordinary user, it runs as that user.

namespace {

bool running_as_root()
{
    return ::geteuid() == 0;
}

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// A place the child's user can reach: the test's folder, traversable by everyone, with a copy
// of the child program in it.
class Sandbox
{
public:
    Sandbox()
    {
        ::chmod(QFile::encodeName(_dir.path()).constData(), 0755);
        _child = _dir.filePath(QStringLiteral("fault_child"));
        QFile::copy(QStringLiteral(QUILLORY_FAULT_CHILD), _child);
        ::chmod(QFile::encodeName(_child).constData(), 0755);
    }

    // A folder of the child's user holding `audio` empty recordings.
    QString folder(const QString &name, int audio)
    {
        const QString path = _dir.filePath(name);
        QDir().mkpath(path);
        for (int i = 0; i < audio; ++i) {
            QFile f(QStringLiteral("%1/Rec%2.wav").arg(path).arg(i));
            f.open(QIODevice::WriteOnly);
        }
        give(path);
        return path;
    }

    // Hands `path` (and what lies in it) to the child's user.
    static void give(const QString &path)
    {
        if (!running_as_root())
            return;
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            return;
        ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid);
        for (const QString &name : entries(path))
            give(path + QLatin1Char('/') + name);
    }

    static void set_mode(const QString &path, mode_t mode)
    {
        ::chmod(QFile::encodeName(path).constData(), mode);
    }

    QByteArray run(const QStringList &args) const
    {
        return run_fault_child(_child, args, running_as_root());
    }

    bool child_is_unprivileged() const
    {
        const QByteArray uid = run({QStringLiteral("whoami")}).trimmed();
        return !uid.isEmpty() && uid != "0";
    }

private:
    QTemporaryDir _dir;
    QString _child;
};

// A list file of the audio files in `folder`, owned by the child's user.
QString write_list(const QString &folder)
{
    QList<DictationFilePtr> records;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files))
        records << std::make_shared<DictationFile>(folder + QLatin1Char('/') + name);
    const QString path = folder + QLatin1Char('/') + QLatin1String(LIST_FILE_NAME);
    write_list_file(path, records);
    Sandbox::give(path);
    return path;
}

} // namespace

class TestPermissionFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Sandbox box;
        QVERIFY2(box.child_is_unprivileged(),
                 "the child must run without root's rights (setpriv to nobody)");
    }

    // The folder may not be written: no temporary file can be made beside the list file.
    void list_in_a_read_only_folder()
    {
        Sandbox box;
        const QString folder = box.folder(QStringLiteral("lecture seule"), 2);
        const QString list = write_list(folder);
        const QByteArray before = read_bytes(list);
        const QStringList names = entries(folder);
        Sandbox::set_mode(folder, 0555);
        const QByteArray out = box.run({QStringLiteral("resave-list"), list});
        Sandbox::set_mode(folder, 0755);
        QVERIFY2(out.startsWith("error "), out.constData());
        QVERIFY(out.size() > 7); // the system's description
        QCOMPARE(read_bytes(list), before);
        QCOMPARE(entries(folder), names);
    }

    void settings_in_a_read_only_folder()
    {
        Sandbox box;
        const QString folder = box.folder(QStringLiteral("Quillory"), 0);
        const QString path = folder + QStringLiteral("/settings.json");
        // First written by the child itself, so the file is the child user's.
        box.run({QStringLiteral("save-settings"), path, QStringLiteral("1")});
        const QByteArray first = read_bytes(path);
        QVERIFY(first.contains(fault_author(1).c_str()));
        Sandbox::set_mode(folder, 0555);
        box.run({QStringLiteral("save-settings"), path, QStringLiteral("2")});
        Sandbox::set_mode(folder, 0755);
        QCOMPARE(read_bytes(path), first);
        QCOMPARE(entries(folder), QStringList{QStringLiteral("settings.json")});
    }

    // A typist (the child's user) saves in a shared folder where another user planted the
    // list file as a link to the typist's own settings: the link is not followed, and the
    // typist's file stays as it was.
    void a_link_planted_by_another_user_is_not_followed()
    {
        if (!running_as_root())
            QSKIP("planting another user's link needs root, as CI has");
        Sandbox box;
        const QString home = box.folder(QStringLiteral("home"), 0);
        const QString folder = box.folder(QStringLiteral("pool"), 2);
        Sandbox::set_mode(folder, 01777);
        const QString settings = home + QStringLiteral("/settings.json");
        {
            QFile f(settings);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"general": {"author": "Dr Lévy"}})");
        }
        Sandbox::give(settings);
        const QByteArray before = read_bytes(settings);
        const QString list = folder + QLatin1Char('/') + QLatin1String(LIST_FILE_NAME);
        // Planted by root: another user than the typist.
        QVERIFY(QFile::link(settings, list));
        const QByteArray read = box.run({QStringLiteral("read-list"), list});
        const QByteArray saved = box.run({QStringLiteral("resave-list"), list});
        QVERIFY2(read.startsWith("error ") && read.contains("appartient à un autre utilisateur"),
                 read.constData());
        QVERIFY2(saved.startsWith("error "), saved.constData());
        QCOMPARE(read_bytes(settings), before);
        QCOMPARE(entries(home), QStringList{QStringLiteral("settings.json")});
        QVERIFY(QFileInfo(list).isSymLink());
    }

    // Neither the folder nor its list file can be read: the child reports it and goes on.
    void unreadable_folder()
    {
        Sandbox box;
        const QString folder = box.folder(QStringLiteral("illisible"), 3);
        const QString list = write_list(folder);
        const QByteArray before = read_bytes(list);
        Sandbox::set_mode(folder, 0000);
        const QByteArray scan = box.run({QStringLiteral("scan"), folder});
        const QByteArray read = box.run({QStringLiteral("read-list"), list});
        Sandbox::set_mode(folder, 0755);
        QVERIFY2(scan.startsWith("error "), scan.constData());
        QVERIFY2(read.startsWith("error "), read.constData());
        QCOMPARE(read_bytes(list), before);
        QCOMPARE(entries(folder).size(), 4);
        // Readable again, the same child lists it.
        QCOMPARE(box.run({QStringLiteral("scan"), folder}), QByteArray("ok 3\n"));
    }

    // A file the user may not write is not replaced, though the folder would allow a rename
    // over it.
    void read_only_file_is_not_replaced()
    {
        QFETCH(bool, settings);
        Sandbox box;
        const QString folder = box.folder(QStringLiteral("dossier"), 2);
        QString path;
        QStringList args;
        if (settings) {
            path = folder + QStringLiteral("/settings.json");
            box.run({QStringLiteral("save-settings"), path, QStringLiteral("1")});
            args = QStringList{QStringLiteral("save-settings"), path, QStringLiteral("2")};
        } else {
            path = write_list(folder);
            args = QStringList{QStringLiteral("resave-list"), path};
        }
        const QByteArray before = read_bytes(path);
        QVERIFY(!before.isEmpty());
        Sandbox::set_mode(path, 0444);
        const QByteArray out = box.run(args);
        if (!settings)
            QVERIFY2(out.startsWith("error "), out.constData());
        QCOMPARE(read_bytes(path), before);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0444));
    }
    void read_only_file_is_not_replaced_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::newRow("list file") << false;
        QTest::newRow("settings file") << true;
    }
};

QTEST_GUILESS_MAIN(TestPermissionFaults)
#include "test_permission_faults.moc"
