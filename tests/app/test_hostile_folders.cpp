#include "../dictation/dictation_test_support.h"
#include "app_settings.h"
#include "dictation_table.h"
#include "list_file.h"
#include "main_window.h"
#include "native_path.h"
#include "player_panel.h"
#include "window_test_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

// Folders as users and other programs leave them: the window tells what it cannot do and goes
// on, nothing on disk is lost, and names are kept as the file system gives them.

namespace {

QString list_of(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(LIST_FILE_NAME);
}

// Makes an empty file from raw name bytes, which need not be UTF-8.
bool make_raw(const QByteArray &folder, const QByteArray &name)
{
    const QByteArray path = folder + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QStringList file_names(const MainWindow &w)
{
    QStringList out;
    for (const DictationFilePtr &f : w.table->_files)
        out << f->filename();
    return out;
}

} // namespace

class TestHostileFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init() { remove_settings_file(); }

    // The list file's name is taken by a folder: reading it is refused with a message, and
    // neither reading nor saving destroys what that folder holds.
    void list_file_that_is_a_directory()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("Rec1.wav")));
        QVERIFY(QDir().mkdir(list_of(dir.path())));
        touch(list_of(dir.path()) + QStringLiteral("/à garder.txt"));
        BoxWatcher boxes;
        MainWindow w;
        w._load_folder(dir.path());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("Impossible de lire la liste :\n")));
        w._save_db();
        // The folder and its file are still there, in place or moved aside under a new name.
        const QStringList kept = QDir(dir.path())
                                     .entryList({QStringLiteral(".quillory.json*")},
                                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        bool found = false;
        for (const QString &name : kept)
            found |= QFile::exists(dir.filePath(name) + QStringLiteral("/à garder.txt"));
        QVERIFY2(found, qPrintable(kept.join(QLatin1String(", "))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Rec1.wav"))));
    }

    // 50,000 recordings are listed, saved and read back.
    void fifty_thousand_recordings()
    {
        QTemporaryDir dir;
        const QByteArray native = QFile::encodeName(dir.path());
        for (int i = 0; i < 50000; ++i)
            QVERIFY(make_raw(native, QByteArray("rec") + QByteArray::number(100000 + i) + ".wav"));
        MainWindow w;
        w._load_folder(dir.path());
        // A folder this large is scanned beside the window.
        QVERIFY(w._db_reading());
        QTRY_VERIFY_WITH_TIMEOUT(!w._db_reading(), 60000);
        QCOMPARE(w.table->_files.size(), 50000);
        QCOMPARE(w.table->rowCount(), 50000);
        QCOMPARE(w.table->_files.first()->filename(), QStringLiteral("rec100000.wav"));
        QCOMPARE(w.table->_files.last()->filename(), QStringLiteral("rec149999.wav"));
        w.table->_files[49999]->status = DictationStatus::DONE;
        w._save_db();
        // A list this large is saved beside the window too.
        QVERIFY(w._db_saving());
        QTRY_VERIFY_WITH_TIMEOUT(!w._db_saving(), 60000);
        const ListReadResult back = read_list_file(list_of(dir.path()));
        QVERIFY(back.ok);
        QCOMPARE(back.records.size(), 50000);
        QCOMPARE(back.records.last()->status, DictationStatus::DONE);
        MainWindow again;
        again._load_folder(dir.path());
        // A list this large is read beside the window.
        QVERIFY(again._db_reading());
        QTRY_VERIFY_WITH_TIMEOUT(!again._db_reading(), 60000);
        QCOMPARE(again.table->_files.size(), 50000);
    }

    // Names that a shell or another program could misread are kept exactly.
    void names_other_programs_misread()
    {
        QTemporaryDir dir;
        const QStringList names = {QStringLiteral("-rf.wav"),
                                   QStringLiteral("--help.mp3"),
                                   QStringLiteral("ligne\nsuivante.wav"),
                                   QStringLiteral("guillemets \"doubles\" et 'simples'.wav"),
                                   QStringLiteral("$(touch pwned);`id`.ogg"),
                                   QStringLiteral("tab\there.flac")};
        for (const QString &n : names)
            QVERIFY(make_raw(QFile::encodeName(dir.path()), QFile::encodeName(n)));
        MainWindow w;
        w._load_folder(dir.path());
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(file_names(w), sorted);
        w._save_db();
        const QByteArray text = read_all(list_of(dir.path()));
        QVERIFY(text.contains("ligne\\nsuivante.wav"));
        QVERIFY(text.contains("guillemets \\\"doubles\\\" et 'simples'.wav"));
        MainWindow again;
        again._load_folder(dir.path());
        QCOMPARE(file_names(again), sorted);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    }

    // A name that is not UTF-8 is listed with its bytes, and keeps them through a save and a
    // reopening.
    void name_that_is_not_utf8()
    {
        QTemporaryDir dir;
        const QByteArray raw = QByteArray("caf\xe9 \xff\xfe.wav");
        QVERIFY(make_raw(QFile::encodeName(dir.path()), raw));
        write_wav(dir.filePath(QStringLiteral("ok.wav")));
        MainWindow w;
        w._load_folder(dir.path());
        QCOMPARE(w.table->_files.size(), 2);
        DictationFilePtr odd;
        for (const DictationFilePtr &f : w.table->_files)
            if (f->filename() != QLatin1String("ok.wav"))
                odd = f;
        QVERIFY(odd);
        QCOMPARE(path_to_bytes(odd->path), QFile::encodeName(dir.path()) + '/' + raw);
        w._save_db();
        // The list stays valid UTF-8 for other tools.
        const QByteArray text = read_all(list_of(dir.path()));
        QVERIFY(parse_json(text.toStdString()).value);
        MainWindow again;
        again._load_folder(dir.path());
        QCOMPARE(again.table->_files.size(), 2);
        bool same = false;
        for (const DictationFilePtr &f : again.table->_files)
            same |= path_to_bytes(f->path) == QFile::encodeName(dir.path()) + '/' + raw;
        QVERIFY(same);
        // QTemporaryDir lists names as text and could not remove this one.
        ::unlink((QFile::encodeName(dir.path()) + '/' + raw).constData());
    }

    // The open folder is deleted: saving reports it, the records stay in memory, picking one
    // says the file is gone, and nothing ends the program.
    void folder_removed_while_open()
    {
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("à supprimer"));
        QVERIFY(QDir().mkpath(folder));
        write_wav(folder + QStringLiteral("/a.wav"));
        write_wav(folder + QStringLiteral("/b.wav"));
        MainWindow w;
        w._load_folder(folder);
        QCOMPARE(w.table->_files.size(), 2);
        w.table->_files[0]->status = DictationStatus::DONE;
        QVERIFY(QDir(folder).removeRecursively());

        BoxWatcher boxes;
        w._save_db();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("Sauvegarde impossible :\n")));
        QCOMPARE(w.table->_files.size(), 2);
        QCOMPARE(w.table->_files[0]->status, DictationStatus::DONE);
        QVERIFY(!QFileInfo::exists(folder)); // the save did not bring the folder back

        w._on_file_selected(w.table->_files[1]);
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].title, QStringLiteral("Fichier introuvable"));
        QCOMPARE(w.table->_files[1]->status, DictationStatus::TODO);

        // Opening it again, from the recent list, is refused with a message.
        w._load_folder(folder);
        QCOMPARE(boxes.boxes.size(), 3);
        QCOMPARE(boxes.boxes[2].title, QStringLiteral("Erreur"));
    }

    // The recording is deleted while it plays: playback goes on or stops, the window answers,
    // and the next pick of it says the file is gone.
    void recording_deleted_while_it_plays()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("long.wav"));
        write_wav(a, 8000 * 6, 8000);
        MainWindow w;
        w.show();
        w._load_folder(dir.path());
        QCOMPARE(w.table->_files.size(), 1);
        const DictationFilePtr rec = w.table->_files[0];
        w._on_file_selected(rec);
        w.player->toggle_play();
        QTest::qWait(300);
        QVERIFY(QFile::remove(a));
        QElapsedTimer t;
        t.start();
        int longest = 0;
        qint64 last = 0;
        while (t.elapsed() < 1500) {
            QTest::qWait(10);
            longest = std::max<int>(longest, int(t.elapsed() - last));
            last = t.elapsed();
        }
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
        BoxWatcher boxes;
        w._on_file_selected(rec);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Fichier introuvable"));
        w.player->toggle_play();
        QTest::qWait(100);
    }
};

QTEST_MAIN(TestHostileFolders)
#include "test_hostile_folders.moc"
