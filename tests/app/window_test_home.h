#pragma once

#include "app_settings.h"
#include "emoji_pixmaps.h"
#include "list_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// The MainWindow tests run with HOME set to a folder of the build tree (see CMakeLists.txt).
// Refuses to go on otherwise, so a test never touches the user's own settings.
inline bool window_test_home_is_private()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.endsWith(QLatin1String("_home")) && AppSettings::CONFIG_PATH.startsWith(home) &&
           journal_path(QStringLiteral("/x/.quillory.json")).startsWith(home) &&
           EmojiPixmaps::default_path().startsWith(home);
}

// Forgets the recovery journals that windows dropped without their close-down left, as a crash
// would: the next window on the same folder would take their changes in.
inline void remove_journals()
{
    QDir(QFileInfo(journal_path(QStringLiteral("/x/.quillory.json"))).path()).removeRecursively();
}

// Starts the next window from no settings file.
inline void remove_settings_file()
{
    QFile::remove(AppSettings::CONFIG_PATH);
}

inline Json read_settings_file()
{
    QFile file(AppSettings::CONFIG_PATH);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}
