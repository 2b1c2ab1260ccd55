#pragma once

#include "app_settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <functional>

// The window tests run with HOME set to a folder of the build tree (CMakeLists.txt), so the
// settings file they write is never the user's. They refuse to run otherwise.
inline bool pedal_test_home_is_private()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.endsWith(QLatin1String("_home")) && AppSettings::CONFIG_PATH.startsWith(home);
}

// Replaces the settings file by `settings` (or removes it for a null value).
inline bool write_settings_file(const Json &settings)
{
    QFile::remove(AppSettings::CONFIG_PATH);
    if (settings.is_null())
        return true;
    QDir().mkpath(QFileInfo(AppSettings::CONFIG_PATH).absolutePath());
    QFile file(AppSettings::CONFIG_PATH);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(QByteArray::fromStdString(write_json(settings))) > 0;
}

struct CapturedBox
{
    QString title;
    QString text;
    int icon = 0;
    bool seen = false;
};

// Runs `action`, which opens a modal message box, and closes the box as soon as it shows,
// keeping its title and text.
inline CapturedBox capture_message_box(const std::function<void()> &action)
{
    CapturedBox box;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box.title = shown->windowTitle();
            box.text = shown->text();
            box.icon = shown->icon();
            box.seen = true;
            shown->accept();
        }
    });
    poll.start();
    action();
    poll.stop();
    return box;
}
