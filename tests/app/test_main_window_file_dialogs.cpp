/*
 * Opens the window's real file dialogs and checks the language of their texts and the folder they
 * start in. Each dialog is modal and blocks its caller, so watch_next_dialog() starts a timer
 * first, lets it read and dismiss the dialog from inside the dialog's own event loop, and returns
 * what it saw. The process runs from a temporary directory, so that a dialog falling back to the
 * working directory can be told from one opened at home.
 */
#include "main_window.h"
#include "qt_translations.h"
#include "window_test_home.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Button and label texts carry a shortcut mark, as in "&Cancel"; without it they compare as plain
// words. The text is taken by value, so the widget's own is untouched.
QString without_mnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// What the next file dialog shows: its folder and its visible texts, then it is closed.
struct SeenDialog
{
    // Stays false when no file dialog came up, and keeps a later tick from reading a second time.
    bool seen = false;
    QString folder;
    QStringList texts;
};

// `open` must block until its dialog closes: the captured locals live only as long as this call,
// and the timer stops with it.
SeenDialog watch_next_dialog(QObject *owner, const std::function<void()> &open)
{
    SeenDialog seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, owner, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || seen.seen)
            return;
        seen.seen = true;
        seen.folder = dialog->directory().absolutePath();
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible())
                seen.texts << without_mnemonic(label->text());
        for (const QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisible())
                seen.texts << without_mnemonic(button->text());
        // Cancelling lets open() return without a choice, so no folder is opened and no file
        // added.
        dialog->reject();
    });
    poll.start(20);
    open();
    return seen;
}

} // namespace

class TestMainWindowFileDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(window_test_home_is_private());
        // Started from elsewhere than home or any dictation folder.
        QVERIFY(_elsewhere.isValid());
        // QFileDialog given no folder can start in the working directory, which must therefore
        // differ from the folders expected below.
        QVERIFY(QDir::setCurrent(_elsewhere.path()));
    }
    void init() { remove_settings_file(); }

    void toolkit_texts_are_french()
    {
        // Built before the translations are installed: its English "Cancel" shows that the French
        // text further down comes from the installation.
        QDialogButtonBox before(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(without_mnemonic(before.button(QDialogButtonBox::Cancel)->text()),
                 QStringLiteral("Cancel"));
        QVERIFY(install_qt_french_translations(qApp));
        // A new box, since it takes its button texts when it is made.
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(without_mnemonic(box.button(QDialogButtonBox::Cancel)->text()),
                 QStringLiteral("Annuler"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const SeenDialog seen = watch_next_dialog(&w, [&] { w._open_folder_dialog(); });
        QVERIFY(seen.seen);
        for (const char *english : {"Look in:", "Choose", "Cancel", "Directory:", "Files of type:"})
            QVERIFY2(!seen.texts.contains(QString::fromLatin1(english)), english);
        for (const char *french : {"Voir dans :", "Dossier :", "Choisir", "Annuler"})
            QVERIFY2(seen.texts.contains(QString::fromUtf8(french)), french);
    }

    // The dialogs open at the open folder, else at home; never where the process started.
    void dialogs_open_at_the_current_folder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("dictées"));
        QVERIFY(QDir().mkpath(folder));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto open_folder = [&] { w._open_folder_dialog(); };
        const auto add_files = [&] { w._add_files_dialog(); };
        // The two lambdas have different types; std::function gives them a common one for the
        // list.
        for (const auto &open :
             {std::function<void()>(open_folder), std::function<void()>(add_files)}) {
            QCOMPARE(watch_next_dialog(&w, open).folder, QDir::homePath());
        }
        w._load_folder(folder);
        for (const auto &open :
             {std::function<void()>(open_folder), std::function<void()>(add_files)})
            QCOMPARE(watch_next_dialog(&w, open).folder, folder);
        // The open folder removed meanwhile: home again.
        QVERIFY(QDir(folder).removeRecursively());
        // The window still has the removed folder as its open one, so the dialog has to check that
        // it exists.
        QCOMPARE(watch_next_dialog(&w, open_folder).folder, QDir::homePath());
    }

private:
    // A member, so the working directory exists until the last test has run.
    QTemporaryDir _elsewhere;
};

QTEST_MAIN(TestMainWindowFileDialogs)
#include "test_main_window_file_dialogs.moc"
