/*
 * Sets two X clients against each other to check that a key sequence one of them holds is refused
 * by the shortcut group, while a free one is kept and really grabbed. The second client grabs
 * first, then the group is built over a temporary settings file. The same client later tries the
 * free key again, to tell whether the window's grab is in force and whether it ends on release.
 */
#include "app_settings.h"
#include "global_shortcuts.h"
#include "global_shortcuts_group.h"
#include "other_x_client.h"

#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

// In an X11 session, a key another program already grabbed is refused in the dialog.
class TestGlobalShortcutsTaken : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the tests of the whole class, so no grab is tried under
        // another platform plugin.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server of the test command (tools/test.sh)");
    }

    void key_of_another_program_is_refused()
    {
        OtherClient other;
        QVERIFY(other.ok());
        QVERIFY(other.grab(QStringLiteral("t"), true));
        QTemporaryDir dir;
        AppSettings settings(dir.filePath(QStringLiteral("settings.json")));
        GlobalShortcuts shortcuts;
        GlobalShortcutsGroup group(settings, &shortcuts);
        QCOMPARE(group._lbl_route->text(), shortcut_route_text(ShortcutRoute::X11Grab));
        QVERIFY(!group._btn_gnome_add);

        QKeySequenceEdit *stop = group._edits.value(QStringLiteral("stop"));
        stop->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+T")));
        // A refusal shows in two places: the edit is emptied and the message names the key.
        group._check_key(QStringLiteral("stop"));
        QVERIFY(stop->keySequence().isEmpty());
        QCOMPARE(group._lbl_message->text(),
                 QStringLiteral("« Ctrl+Alt+T » est déjà utilisée par un autre programme."));

        // A free key is kept, and the window's grabs then hold it.
        stop->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        group._check_key(QStringLiteral("stop"));
        QCOMPARE(stop->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        QVERIFY(group._lbl_message->text().isEmpty());
        QCOMPARE(shortcuts.apply(group.chosen()), QStringList());
        // This refusal proves that apply() reached the X server; an empty list from apply() alone
        // would not.
        QVERIFY(!other.grab(QStringLiteral("s")));
        shortcuts.release();
        QVERIFY(other.grab(QStringLiteral("s")));
    }
};

QTEST_MAIN(TestGlobalShortcutsTaken)
#include "test_global_shortcuts_taken.moc"
