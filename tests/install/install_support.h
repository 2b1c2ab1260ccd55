#pragma once

#include "help_dialogs.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Run
{
    int exit_code = -1; // -1 when the program could not start, crashed or hung
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end, with `env` as its environment when one is given.
inline Run run(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment(), int timeout_ms = 120000)
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exit_code = process.exitCode();
    return result;
}

// The environment of a program run with no display and no session bus: --version and --help
// must answer there too.
inline QProcessEnvironment headless_environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// The installed rule file holds exactly the rule the help dialog shows, one line per vendor.
inline QString expected_udev_rule_file()
{
    return udev_rule_lines().join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Every file the install lays out, relative to the prefix.
inline QStringList installed_files(const QString &app_id)
{
    QStringList files = {
        QStringLiteral("bin/quillory"),
        QStringLiteral("share/applications/%1.desktop").arg(app_id),
        QStringLiteral("share/metainfo/%1.metainfo.xml").arg(app_id),
        QStringLiteral("share/mime/packages/%1.xml").arg(app_id),
        QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(app_id),
        QStringLiteral("lib/udev/rules.d/70-%1.rules").arg(app_id),
        QStringLiteral("share/man/man1/quillory.1.gz"),
    };
    for (const int size : {16, 32, 48, 64, 128, 256})
        files.append(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(app_id));
    return files;
}
