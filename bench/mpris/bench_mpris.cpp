// Time from a PlayPause sent over the session bus by another connection to the player panel's
// playback state changing, with the real window and a loaded dictation. Needs a session bus
// (tools/test.sh starts a private one; or `dbus-run-session bench_mpris`). Runs with a HOME of
// its own. Usage: bench_mpris [commands]
#include "main_window.h"
#include "mpris_service.h"
#include "playback_engine.h"
#include "player_panel.h"
#include "session_bus.h"
#include "wav_fixture.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool write_tone(const QString &path, int seconds)
{
    const int rate = 16000;
    QByteArray data;
    for (int i = 0; i < rate * seconds; ++i) {
        const auto sample = qint16(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
        char le[2];
        qToLittleEndian(sample, le);
        data.append(le, 2);
    }
    const QByteArray wav = mono_wav_bytes(rate, data);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

bool spin_until(const std::function<bool()> &done, int timeout_ms = 5000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Settings and positions go to a HOME of the bench's own, never the user's. The settings
    // path is fixed before main runs, so the bench starts itself again with that HOME.
    if (!std::getenv("QUILLORY_BENCH_HOME")) {
        char home[] = "/tmp/quillory-bench-XXXXXX";
        if (!::mkdtemp(home))
            return 1;
        ::setenv("HOME", home, 1);
        ::setenv("QUILLORY_BENCH_HOME", home, 1);
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        ::execv("/proc/self/exe", argv);
        return 1;
    }
    struct RemoveHome
    {
        ~RemoveHome()
        {
            QDir(QString::fromLocal8Bit(std::getenv("QUILLORY_BENCH_HOME"))).removeRecursively();
        }
    } remove_home;
    prevent_session_bus_autolaunch();
    QApplication app(argc, argv);
    if (!session_bus_exists()) {
        std::fprintf(stderr, "skipped: no session bus\n");
        return 0;
    }
    const int commands = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    QTemporaryDir folder;
    if (!write_tone(folder.filePath(QStringLiteral("a.wav")), 600))
        return 1;

    MainWindow window;
    window.show();
    window._load_folder(folder.path());
    window._next_file();
    PlaybackEngine *media = window.player->engine();
    auto *service = window.findChild<MprisService *>();
    if (!service || !spin_until([&] { return media->duration_ms() > 0; })) {
        std::fprintf(stderr, "no MPRIS service or no dictation loaded\n");
        return 1;
    }
    QDBusConnection client =
        QDBusConnection::connectToBus(session_bus_address(), QStringLiteral("bench-client"));
    const QDBusMessage play_pause = QDBusMessage::createMethodCall(
        service->registered_name(), MprisService::OBJECT_PATH,
        QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlayPause"));

    std::vector<double> ms;
    for (int i = 0; i < commands; ++i) {
        const auto before = media->state();
        const auto sent = Clock::now();
        client.asyncCall(play_pause);
        if (!spin_until([&] { return media->state() != before; })) {
            std::fprintf(stderr, "command %d had no effect\n", i);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        // Let the back-end settle, as a typist's commands are seconds apart.
        const auto settle = Clock::now() + std::chrono::milliseconds(30);
        spin_until([&] { return Clock::now() >= settle; });
    }
    std::sort(ms.begin(), ms.end());
    std::printf("MPRIS PlayPause to panel state change, %d commands: median %.3f ms, p90 %.3f "
                "ms, max %.3f ms\n",
                commands, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
    window.close();
    return 0;
}
