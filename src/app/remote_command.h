#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// "quillory --play-pause" and the other remote commands: each is sent to the window already
// open in the session, as org.freedesktop.Application.ActivateAction, and this process ends.
// The exit status when the command line holds remote commands (0 when the window took them
// all; 1, with a French message on standard error, when no window is open or it did not
// answer); nothing otherwise. Never opens a window.
std::optional<int> answer_remote_command(int argc, char **argv);

// Sends the actions in order, saying on standard error why one was not taken; the exit status.
int send_remote_actions(const QStringList &names);

// Sends one action to the open window; empty when it was taken, otherwise why not.
QString send_remote_action(const QString &name);
