/*
 * Carries remote commands from the command line to the open window over D-Bus. The arguments are
 * parsed first; a remote command's actions are then sent one by one, each call waiting for its
 * answer. A failure travels back as a French text, which is printed and turned into the exit
 * status.
 */
#include "remote_command.h"

#include "command_line.h"
#include "session_bus.h"
#include "single_instance.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <cstdio>

namespace {

constexpr int ANSWER_TIMEOUT_MS = 5000;

const QString NO_WINDOW = QStringLiteral("aucune fenêtre de Quillory n'est ouverte");

void complain(const QString &text)
{
    std::fputs((QStringLiteral("quillory : ") + text + QLatin1Char('\n')).toLocal8Bit().constData(),
               stderr);
    std::fflush(stderr);
}

} // namespace

QString send_remote_action(const QString &name)
{
    if (!session_bus_exists())
        return NO_WINDOW;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(APP_BUS_NAME), QString::fromLatin1(APP_OBJECT_PATH),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    // ActivateAction takes the action's name, a list of parameters and a map of platform data; the
    // last two are empty here but must be present.
    call << name << QVariantList() << QVariantMap();
    // A bus that could start the program for this name must not: no new window.
    call.setAutoStartService(false);
    const QDBusMessage answer = session_bus().call(call, QDBus::Block, ANSWER_TIMEOUT_MS);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return {};
    // A name without an owner means that no window is open; other errors, a timeout included, are
    // reported as a window that does not answer.
    const QDBusError error(answer);
    if (error.type() == QDBusError::ServiceUnknown ||
        error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return NO_WINDOW;
    return QStringLiteral("la fenêtre de Quillory ne répond pas (%1)").arg(error.message());
}

std::optional<int> answer_remote_command(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine command = parse_command_line(arguments, QDir::currentPath());
    if (command.action != CommandLine::Action::Remote)
        return std::nullopt;
    // The bus library wants an application object; no display is needed.
    int app_argc = 1;
    // Given a count of 1, Qt sees only the program's name and not the remote options. app_argc
    // must outlive the object, which keeps a reference to it.
    QCoreApplication app(app_argc, argv);
    return send_remote_actions(command.actions);
}

int send_remote_actions(const QStringList &names)
{
    // Stops at the first failure: if the second of three actions fails, the first has already been
    // sent and the third is not tried.
    for (const QString &name : names) {
        const QString failure = send_remote_action(name);
        if (!failure.isEmpty()) {
            complain(QStringLiteral("%1 ; « --%2 » n'a pas été envoyée.").arg(failure, name));
            return 1;
        }
    }
    return 0;
}
