/*
 * Checks what MainWindow does with paths, whether they come to its constructor or later through
 * _open_paths. A test first stores a last folder with remember_folder and then builds the window,
 * in that order, because the window picks its starting folder from the settings while it is being
 * built. The results are read back from the table's records, their statuses, the labels and the
 * path of the list file. The sound files are written once into three shared folders, so tests
 * leave those files in place.
 */
#include "app_settings.h"
#include "dictation_file.h"
#include "dictation_table.h"
#include "main_window.h"
#include "wav_fixture.h"
#include "window_test_home.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Reads the table's records in their own order, so a comparison also checks the order of the
// files.
QStringList names(const MainWindow &w)
{
    QStringList out;
    for (const DictationFilePtr &f : w.table->_files)
        out.append(f->filename());
    return out;
}

// Gives nullptr when no record has that name. Callers compare the names or their number first,
// because they use the result without a check.
DictationFilePtr listed(const MainWindow &w, const QString &name)
{
    for (const DictationFilePtr &f : w.table->_files)
        if (f->filename() == name)
            return f;
    return nullptr;
}

void remember_folder(const QString &folder)
{
    // Each test starts from the folder as its list file has it.
    remove_journals();
    // The settings file goes before AppSettings is made, so the folder added below is the only
    // recent one.
    remove_settings_file();
    AppSettings settings;
    settings.add_recent(folder);
}

// Closes every message box that opens while it lives, as a user would, and counts them.
class BoxCloser
{
public:
    BoxCloser()
    {
        // The timer also fires inside the nested event loop of a modal box, which is how a box
        // that blocks its caller still gets closed. The connection ends with the timer, a member,
        // so the captured this cannot outlive the object.
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                ++count;
                box->close();
            }
        });
        _timer.start(50);
    }
    int count = 0;

private:
    QTimer _timer;
};

} // namespace

// What a start with paths, or a later start handing its paths over, does to the window.
class TestMainWindowLaunch : public QObject
{
    Q_OBJECT

    QTemporaryDir _last, _given, _loose;

private slots:
    void initTestCase()
    {
        // Comes first because the tests delete the settings file of whatever HOME is set. A
        // failure here keeps the test functions from running.
        QVERIFY2(window_test_home_is_private(), "HOME must be the test's own folder");
        QVERIFY(write_wav(_last.filePath(QStringLiteral("old.wav")), 0.3));
        QVERIFY(write_wav(_given.filePath(QStringLiteral("a.wav")), 0.3));
        QVERIFY(write_wav(_given.filePath(QStringLiteral("b.mp3")), 0.3));
        QVERIFY(write_wav(_loose.filePath(QStringLiteral("x.wav")), 0.3));
        QVERIFY(write_wav(_loose.filePath(QStringLiteral("y.wav")), 0.3));
    }

    void start_folder_opens_in_place_of_the_last_one_data()
    {
        QTest::addColumn<bool>("given");
        QTest::newRow("a folder given") << true;
        QTest::newRow("none given") << false;
    }

    void start_folder_opens_in_place_of_the_last_one()
    {
        QFETCH(bool, given);
        // A last folder whose list cannot be read says so when it opens.
        QTemporaryDir broken;
        QFile list(broken.filePath(QStringLiteral(".quillory.json")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Unfinished JSON, so parsing fails. Closing the file then flushes it before the window
        // reads it.
        list.write("[{");
        list.close();
        remember_folder(broken.path());
        // Must exist before the window: the box opens inside the constructor, which returns only
        // once the box is closed.
        BoxCloser boxes;
        MainWindow w(nullptr, given ? _given.path() : QString());
        // No box with a folder given shows that the unreadable last folder was not even tried.
        QCOMPARE(boxes.count, given ? 0 : 1);
        if (!given)
            return;
        QCOMPARE(names(w), (QStringList{"a.wav", "b.mp3"}));
        // The newest folder comes first, and the earlier one is kept behind it.
        QCOMPARE(w._settings.get_recent(), (QStringList{_given.path(), broken.path()}));
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" – ") + QDir(_given.path()).dirName()));
    }

    void without_start_folder_the_last_one_opens()
    {
        remember_folder(_last.path());
        MainWindow w;
        QCOMPARE(names(w), QStringList{"old.wav"});
    }

    void files_are_added_and_the_first_picked()
    {
        remember_folder(_last.path());
        MainWindow w;
        // An empty folder means files alone. y.wav is handed over before x.wav, so the pick
        // follows the order given and not the alphabet.
        w._open_paths(
            {QString(),
             {_loose.filePath(QStringLiteral("y.wav")), _loose.filePath(QStringLiteral("x.wav"))}});
        QCOMPARE(names(w).size(), 3);
        QCOMPARE(listed(w, QStringLiteral("y.wav"))->status, DictationStatus::IN_PROGRESS);
        QCOMPARE(listed(w, QStringLiteral("x.wav"))->status, DictationStatus::TODO);
        QCOMPARE(listed(w, QStringLiteral("old.wav"))->status, DictationStatus::TODO);
        QCOMPARE(w._lbl_format->text(), QStringLiteral("  WAV  |  y.wav"));
        QCOMPARE(w.table->item(w.table->currentRow(), 1)->text(), QStringLiteral("y.wav"));
        QVERIFY(w._lbl_files->text().startsWith(QStringLiteral("  3 fichier(s)  |")));
        // The open folder stays the one the list belongs to.
        QCOMPARE(*w._db_path, QDir(_last.path()).filePath(QStringLiteral(".quillory.json")));
    }

    void a_listed_file_is_picked_not_added_again()
    {
        remember_folder(_last.path());
        MainWindow w;
        const QString old = _last.filePath(QStringLiteral("old.wav"));
        w._open_paths({QString(), {old}});
        // The second call meets a file that is already the picked one, and still neither adds a
        // row nor changes the status.
        w._open_paths({QString(), {old}});
        QCOMPARE(names(w), QStringList{"old.wav"});
        QCOMPARE(w.table->_files.first()->status, DictationStatus::IN_PROGRESS);
    }

    void a_folder_then_files_from_a_later_start()
    {
        remember_folder(_last.path());
        MainWindow w;
        w._open_paths({_given.path(), {_loose.filePath(QStringLiteral("x.wav"))}});
        // old.wav is gone and x.wav is present, so the folder replaces the list before the files
        // are added to it.
        QCOMPARE(names(w), (QStringList{"a.wav", "b.mp3", "x.wav"}));
        QCOMPARE(listed(w, QStringLiteral("x.wav"))->status, DictationStatus::IN_PROGRESS);
        QCOMPARE(*w._db_path, QDir(_given.path()).filePath(QStringLiteral(".quillory.json")));
    }
};

QTEST_MAIN(TestMainWindowLaunch)
#include "test_main_window_launch.moc"
