/*
 * Drives MainWindow through its menus and shortcuts and checks what the user would see: entry
 * texts, key bindings, and the effect on the player, the table, the folder tree and the settings
 * file. Entries are looked up by their exact text and triggered as a click would, then the widgets
 * or the saved JSON are compared. The recent-folder tests put paths into the settings and have the
 * submenu rebuilt from them. Where an entry opens a dialog or defers its work, the test needs a
 * running timer or a retrying check.
 */
#include "app_settings.h"
#include "dictation_table.h"
#include "folder_tree.h"
#include "main_window.h"
#include "player_panel.h"
#include "wav_fixture.h"
#include "window_test_home.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Matches the whole text and returns nullptr when no menu of the bar has it.
QMenu *menu_titled(MainWindow &w, const QString &title)
{
    for (QAction *action : w.menuBar()->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

// The text must match to the letter, emoji and double spaces included. A missing menu and a
// missing entry both give nullptr.
QAction *entry(MainWindow &w, const QString &menu, const QString &text)
{
    if (QMenu *m = menu_titled(w, menu))
        for (QAction *action : m->actions())
            if (action->text() == text)
                return action;
    return nullptr;
}

// Stands for a view that claims every key before shortcuts, as one with keyboard search or
// an item editor does.
class KeyClaimer : public QObject
{
    Q_DISABLE_COPY_MOVE(KeyClaimer)

public:
    KeyClaimer() = default;
    // Accepting a ShortcutOverride tells Qt that the focused widget wants the key itself, so the
    // shortcut would not fire. Returning false passes the event on to filters installed earlier
    // and to the view; this filter, installed last, runs first, and the others may still take the
    // claim back.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        return false;
    }
};

// Separators have no text to compare, so they are written as "---", which checks their place too.
QStringList recent_texts(MainWindow &w)
{
    QStringList out;
    for (QAction *action : w._m_recent->actions())
        out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

} // namespace

// Each test builds its own window. What they share is the settings file in the test's home, which
// is why it is removed before each one.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The settings file is deleted and rewritten below, so the home folder has to be the test's
    // own. If this fails, no test function runs.
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    // Runs before each test and each data row, so recent folders or a volume saved by one window
    // do not reach the next.
    void init() { remove_settings_file(); }

    void menu_titles()
    {
        MainWindow w;
        QStringList titles;
        for (QAction *action : w.menuBar()->actions())
            titles << action->text();
        QCOMPARE(titles,
                 (QStringList{"Fichier", "Lecture", "Dictée", "Périphérique", "Outils", "Aide"}));
    }

    // Every entry of every menu, separators included, with its shortcut.
    void entries_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("texts");
        // The two lists run in parallel: the shortcut at an index belongs to the text at that
        // index. Separators and entries without a key take an empty string, so both lists need the
        // same length.
        QTest::addColumn<QStringList>("shortcuts");
        QTest::newRow("Fichier") << "Fichier"
                                 << QStringList{"📂  Ouvrir un dossier…",
                                                "➕  Ajouter des fichiers…",
                                                "---",
                                                "🕘  Récemment ouvert",
                                                "---",
                                                "💾  Enregistrer la liste",
                                                "---",
                                                "Quitter"}
                                 << QStringList{"Ctrl+O", "Ctrl+Shift+O", "", "",
                                                "",       "Ctrl+S",       "", "Ctrl+Q"};
        // Twenty texts against twenty shortcuts. Adding an entry or a separator here means adding
        // its key, or an empty string, at the same place in the second list.
        QTest::newRow("Lecture") << "Lecture"
                                 << QStringList{"▶ / ⏸  Lecture / Pause",
                                                "⏹  Stop",
                                                "⏪  Reculer",
                                                "⏩  Avancer",
                                                "⏮  Début",
                                                "⏭  Fin",
                                                "---",
                                                "🔊  Volume +",
                                                "🔉  Volume -",
                                                "🔇  Muet / Actif",
                                                "---",
                                                "🐇  Vitesse +",
                                                "🐢  Vitesse -",
                                                "---",
                                                "🧹  Réduction du bruit",
                                                "📢  Niveau de voix constant",
                                                "🔈  Canal",
                                                "---",
                                                "⬆  Fichier précédent",
                                                "⬇  Fichier suivant"}
                                 << QStringList{"Space", "S", "Left", "Right",   "Home",
                                                "End",   "",  "+",    "-",       "M",
                                                "",      "]", "[",    "",        "N",
                                                "V",     "",  "",     "Ctrl+Up", "Ctrl+Down"};
        QTest::newRow("Dictée")
            << "Dictée"
            << QStringList{"✅  Terminer et passer à la suivante",
                           "---",
                           "📥  Marquer « À faire »",
                           "🔵  Marquer « En cours »",
                           "💤  Marquer « Suspendu »",
                           "☑  Marquer « Terminé »",
                           "---",
                           "🕒  Copier l'horodatage"}
            << QStringList{
                   "Ctrl+Shift+Return", "", "Ctrl+Shift+F5", "Ctrl+Shift+F6", "Ctrl+Shift+F7",
                   "Ctrl+Shift+F8",     "", "Ctrl+Shift+F9"};
        QTest::newRow("Périphérique")
            << "Périphérique"
            << QStringList{"🔄  Reconnecter le pédalier", "🔍  Détecter les périphériques"}
            << QStringList{"", ""};
        QTest::newRow("Outils") << "Outils" << QStringList{"⚙️  Paramètres…"}
                                << QStringList{"Ctrl+,"};
        QTest::newRow("Aide") << "Aide"
                              << QStringList{"À propos", "📋  Règle udev pédalier",
                                             "⌨  Raccourcis clavier"}
                              << QStringList{"", "", ""};
    }

    void entries()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, shortcuts);
        MainWindow w;
        QMenu *m = menu_titled(w, menu);
        // Stops here on a wrong title, since the loops below would use a null menu.
        QVERIFY(m);
        QStringList got_texts, got_shortcuts;
        for (QAction *action : m->actions()) {
            got_texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
            // The portable form does not depend on the language or the platform, so it can be
            // compared with fixed English key names. An action without a shortcut gives an empty
            // string.
            got_shortcuts << action->shortcut().toString(QKeySequence::PortableText);
        }
        QCOMPARE(got_texts, texts);
        QCOMPARE(got_shortcuts, shortcuts);
        // The window's own, or the player's (the voice filters, shown by its button too).
        for (QAction *action : m->actions())
            if (!action->isSeparator() && !action->menu())
                QVERIFY(action->parent() == &w || action->parent() == w.player);
    }

    void code_points()
    {
        MainWindow w;
        // The gear carries the variation selector; the play/pause entry does not.
        QCOMPARE(menu_titled(w, "Outils")->actions().first()->text().left(3),
                 QString::fromUcs4(U"\u2699\uFE0F ", 3));
        // Two units are enough here: a selector after the triangle would stand where the space is
        // expected.
        QCOMPARE(menu_titled(w, "Lecture")->actions().first()->text().left(2),
                 QString::fromUcs4(U"\u25B6 ", 2));
        // One ellipsis character, not three full stops.
        QVERIFY(w._act_open_folder->text().endsWith(QChar(0x2026)));
        QCOMPARE(w._act_open_folder, menu_titled(w, "Fichier")->actions().at(0));
        QCOMPARE(w._act_add_files, menu_titled(w, "Fichier")->actions().at(1));
        // Index 3, because the separator after the two folder and file entries counts as an action
        // too.
        QCOMPARE(w._m_recent, menu_titled(w, "Fichier")->actions().at(3)->menu());
    }

    void corner_label()
    {
        MainWindow w;
        auto *label = qobject_cast<QLabel *>(w.menuBar()->cornerWidget(Qt::TopLeftCorner));
        // The cast gives nullptr both for an empty corner and for a widget that is not a label.
        QVERIFY(label);
        QCOMPARE(label->toolTip(), QStringLiteral("Quillory v1.0.0"));
        QCOMPARE(label->pixmap().size(), QSize(20, 20));
        QCOMPARE(label->contentsMargins(), QMargins(6, 0, 4, 0));
        QVERIFY(!label->pixmap().toImage().isNull());
        // The blue of the icon, not an empty picture.
        const QColor middle = label->pixmap().toImage().pixelColor(1, 10);
        // The pixel lies near the left edge at half height. A transparent one fails on alpha, and
        // a black or grey one fails because its blue equals its red.
        QVERIFY(middle.alpha() > 200 && middle.blue() > middle.red());
    }

    // Triggered entries reach the operation the menu names.
    void player_targets()
    {
        MainWindow w;
        QSlider *panel_slider = w.player->_vol_slider;
        // The volume starts at its top, so the test goes down first: from 100 to 90 and back to
        // 100. Both the panel's slider and the window's own must follow each step.
        QCOMPARE(panel_slider->value(), 100);
        entry(w, "Lecture", "🔉  Volume -")->trigger();
        QCOMPARE(panel_slider->value(), 90);
        QCOMPARE(w._tb_vol->value(), 90);
        entry(w, "Lecture", "🔊  Volume +")->trigger();
        QCOMPARE(panel_slider->value(), 100);
        QCOMPARE(w._tb_vol->value(), 100);

        // Compared with the state before the trigger, so the test does not depend on whether the
        // player starts muted.
        const bool muted = w.player->muted();
        entry(w, "Lecture", "🔇  Muet / Actif")->trigger();
        QCOMPARE(w.player->muted(), !muted);

        const double rate = w.player->chosen_rate();
        entry(w, "Lecture", "🐇  Vitesse +")->trigger();
        QVERIFY(w.player->chosen_rate() > rate);
        // One step up and two down end below the starting rate; a single step down would merely
        // undo the first.
        entry(w, "Lecture", "🐢  Vitesse -")->trigger();
        entry(w, "Lecture", "🐢  Vitesse -")->trigger();
        QVERIFY(w.player->chosen_rate() < rate);
    }

    // The file entries: next and previous pick a dictation, save writes the list file.
    void file_targets()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.path() + QStringLiteral("/dictees");
        QVERIFY(QDir().mkpath(folder));
        // Three files, so that the first, the last and the one between can be told apart when
        // stepping.
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(write_wav(folder + QLatin1Char('/') + QLatin1String(name), 1.0));
        MainWindow w;
        w._load_folder(folder);
        QCOMPARE(w.table->rowCount(), 3);

        // With nothing picked yet, next takes the first file.
        entry(w, "Lecture", "⬇  Fichier suivant")->trigger();
        QVERIFY2(w._lbl_format->text().contains(QLatin1String("a.wav")),
                 qPrintable(w._lbl_format->text()));
        // Previous from the first file wraps round to the last, hence c.wav and not a.wav.
        entry(w, "Lecture", "⬆  Fichier précédent")->trigger();
        QVERIFY2(w._lbl_format->text().contains(QLatin1String("c.wav")),
                 qPrintable(w._lbl_format->text()));

        const QString list = folder + QStringLiteral("/.quillory.json");
        // Neither loading the folder nor picking files has written the list so far, so the file
        // found below comes from the save entry.
        QVERIFY(!QFile::exists(list));
        entry(w, "Fichier", "💾  Enregistrer la liste")->trigger();
        QVERIFY(QFile::exists(list));
    }

    // The open and add entries show the toolkit's file chooser over the window.
    void dialog_targets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("open") << "📂  Ouvrir un dossier…"
                              << "Ouvrir un dossier de dictées";
        QTest::newRow("add") << "➕  Ajouter des fichiers…"
                             << "Ajouter des fichiers audio";
    }

    void dialog_targets()
    {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString seen;
        QTimer poll;
        // The trigger below blocks in the dialog's own event loop, so the dialog has to be closed
        // from a timer that is already running. Without it the test would hang.
        connect(&poll, &QTimer::timeout, &w, [&] {
            // Other modal widgets are left alone. If no QFileDialog turns up, seen stays empty and
            // the comparison fails.
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                seen = dialog->windowTitle();
                dialog->reject();
            }
        });
        poll.start(20);
        entry(w, "Fichier", text)->trigger();
        QCOMPARE(seen, caption);
    }

    void quit_closes_the_window_and_saves_the_geometry()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Set once the window is on screen, so the size saved is that of a shown window and not a
        // value from before the first show.
        w.setGeometry(150, 120, 1150, 720);
        entry(w, "Fichier", "Quitter")->trigger();
        QVERIFY(!w.isVisible());
        // Read back from disk, not from the window's settings object, to show that quitting wrote
        // the file. Only the size is compared, as a window manager may move the window.
        const Json saved = read_settings_file();
        QVERIFY(saved.is_object());
        QCOMPARE(saved["window"]["width"].get<int>(), 1150);
        QCOMPARE(saved["window"]["height"].get<int>(), 720);
    }

    // With the keyboard in the table or the tree, the playback keys still reach the player:
    // the view neither moves its current item nor eats the key.
    void playback_keys_from_the_views_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Thirteen keys for three views make 39 rows. The claiming table is the same table with a
        // KeyClaimer installed on it.
        for (const char *view : {"table", "tree", "claiming table"}) {
            // The row name joins view and entry, with "mod+" when a modifier is held, so names
            // stay distinct. The entry text holds emoji and accents and must be decoded as UTF-8;
            // the view names are plain ASCII.
            auto row = [view](const char *text, int key, int modifiers = Qt::NoModifier) {
                QTest::addRow("%s %s%s", view, modifiers ? "mod+" : "", text)
                    << QString::fromLatin1(view) << QString::fromUtf8(text) << key << modifiers;
            };
            row("▶ / ⏸  Lecture / Pause", Qt::Key_Space);
            row("⏹  Stop", Qt::Key_S);
            row("⏪  Reculer", Qt::Key_Left);
            row("⏩  Avancer", Qt::Key_Right);
            row("⏮  Début", Qt::Key_Home);
            row("⏭  Fin", Qt::Key_End);
            row("🔊  Volume +", Qt::Key_Plus);
            row("🔉  Volume -", Qt::Key_Minus);
            row("🔇  Muet / Actif", Qt::Key_M);
            row("🐇  Vitesse +", Qt::Key_BracketRight);
            row("🐢  Vitesse -", Qt::Key_BracketLeft);
            row("⬆  Fichier précédent", Qt::Key_Up, Qt::ControlModifier);
            row("⬇  Fichier suivant", Qt::Key_Down, Qt::ControlModifier);
        }
    }

    void playback_keys_from_the_views()
    {
        QFETCH(QString, view);
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        MainWindow w;
        w.show();
        // Active and not merely exposed: Qt gives keys and window shortcuts to the active window.
        QVERIFY(QTest::qWaitForWindowActive(&w));

        QAbstractItemView *target = nullptr;
        // Declared outside the branch so that the files still exist when the keys are pressed.
        QTemporaryDir wavs;
        if (view != QLatin1String("tree")) {
            QList<DictationFilePtr> rows;
            for (int r = 0; r < 4; ++r) {
                // The names begin with S, so a view that took the Stop key as a keyboard search
                // would have rows to jump to.
                const QString path = wavs.filePath(QStringLiteral("S%1.wav").arg(r));
                QVERIFY(write_wav(path, 0.2));
                rows << std::make_shared<DictationFile>(path);
            }
            w.table->load_files(rows);
            // The second of four rows has neighbours on both sides, so a key that moved the
            // current item up, down, to the start or to the end would show.
            w.table->set_current_record(rows.at(1));
            target = w.table;
        } else {
            // The tree's own items: the status branch and its entries.
            QTreeWidgetItem *branch = w.folder_tree->topLevelItem(0);
            QVERIFY(branch && branch->childCount() == 4);
            // A child in the middle of an open branch, where the arrow keys, Home and End would
            // each have somewhere to go.
            w.folder_tree->setCurrentItem(branch->child(1));
            target = w.folder_tree;
        }
        KeyClaimer claimer;
        // Installed after the window has set up its own filters, so this one sees the event first.
        if (view.startsWith(QLatin1String("claiming")))
            target->installEventFilter(&claimer);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // Taken after the focus has arrived, since a view may choose a current item when it gains
        // focus.
        const QModelIndex before = target->currentIndex();

        QAction *action = entry(w, "Lecture", text);
        QVERIFY(action);
        // Must be listening before the key is sent, as the shortcut fires during keyClick.
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keyClick(target, static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));
        // Exactly one: zero would mean the view ate the key, two that a single press acted twice.
        QCOMPARE(triggered.count(), 1);
        // Ctrl+Up/Down step the table through the main window; the others leave the view's
        // own current item alone.
        if (!(modifiers & Qt::ControlModifier) || view == QLatin1String("tree"))
            QCOMPARE(target->currentIndex(), before);
    }

    void recent_submenu_without_folders()
    {
        MainWindow w;
        // With no folder to offer, the submenu holds one disabled entry in place of being empty.
        QCOMPARE(recent_texts(w), QStringList{"(aucun)"});
        QVERIFY(!w._m_recent->actions().first()->isEnabled());

        // A stored folder that no longer exists is not listed, but stays stored.
        w._settings.set(QStringLiteral("recent"), Json::array({"/nonexistent/quillory/folder"}));
        w._refresh_recent_menu();
        QCOMPARE(recent_texts(w), QStringList{"(aucun)"});
        // Rebuilding the menu filters what is shown and leaves the setting alone, so a folder that
        // comes back, on a removable disk for instance, can be listed again.
        QVERIFY(w._settings.get(QStringLiteral("recent")) ==
                Json::array({"/nonexistent/quillory/folder"}));
    }

    void recent_submenu_entries_and_truncation()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString base = tmp.path() + QLatin1Char('/');
        // The paths below are padded up to 60 characters, so the base must be shorter. With a base
        // of 20, p60 gets 40 letters and p61 gets 41.
        QVERIFY(base.size() < 40);
        // Paths of exactly 60 and 61 characters, and one of 60 characters of which one lies
        // outside the 16-bit range (two UTF-16 units, one character).
        const QString p60 = base + QString(60 - base.size(), QLatin1Char('a'));
        const QString p61 = base + QString(61 - base.size(), QLatin1Char('b'));
        const QString mic = QString::fromUcs4(U"\U0001F399", 1);
        // One wide character and 59 minus the base of padding give 60 characters but 61 UTF-16
        // units. A limit counted in units would cut this path.
        const QString p60_wide = base + mic + QString(59 - base.size(), QLatin1Char('c'));
        QCOMPARE(p60_wide.toUcs4().size(), 60);
        // The folders must really exist, or the menu would leave them out.
        for (const QString &p : {p60, p61, p60_wide})
            QVERIFY(QDir().mkpath(p));

        MainWindow w;
        // The stored order is the order expected in the menu; the missing folder in third place
        // drops out without leaving a gap.
        w._settings.set(QStringLiteral("recent"),
                        Json::array({p61.toStdString(), p60.toStdString(),
                                     "/nonexistent/quillory/folder", p60_wide.toStdString()}));
        w._refresh_recent_menu();
        // The folder sign and two spaces: three characters, though the sign takes two UTF-16
        // units.
        const QString folder = QString::fromUcs4(U"\U0001F4C1  ", 3);
        // A path over 60 characters keeps its last 57 behind an ellipsis, 58 in all; both
        // 60-character paths stay whole. The cut is at the front because the end of a path tells
        // folders apart.
        QCOMPARE(recent_texts(w),
                 (QStringList{folder + QChar(0x2026) + p61.right(57), folder + p60,
                              folder + p60_wide, "---", "🗑  Effacer l'historique"}));
        const QList<QAction *> actions = w._m_recent->actions();
        // The tooltip carries the full path, even where the text is cut.
        QCOMPARE(actions[0]->toolTip(), p61);
        QCOMPARE(actions[1]->toolTip(), p60);
        // Three characters of prefix, one ellipsis and 57 of the path: 61.
        QCOMPARE(actions[0]->text().toUcs4().size(), 3 + 58);
    }

    void choosing_a_recent_folder_loads_it()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.path() + QStringLiteral("/dictees");
        QVERIFY(QDir().mkpath(folder));
        MainWindow w;
        w._settings.set(QStringLiteral("recent"), Json::array({folder.toStdString()}));
        w._refresh_recent_menu();
        w._m_recent->actions().first()->trigger();
        // The load runs once the menu is done with the entry (loading rebuilds the menu).
        QTRY_VERIFY(w._db_path.has_value());
        QCOMPARE(QFileInfo(*w._db_path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        // The actions are fetched again, because loading has rebuilt the menu and the earlier one
        // may be gone.
        QCOMPARE(w._m_recent->actions().first()->toolTip(), folder);
    }

    void clearing_the_history()
    {
        QTemporaryDir tmp;
        MainWindow w;
        w._settings.set(QStringLiteral("recent"), Json::array({tmp.path().toStdString()}));
        w._refresh_recent_menu();
        // The clearing entry comes last, after the folders and the separator.
        QAction *clear = w._m_recent->actions().last();
        QCOMPARE(clear->text(), QStringLiteral("🗑  Effacer l'historique"));
        clear->trigger();
        // Retried, because the menu is rebuilt after the trigger has returned. The old action is
        // not used again from here on.
        QTRY_COMPARE(recent_texts(w), QStringList{"(aucun)"});
        const Json saved = read_settings_file();
        QVERIFY(saved.is_object());
        // The key is still there with an empty array, so the cleared history has reached the disk.
        QVERIFY(saved["recent"] == Json::array());
    }

    // Alt+Up opens the folder above the open one, with the keyboard in any part of the window.
    void alt_up_opens_the_parent_folder_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("table") << "table";
        QTest::newRow("tree") << "tree";
        QTest::newRow("player") << "player";
    }

    void alt_up_opens_the_parent_folder()
    {
        QFETCH(QString, focus);
        QTemporaryDir tmp;
        // Two levels below the temporary folder, so that the parent is a folder of the test's own
        // as well.
        const QString sub = tmp.filePath(QStringLiteral("2026/mars"));
        QVERIFY(QDir().mkpath(sub));
        QVERIFY(write_wav(sub + QStringLiteral("/a.wav"), 0.2));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w._load_folder(sub);
        // The casts give the three branches one common type, which the conditional operator needs.
        QWidget *target = focus == QLatin1String("table")  ? static_cast<QWidget *>(w.table)
                          : focus == QLatin1String("tree") ? static_cast<QWidget *>(w.folder_tree)
                                                           : static_cast<QWidget *>(w.player);
        target->setFocus();
        // Sent to the focused widget, so the shortcut has to work whether or not that widget
        // handles Up itself.
        QTest::keyClick(target, Qt::Key_Up, Qt::AltModifier);
        QVERIFY(w._db_path.has_value());
        // The open folder is read from where its list file lies. There is no retry: the load is
        // done when keyClick returns.
        QCOMPARE(QFileInfo(*w._db_path).absolutePath(), tmp.filePath(QStringLiteral("2026")));
        // The tree has moved up as well and offers the folder just left as its third row.
        QCOMPARE(w.folder_tree->_folder_root->child(2)->text(0), QStringLiteral("📁  mars"));
    }
};

QTEST_MAIN(TestMainWindowMenus)
#include "test_main_window_menus.moc"
