/*
 * Merges two sources of change into one delayed signal. Notices from QFileSystemWatcher and a
 * periodic comparison of stat results both lead to _on_event, which starts the settle timer, and
 * its timeout emits changed. A change found only by polling is thus reported up to about 1000 +
 * 250 ms after it happened.
 */
#include "folder_watch.h"

#include "native_path.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <sys/stat.h>

FolderWatch::FolderWatch(QObject *parent, bool notices)
    : QObject(parent), _watcher(new QFileSystemWatcher(this)), _notices(notices)
{
    _settle.setSingleShot(true);
    _settle.setInterval(SETTLE_MS);
    connect(&_settle, &QTimer::timeout, this, &FolderWatch::changed);
    _poll.setInterval(POLL_MS);
    connect(&_poll, &QTimer::timeout, this, &FolderWatch::_on_poll);
    connect(_watcher, &QFileSystemWatcher::fileChanged, this, &FolderWatch::_on_event);
    connect(_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::_on_event);
}

void FolderWatch::watch(const QString &folder, const QString &list_path)
{
    // Drops the old paths and any pending timeout, so that a change in the previous folder is not
    // reported for the new one.
    stop();
    _folder = folder;
    _list_path = list_path;
    if (_notices) {
        _watcher->addPath(folder);
        if (QFileInfo::exists(list_path))
            _watcher->addPath(list_path);
    }
    // The starting point for the poll: without it the first look would compare against the
    // previous folder's stamp.
    _last_stamp = _stamp();
    _poll.start();
}

void FolderWatch::stop()
{
    _settle.stop();
    _poll.stop();
    const QStringList watched = _watcher->files() + _watcher->directories();
    if (!watched.isEmpty())
        _watcher->removePaths(watched);
    _list_path.clear();
    _folder.clear();
}

void FolderWatch::_on_event()
{
    if (_notices && !_list_path.isEmpty() && !_watcher->files().contains(_list_path) &&
        QFileInfo::exists(_list_path))
        _watcher->addPath(_list_path);
    _last_stamp = _stamp(); // seen: the next look waits for a new change
    // Not restarted by later events: a folder that keeps changing is still looked at
    // within a second.
    if (!_settle.isActive())
        _settle.start();
}

// One section per path, in a fixed order, with inode, size, mtime and ctime. A missing path gives
// "-;", so appearing and vanishing count as changes, and the inode shows a file renamed over the
// old one even at equal size.
QByteArray FolderWatch::_stamp() const
{
    QByteArray stamp;
    for (const QString &path : {_folder, _list_path}) {
        struct stat st = {};
        if (::stat(path_to_bytes(path).constData(), &st) != 0) {
            stamp += "-;";
            continue;
        }
        stamp += QByteArray::number(qulonglong(st.st_ino)) + ' ' +
                 QByteArray::number(qlonglong(st.st_size)) + ' ' +
                 QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
                 QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ' ' +
                 QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
                 QByteArray::number(qlonglong(st.st_ctim.tv_nsec)) + ';';
    }
    return stamp;
}

void FolderWatch::_on_poll()
{
    const QByteArray stamp = _stamp();
    if (stamp == _last_stamp)
        return;
    _last_stamp = stamp;
    _on_event();
}
