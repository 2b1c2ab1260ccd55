/*
 * Drives a real MainWindow over temporary folders and checks what it shows, plays and leaves on
 * disk. A test places files first, then _load_folder fills table->_files and _db_path; records are
 * changed directly or through the table, and _save_db, leaving the folder or close() writes them,
 * after which the list file is read back. Message boxes are modal, so a BoxWatcher has to exist
 * before the step that raises one. The tests share the one settings file at
 * AppSettings::CONFIG_PATH, which init() removes so that a recent folder or author from one test
 * does not reach the next.
 */
#include "app_info.h"
#include "app_settings.h"
#include "dictation_table.h"
#include "dictation_test_support.h"
#include "folder_tree.h"
#include "list_file.h"
#include "main_window.h"
#include "player_panel.h"
#include "waveform_library.h"
#include "waveform_widget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads _files rather than the rows, so the result is the list order whatever column the table is
// sorted by. Tests about the on-screen order look at item(row, column) instead.
QStringList listed_names(const DictationTable *t)
{
    QStringList out;
    for (const DictationFilePtr &f : t->_files)
        out << f->filename();
    return out;
}

// Built from LIST_FILE_NAME, while several tests below spell the name out as .quillory.json;
// changing the constant makes those fail, which pins the name users already have in their folders.
QString list_path(const QTemporaryDir &dir)
{
    return dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
}

// Returns the whole label, icon and count included, so an expected value such as "À faire (2)"
// checks the wording as well as the number. The status is given by its enumerator name.
QString tree_count(const MainWindow &w, const char *status)
{
    return w.folder_tree->status_item(QString::fromLatin1(status))->text(0);
}

