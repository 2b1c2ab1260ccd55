#pragma once

#include <QTreeWidget>

// Placeholder shell: replaced by the dictation work.
class FolderTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit FolderTree(QWidget *parent = nullptr) : QTreeWidget(parent) {}
Q_SIGNALS:
    void folder_changed(const QString &path);
};
