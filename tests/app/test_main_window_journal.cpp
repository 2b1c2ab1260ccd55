#include "../dictation/dictation_test_support.h"
#include "../dictation/list_test_support.h"
#include "dictation_table.h"
#include "list_file.h"
#include "list_journal.h"
#include "list_open.h"
#include "main_window.h"
#include "window_records.h"
#include "window_test_home.h"

#include <QDir>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The context menu's status entry, as the typist chooses it.
void choose_status(MainWindow &w, const QString &name, DictationStatus status)
{
    w.table->_on_menu_choice(record_named(w, name), DictationTable::MENU_STATUS + int(status));
}

// Saves a few seconds after each change at this delay, for the life of the object.
class AutosaveDelay
{
public:
    explicit AutosaveDelay(int ms) : _old(MainWindow::autosave_delay_ms)
    {
        MainWindow::autosave_delay_ms = ms;
    }
    ~AutosaveDelay() { MainWindow::autosave_delay_ms = _old; }
    AutosaveDelay(const AutosaveDelay &) = delete;
    AutosaveDelay &operator=(const AutosaveDelay &) = delete;

private:
    int _old;
};

} // namespace

// The recovery journal of the open list, and the automatic save.
class TestMainWindowJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _list;

    QString journal_file() const
    {
        return journal_path(QDir(_dir.path()).canonicalPath() + QStringLiteral("/.quillory.json"));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }

    void init()
    {
        remove_settings_file();
        _dir.~QTemporaryDir();
        new (&_dir) QTemporaryDir();
        QVERIFY(_dir.isValid());
        for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"})
            write_wav(_dir.filePath(QString::fromLatin1(name)));
        _list = _dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        QFile::remove(journal_file());
    }

    // Changes, then the program ends without saving (a crash: the window is dropped without
    // its close-down). The next opening of the folder brings them back, says so, and the close
    // saves them.
    void changes_come_back_after_a_crash()
    {
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("x.wav"));
        write_wav(outside);
        {
            auto *w = new MainWindow;
            w->_load_folder(_dir.path());
            w->_save_db();
            w->_on_file_selected(record_named(*w, QStringLiteral("b.wav")));
            choose_status(*w, QStringLiteral("c.wav"), DictationStatus::DONE);
            choose_status(*w, QStringLiteral("d.wav"), DictationStatus::SUSPENDED);
            w->table->_on_menu_choice(record_named(*w, QStringLiteral("a.wav")),
                                      DictationTable::MENU_REMOVE);
            w->_open_paths({QString(), {outside}});
            w->_journal->flush();
            delete w;
        }
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=TODO", "d.wav=TODO"}));
        QVERIFY(QFile::exists(journal_file()));

        // Opened at start-up, as the most recent folder.
        MainWindow w;
        QCOMPARE(w._db_path, std::optional<QString>(_list));
        QCOMPARE(w.status_bar->currentMessage(),
                 QStringLiteral("5 changements non enregistrés ont été repris."));
        QVERIFY(w._lbl_files->text().contains(QStringLiteral("🔵 2 en cours")));
        QVERIFY(list_marks(w.table->_files) != w._db_saved);
        QVERIFY(w.close());
        QCOMPARE(statuses_on_disk(_list), (QStringList{"b.wav=IN_PROGRESS", "c.wav=DONE",
                                                       "d.wav=SUSPENDED", "x.wav=IN_PROGRESS"}));
        w._journal->flush();
        QVERIFY(!QFile::exists(journal_file()));

        // Nothing left to take in: a new opening says nothing.
        remove_settings_file();
        MainWindow again;
        again._load_folder(_dir.path());
        QVERIFY(again.status_bar->currentMessage().isEmpty());
    }

    void what_clears_the_journal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+S") << "save";
        QTest::newRow("leaving for another folder") << "leave";
        QTest::newRow("Quitter sans enregistrer") << "quit";
    }

    // A save that succeeds, and a deliberate quit without saving, leave nothing to take in.
    void what_clears_the_journal()
    {
        QFETCH(QString, how);
        QTemporaryDir other;
        {
            MainWindow w;
            w.show();
            w._load_folder(_dir.path());
            w._save_db();
            choose_status(w, QStringLiteral("c.wav"), DictationStatus::DONE);
            w._journal->flush();
            QVERIFY(QFile::exists(journal_file()));
            if (how == QLatin1String("save")) {
                w._save_db();
            } else if (how == QLatin1String("leave")) {
                w._load_folder(other.path());
            } else {
                // The folder is gone: the close-down's save fails, and the typist quits.
                const QString kept = _dir.path() + QStringLiteral("-kept");
                QVERIFY(QDir().rename(_dir.path(), kept));
                BoxWatcher boxes({QStringLiteral("Quitter sans enregistrer")});
                QVERIFY(w.close());
                QCOMPARE(boxes.boxes.size(), 1);
                QVERIFY(QDir().rename(kept, _dir.path()));
            }
            w._journal->flush();
            QVERIFY(!QFile::exists(journal_file()));
        }
        remove_settings_file();
        MainWindow w;
        w._load_folder(_dir.path());
        QVERIFY(w.status_bar->currentMessage().isEmpty());
        QCOMPARE(statuses_on_disk(_list).contains(QStringLiteral("c.wav=DONE")), how != "quit");
    }

    // With "Enregistrer la liste automatiquement", a burst of changes is saved once, soon
    // after the last; without it, nothing is saved before Ctrl+S.
    void automatic_save_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void automatic_save()
    {
        QFETCH(bool, on);
        const AutosaveDelay delay(300);
        MainWindow w;
        if (on)
            w._settings.set(QStringLiteral("general.auto_save"), true);
        w._load_folder(_dir.path());
        w._save_db();
        // Each save puts a new file in place: its writes are counted by its identity.
        int saves = 0;
        std::optional<FileIdentity> last = file_identity(_list);
        QTimer look;
        connect(&look, &QTimer::timeout, [&] {
            const std::optional<FileIdentity> now = file_identity(_list);
            saves += now != last;
            last = now;
        });
        look.start(10);
        w._on_file_selected(record_named(w, QStringLiteral("a.wav")));
        for (const char *name : {"b.wav", "c.wav", "d.wav"}) {
            QTest::qWait(100);
            choose_status(w, QString::fromLatin1(name), DictationStatus::DONE);
        }
        const QStringList changed{"a.wav=IN_PROGRESS", "b.wav=DONE", "c.wav=DONE", "d.wav=DONE"};
        if (on) {
            QTRY_COMPARE_WITH_TIMEOUT(statuses_on_disk(_list), changed, 3000);
        } else {
            QTest::qWait(1200);
            QCOMPARE(statuses_on_disk(_list),
                     (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=TODO", "d.wav=TODO"}));
        }
        QTest::qWait(600);
        QCOMPARE(saves, on ? 1 : 0);
        w._journal->flush();
        QCOMPARE(QFile::exists(journal_file()), !on);
    }
};

QTEST_MAIN(TestMainWindowJournal)
#include "test_main_window_journal.moc"
