#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>

// Waits until `process` maps its main window under $DISPLAY, calling `between_looks` between
// two looks at the X server: the window, or 0 when the process ended or `timeout_ms` ran out.
unsigned long wait_for_main_window(const QProcess &process, int timeout_ms,
                                   const std::function<void()> &between_looks);
// Asks `window` to close as the window manager's close button does; false without X server.
bool send_close(unsigned long window);
// A property of the running program's MPRIS player on the session bus, or null.
QVariant mpris_property(const QString &property);

// The base of the end-to-end test programs: skips all of a program's tests, saying why, where
// a session cannot run here.
class E2eTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
};

// Runs the real quillory binary under the X server named by $DISPLAY with a temporary HOME,
// so an end-to-end test drives it only through its settings file, its folder list files and
// keystrokes, as a user would.
class E2eSession
{
public:
    // With `home` empty the session gets a fresh temporary HOME; otherwise it uses `home`.
    explicit E2eSession(const QString &home = QString());
    ~E2eSession();

    // Why the session cannot run here (no $DISPLAY, no xdotool); empty when it can.
    static QString unavailable_reason();

    QString home() const { return _home_path.isEmpty() ? _home.path() : _home_path; }
    QString settings_path() const;
    // Writes ~/.config/Quillory/settings.json of the temporary HOME.
    void write_settings(const QByteArray &json) const;
    QByteArray read_settings() const;

    // Launches the binary and waits until its main window is mapped.
    bool start(int timeout_ms = 20000);
    bool running() const { return _process.state() != QProcess::NotRunning; }
    unsigned long window_id() const { return _window; }

    // Frame-less geometry of the main window and its title, as the X server sees them.
    QRect window_geometry() const;
    QString window_title() const;

    // Focuses the window and types xdotool key names ("ctrl+s", "space", "bracketright").
    bool send_keys(const QStringList &keys, int pause_ms = 150);
    // Puts the window above the others.
    bool raise();
    // Raises the window and clicks mouse `button` (1 left, 3 right) at a point of it.
    bool click(int x, int y, int button = 1);
    // Writes a PNG of the window.
    bool screenshot(const QString &png_path) const;
    // Asks the window to close as the window manager's close button does and waits for the
    // process to end; returns its exit code, or -1 when it did not end in time or crashed.
    int close_window(int timeout_ms = 15000);
    // Waits for the process to end by itself (after Ctrl+Q, say); exit code or -1.
    int wait_for_exit(int timeout_ms = 15000);

    QByteArray output() const;

    // For the next start: the program's arguments, and variables of its environment (a null
    // value removes the variable).
    void set_arguments(const QStringList &arguments) { _arguments = arguments; }
    void set_env(const QString &name, const QString &value = QString());
    qint64 pid() const { return _process.processId(); }

private:
    QTemporaryDir _home;
    QString _home_path;
    QProcess _process;
    unsigned long _window = 0;
    mutable QByteArray _log;
    QStringList _arguments;
    QList<QPair<QString, QString>> _env;
};
