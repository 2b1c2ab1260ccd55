#include "folder_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

FolderWatch::FolderWatch(QObject *parent) : QObject(parent), _watcher(new QFileSystemWatcher(this))
{
    _settle.setSingleShot(true);
    _settle.setInterval(SETTLE_MS);
    connect(&_settle, &QTimer::timeout, this, &FolderWatch::changed);
    connect(_watcher, &QFileSystemWatcher::fileChanged, this, &FolderWatch::_on_event);
    connect(_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::_on_event);
}

void FolderWatch::watch(const QString &folder, const QString &list_path)
{
    stop();
    _list_path = list_path;
    _watcher->addPath(folder);
    if (QFileInfo::exists(list_path))
        _watcher->addPath(list_path);
}

void FolderWatch::stop()
{
    _settle.stop();
    const QStringList watched = _watcher->files() + _watcher->directories();
    if (!watched.isEmpty())
        _watcher->removePaths(watched);
    _list_path.clear();
}

void FolderWatch::_on_event()
{
    if (!_list_path.isEmpty() && !_watcher->files().contains(_list_path) &&
        QFileInfo::exists(_list_path))
        _watcher->addPath(_list_path);
    // Not restarted by later events: a folder that keeps changing is still looked at
    // within a second.
    if (!_settle.isActive())
        _settle.start();
}
