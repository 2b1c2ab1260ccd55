/*
 * Drives a real FolderTree widget and compares its items, texts and signals with the folders on
 * disk. The listing tests call set_root_folder and then read the children of _folder_root by
 * index: first the root itself, next the way to the parent where there is one, then the
 * subfolders. An entry's path sits in its Qt::UserRole data, and a click sends it out through
 * folder_changed. The click alone does not relist the tree, so the last two tests connect a
 * receiver that calls set_root_folder in turn.
 */
#include "folder_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes column 0 of the direct children in their order, so that one QCOMPARE checks texts, order
// and count together. An item without children gives an empty list.
QStringList child_texts(QTreeWidgetItem *parent)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out << parent->child(i)->text(0);
    return out;
}

} // namespace

class TestFolderTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void default_items()
    {
        FolderTree tree;
        QCOMPARE(tree.columnCount(), 1);
        QCOMPARE(tree.headerItem()->text(0), QStringLiteral("Arbre de dictées"));
        QCOMPARE(tree.minimumWidth(), 200);
        QCOMPARE(tree.maximumWidth(), 280);
        QCOMPARE(tree.topLevelItemCount(), 3);
        QTreeWidgetItem *status = tree.topLevelItem(0);
        QCOMPARE(status->text(0), QStringLiteral("📋  Dictées"));
        QVERIFY(status->isExpanded());
        QCOMPARE(child_texts(status), (QStringList{"📥  À faire (0)", "🔵  En cours (0)",
                                                   "✅  Terminées (0)", "⏸  Suspendues (0)"}));
        // A spacer row: with no item flags it can be neither selected nor enabled.
        QTreeWidgetItem *blank = tree.topLevelItem(1);
        QCOMPARE(blank->text(0), QString());
        QCOMPARE(blank->flags(), Qt::NoItemFlags);
        // Compared by address: the third top-level item must be the very one that set_root_folder
        // fills.
        QCOMPARE(tree.topLevelItem(2), tree._folder_root);
        QCOMPARE(tree._folder_root->text(0), QStringLiteral("📨  Répertoires"));
        QCOMPARE(tree._folder_root->childCount(), 0);
        // The keys have to come in the order of the rows above: DONE is third in both, hence
        // child(2) below.
        QStringList keys;
        for (const auto &entry : tree._status_items)
            keys << entry.first;
        QCOMPARE(keys, (QStringList{"TODO", "IN_PROGRESS", "DONE", "SUSPENDED"}));
        QCOMPARE(tree.status_item(QStringLiteral("DONE")), status->child(2));
    }

    void counts()
    {
        FolderTree tree;
        DictationStats stats;
        stats[DictationStatus::TODO] = 3;
        stats[DictationStatus::IN_PROGRESS] = 1;
        stats[DictationStatus::DONE] = 2; // no SUSPENDED: shows 0
        tree.update_stats(stats);
        QCOMPARE(child_texts(tree.topLevelItem(0)),
                 (QStringList{"📥  À faire (3)", "🔵  En cours (1)", "✅  Terminées (2)",
                              "⏸  Suspendues (0)"}));
    }

    void lists_visible_subfolders_in_name_order()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        // Made out of name order, so that the creation order cannot pass for sorting. ".git" must
        // be left out as hidden, while "old.dss" is a folder in spite of its extension and must
        // stay.
        for (const char *sub : {"b", "A", ".git", "old.dss"})
            QVERIFY(d.mkdir(QString::fromUtf8(sub)));
        // A plain file, which must not appear among the folders.
        QFile(dir.filePath(QStringLiteral("c.wav"))).open(QIODevice::WriteOnly);
        // A link to a folder is listed like a folder, under the link's own name.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("b")), dir.filePath(QStringLiteral("l"))));
        FolderTree tree;
        // Collapsed first, so that the isExpanded() check further down proves that listing opens
        // the node.
        tree._folder_root->setExpanded(false);
        tree.set_root_folder(dir.path());
        const QString name = QDir(dir.path()).dirName();
        QCOMPARE(child_texts(tree._folder_root),
                 (QStringList{"📂  " + name + " (racine)", "⬆  Dossier parent", "📁  A", "📁  b",
                              "📁  l", "📁  old.dss"}));
        QVERIFY(tree._folder_root->isExpanded());
        QCOMPARE(tree._folder_root->child(0)->data(0, Qt::UserRole).toString(), dir.path());
        QCOMPARE(tree._folder_root->child(1)->data(0, Qt::UserRole).toString(),
                 QFileInfo(dir.path()).absolutePath());
        QCOMPARE(tree._folder_root->child(2)->data(0, Qt::UserRole).toString(),
                 dir.filePath(QStringLiteral("A")));
        // Listing again replaces the entries.
        tree.set_root_folder(dir.filePath(QStringLiteral("A")));
        QCOMPARE(child_texts(tree._folder_root),
                 (QStringList{"📂  A (racine)", "⬆  Dossier parent"}));
    }

    void root_of_the_file_system()
    {
        FolderTree tree;
        tree.set_root_folder(QStringLiteral("/"));
        // The name of "/" is empty, which leaves three blanks in a row: two after the icon and one
        // before the bracket.
        QCOMPARE(tree._folder_root->child(0)->text(0), QStringLiteral("📂   (racine)"));
        // No way further up.
        QVERIFY(!child_texts(tree._folder_root).contains(QStringLiteral("⬆  Dossier parent")));
    }

    void a_folder_that_cannot_be_listed_keeps_its_root_entry()
    {
        FolderTree tree;
        tree.set_root_folder(QStringLiteral("/nonexistent/quillory/x"));
        QCOMPARE(child_texts(tree._folder_root), (QStringList{"📂  x (racine)"}));
    }

    void clicks()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
        FolderTree tree;
        // The children are now 0 root, 1 parent, 2 "gone", 3 "sub"; the indexes below rest on this
        // order.
        tree.set_root_folder(dir.path());
        QSignalSpy spy(&tree, &FolderTree::folder_changed);
        // The headings, the spacer and the four status rows name no folder, so clicking them must
        // emit nothing.
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            tree._on_clicked(tree.topLevelItem(i), 0);
        for (int i = 0; i < 4; ++i)
            tree._on_clicked(tree.topLevelItem(0)->child(i), 0);
        QCOMPARE(spy.count(), 0);

        QTreeWidgetItem *gone = tree._folder_root->child(2);
        QCOMPARE(gone->text(0), QStringLiteral("📁  gone"));
        // Removed after the listing, so its item outlives the folder: the click has to look at the
        // disk again and stay silent.
        QVERIFY(QDir(dir.filePath(QStringLiteral("gone"))).removeRecursively());
        tree._on_clicked(gone, 0);
        QCOMPARE(spy.count(), 0);

        // With no receiver the tree keeps its entries, so the indexes still hold, and the spy
        // gathers one signal a click: "sub", then the root, then the parent.
        tree._on_clicked(tree._folder_root->child(3), 0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), dir.filePath(QStringLiteral("sub")));
        tree._on_clicked(tree._folder_root->child(0), 0);
        QCOMPARE(spy.at(1).at(0).toString(), dir.path());
        tree._on_clicked(tree._folder_root->child(1), 0);
        QCOMPARE(spy.at(2).at(0).toString(), QFileInfo(dir.path()).absolutePath());
    }

    // The receiver relists the tree while the click is still being delivered.
    void receiver_relists_during_a_real_click()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        FolderTree tree;
        tree.resize(260, 400);
        tree.show();
        // The click below is aimed with visualItemRect, which needs a window that is shown and
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        tree.set_root_folder(dir.path());
        QStringList opened;
        connect(&tree, &FolderTree::folder_changed, &tree, [&](const QString &path) {
            opened << path;
            tree.set_root_folder(path);
        });
        QTreeWidgetItem *sub = tree._folder_root->child(2);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(sub).center());
        // One path only: the same click must not also reach an entry of the new list. "sub" holds
        // no folders, so the clicked third entry has no successor there.
        QCOMPARE(opened, (QStringList{dir.filePath(QStringLiteral("sub"))}));
        QCOMPARE(child_texts(tree._folder_root),
                 (QStringList{"📂  sub (racine)", "⬆  Dossier parent"}));
        // Lets the event loop run while the tree is alive, so that anything the click left queued
        // meets the new list too.
        QTest::qWait(20);
    }

    // Once a subfolder is open, the tree leads back up: by its entry or by Alt+Up.
    void the_way_back_up()
    {
        QTemporaryDir dir;
        const QString top = dir.filePath(QStringLiteral("top"));
        const QString sub = top + QStringLiteral("/sub");
        QVERIFY(QDir().mkpath(sub));
        FolderTree tree;
        tree.resize(260, 400);
        tree.show();
        // Key presses need an active window, whereas the mouse test above does with an exposed
        // one.
        QVERIFY(QTest::qWaitForWindowActive(&tree));
        QStringList opened;
        connect(&tree, &FolderTree::folder_changed, &tree, [&](const QString &path) {
            opened << path;
            tree.set_root_folder(path);
        });
        // The receiver is already connected, yet "opened" holds only the later click's path:
        // set_root_folder itself emits nothing.
        tree.set_root_folder(sub);
        QTreeWidgetItem *up = tree._folder_root->child(1);
        QCOMPARE(up->text(0), QStringLiteral("⬆  Dossier parent"));
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(up).center());
        QCOMPARE(opened, (QStringList{top}));
        QCOMPARE(tree._folder_root->child(0)->text(0), QStringLiteral("📂  top (racine)"));
        QCOMPARE(tree._folder_root->child(2)->text(0), QStringLiteral("📁  sub"));

        // Alt+Up, the focus anywhere in the window.
        QTest::keyClick(&tree, Qt::Key_Up, Qt::AltModifier);
        // The parent of "top" is the temporary folder itself.
        QCOMPARE(opened, (QStringList{top, dir.path()}));
        QCOMPARE(tree._folder_root->child(0)->data(0, Qt::UserRole).toString(), dir.path());

        // Nothing above the top of the file system.
        tree.set_root_folder(QStringLiteral("/"));
        QTest::keyClick(&tree, Qt::Key_Up, Qt::AltModifier);
        // Still the two paths from before: at "/" the shortcut emits nothing.
        QCOMPARE(opened.size(), 2);
        for (int i = 0; i < tree._folder_root->childCount(); ++i)
            QVERIFY(tree._folder_root->child(i)->text(0) != QStringLiteral("⬆  Dossier parent"));
    }
};

QTEST_MAIN(TestFolderTree)
#include "test_folder_tree.moc"
