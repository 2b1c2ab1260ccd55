#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks for. Paths are absolute and exist; those that do not are
// reported in `messages` and left out.
struct CommandLine
{
    enum class Action
    {
        Run,
        Help,
        Version,
        Remote, // commands for the window already open: `actions`
        Error,
    };
    Action action = Action::Run;
    QString text;         // for Help and Version: what goes to standard output
    QStringList paths;    // for Run: the paths given, made absolute, in the order given
    QStringList actions;  // for Remote: the remote action names, in the order given
    QStringList messages; // French lines for standard error
};

// The folder and the files a start opens: the folder as "Ouvrir un dossier" does, then the
// files added as "Ajouter des fichiers" does, the first one picked.
struct LaunchPaths
{
    QString folder;
    QStringList files;

    bool empty() const { return folder.isEmpty() && files.isEmpty(); }
};

// Reads `arguments` (the program name first); relative paths are taken from `working_dir`.
// --help and --version win over anything else given with them.
CommandLine parse_command_line(const QStringList &arguments, const QString &working_dir);

// Splits existing paths into the folder to open and the files to add. Only one folder opens;
// further folders and paths that are gone get a line in `messages`.
LaunchPaths sort_launch_paths(const QStringList &paths, QStringList *messages = nullptr);

// Answers --help and --version straight from the process arguments, before any display is
// needed; the exit status when it did, nothing when the program goes on.
std::optional<int> answer_info_options(int argc, char **argv);

// Writes the messages of `command` to standard error and, for Help and Version, its text to
// standard output; the exit status when the program ends here, nothing when it goes on.
std::optional<int> report_command_line(const CommandLine &command);
