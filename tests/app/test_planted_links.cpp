#include "../dictation/dictation_test_support.h"
#include "dictation_table.h"
#include "list_file.h"
#include "list_merge.h"
#include "main_window.h"
#include "window_test_home.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// A dictation folder others may write to, where a colleague planted symbolic links to the
// typist's own files: opening and saving there never writes (nor shows) what those links lead
// to. The links belong to another user (nobody); only the typist's own links are followed, so
// the test holds as root too, which follows no one else's.

namespace {

QString list_of(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(LIST_FILE_NAME);
}

bool is_link(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Plants a link at `at` leading to `to`, owned by `uid`.
bool plant(const QString &to, const QString &at, uid_t uid)
{
    const QByteArray link = QFile::encodeName(at);
    return ::symlink(QFile::encodeName(to).constData(), link.constData()) == 0 &&
           ::lchown(link.constData(), uid, gid_t(-1)) == 0;
}

} // namespace

class TestPlantedLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init() { remove_settings_file(); }

    void links_planted_in_a_shared_folder_data()
    {
        QTest::addColumn<QString>("name");   // the name the link takes in the folder
        QTest::addColumn<QString>("victim"); // the typist's file it leads to
        QTest::addColumn<QByteArray>("victim_text");
        QTest::addColumn<bool>("own"); // the typist's own link, which is followed
        const QByteArray shell = "export PATH=\"$HOME/bin:$PATH\"\nalias ll='ls -l'\n";
        const QByteArray settings = "{\n  \"general\": {\n    \"author\": \"Dr Lévy\"\n  }\n}";
        QTest::newRow("list file to .bashrc")
            << QString::fromLatin1(LIST_FILE_NAME) << QStringLiteral(".bashrc") << shell << false;
        QTest::newRow("list file to settings.json")
            << QString::fromLatin1(LIST_FILE_NAME) << QStringLiteral("settings.json") << settings
            << false;
        QTest::newRow("previous list to .profile")
            << QString::fromLatin1(LIST_FILE_NAME) + QLatin1String(PREVIOUS_LIST_SUFFIX)
            << QStringLiteral(".profile") << shell << false;
        QTest::newRow("the typist's own link to a list kept elsewhere")
            << QString::fromLatin1(LIST_FILE_NAME) << QStringLiteral("liste.json")
            << QByteArray("[]") << true;
    }

    void links_planted_in_a_shared_folder()
    {
        QFETCH(QString, name);
        QFETCH(QString, victim);
        QFETCH(QByteArray, victim_text);
        QFETCH(bool, own);
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        if (!own && ::geteuid() == nobody->pw_uid)
            QSKIP("the test's user is nobody, whose links are its own");
        if (!own && ::geteuid() != 0)
            QSKIP("planting another user's link needs root, as CI has");
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        const QString folder = root.filePath(QStringLiteral("pool"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 02775) == 0);
        const QString victim_path = home + QLatin1Char('/') + victim;
        {
            QFile f(victim_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(victim_text);
        }
        for (const char *rec : {"a.wav", "b.wav"})
            write_wav(folder + QLatin1Char('/') + QLatin1String(rec));
        const bool backup = name.endsWith(QLatin1String(PREVIOUS_LIST_SUFFIX));
        if (backup) {
            // A list of four records, two of whose files are gone: the next save holds fewer
            // and keeps the list it replaces.
            QList<DictationFilePtr> four;
            for (const char *rec : {"a.wav", "b.wav", "gone1.wav", "gone2.wav"})
                four << std::make_shared<DictationFile>(folder + QLatin1Char('/') +
                                                        QLatin1String(rec));
            QVERIFY(write_list_file(list_of(folder), four));
        }
        const QByteArray list_before = read_all(list_of(folder));
        QVERIFY(plant(victim_path, folder + QLatin1Char('/') + name,
                      own ? ::geteuid() : nobody->pw_uid));

        BoxWatcher boxes;
        MainWindow w;
        w._load_folder(folder);
        QCOMPARE(w.table->_files.size(), 2);
        if (own || backup) {
            QCOMPARE(boxes.boxes.size(), 0);
        } else {
            // Refused with a clear message: the file it leads to is not read.
            QCOMPARE(boxes.boxes.size(), 1);
            const QString text = boxes.boxes[0].text;
            QVERIFY2(text.startsWith(QStringLiteral("Impossible de lire la liste :\n")),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("appartient à un autre utilisateur")),
                     qPrintable(text));
        }
        w.table->_files[0]->status = DictationStatus::DONE;
        QVERIFY(w._save_db());
        if (own) {
            // The typist's own link leads to the list, which gets the records.
            QVERIFY(is_link(list_of(folder)));
            const ListReadResult there = read_list_file(victim_path);
            QVERIFY(there.ok);
            QCOMPARE(there.records.size(), 2);
            return;
        }
        // The typist's file is as it was, and nothing was put beside it.
        QCOMPARE(read_all(victim_path), victim_text);
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{victim});
        // The list is a file of the folder holding the records, the change saved.
        QVERIFY(!is_link(list_of(folder)));
        const ListReadResult saved = read_list_file(list_of(folder));
        QVERIFY(saved.ok);
        QCOMPARE(saved.records.size(), 2);
        QCOMPARE(saved.records[0]->status, DictationStatus::DONE);
        if (backup) {
            // The list replaced is kept under the backup's name, as a file of the folder.
            const QString kept = list_of(folder) + QLatin1String(PREVIOUS_LIST_SUFFIX);
            QVERIFY(!is_link(kept));
            QCOMPARE(read_all(kept), list_before);
        } else {
            // The planted link is kept aside, still a link to where it led.
            const QString aside = list_of(folder) + QStringLiteral(".illisible");
            QVERIFY(is_link(aside));
            QCOMPARE(QFileInfo(aside).symLinkTarget(), victim_path);
        }
    }

    // Planted while the folder is open, between two saves: the next save neither reads nor
    // writes through it.
    void a_link_planted_between_two_saves()
    {
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        if (::geteuid() != 0)
            QSKIP("planting another user's link needs root, as CI has");
        QTemporaryDir root;
        const QString victim = root.filePath(QStringLiteral("settings.json"));
        const QString folder = root.filePath(QStringLiteral("pool"));
        QVERIFY(QDir().mkpath(folder));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{}");
        }
        write_wav(folder + QStringLiteral("/a.wav"));
        auto rec = std::make_shared<DictationFile>(folder + QStringLiteral("/a.wav"));
        ListSyncState state;
        QVERIFY(save_list_merged(list_of(folder), state, {rec}).ok);
        QVERIFY(QFile::remove(list_of(folder)));
        QVERIFY(plant(victim, list_of(folder), nobody->pw_uid));
        rec->status = DictationStatus::DONE;
        const MergedSave saved = save_list_merged(list_of(folder), state, {rec});
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(read_all(victim), QByteArray("{}"));
        QVERIFY(!is_link(list_of(folder)));
        QCOMPARE(read_list_file(list_of(folder)).records.value(0)->status, DictationStatus::DONE);
        QVERIFY(is_link(saved.backup));
    }
};

QTEST_MAIN(TestPlantedLinks)
#include "test_planted_links.moc"
