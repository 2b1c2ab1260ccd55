/*
 * Drives the global shortcuts settings group as a user would, by typing keys, pressing its buttons
 * and answering its questions, then checks what reached the settings file and the GNOME
 * keybindings. Values are read back through fresh AppSettings objects or a separate gsettings
 * process, so a value held just in memory does not pass. The environment is redirected before any
 * test runs; the settings file is deleted before each one, while the keybinding store is shared by
 * them all.
 */
#include "app_settings.h"
#include "global_shortcuts.h"
#include "global_shortcuts_group.h"
#include "gnome_keybindings.h"
#include "remote_actions.h"
#include "settings_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A file that cannot be opened reads as empty, the same as an empty one.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the next question box with `button`; the text it asked, in `asked`.
void answer_next_box(QMessageBox::StandardButton button, QString *asked)
{
    // Must be called before the click that opens the box: the click blocks in the box's own event
    // loop, and the timer fires inside it. `asked` has to live until then.
    QTimer::singleShot(50, [button, asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        *asked = box->text();
        box->button(button)->click();
    });
}

// A new process sees what was really written to the backend. Errors go to standard error, so a
// failed call gives an empty string, which differs from the printed form of an empty value.
QString gsettings_get(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), QStringList{QStringLiteral("get")} + arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// The "Raccourcis globaux" group where no global-shortcut service exists (the test's own
// platform): keys stored only once chosen, refused twice, added to GNOME's custom
// keybindings and removed again, read back with gsettings from a keyfile backend.
class TestGlobalShortcutsGroup : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Holds the keyfile that GSettings writes, away from the user's own desktop configuration.
    QTemporaryDir _config;
    QString path() const { return _dir.filePath(QStringLiteral("settings.json")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(qEnvironmentVariable("HOME").contains(QLatin1String("home-test_global")));
        // Both variables must be set before GSettings is first used here, since the backend is
        // chosen once per process. The gsettings processes started later inherit them and so read
        // the same keyfile.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_config.path()));
        qputenv("GSETTINGS_BACKEND", "keyfile");
    }
    void init() { QFile::remove(path()); }

    // Nothing chosen, nothing written: the settings file OK writes is the one it wrote before.
    void no_key_by_default()
    {
        AppSettings s(path());
        {
            // A dialog without the shortcut service writes the reference file; its scope ends
            // before the second dialog opens on the same settings.
            SettingsDialog plain(s);
            plain._save();
        }
        const QByteArray before = read_file(path());
        GlobalShortcuts shortcuts;
        SettingsDialog d(s, nullptr, &shortcuts);
        auto *group = d.findChild<GlobalShortcutsGroup *>();
        QVERIFY(group);
        QCOMPARE(group->title(), QStringLiteral("Raccourcis globaux"));
        // One editor per remote action, so an action added to remote_actions() must show up here
        // too.
        QCOMPARE(group->_edits.size(), qsizetype(remote_actions().size()));
        // as_const keeps the loop from detaching, and so copying, the shared container.
        for (QKeySequenceEdit *edit : std::as_const(group->_edits))
            QVERIFY(edit->keySequence().isEmpty());
        QCOMPARE(group->_lbl_route->text(), shortcut_route_text(ShortcutRoute::GnomeKeybindings));
        d._save();
        QCOMPARE(read_file(path()), before);
        QVERIFY(!before.contains("global_shortcuts"));
    }

    // Typed in the editor, stored by OK as Qt's portable text; cleared later, stored empty.
    void typed_key_is_stored()
    {
        AppSettings s(path());
        {
            SettingsDialog d(s);
            // The dialog has to be shown for the editor to take focus and receive the key.
            d.show();
            auto *group = d.findChild<GlobalShortcutsGroup *>();
            QKeySequenceEdit *edit = group->_edits.value(QStringLiteral("done-next"));
            edit->setFocus();
            // The spy is connected before the key is sent. The editor holds back editingFinished
            // for a moment in case another key continues the sequence, hence the wait of up to 3
            // seconds before saving.
            QSignalSpy finished(edit, &QKeySequenceEdit::editingFinished);
            QTest::keyClick(edit, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
            QVERIFY(finished.wait(3000));
            d._save();
        }
        AppSettings read(path());
        // dump() gives JSON text, so the quotes are part of the expected value.
        QCOMPARE(read.get(QStringLiteral("global_shortcuts.done-next")).dump(),
                 std::string("\"Ctrl+Alt+N\""));
        // An action left alone stays null, that is absent, even though the dialog saved another
        // one.
        QVERIFY(read.get(QStringLiteral("global_shortcuts.play-pause")).is_null());
        {
            SettingsDialog d(read);
            auto *group = d.findChild<GlobalShortcutsGroup *>();
            QCOMPARE(group->_edits.value(QStringLiteral("done-next"))->keySequence(),
                     QKeySequence(QStringLiteral("Ctrl+Alt+N")));
            group->_edits.value(QStringLiteral("done-next"))->clear();
            d._save();
        }
        // A cleared key is stored as an empty string, which stays distinct from the null of a key
        // never chosen.
        QCOMPARE(AppSettings(path()).get(QStringLiteral("global_shortcuts.done-next")).dump(),
                 std::string("\"\""));
    }

    // The first action to take a key keeps it: the second editor is emptied and the message names
    // the holder.
    void a_key_serves_one_action()
    {
        AppSettings s(path());
        GlobalShortcutsGroup group(s, nullptr);
        group._edits.value(QStringLiteral("rewind"))
            ->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+R")));
        // Setting a sequence from code does not end an edit as typing does, so the check is called
        // directly. It passes here because no other editor holds the key.
        group._check_key(QStringLiteral("rewind"));
        QVERIFY(group._lbl_message->text().isEmpty());
        QKeySequenceEdit *stop = group._edits.value(QStringLiteral("stop"));
        stop->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+R")));
        group._check_key(QStringLiteral("stop"));
        QVERIFY(stop->keySequence().isEmpty());
        QCOMPARE(group._lbl_message->text(),
                 QStringLiteral("« Ctrl+Alt+R » est déjà choisie pour « Reculer »."));
    }

    // "Ajouter aux raccourcis du bureau" asks first, then adds the chosen keys as GNOME
    // bindings that run the remote commands; the other button takes exactly those away.
    void added_to_the_desktop_and_removed()
    {
        AppSettings s(path());
        GlobalShortcuts shortcuts;
        GlobalShortcutsGroup group(s, &shortcuts);
        QVERIFY(group._btn_gnome_add && group._btn_gnome_remove);
        QCOMPARE(group._btn_gnome_add->text(), QStringLiteral("Ajouter aux raccourcis du bureau"));
        group._edits.value(QStringLiteral("play-pause"))
            ->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+P")));
        group._edits.value(QStringLiteral("timestamp"))
            ->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+H")));
        const QString list_key = QStringLiteral("custom-keybindings");

        QString asked;
        // A refusal comes first, to prove that the question is asked before anything is written.
        answer_next_box(QMessageBox::No, &asked);
        group._btn_gnome_add->click();
        QVERIFY(asked.contains(QStringLiteral("Quillory : Lecture / Pause")));
        // "@as []" is how GVariant prints an empty string array; the type prefix is needed because
        // there is no element to infer it from.
        QCOMPARE(gsettings_get({GNOME_MEDIA_KEYS_SCHEMA, list_key}), QStringLiteral("@as []"));

        answer_next_box(QMessageBox::Yes, &asked);
        group._btn_gnome_add->click();
        const QString play = gnome_binding_path(QStringLiteral("play-pause"));
        const QString stamp = gnome_binding_path(QStringLiteral("timestamp"));
        // The list holds the paths of the bindings, and their order counts in this comparison.
        QCOMPARE(gsettings_get({GNOME_MEDIA_KEYS_SCHEMA, list_key}),
                 gvariant_string_array({play, stamp}));
        // The schema of a custom binding has no fixed path, so gsettings needs it after a colon,
        // as schema:path.
        const QString schema = GNOME_CUSTOM_BINDING_SCHEMA + QLatin1Char(':');
        // GNOME's notation differs from Qt's: Ctrl+Alt+P becomes <Control><Alt>p, and the outer
        // quotes come from GVariant's printing.
        QCOMPARE(gsettings_get({schema + play, QStringLiteral("binding")}),
                 QStringLiteral("'<Control><Alt>p'"));
        // The command starts the running executable, which is the test program here, so the
        // expected text is built from its path and quoted by the same helper.
        QCOMPARE(gsettings_get({schema + stamp, QStringLiteral("command")}),
                 gvariant_string(gnome_command(QCoreApplication::applicationFilePath(),
                                               QStringLiteral("timestamp"))));
        QCOMPARE(group._lbl_message->text(), QStringLiteral("2 raccourci(s) ajouté(s) au bureau."));

        answer_next_box(QMessageBox::Yes, &asked);
        group._btn_gnome_remove->click();
        QCOMPARE(gsettings_get({GNOME_MEDIA_KEYS_SCHEMA, list_key}), QStringLiteral("@as []"));
        // Taking the path off the list is not enough: the binding's own values must be reset too,
        // or they would stay in the keyfile.
        QCOMPARE(gsettings_get({schema + play, QStringLiteral("binding")}), QStringLiteral("''"));
        QCOMPARE(group._lbl_message->text(), QStringLiteral("2 raccourci(s) retiré(s) du bureau."));
    }
};

QTEST_MAIN(TestGlobalShortcutsGroup)
#include "test_global_shortcuts_group.moc"
