#include "../dictation/list_test_support.h"
#include "dictation_table.h"
#include "folder_scan.h"
#include "held_workers.h"
#include "list_file.h"
#include "main_window.h"
#include "palette.h"
#include "wav_fixture.h"
#include "window_records.h"
#include "window_test_home.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString UPDATED = QStringLiteral("🔄  Liste mise à jour depuis l'extérieur.");

// The names down the rows, as the typist sees them.
QStringList shown_names(const MainWindow &w)
{
    QStringList names;
    for (int row = 0; row < w.table->rowCount(); ++row)
        names << w.table->item(row, 1)->text();
    return names;
}

QString shown_status(const MainWindow &w, const QString &name)
{
    for (int row = 0; row < w.table->rowCount(); ++row)
        if (w.table->item(row, 1)->text() == name)
            return w.table->item(row, 7)->text();
    return QString();
}

DictationTable::Cell name_cell(const MainWindow &w, const QString &name)
{
    for (int row = 0; row < w.table->rowCount(); ++row)
        if (w.table->item(row, 1)->text() == name)
            return w.table->item(row, 1);
    return {};
}

// Sets the folder size above which the window looks at its folder beside the window, for the
// life of the object.
class LookThreshold
{
public:
    explicit LookThreshold(qsizetype files) : _old(MainWindow::background_look_files)
    {
        MainWindow::background_look_files = files;
    }
    ~LookThreshold() { MainWindow::background_look_files = _old; }
    LookThreshold(const LookThreshold &) = delete;
    LookThreshold &operator=(const LookThreshold &) = delete;

private:
    qsizetype _old;
};

