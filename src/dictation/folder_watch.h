#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

// Tells when the open folder or its list file changed on disk, once the burst of changes of
// one save or copy has settled. Another program's save usually writes a new file and renames
// it over the list file, which ends the watch on the old file: the folder is watched too and
// the list file is watched again whenever it reappears. Change notices do not cross a network
// share (another typist's machine writing to it), so both are also looked at every second.
class FolderWatch : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderWatch)

public:
    static constexpr int SETTLE_MS = 250;
    static constexpr int POLL_MS = 1000;

    // Without `notices` it only looks every second, as on a share that sends none.
    explicit FolderWatch(QObject *parent = nullptr, bool notices = true);

    void watch(const QString &folder, const QString &list_path);
    void stop();

Q_SIGNALS:
    void changed();

private:
    void _on_event();
    void _on_poll();
    // What stat says of the folder and of the list file: any change of it is a change.
    QByteArray _stamp() const;

    QFileSystemWatcher *_watcher = nullptr;
    QTimer _settle;
    QTimer _poll;
    QString _folder;
    QString _list_path;
    QByteArray _last_stamp;
    bool _notices = true;
};
