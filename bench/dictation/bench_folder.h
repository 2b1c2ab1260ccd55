#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The settings path is fixed when the program starts, so a private HOME needs a restart. The
// first run makes a HOME under /tmp and runs this program again in it, offscreen unless
// QT_QPA_PLATFORM says otherwise; true in the run that restarted, false when it could not.
bool run_in_private_home(char **argv);

// Removes the private HOME at the end of the run in it (done again at exit).
void remove_private_home();

// Makes `folder` (when missing) and `count` empty recordings in it, dictee_00000 on, the i-th
// with the extension suffixes[i % suffixes.size()]; their paths, an empty list on failure.
QStringList make_recordings(const QString &folder, int count, const QStringList &suffixes);

// The longest the event loop went without running a zero-interval timer while `act` ran
// from the loop and the window then finished what it queued (`busy` tells while it is not),
// and for `tail_ms` after.
double longest_stall_ms(const std::function<void()> &act, const std::function<bool()> &busy,
                        int tail_ms = 300);