void write_text(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Two windows on one folder, as two typists of a pool have it.
class TestMainWindowSync : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _list;

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }

    void init()
    {
        _dir.~QTemporaryDir();
        new (&_dir) QTemporaryDir();
        QVERIFY(_dir.isValid());
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(write_wav(_dir.filePath(QString::fromLatin1(name)), 0.2));
        _list = _dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
    }

    // The other window's save shows here within a second, with this window's sort, current
    // row and loaded file as they were.
    void other_windows_save_shows_here()
    {
        MainWindow first;
        first._load_folder(_dir.path());
        first._save_db();
        first.table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        first._on_file_selected(record_named(first, QStringLiteral("b.wav")));
        first._save_db();
        const QString loaded = first._lbl_format->text();
        QCOMPARE(loaded, QStringLiteral("  WAV  |  b.wav"));

        MainWindow second;
        second._load_folder(_dir.path());
        QCOMPARE(second.table->_files[1]->status, DictationStatus::IN_PROGRESS);
        record_named(second, QStringLiteral("c.wav"))->status = DictationStatus::DONE;
        second._save_db();

        QTRY_COMPARE_WITH_TIMEOUT(shown_status(first, QStringLiteral("c.wav")),
                                  QStringLiteral("Terminé"), 1500);
        QCOMPARE(shown_names(first), (QStringList{"c.wav", "b.wav", "a.wav"}));
        QCOMPARE(first.table->currentRow(), 1);
        QCOMPARE(first.table->record_at(1)->filename(), QStringLiteral("b.wav"));
        QCOMPARE(first._lbl_format->text(), loaded);
        QCOMPARE(first.status_bar->currentMessage(), UPDATED);
        QVERIFY(first._lbl_files->text().contains(QStringLiteral("✅ 1 terminé(s)")));
        // Taking in the other's save leaves nothing of this window's to save.
        QVERIFY(list_marks(first.table->_files) == first._db_saved);
    }

    // Both windows change a record and save in turn: the file holds both changes, and the
    // one that saved first sees the other's.
    void saves_in_turn_keep_both_statuses()
    {
        MainWindow first;
        first._load_folder(_dir.path());
        first._save_db();
        MainWindow second;
        second._load_folder(_dir.path());

        record_named(first, QStringLiteral("a.wav"))->status = DictationStatus::DONE;
        record_named(second, QStringLiteral("c.wav"))->status = DictationStatus::DONE;
        first._save_db();
        second._save_db(); // at once, before its watch has looked
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=DONE"}));
        QCOMPARE(shown_status(second, QStringLiteral("a.wav")), QStringLiteral("Terminé"));
        QTRY_COMPARE_WITH_TIMEOUT(shown_status(first, QStringLiteral("c.wav")),
                                  QStringLiteral("Terminé"), 1500);

        // A removal here and a change there: the changed record stays.
        const DictationFilePtr b = record_named(first, QStringLiteral("b.wav"));
        first.table->_remove(b);
        record_named(second, QStringLiteral("b.wav"))->status = DictationStatus::SUSPENDED;
        second._save_db();
        QTRY_COMPARE_WITH_TIMEOUT(shown_status(first, QStringLiteral("b.wav")),
                                  QStringLiteral("Suspendu"), 1500);
    }

    void recordings_appear_and_leave_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("looked at at once") << false;
        QTest::newRow("looked at beside the window") << true;
    }

    // Recordings the author drops in or takes out show up or leave while the folder is open.
    void recordings_appear_and_leave()
    {
        QFETCH(bool, beside);
        const LookThreshold threshold(beside ? 0 : MainWindow::background_look_files);
        MainWindow w;
        w._load_folder(_dir.path());
        w._save_db();
        w.table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        QVERIFY(write_wav(_dir.filePath(QStringLiteral("0-new.wav")), 0.2));
        QTRY_COMPARE_WITH_TIMEOUT(shown_names(w),
                                  (QStringList{"0-new.wav", "a.wav", "b.wav", "c.wav"}), 1500);
        QCOMPARE(w.status_bar->currentMessage(), UPDATED);
        QCOMPARE(w.table->_files.last()->filename(), QStringLiteral("0-new.wav"));
        QVERIFY(w._lbl_files->text().startsWith(QStringLiteral("  4 fichier(s)")));

        // One taken out stays listed: only the user removes a record.
        QVERIFY(QFile::remove(_dir.filePath(QStringLiteral("b.wav"))));
        const QString b = _dir.filePath(QStringLiteral("b.wav"));
        QTRY_VERIFY_WITH_TIMEOUT(!w._db_folder_audio.contains(b), 1500);
        QCOMPARE(shown_names(w), (QStringList{"0-new.wav", "a.wav", "b.wav", "c.wav"}));
        w._save_db();
        QFile saved_file(_list);
        QVERIFY(saved_file.open(QIODevice::ReadOnly));
        const Json saved = Json::parse(saved_file.readAll().toStdString(), nullptr, false);
        QVERIFY(saved.is_array());
        QCOMPARE(saved.size(), size_t(4));
        QCOMPARE(saved[1]["path"].get<std::string>(), b.toStdString());
    }

    void recording_away_for_a_moment_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("merged_while_away");
        QTest::newRow("looked at at once") << false << false;
        QTest::newRow("looked at beside the window") << true << false;
        QTest::newRow("another window saves meanwhile") << false << true;
    }

    // A recording a sync client takes away for a moment and puts back (b.wav, done, with
    // notes) is the same record when it returns, and the close saves it as it was.
    void recording_away_for_a_moment()
    {
        QFETCH(bool, beside);
        QFETCH(bool, merged_while_away);
        const LookThreshold threshold(beside ? 0 : MainWindow::background_look_files);
        QList<DictationFilePtr> records;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            records << std::make_shared<DictationFile>(_dir.filePath(QString::fromLatin1(name)));
        records[1]->status = DictationStatus::DONE;
        records[1]->notes = "rappeler le Dr Martin";
        QVERIFY(write_list_file(_list, records));
        const QString b = _dir.filePath(QStringLiteral("b.wav"));
        QTemporaryDir away;
        const QString b_away = away.filePath(QStringLiteral("b.wav"));
        {
            MainWindow w;
            w._load_folder(_dir.path());
            const DictationFilePtr held = record_named(w, QStringLiteral("b.wav"));
            QVERIFY(held);
            std::optional<MainWindow> other;
            if (merged_while_away) {
                other.emplace();
                other->_load_folder(_dir.path());
            }
            QVERIFY(QFile::rename(b, b_away));
            QTRY_VERIFY_WITH_TIMEOUT(!w._db_folder_audio.contains(b), 3000);
            if (other) {
                // Another typist marks c.wav done; this window takes it in while b.wav is away.
                record_named(*other, QStringLiteral("c.wav"))->status = DictationStatus::DONE;
                other->_save_db();
                QTRY_COMPARE_WITH_TIMEOUT(shown_status(w, QStringLiteral("c.wav")),
                                          QStringLiteral("Terminé"), 3000);
            }
            QCOMPARE(shown_status(w, QStringLiteral("b.wav")), QStringLiteral("Terminé"));
            // Shown as missing meanwhile: its name dimmed, as a suspended status, with a tip.
            QCOMPARE(name_cell(w, QStringLiteral("b.wav"))->foreground().color(),
                     QColor(COLORS[u"text_dim"]));
            QCOMPARE(name_cell(w, QStringLiteral("b.wav"))->data(Qt::ToolTipRole).toString(),
                     DictationModel::MISSING_TIP);
            QVERIFY(name_cell(w, QStringLiteral("a.wav"))->data(Qt::ToolTipRole).isNull());
            // Away for a few looks, as a sync client keeps a file away.
            QTest::qWait(1500);
            QVERIFY(QFile::rename(b_away, b));
            QTRY_VERIFY_WITH_TIMEOUT(w._db_folder_audio.contains(b), 3000);
            QCOMPARE(shown_names(w).count(QStringLiteral("b.wav")), 1);
            QCOMPARE(record_named(w, QStringLiteral("b.wav")), held);
            QVERIFY(name_cell(w, QStringLiteral("b.wav"))->data(Qt::ToolTipRole).isNull());
            QVERIFY(w.close());
        }
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=DONE",
                              merged_while_away ? "c.wav=DONE" : "c.wav=TODO"}));
        const ListReadResult read = read_list_file(_list);
        QCOMPARE(read.records.size(), 3);
        QCOMPARE(read.records[1]->notes, Json("rappeler le Dr Martin"));
    }

    // While the folder is looked at beside the window, the typist's change stays, and is the
    // only thing left to save; a look at a folder since left brings nothing into the next.
    void look_beside_the_window_keeps_work()
    {
        const LookThreshold threshold(0);
        MainWindow w;
        w._load_folder(_dir.path());
        w._save_db();
        {
            HeldWorkers held;
            QVERIFY(write_wav(_dir.filePath(QStringLiteral("d.wav")), 0.2));
            QTRY_VERIFY_WITH_TIMEOUT(w._db_looking, 1500);
            const DictationFilePtr a = record_named(w, QStringLiteral("a.wav"));
            a->status = DictationStatus::DONE;
            w.table->update_record(a);
            held.release();
            QTRY_COMPARE_WITH_TIMEOUT(shown_names(w).size(), 4, 1500);
        }
        QCOMPARE(shown_status(w, QStringLiteral("a.wav")), QStringLiteral("Terminé"));
        QCOMPARE(shown_status(w, QStringLiteral("d.wav")), QStringLiteral("À faire"));
        QVERIFY(list_marks(w.table->_files) != w._db_saved);
        w._save_db();
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=TODO", "d.wav=TODO"}));

        QTemporaryDir other;
        QVERIFY(write_wav(other.filePath(QStringLiteral("x.wav")), 0.2));
        {
            HeldWorkers held;
            QVERIFY(write_wav(_dir.filePath(QStringLiteral("e.wav")), 0.2));
            QTRY_VERIFY_WITH_TIMEOUT(w._db_looking, 1500);
            w._load_folder(other.path());
            held.release();
            QTRY_VERIFY_WITH_TIMEOUT(!w._db_looking, 1500);
        }
        QCOMPARE(shown_names(w), (QStringList{"x.wav"}));
    }

    // A list file that could not be read at opening, written anew by another window: its
    // records come in (the scan's untouched ones give way), and the next save merges.
    void unreadable_list_written_anew_elsewhere()
    {
        write_text(_list, "[{");
        MainWindow first;
        {
            QTimer::singleShot(0, [] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->accept();
            });
            first._load_folder(_dir.path());
        }
        QCOMPARE(first.table->_files.size(), 3); // the scan, meanwhile
        QVERIFY(QFile::remove(_list));
        MainWindow second;
        second._load_folder(_dir.path());
        record_named(second, QStringLiteral("b.wav"))->status = DictationStatus::DONE;
        second._save_db();
        QTRY_COMPARE_WITH_TIMEOUT(shown_status(first, QStringLiteral("b.wav")),
                                  QStringLiteral("Terminé"), 1500);
        QCOMPARE(first.table->_files.size(), 3);
        record_named(first, QStringLiteral("c.wav"))->status = DictationStatus::SUSPENDED;
        first._save_db();
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=SUSPENDED"}));
        QVERIFY(!QFile::exists(_list + QStringLiteral(".illisible")));
    }

    // A folder whose list file was written before new recordings arrived lists them at the
    // next opening, after the others, and a reopening does not add them twice.
    void opening_lists_new_recordings_once()
    {
        {
            MainWindow w;
            w._load_folder(_dir.path());
            w.table->_files[0]->status = DictationStatus::DONE;
            w._save_db();
        }
        QVERIFY(write_wav(_dir.filePath(QStringLiteral("B-late.wav")), 0.2));
        QVERIFY(write_wav(_dir.filePath(QStringLiteral("A-late.wav")), 0.2));
        MainWindow w;
        w._load_folder(_dir.path());
        QStringList names;
        for (const DictationFilePtr &f : w.table->_files)
            names << f->filename();
        QCOMPARE(names, (QStringList{"a.wav", "b.wav", "c.wav", "A-late.wav", "B-late.wav"}));
        QCOMPARE(w.table->_files[0]->status, DictationStatus::DONE);
        w._save_db();
        w._load_folder(_dir.path());
        QCOMPARE(w.table->_files.size(), 5);
    }
};

QTEST_MAIN(TestMainWindowSync)
#include "test_main_window_sync.moc"
