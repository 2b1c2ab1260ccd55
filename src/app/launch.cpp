#include "launch.h"

#include "main_window.h"
#include "remote_command.h"
#include "single_instance.h"

#include <QApplication>
#include <QDir>

std::optional<int> read_launch(SingleInstance &instance, LaunchPaths *launch)
{
    // The toolkit has taken its own options out of the arguments by now.
    CommandLine command = parse_command_line(QApplication::arguments(), QDir::currentPath());
    // Remote commands are sent before the toolkit starts; here only when a toolkit option
    // ("-platform xcb") came with them, which that first reading did not know.
    if (command.action == CommandLine::Action::Remote)
        return send_remote_actions(command.actions);
    if (const std::optional<int> status = report_command_line(command))
        return status;
    if (instance.claim(command.paths) == SingleInstance::Role::HandedOver)
        return 0;
    command.messages.clear();
    if (!instance.failure().isEmpty())
        command.messages.append(instance.failure());
    *launch = sort_launch_paths(command.paths, &command.messages);
    report_command_line(command);
    return std::nullopt;
}

void serve_launches(SingleInstance &instance, MainWindow &window)
{
    QObject::connect(&instance, &SingleInstance::open_requested, &window,
                     [&window](const QStringList &paths) {
                         window._bring_to_front();
                         window._open_paths(sort_launch_paths(paths));
                     });
    QObject::connect(&instance, &SingleInstance::action_requested, &window,
                     [&window](const QString &name) { window._run_remote_action(name); });
    // A start during close-down gets its own window rather than one that is going away.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &instance, &SingleInstance::release);
    instance.start_serving();
}
