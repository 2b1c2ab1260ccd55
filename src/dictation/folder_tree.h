#pragma once

#include "dictation_file.h"

#include <QList>
#include <QPair>
#include <QTreeWidget>
#include <memory>
#include <vector>

class QTreeWidgetItem;

// The pane left of the table: counts per status, then the open folder and its subfolders.
class FolderTree : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderTree)

public:
    explicit FolderTree(QWidget *parent = nullptr);

    void set_root_folder(const QString &path);
    void update_stats(const DictationStats &stats);
    // Opens the folder above the listed one (Alt+Up, or its entry under the root entry);
    // nothing at the top of the file system.
    void go_to_parent();
    // The folder above `path`, or empty when there is none to go to.
    static QString parent_folder(const QString &path);

    // The status entry for a stored status name ("TODO", ...), or nullptr.
    QTreeWidgetItem *status_item(const QString &name) const;

    // "TODO", "IN_PROGRESS", "DONE", "SUSPENDED" with their entries, in this order.
    QList<QPair<QString, QTreeWidgetItem *>> _status_items;
    QTreeWidgetItem *_folder_root = nullptr;

    void _build_default();
    void _on_clicked(QTreeWidgetItem *item, int column);

Q_SIGNALS:
    void folder_changed(const QString &path);

private:
    QString _root_path;
    // Folder entries taken out of the tree wait here until the event loop runs again: the
    // view may still be finishing the click that led to their removal.
    std::vector<std::unique_ptr<QTreeWidgetItem>> _retired;
    bool _retire_pending = false;
};
