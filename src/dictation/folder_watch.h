#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

// Tells when the open folder or its list file changed on disk, once the burst of changes of
// one save or copy has settled. Another program's save usually writes a new file and renames
// it over the list file, which ends the watch on the old file: the folder is watched too and
// the list file is watched again whenever it reappears.
class FolderWatch : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderWatch)

public:
    static constexpr int SETTLE_MS = 250;

    explicit FolderWatch(QObject *parent = nullptr);

    void watch(const QString &folder, const QString &list_path);
    void stop();

Q_SIGNALS:
    void changed();

private:
    void _on_event();

    QFileSystemWatcher *_watcher = nullptr;
    QTimer _settle;
    QString _list_path;
};
