/*
 * Turns program arguments into a CommandLine, checks and sorts the paths it carries, and writes
 * its text and messages out. parse_command_line builds the result and prints nothing;
 * report_command_line does the printing and gives the exit status. answer_info_options chains the
 * two for help and version alone, so it can run before the application object exists.
 * sort_launch_paths takes the paths afterwards and splits them into one folder and a list of
 * files.
 */
#include "command_line.h"

#include "app_info.h"
#include "remote_actions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

const char *const PROGRAM = "quillory";

// The order is relied on: parse_command_line reads the first entry as help and the second as
// version.
QList<QCommandLineOption> info_options()
{
    return {
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                           QStringLiteral("Affiche cette aide et quitte.")),
        QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                           QStringLiteral("Affiche la version et quitte.")),
    };
}

// Each option bears the action's own name, so a name the parser found can go straight to
// find_remote_action.
QList<QCommandLineOption> remote_options()
{
    QList<QCommandLineOption> options;
    for (const RemoteAction &action : remote_actions())
        options.append(QCommandLineOption(action.name, action.description));
    return options;
}

// Qt's own help text is English; this one follows the rest of the program.
QString help_text(const QList<QCommandLineOption> &options)
{
    QString text =
        QStringLiteral("Utilisation : %1 [OPTION] [DOSSIER | FICHIER...]\n"
                       "%2, gestionnaire de transcription audio.\n\n"
                       "Ouvre le DOSSIER de dictées comme « Ouvrir un dossier », ou "
                       "ajoute les FICHIERs\ncomme « Ajouter des fichiers » et choisit "
                       "le premier. Si %2 est déjà ouvert\ndans la session, il les "
                       "reçoit et passe au premier plan.\n\nLes commandes de --play-pause à "
                       "--timestamp vont à la fenêtre de %2 déjà\nouverte, sans la "
                       "montrer (pour les raccourcis du bureau) ; sans fenêtre\nouverte, "
                       "un message et le code de sortie 1.\n\nOptions :\n")
            .arg(QString::fromLatin1(PROGRAM), QString::fromUtf8(APP_NAME));
    for (const QCommandLineOption &option : options) {
        QStringList names;
        for (const QString &name : option.names())
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        // The negative width pads on the right to 14 columns: "-h, --help", 10 characters, gets 4
        // spaces, and the descriptions line up.
        text += QStringLiteral("  %1  %2\n")
                    .arg(names.join(QStringLiteral(", ")), -14)
                    .arg(option.description());
    }
    for (const QCommandLineOption &option : remote_options())
        text += QStringLiteral("  --%1  %2\n")
                    .arg(option.names().constFirst(), -18)
                    .arg(option.description());
    return text;
}

QString version_text()
{
    return QStringLiteral("%1 %2\n").arg(QString::fromUtf8(APP_NAME),
                                         QString::fromUtf8(APP_VERSION));
}

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QString message(const QString &text)
{
    return QString::fromLatin1(PROGRAM) + QStringLiteral(" : ") + text;
}

} // namespace

// Settles the action by precedence: help, version, parse error, remote commands, then paths. An
// unknown option beside --help therefore still gives the help, with no error.
CommandLine parse_command_line(const QStringList &arguments, const QString &working_dir)
{
    const QList<QCommandLineOption> options = info_options();
    QCommandLineParser parser;
    // "-platform" and the toolkit's other one-dash options are never read as bundles of
    // letters, so "-reverse" cannot pass for "-v".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options);
    const QList<QCommandLineOption> remote = remote_options();
    parser.addOptions(remote);
    // parse() returns false on a bad option, where process() would print and end the program
    // itself; the failure waits until help and version are ruled out.
    const bool parsed = parser.parse(arguments);

    CommandLine command;
    if (parser.isSet(options[0])) {
        command.action = CommandLine::Action::Help;
        command.text = help_text(options);
        return command;
    }
    if (parser.isSet(options[1])) {
        command.action = CommandLine::Action::Version;
        command.text = version_text();
        return command;
    }
    if (!parsed) {
        command.action = CommandLine::Action::Error;
        // Names come without dashes, and any longer than one letter gets two back: "-reverse" is
        // reported as "--reverse".
        for (const QString &name : parser.unknownOptionNames()) {
            command.messages.append(message(
                QStringLiteral("option inconnue « %1%2 »")
                    .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name)));
        }
        // Some failures name no unknown option, such as a value given to an option that takes
        // none; the parser's own text is used then.
        if (command.messages.isEmpty())
            command.messages.append(message(parser.errorText()));
        command.messages.append(QStringLiteral("Pour l'aide : %1 --help").arg(PROGRAM));
        return command;
    }
    for (const QString &name : parser.optionNames())
        if (find_remote_action(name))
            command.actions.append(name);
    if (!command.actions.isEmpty()) {
        if (!parser.positionalArguments().isEmpty()) {
            command.action = CommandLine::Action::Error;
            command.messages.append(
                message(QStringLiteral("une commande à la fenêtre ouverte ne prend ni dossier "
                                       "ni fichier.")));
            command.messages.append(QStringLiteral("Pour l'aide : %1 --help").arg(PROGRAM));
            return command;
        }
        command.action = CommandLine::Action::Remote;
        return command;
    }
    const QDir base(working_dir);
    for (const QString &given : parser.positionalArguments()) {
        // An empty argument would resolve to the working directory itself and open it as a folder.
        if (given.isEmpty())
            continue;
        const QString path = QDir::cleanPath(base.absoluteFilePath(given));
        // A missing path leaves the action at Run, so the program still starts when no path
        // remains.
        if (!QFileInfo::exists(path)) {
            command.messages.append(
                message(QStringLiteral("« %1 » est introuvable ; il est ignoré.").arg(given)));
            continue;
        }
        command.paths.append(path);
    }
    return command;
}

// Given a.wav, folder D1, b.wav and folder D2, it keeps D1, lists both files in order and reports
// D2. With no message list, what is left out is dropped silently.
LaunchPaths sort_launch_paths(const QStringList &paths, QStringList *messages)
{
    LaunchPaths launch;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            if (messages)
                messages->append(
                    message(QStringLiteral("« %1 » est introuvable ; il est ignoré.").arg(path)));
        } else if (!info.isDir()) {
            launch.files.append(path);
        } else if (launch.folder.isEmpty()) {
            launch.folder = path;
        } else if (messages) {
            messages->append(
                message(QStringLiteral("un seul dossier s'ouvre à la fois ; « %1 » est ignoré.")
                            .arg(path)));
        }
    }
    return launch;
}

std::optional<int> answer_info_options(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Errors found here are passed over: toolkit options such as "-platform" are still among the
    // arguments, and read_launch parses again once they are gone.
    const CommandLine command = parse_command_line(arguments, QDir::currentPath());
    if (command.action != CommandLine::Action::Help &&
        command.action != CommandLine::Action::Version)
        return std::nullopt;
    return report_command_line(command);
}

// Messages go out whatever the action, so a caller reporting the same command twice clears them in
// between, as read_launch does. The status is 0 for help and version, 2 for a bad command line and
// 1 for remote commands.
std::optional<int> report_command_line(const CommandLine &command)
{
    for (const QString &line : command.messages)
        write(stderr, line + QLatin1Char('\n'));
    switch (command.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        write(stdout, command.text);
        return 0;
    case CommandLine::Action::Error:
        return 2;
    case CommandLine::Action::Remote:
        // Sent before the toolkit starts (answer_remote_command); nothing opens here.
        return 1;
    case CommandLine::Action::Run:
        break;
    }
    return std::nullopt;
}