// Truncates, so a shorter text leaves no tail of an older one. The QFile closes on return, which
// puts the bytes on disk before the window under test looks at them. A failed QVERIFY here marks
// the test as failed but returns from this helper only.
void write_text(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data supplies the rows for
// the slot named without that ending, and init() runs again before each row.
class TestMainWindowDictation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here stops the whole run before init() gets to delete CONFIG_PATH. The home
    // folder's name has to end in _home, a rule that the child process started by save_failure
    // must keep too.
    void initTestCase()
    {
        // Never the user's own settings.
        QVERIFY(qEnvironmentVariable("HOME").endsWith(QLatin1String("_home")));
        // The path may have been worked out from something other than HOME, so it is checked on
        // its own: it is the file that init() removes and that the windows write to.
        QVERIFY(AppSettings::CONFIG_PATH.startsWith(qEnvironmentVariable("HOME")));
    }
    // Without a settings file there is no recent folder, so a new MainWindow starts with an empty
    // table and no _db_path. A test that needs a setting makes it after this point.
    void init() { QFile::remove(AppSettings::CONFIG_PATH); }

    // The author is set before the load because the records receive it as the scan creates them.
    // The older recent entry is there so that finding the new folder first in the recent list
    // proves it was put in front.
    void opening_a_folder_scans_it()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("Rec1.WAV")));
        touch(dir.filePath(QStringLiteral("Rec2.mp3")));
        touch(dir.filePath(QStringLiteral("notes.txt")));
        // A directory with a recording's extension is listed like a recording and also shows up as
        // a folder in the tree, whereas notes.txt is left out. That makes three records from four
        // entries.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("old.dss")));
        MainWindow w;
        w._settings.set(QStringLiteral("general.author"), "Dr Lévy");
        w._settings.add_recent(QStringLiteral("/elsewhere"));
        w._load_folder(dir.path());

        QCOMPARE(listed_names(w.table), (QStringList{"Rec1.WAV", "Rec2.mp3", "old.dss"}));
        QCOMPARE(w.table->_files.first()->path, dir.filePath(QStringLiteral("Rec1.WAV")));
        for (const DictationFilePtr &f : w.table->_files)
            QVERIFY(f->author == Json("Dr Lévy"));
        QCOMPARE(w._db_path, std::optional<QString>(list_path(dir)));
        QVERIFY(!QFile::exists(list_path(dir))); // the scan writes nothing
        QCOMPARE(w._dir_label->text(), QStringLiteral("  📂  ") + dir.path());
        QCOMPARE(w.windowTitle(),
                 QStringLiteral("Quillory  1.0.0 – ") + QDir(dir.path()).dirName());
        QCOMPARE(w._settings.get_recent().first(), dir.path());
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  3 fichier(s)  |  ✅ 0 terminé(s)  |  🔵 0 en cours  |  📥 3 à faire"));
        QCOMPARE(tree_count(w, "TODO"), QStringLiteral("📥  À faire (3)"));
        QCOMPARE(w.folder_tree->_folder_root->child(2)->text(0), QStringLiteral("📁  old.dss"));
    }

    // Both the total and the per-status counts come from the records, so they need not add up:
    // with one suspended and one done, the bar reads 2 files, 1 done, 0 in progress, 0 to do.
    void counts_text_for_two_files()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.wav")));
        touch(dir.filePath(QStringLiteral("B.mp3")));
        MainWindow w;
        w._load_folder(dir.path());
        // List order compares character codes, so capital B comes before small a. The table's own
        // sort by name ignores case, as picking_a_record relies on.
        QCOMPARE(listed_names(w.table), (QStringList{"B.mp3", "a.wav"}));
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  2 fichier(s)  |  ✅ 0 terminé(s)  |  🔵 0 en cours  |  📥 2 à faire"));
        QCOMPARE(tree_count(w, "TODO"), QStringLiteral("📥  À faire (2)"));
        // Suspended records count in the total only.
        w.table->_files[0]->status = DictationStatus::SUSPENDED;
        w.table->_files[1]->status = DictationStatus::DONE;
        // The statuses were written straight into the records, which tells nobody; the bar and the
        // tree are recounted by this call. Changes made through the table's menu need no such
        // call, see counts_follow_the_menu.
        w._update_status_bar();
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  2 fichier(s)  |  ✅ 1 terminé(s)  |  🔵 0 en cours  |  📥 0 à faire"));
        QCOMPARE(tree_count(w, "SUSPENDED"), QStringLiteral("⏸  Suspendues (1)"));
    }

    // With no recent folder to reopen, _db_path has no value. The save then has to end without a
    // message of success and without an error box.
    void save_without_a_folder_does_nothing()
    {
        BoxWatcher boxes;
        MainWindow w;
        w._save_db();
        QVERIFY(w.status_bar->currentMessage().isEmpty());
        QVERIFY(boxes.boxes.isEmpty());
    }

    // The list order, not the on-screen order, and the exact layout.
    void save_writes_the_list_in_list_order()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.wav")));
        touch(dir.filePath(QStringLiteral("b.wav")));
        MainWindow w;
        w._load_folder(dir.path());
        // Sorting in descending order puts b.wav in row 0 while _files still begins with a.wav, so
        // the two orders differ and the file shows which one was written.
        w.table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(w.table->item(0, 1)->text(), QStringLiteral("b.wav"));
        w._save_db();
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("✅  Liste sauvegardée."));
        // Compares bytes, not parsed values, so indentation and key order count too. The first key
        // of an element has to be path, with two spaces of indentation per level.
        QCOMPARE(read_all(list_path(dir)),
                 QByteArray::fromStdString(write_json(list_to_json(w.table->_files), "\n")));
        const Json saved = Json::parse(read_all(list_path(dir)).toStdString());
        QCOMPARE(QString::fromStdString(saved[0]["path"]), dir.filePath(QStringLiteral("a.wav")));
        QVERIFY(read_all(list_path(dir)).startsWith("[\n  {\n    \"path\": "));

        // Reopening reads the file and lists a recording placed in the folder since, after
        // the listed ones.
        touch(dir.filePath(QStringLiteral("c.wav")));
        w.table->_files[1]->status = DictationStatus::DONE;
        w._save_db();
        w._load_folder(dir.path());
        QCOMPARE(listed_names(w.table), (QStringList{"a.wav", "b.wav", "c.wav"}));
        QCOMPARE(w.table->_files[1]->status, DictationStatus::DONE);
        QCOMPARE(w.table->_files[2]->status, DictationStatus::TODO);
    }

    // Of four elements two survive: the lower-case status "done" is not a known value and gone.wav
    // does not exist. The two that remain name the same file, and a repeated path is kept as two
    // records.
    void reading_keeps_only_usable_elements()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.wav"));
        touch(a);
        touch(dir.filePath(QStringLiteral("unlisted.wav")));
        // dump() returns the path already quoted and escaped, so it can be pasted into the JSON
        // text below as a complete string value.
        const QByteArray qa = QByteArray::fromStdString(Json(a.toStdString()).dump());
        write_text(list_path(dir),
                   "[{\"path\": " + qa +
                       ", \"created\": \"2026-03-05\", \"author\": \"Kept\"},"
                       " {\"path\": " +
                       qa +
                       ", \"created\": \"2026-03-05\", \"status\": \"done\"},"
                       " {\"path\": \"" +
                       QFile::encodeName(dir.path()) +
                       "/gone.wav\", \"created\": \"2026-03-05\"},"
                       " {\"path\": " +
                       qa +
                       ", \"status\": \"DONE\", \"created\": \"2026-03-06T10:00:00.250000\"}]");
        MainWindow w;
        w._settings.set(QStringLiteral("general.author"), "Default");
        w._load_folder(dir.path());
        // The two usable elements, then the recording the list lacks, made as a scan makes it.
        QCOMPARE(w.table->_files.size(), 3);
        QVERIFY(w.table->_files[0]->author == Json("Kept"));
        QCOMPARE(w.table->_files[1]->status, DictationStatus::DONE);
        QCOMPARE(w.table->_files[2]->filename(), QStringLiteral("unlisted.wav"));
        QVERIFY(w.table->_files[2]->author == Json("Default"));
        // The first element has no status and counts as to do, as does unlisted.wav; with the one
        // marked DONE this gives 3 files, 1 done and 2 to do.
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  3 fichier(s)  |  ✅ 1 terminé(s)  |  🔵 0 en cours  |  📥 2 à faire"));
    }

    // An empty array is a valid list, not an unreadable one: no box appears, and the folder's
    // recordings are added in memory only.
    void empty_list_file_lists_the_recordings_of_the_folder()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.wav")));
        write_text(list_path(dir), "[]");
        BoxWatcher boxes;
        MainWindow w;
        w._load_folder(dir.path());
        QCOMPARE(listed_names(w.table), QStringList{QStringLiteral("a.wav")});
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(read_all(list_path(dir)), QByteArray("[]")); // opening writes nothing
    }

    // Each row is something that can sit at the list file's path without being a list. The two
    // names in angle brackets are markers that unreadable_list turns into a directory or a FIFO.
    void unreadable_list_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<dir>" for a directory in its place
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("[{\"path\": \"/x\", \"crea");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("null") << QByteArray("null");
        // The brackets match, so this is well-formed JSON; it is the nesting of 2000 arrays that
        // has to be refused rather than followed.
        QTest::newRow("too deep") << QByteArray(2000, '[') + QByteArray(2000, ']');
        QTest::newRow("directory") << QByteArray("<dir>");
        QTest::newRow("FIFO") << QByteArray("<fifo>"); // would block an ordinary open
        // The length is given because the constructor would otherwise stop at the first NUL and
        // leave "[]", a valid list. The 12 bytes are the 11 characters of the text and the
        // literal's closing NUL.
        QTest::newRow("NUL then garbage") << QByteArray("[]\0 garbage", 12);
    }

    // The message, none of the previous folder's records, and the unreadable file kept.
    void unreadable_list()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir first, second;
        touch(first.filePath(QStringLiteral("old.wav")));
        touch(second.filePath(QStringLiteral("new.wav")));
        if (content == "<dir>") {
            QVERIFY(QDir().mkdir(list_path(second)));
            // With a file inside, the directory cannot be removed by rmdir or replaced by a
            // rename, so it is a real obstacle at the list's path.
            touch(list_path(second) + QStringLiteral("/inside"));
        } else if (content == "<fifo>") {
            QVERIFY(::mkfifo(QFile::encodeName(list_path(second)).constData(), 0600) == 0);
        } else {
            write_text(list_path(second), content);
        }
        MainWindow w;
        w._load_folder(first.path());
        // Created after the first folder is loaded, so the single box counted below belongs to the
        // second load.
        BoxWatcher boxes;
        w._load_folder(second.path());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
        QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral("Impossible de lire la liste :\n")),
                 qPrintable(boxes.boxes[0].text));
        // The fixed beginning is 30 characters long including its line break, so a size above 31
        // requires at least two characters of reason after it.
        QVERIFY(boxes.boxes[0].text.size() > 31);
        // The folder's recordings are listed as for a folder without a list file; none of
        // the folder left behind.
        QCOMPARE(listed_names(w.table), (QStringList{"new.wav"}));
        // The remaining steps still ran.
        QCOMPARE(w._settings.get_recent().first(), second.path());
        QVERIFY(w.windowTitle().endsWith(QDir(second.path()).dirName()));
        QVERIFY(!QFile::exists(list_path(first))); // the first folder had no changes

        // A save with nothing changed, then close-down, leave the unreadable file as it is.
        w._save_db();
        w.close();
        QCOMPARE(boxes.boxes.size(), 1);
        // Only the kind of entry is checked for the directory and the FIFO, since neither has
        // content to compare and reading a FIFO without a writer would block. An ordinary file has
        // to hold exactly the bytes it began with.
        if (content == "<dir>")
            QVERIFY(QFileInfo(list_path(second)).isDir());
        else if (content == "<fifo>")
            QCOMPARE(QFileInfo(list_path(second)).isFile(), false);
        else
            QCOMPARE(read_all(list_path(second)), content);
        QVERIFY(!QFileInfo::exists(list_path(second) + QStringLiteral(".illisible")));
    }

    void saving_after_an_unreadable_list_keeps_it_aside()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.wav"));
        touch(a);
        write_text(list_path(dir), "[{\"path\": \"x\", ");
        BoxWatcher boxes;
        MainWindow w;
        w._load_folder(dir.path());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(listed_names(w.table), (QStringList{"a.wav"}));
        // The change is what makes the save write: with nothing changed, an unreadable list stays
        // in place, as unreadable_list checks.
        w.table->_files[0]->status = DictationStatus::DONE;
        w._save_db();
        const QString backup = list_path(dir) + QStringLiteral(".illisible");
        // The old bytes are moved aside unaltered under the list's name with .illisible added, and
        // the status bar names that file after the usual message of success.
        QCOMPARE(read_all(backup), QByteArray("[{\"path\": \"x\", "));
        QVERIFY(
            w.status_bar->currentMessage().contains(QStringLiteral(".quillory.json.illisible")));
        QVERIFY(w.status_bar->currentMessage().startsWith(QStringLiteral("✅  Liste sauvegardée.")));
        const ListReadResult now = read_list_file(list_path(dir));
        QVERIFY(now.ok);
        QCOMPARE(now.records.size(), 1);
        QCOMPARE(now.records[0]->status, DictationStatus::DONE);
        // From now on an ordinary list: the next save writes over it, no second backup.
        w._save_db();
        // A second backup would have taken the suffix -2. Its absence, together with the plain
        // message, shows that the window no longer regards the list as unreadable after its own
        // save.
        QVERIFY(!QFile::exists(backup + QStringLiteral("-2")));
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("✅  Liste sauvegardée."));
    }

    // An unreadable list file kept elsewhere and linked in: that file goes aside, the link
    // stays and leads to the new list.
    void an_unreadable_linked_list_keeps_its_link()
    {
        QTemporaryDir dir, elsewhere;
        touch(dir.filePath(QStringLiteral("a.wav")));
        const QString shared = elsewhere.filePath(QStringLiteral("shared.json"));
        write_text(shared, "[{");
        // QFile::link takes the existing file first and the link's name second, so the window
        // opens .quillory.json and reaches shared.json in the other folder.
        QVERIFY(QFile::link(shared, list_path(dir)));
        BoxWatcher boxes;
        MainWindow w;
        w._load_folder(dir.path());
        QCOMPARE(boxes.boxes.size(), 1);
        w.table->_files[0]->status = DictationStatus::DONE;
        w._save_db();
        QVERIFY(QFileInfo(list_path(dir)).isSymLink());
        // The backup lies beside the link's target and takes the target's name. A save that
        // renamed the link instead would leave shared.json broken and cut the folder off from it.
        QCOMPARE(read_all(shared + QStringLiteral(".illisible")), QByteArray("[{"));
        const ListReadResult now = read_list_file(shared);
        QVERIFY(now.ok);
        QCOMPARE(now.records.size(), 1);
        QCOMPARE(now.records[0]->status, DictationStatus::DONE);
    }

    // The rows differ in where the write is stopped: no folder at all, a folder in which nothing
    // can be created, and a list file that is read-only in a folder that can still be written.
    void save_failure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("folder removed") << QStringLiteral("removed");
        QTest::newRow("read-only folder") << QStringLiteral("folder");
        QTest::newRow("read-only list file") << QStringLiteral("file");
    }

    void save_failure()
    {
        QFETCH(QString, fault);
        const bool read_only = fault != QStringLiteral("removed");
        // A missing folder fails for root as well, so that row runs in this process whoever the
        // user is. For the other two, root starts this same program again for the current row and
        // judges it by the child's result.
        if (read_only && ::geteuid() == 0) {
            // Root ignores modes: run this case again as an unprivileged user, with a home of
            // its own that it may write.
            QTemporaryDir scratch;
            // Qt's permission flags use one hexadecimal digit per class of user, so 0x7777 grants
            // read, write and execute to owner, user, group and others. The child runs under
            // another account and has to pass through this folder to its home.
            QVERIFY(QFile::setPermissions(scratch.path(), QFileDevice::Permissions(0x7777)));
            // The name ends in _home because initTestCase runs in the child as well and refuses
            // any other home.
            const QString home = scratch.filePath(QStringLiteral("unprivileged_home"));
            QVERIFY(QDir().mkpath(home));
            QVERIFY(QFile::setPermissions(home, QFileDevice::Permissions(0x7777)));
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // The argument after the program's path has the form function:row, which makes Qt Test
            // run that row alone. The child is no longer root, so it goes past this branch and
            // does the real check.
            child.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                         QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                         QStringLiteral("save_failure:%1")
                             .arg(QString::fromUtf8(QTest::currentDataTag()))});
            QVERIFY(child.waitForFinished(60000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     output.constData());
            // An exit code of 0 only says that nothing failed. The PASS line for this very row
            // proves that the row was found and run.
            QVERIFY2(output.contains("PASS   : TestMainWindowDictation::save_failure(" +
                                     QByteArray(QTest::currentDataTag()) + ")"),
                     output.constData());
            return;
        }
        // The recordings go in a subfolder so that a row can remove it or change its mode while
        // the QTemporaryDir itself stays intact for its own clean-up.
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("dict"));
        QVERIFY(QDir().mkpath(folder));
        touch(folder + QStringLiteral("/a.wav"));
        MainWindow w;
        w._load_folder(folder);
        w.table->_files[0]->status = DictationStatus::DONE;
        // A copy of the record's values, not of the pointer: after the failed save, the record has
        // to equal it in every field.
        const DictationFile before = *w.table->_files[0];
        const QString list = folder + QStringLiteral("/.quillory.json");
        if (fault == QStringLiteral("file")) {
            // The list appears after the folder was loaded, and only its own mode forbids writing.
            // The folder would still allow a new file to be renamed over it, so the save has to
            // respect the file's mode by itself.
            write_text(list, "[]");
            QVERIFY(QFile::setPermissions(list, QFile::ReadOwner | QFile::ReadOther));
        } else if (read_only) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            QVERIFY(QDir(folder).removeRecursively());
        }
        BoxWatcher boxes;
        w._save_db();
        // Write access returns before the checks below, because a failing check leaves the
        // function at once and the temporary folder could then not be deleted.
        if (fault == QStringLiteral("folder"))
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (fault == QStringLiteral("file"))
            QCOMPARE(read_all(list), QByteArray("[]")); // left as it is
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral("Sauvegarde impossible :\n")),
                 qPrintable(boxes.boxes[0].text));
        QVERIFY(w.status_bar->currentMessage().isEmpty());
        QCOMPARE(w.table->_files.size(), 1);
        QVERIFY(*w.table->_files[0] == before);
    }

    // Leaving writes only when a record has changed: the first move between the folders creates no
    // list file, while the second, after a status change, saves the first folder's list before the
    // other is loaded.
    void leaving_a_changed_list_saves_it_first()
    {
        QTemporaryDir first, second;
        touch(first.filePath(QStringLiteral("a.wav")));
        touch(second.filePath(QStringLiteral("b.wav")));
        MainWindow w;
        w._load_folder(first.path());
        w._load_folder(second.path()); // unchanged: nothing written
        QVERIFY(!QFile::exists(list_path(first)));
        QVERIFY(!QFile::exists(list_path(second)));

        w._load_folder(first.path());
        w.table->_files[0]->status = DictationStatus::SUSPENDED;
        // Emits the tree's signal as a click on a folder would, so the window's connection to it
        // is tested along with the save.
        w.folder_tree->folder_changed(second.path()); // through the tree
        const ListReadResult kept = read_list_file(list_path(first));
        QVERIFY(kept.ok);
        QCOMPARE(kept.records.size(), 1);
        QCOMPARE(kept.records[0]->status, DictationStatus::SUSPENDED);
        QCOMPARE(listed_names(w.table), (QStringList{"b.wav"}));
    }

    // Leaving a folder whose changed list cannot be saved keeps the user in it, with the
    // work on screen.
    void leaving_a_folder_whose_save_fails_stays()
    {
        QTemporaryDir parent, second;
        const QString folder = parent.filePath(QStringLiteral("dict"));
        QVERIFY(QDir().mkpath(folder));
        touch(folder + QStringLiteral("/a.wav"));
        touch(second.filePath(QStringLiteral("b.wav")));
        MainWindow w;
        w._load_folder(folder);
        const QString title = w.windowTitle();
        w.table->_files[0]->status = DictationStatus::DONE;
        // With the folder gone, the save that has to come before the next load cannot succeed. The
        // load must then stop before it replaces the records, the title, the folder label or
        // _db_path.
        QVERIFY(QDir(folder).removeRecursively());
        BoxWatcher boxes;
        w._load_folder(second.path());
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("Sauvegarde impossible :\n")));
        QCOMPARE(w._db_path, std::optional<QString>(folder + QStringLiteral("/.quillory.json")));
        QCOMPARE(listed_names(w.table), (QStringList{"a.wav"}));
        QCOMPARE(w.table->_files[0]->status, DictationStatus::DONE);
        QCOMPARE(w.windowTitle(), title);
        QVERIFY(w._dir_label->text().endsWith(folder));
    }

    // Each answer is used for one box, in order, so the length of the list is also the number of
    // boxes expected. The two flags tell whether the window ends up closed and whether a list file
    // is written.
    void closing_when_the_save_fails_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("cancel") << QStringList{"Annuler"} << false << false;
        QTest::newRow("quit without saving")
            << QStringList{"Quitter sans enregistrer"} << true << false;
        QTest::newRow("retry, fails again, quit")
            << QStringList{"Réessayer", "Quitter sans enregistrer"} << true << false;
        QTest::newRow("retry once the folder is back") << QStringList{"Réessayer"} << true << true;
    }

    // A close whose save fails keeps the window open with a choice: retry, quit without
    // saving, or cancel.
    void closing_when_the_save_fails()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("dict"));
        QVERIFY(QDir().mkpath(folder));
        touch(folder + QStringLiteral("/a.wav"));
        MainWindow w;
        // The outcome is read from isVisible(), which means something only if the window was
        // really on screen before close().
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._load_folder(folder);
        w.table->_files[0]->status = DictationStatus::SUSPENDED;
        QVERIFY(QDir(folder).removeRecursively());
        const bool bring_back = saved;
        // The callback runs when a box is being answered, so in the last row the folder exists
        // again by the time the retry writes. In the other rows it stays away and each attempt
        // fails.
        BoxWatcher boxes(answers, [&](int) {
            if (bring_back)
                QVERIFY(QDir().mkpath(folder));
        });
        QCOMPARE(w.close(), closed);
        QCOMPARE(w.isVisible(), !closed);
        QCOMPARE(boxes.boxes.size(), int(answers.size()));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("Sauvegarde impossible :\n")));
        QCOMPARE(boxes.boxes[0].buttons.size(), 3);
        for (const char *button : {"Réessayer", "Quitter sans enregistrer", "Annuler"})
            QVERIFY(boxes.boxes[0].buttons.contains(QString::fromUtf8(button)));
        const ListReadResult list = read_list_file(folder + QStringLiteral("/.quillory.json"));
        QCOMPARE(list.ok, saved);
        if (saved) {
            QCOMPARE(list.records.size(), 0); // a.wav went with the folder
            return;
        }
        if (!closed) {
            // Still open, the work still there; a later close can still save it.
            QCOMPARE(w.table->_files[0]->status, DictationStatus::SUSPENDED);
            // The recording is put back along with the folder because reading a list drops records
            // whose file is missing; without it the later list would be empty and the status could
            // not be checked.
            QVERIFY(QDir().mkpath(folder));
            touch(folder + QStringLiteral("/a.wav"));
            QVERIFY(w.close());
            const ListReadResult later = read_list_file(folder + QStringLiteral("/.quillory.json"));
            QVERIFY(later.ok);
            QCOMPARE(later.records[0]->status, DictationStatus::SUSPENDED);
        }
    }

    // A folder moved with its list keeps its records and their statuses.
    void a_moved_folder_keeps_its_list()
    {
        QTemporaryDir parent;
        const QString old_place = parent.filePath(QStringLiteral("before"));
        const QString new_place = parent.filePath(QStringLiteral("after"));
        QVERIFY(QDir().mkpath(old_place));
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            touch(old_place + QLatin1Char('/') + QLatin1String(name));
        {
            // This window is destroyed at the end of the block, before the folder is renamed, so
            // nothing still refers to the old place when the second window opens the new one.
            MainWindow w;
            w._load_folder(old_place);
            w.table->_files[1]->status = DictationStatus::IN_PROGRESS;
            w._save_db();
        }
        QVERIFY(QDir().rename(old_place, new_place));
        MainWindow w;
        w._load_folder(new_place);
        QCOMPARE(listed_names(w.table), (QStringList{"a.wav", "b.wav", "c.wav"}));
        QCOMPARE(w.table->_files[1]->status, DictationStatus::IN_PROGRESS);
        QCOMPARE(w.table->_files[1]->path, new_place + QStringLiteral("/b.wav"));
        w.close();
        const ListReadResult list = read_list_file(new_place + QStringLiteral("/.quillory.json"));
        QCOMPARE(list.records.size(), 3);
        QCOMPARE(list.records[1]->status, DictationStatus::IN_PROGRESS);
    }

    // A name that is not UTF-8 can be picked and played, and is still listed after a save
    // and a reopening.
    void a_name_that_is_not_utf8_plays_and_stays()
    {
        // The samples awaited below come from the waveform library, so it has to be loaded before
        // a recording is picked.
        QVERIFY(WAVEFORM_AVAILABLE || init_waveform_library());
        QTemporaryDir dir;
        // The literal is split because a hexadecimal escape takes every hex digit after it:
        // written in one piece, the e of e.wav would join the escape. The byte E9 alone is not
        // valid UTF-8.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/dict\xe9"
                                                               "e.wav";
        write_wav(QStringLiteral("%1/plain.wav").arg(dir.path()));
        // The file is created under an ordinary name and renamed through the C call, since a
        // QString cannot carry the raw byte into the file name.
        QVERIFY(::rename(QFile::encodeName(dir.filePath(QStringLiteral("plain.wav"))).constData(),
                         raw.constData()) == 0);
        struct stat file_st = {};
        QVERIFY(::stat(raw.constData(), &file_st) == 0);
        // The first round meets the file through a scan and saves on close; the second gets it
        // from that saved list. Both have to find exactly one record and play it.
        for (int round = 0; round < 2; ++round) {
            MainWindow w;
            w._load_folder(dir.path());
            QCOMPARE(w.table->_files.size(), 1);
            QCOMPARE(w.table->_files[0]->filename(), QStringLiteral("dict\uFFFDe.wav"));
            BoxWatcher boxes;
            w.table->selectRow(0);
            QCOMPARE(boxes.boxes.size(), 0);
            QCOMPARE(w.table->_files[0]->status, DictationStatus::IN_PROGRESS);
            // What the player was given is that very file.
            const QString source = w.player->engine()->source();
            struct stat source_st = {};
            QVERIFY(::stat(QFile::encodeName(source).constData(), &source_st) == 0);
            // Compares inode and device rather than names, since the path handed to the player may
            // be spelled differently from the raw one and still has to lead to the same file.
            QCOMPARE(source_st.st_ino, file_st.st_ino);
            QCOMPARE(source_st.st_dev, file_st.st_dev);
            // The waveform decoder read it too.
            QTRY_VERIFY(w.player->waveform_view()->samples().has_value());
            w.close();
        }
        const QByteArray text = read_all(list_path(dir));
        // Decoding turns invalid bytes into U+FFFD, which encodes to different bytes, so an
        // unchanged round trip proves that the list file is valid UTF-8 despite the name it
        // records.
        QCOMPARE(QString::fromUtf8(text).toUtf8(), text);
        ::unlink(raw.constData()); // a name the temporary folder's clean-up cannot spell
    }

    // An unreadable settings file is kept aside, the defaults written, and the status bar
    // says so once.
    void unreadable_settings_are_kept_aside()
    {
        QDir().mkpath(QFileInfo(AppSettings::CONFIG_PATH).absolutePath());
        const QString aside = AppSettings::CONFIG_PATH + QStringLiteral(".illisible");
        // init() removes only the settings file itself. A copy left from an earlier run would make
        // the name already taken and upset the checks below.
        QFile::remove(aside);
        // The comma before the closing brace is what makes this invalid JSON; the author's name is
        // there to be found again in the copy set aside.
        const QByteArray broken = "{\"general\": {\"author\": \"Zoé\",}}";
        write_text(AppSettings::CONFIG_PATH, broken);
        {
            MainWindow w;
            // Posted once the event loop runs, after the window shows.
            QTRY_VERIFY2(
                w.status_bar->currentMessage().contains(QStringLiteral("settings.json.illisible")),
                qPrintable(w.status_bar->currentMessage()));
            QVERIFY(w.status_bar->currentMessage().contains(QStringLiteral("illisibles")));
            QCOMPARE(read_all(aside), broken);
            // A second AppSettings reads the file from disk, so an empty author shows that the
            // defaults were really written there and not just used in memory.
            QVERIFY(AppSettings(AppSettings::CONFIG_PATH).get(QStringLiteral("general.author")) ==
                    Json(""));
            w.close();
        }
        QCOMPARE(read_all(aside), broken);
        MainWindow again;
        // The message arrives through the event loop, so its absence can be judged only after the
        // loop has run for a moment.
        QTest::qWait(50);
        QVERIFY(again.status_bar->currentMessage().isEmpty());
        QVERIFY(!QFile::exists(aside + QStringLiteral("-2")));
        QFile::remove(aside);
    }

    void a_folder_that_cannot_be_listed()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.wav")));
        MainWindow w;
        w._load_folder(dir.path());
        const QString title = w.windowTitle();
        BoxWatcher boxes;
        // The failure has to show before anything of the open folder is given up: title, records,
        // _db_path and the first recent entry all stay those of the folder that is still open.
        w._load_folder(dir.filePath(QStringLiteral("vanished")));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QVERIFY(
            boxes.boxes[0].text.startsWith(QStringLiteral("Impossible d'ouvrir le dossier :\n")));
        QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("vanished")));
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(listed_names(w.table), (QStringList{"a.wav"}));
        QCOMPARE(w._db_path, std::optional<QString>(list_path(dir)));
        QCOMPARE(w._settings.get_recent().first(), dir.path());
    }

    // Picking a finished recording puts it back in progress and changes nothing else: the
    // completed time set here has to survive, which the comparison with the expected copy checks
    // field by field.
    void picking_a_record()
    {
        QTemporaryDir dir;
        write_wav(dir.filePath(QStringLiteral("Rec1.WAV")));
        write_wav(dir.filePath(QStringLiteral("b.wav")));
        MainWindow w;
        w._load_folder(dir.path());
        const DictationFilePtr rec = w.table->_files[0];
        rec->status = DictationStatus::DONE;
        rec->completed = DateTime::now();
        const DictationFile before = *rec;
        // The on-screen sort ignores case, so b.wav takes row 0 and Rec1.WAV, first in _files,
        // takes row 1. Picking row 1 therefore fails to reach rec if a row number is used as an
        // index into the list.
        w.table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder); // b.wav first
        w.table->selectRow(1);
        QCOMPARE(rec->status, DictationStatus::IN_PROGRESS);
        DictationFile expected = before;
        expected.status = DictationStatus::IN_PROGRESS;
        QVERIFY(*rec == expected);
        QCOMPARE(w._lbl_format->text(), QStringLiteral("  WAV  |  Rec1.WAV"));
        QCOMPARE(w.player->loaded_path(), dir.filePath(QStringLiteral("Rec1.WAV")));
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  2 fichier(s)  |  ✅ 0 terminé(s)  |  🔵 1 en cours  |  📥 1 à faire"));
        // Rebuilt, still sorted, and the picked row is the current one.
        QCOMPARE(w.table->item(1, 1)->text(), QStringLiteral("Rec1.WAV"));
        QCOMPARE(w.table->item(1, 7)->text(), QStringLiteral("En cours"));
        QCOMPARE(w.table->currentRow(), 1);
        // Automatic playback is off by default, so a pick loads the recording without starting it;
        // auto_play_starts_playback covers the other case.
        QCOMPARE(w.player->state(), PlaybackState::Stopped);
    }

    // a.wav is loaded first so that there is something to lose: the failed pick must leave it in
    // the player and must not mark b.wav as in progress.
    void picking_a_file_that_is_gone()
    {
        QTemporaryDir dir;
        write_wav(dir.filePath(QStringLiteral("a.wav")));
        write_wav(dir.filePath(QStringLiteral("b.wav")));
        MainWindow w;
        w._load_folder(dir.path());
        w.table->selectRow(0);
        const QString loaded = w.player->loaded_path();
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("b.wav"))));
        BoxWatcher boxes;
        w.table->selectRow(1);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Fichier introuvable"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Le fichier n'existe plus :\n") +
                                          dir.filePath(QStringLiteral("b.wav")));
        QCOMPARE(w.table->_files[1]->status, DictationStatus::TODO);
        QCOMPARE(w.player->loaded_path(), loaded);
    }

    void auto_play_starts_playback()
    {
        QTemporaryDir dir;
        write_wav(dir.filePath(QStringLiteral("a.wav")), 80000);
        MainWindow w;
        w._settings.set(QStringLiteral("general.auto_play"), true);
        w._load_folder(dir.path());
        // The spy is connected before the pick, so it catches the very first change of state,
        // which has to be Playing.
        QSignalSpy spy(w.player->engine(), &PlaybackEngine::state_changed);
        w.table->selectRow(0);
        QTRY_VERIFY(!spy.isEmpty());
        QCOMPARE(spy.first().first().value<PlaybackState>(), PlaybackState::Playing);
        w.player->stop_playback();
    }

    void next_and_previous_wrap()
    {
        QTemporaryDir dir;
        for (const char *n : {"a.wav", "b.wav", "c.wav"})
            write_wav(dir.filePath(QString::fromLatin1(n)));
        MainWindow w;
        w._load_folder(dir.path());
        auto current_name = [&] { return w.table->record_at(w.table->currentRow())->filename(); };

        // Loading a folder leaves no row current. From there the next command goes to the first
        // row, and the previous one, further down, to the last.
        QCOMPARE(w.table->currentRow(), -1);
        w._next_file();
        QCOMPARE(current_name(), QStringLiteral("a.wav"));
        QCOMPARE(w.table->_files[0]->status, DictationStatus::IN_PROGRESS);
        w._next_file();
        QCOMPARE(current_name(), QStringLiteral("b.wav")); // steps from the row just picked
        // Two steps from b.wav: the first reaches c.wav, the last row, and the second wraps round
        // to a.wav.
        w._next_file();
        w._next_file();
        QCOMPARE(current_name(), QStringLiteral("a.wav")); // from the last to the first
        w._prev_file();
        QCOMPARE(current_name(), QStringLiteral("c.wav")); // from the first to the last

        w.table->_refresh(); // no current row
        // Before the refresh c.wav was current, so a remembered position would give b.wav here.
        // The result c.wav shows that without a current row the step starts from the end.
        w._prev_file();
        QCOMPARE(current_name(), QStringLiteral("c.wav"));
        // A pick by the user, then the next command goes on from there.
        w.table->selectRow(0);
        w._next_file();
        QCOMPARE(current_name(), QStringLiteral("b.wav"));
    }

    // A status change from the context menu keeps the picked row current, so the next command
    // steps on from it, also when the change moves that row (rows sorted by status).
    void next_after_a_status_change_from_the_menu_data()
    {
        QTest::addColumn<int>("sort_column");
        QTest::addColumn<bool>("on_picked");
        QTest::addColumn<int>("status");
        QTest::newRow("list order, another row") << -1 << false << 3;
        QTest::newRow("list order, the picked row") << -1 << true << 3;
        QTest::newRow("by status, the picked row moves") << 7 << true << 0;
    }

    void next_after_a_status_change_from_the_menu()
    {
        QFETCH(int, sort_column);
        QFETCH(bool, on_picked);
        QFETCH(int, status);
        QTemporaryDir dir;
        for (const char *n : {"a.wav", "b.wav", "c.wav", "d.wav"})
            write_wav(dir.filePath(QString::fromLatin1(n)));
        MainWindow w;
        w._load_folder(dir.path());
        if (sort_column >= 0)
            w.table->horizontalHeader()->setSortIndicator(sort_column, Qt::AscendingOrder);
        w.table->selectRow(1);
        const DictationFilePtr picked = w.table->record_at(w.table->currentRow());
        QVERIFY(picked);
        // The other row is two further on: from row 1 it is (1 + 2) % 4 = 3. It is neither the
        // picked row nor row 2, which the next command is about to reach, so the menu's change
        // does not touch either.
        const DictationFilePtr changed =
            on_picked ? picked : w.table->record_at((w.table->currentRow() + 2) % 4);
        // Taken after the pick, because the pick itself sets the status to in progress and can
        // move the row when the table is sorted by status. What is measured is the move caused by
        // the menu alone.
        const int row_before = w.table->row_of(picked);
        w.table->_on_menu_choice(changed, DictationTable::MENU_STATUS + status);
        QCOMPARE(changed->status, ALL_STATUSES[size_t(status)]);
        QCOMPARE(w.table->record_at(w.table->currentRow()), picked);
        if (sort_column == 7)
            QVERIFY(w.table->row_of(picked) != row_before); // the row did move
        // The record is fetched before the step and compared as a record afterwards, since picking
        // it changes its status and may reorder the rows once more.
        const DictationFilePtr expected = w.table->record_at((w.table->currentRow() + 1) % 4);
        w._next_file();
        QCOMPARE(w.table->record_at(w.table->currentRow()), expected);
        QCOMPARE(expected->status, DictationStatus::IN_PROGRESS);
    }

    // The status bar and the tree count what the table holds after every change of a status
    // and every removal from the context menu, not only at the next load or pick.
    void counts_follow_the_menu()
    {
        // After the two choices the three records are one done, one suspended and one to do; the
        // bar has no field for the suspended one, which appears in the tree. Removing the finished
        // record lowers the total to 2 and the done count to 0.
        QTemporaryDir dir;
        for (const char *n : {"a.wav", "b.wav", "c.wav"})
            write_wav(dir.filePath(QString::fromLatin1(n)));
        MainWindow w;
        w.show();
        w._load_folder(dir.path());
        w.table->_on_menu_choice(w.table->_files[0],
                                 DictationTable::MENU_STATUS + int(DictationStatus::DONE));
        w.table->_on_menu_choice(w.table->_files[1],
                                 DictationTable::MENU_STATUS + int(DictationStatus::SUSPENDED));
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  3 fichier(s)  |  ✅ 1 terminé(s)  |  🔵 0 en cours  |  📥 1 à faire"));
        QCOMPARE(tree_count(w, "DONE"), QStringLiteral("✅  Terminées (1)"));
        QCOMPARE(tree_count(w, "SUSPENDED"), QStringLiteral("⏸  Suspendues (1)"));
        w.table->_on_menu_choice(w.table->_files[0], DictationTable::MENU_REMOVE);
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  2 fichier(s)  |  ✅ 0 terminé(s)  |  🔵 0 en cours  |  📥 1 à faire"));
        QCOMPARE(tree_count(w, "DONE"), QStringLiteral("✅  Terminées (0)"));
    }

    // There is no row to wrap round to here, so both commands have to return with the table still
    // empty.
    void next_on_an_empty_table()
    {
        MainWindow w;
        w._next_file();
        w._prev_file();
        QCOMPARE(w.table->rowCount(), 0);
    }

    void adding_the_same_file_twice_gives_two_rows()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.wav"));
        write_wav(a);
        MainWindow w;
        w._settings.set(QStringLiteral("general.author"), "Me");
        for (int round = 0; round < 2; ++round) {
            bool answered = false;
            // _add_files_dialog does not return until its dialog closes, so the timer has to be
            // running beforehand; it fires inside the dialog's own event loop and fills it in from
            // there.
            QTimer poll;
            poll.setInterval(20);
            connect(&poll, &QTimer::timeout, [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    auto *dialog = qobject_cast<QFileDialog *>(top);
                    if (!dialog || !dialog->isVisible())
                        continue;
                    // Accepting may have to wait until the dialog has read its folder; retried
                    // on every tick until it closes.
                    answered =
                        dialog->windowTitle() == QStringLiteral("Ajouter des fichiers audio") &&
                        dialog->nameFilters() ==
                            QStringList{"Fichiers audio (*.wav *.mp3 *.mp4 *.m4a *.ogg "
                                        "*.flac *.dss *.ds2 *.opus *.aac *.amr *.3gp *.wma)",
                                        "Tous (*)"};
                    // fileNameEdit is the name field of Qt's own file dialog, so the typed path
                    // selects the file without going through the folder view.
                    if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        edit->setText(a);
                    // Called by name because accept() is protected in QFileDialog.
                    QMetaObject::invokeMethod(dialog, "accept");
                    return;
                }
            });
            poll.start();
            w._add_files_dialog();
            QVERIFY(answered);
        }
        QCOMPARE(w.table->rowCount(), 2);
        QVERIFY(w.table->_files[1]->author == Json("Me"));
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  2 fichier(s)  |  ✅ 0 terminé(s)  |  🔵 0 en cours  |  📥 2 à faire"));
        // Adding single files opens no folder, so there is no place for a list: the records live
        // in the table only, and the save below stays silent.
        QVERIFY(!w._db_path);
        w._save_db(); // no folder open: nothing to write
        QVERIFY(w.status_bar->currentMessage().isEmpty());
    }

    void start_up_reopens_the_recent_folder()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.wav")));
        {
            // The entry has to be in the settings before the window is constructed, because the
            // constructor itself opens the recent folder; no _load_folder call follows.
            AppSettings s;
            s.add_recent(dir.path());
        }
        MainWindow w;
        QCOMPARE(listed_names(w.table), (QStringList{"a.wav"}));
        QCOMPARE(
            w._lbl_files->text(),
            QStringLiteral("  1 fichier(s)  |  ✅ 0 terminé(s)  |  🔵 0 en cours  |  📥 1 à faire"));
        // Closing writes the list even though no record was changed, unlike leaving for another
        // folder, which writes nothing in that case.
        w.close();
        QVERIFY(read_list_file(list_path(dir)).ok); // close-down saved the list
    }
};

// QTEST_MAIN creates the QApplication that widgets need. The moc output is included below because
// the class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(TestMainWindowDictation)
#include "test_main_window_dictation.moc"
