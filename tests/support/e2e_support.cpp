/*
 * Starts the real program in a controlled environment, finds its main window on the X server and
 * drives it from outside. E2eSession::start launches the process and stores the window id, which
 * the geometry, title, key, click, screenshot and close methods then use, so it has to succeed
 * before them. Looking at windows goes through Xlib over short-lived connections, input and
 * screenshots through command-line tools. Output read from the process along the way gathers in
 * one log. The D-Bus helper reads a player property independently of any session object.
 */
#include "e2e_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A window may go between listing the windows and asking about one; Xlib's default handler
// would end the test for that. The calls report the failure instead, and are skipped.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

struct Display_
{
    Display_()
    {
        XSetErrorHandler(ignore_x_error);
        dpy = XOpenDisplay(nullptr);
    }
    ~Display_()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    Display *dpy = nullptr;
};

unsigned long window_pid(Display *dpy, Window w)
{
    // With only_if_exists set, None means that no client has ever used the property, so no window
    // can carry a pid.
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom == None)
        return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *prop = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &prop) == Success &&
        prop) {
        // Xlib hands out format 32 items as longs, even where a long has 64 bits, so the cast to
        // unsigned long fits.
        if (count == 1)
            pid = *reinterpret_cast<unsigned long *>(prop);
        XFree(prop);
    }
    return pid;
}

// The large, viewable top-level window of process `pid`, or 0.
Window main_window_of(Display *dpy, unsigned long pid)
{
    // Only direct children of the root are looked at, so the main window must not sit inside a
    // window manager's frame.
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        if (window_pid(dpy, children[i]) != pid)
            continue;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable)
            continue;
        // The main window is the large one; tooltips and menus are small override windows.
        if (!attrs.override_redirect && attrs.width >= 600)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

bool run_tool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Reads the pid once, so the process must have started. The loop does not pause by itself:
// between_looks sets the pace, and must let QProcess handle its events, or the end of the process
// goes unnoticed.
unsigned long wait_for_main_window(const QProcess &process, int timeout_ms,
                                   const std::function<void()> &between_looks)
{
    Display_ d;
    if (!d.dpy)
        return 0;
    const unsigned long pid = static_cast<unsigned long>(process.processId());
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        if (const Window w = main_window_of(d.dpy, pid))
            return w;
        between_looks();
    }
    return 0;
}

// True means that the request was sent, not that the window has closed.
bool send_close(unsigned long window)
{
    Display_ d;
    if (!d.dpy)
        return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d.dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d.dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, whatever it
    // has selected.
    XSendEvent(d.dpy, window, False, NoEventMask, &ev);
    XFlush(d.dpy);
    return true;
}

void E2eTest::initTestCase()
{
    const QString why = E2eSession::unavailable_reason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

E2eSession::E2eSession(const QString &home) : _home_path(home)
{
    _process.setProcessChannelMode(QProcess::MergedChannels);
}

E2eSession::~E2eSession()
{
    if (running()) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

QString E2eSession::unavailable_reason()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X server ($DISPLAY is not set); run through tools/test.sh");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("xdotool is not installed");
    Display_ d;
    if (!d.dpy)
        return QStringLiteral("cannot open the X display");
    return {};
}

QString E2eSession::settings_path() const
{
    return QDir(home()).filePath(QStringLiteral(".config/Quillory/settings.json"));
}

void E2eSession::write_settings(const QByteArray &json) const
{
    QDir().mkpath(QDir(home()).filePath(QStringLiteral(".config/Quillory")));
    QFile f(settings_path());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(json);
}

QByteArray E2eSession::read_settings() const
{
    QFile f(settings_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool E2eSession::start(int timeout_ms)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Without these variables the standard directories fall back to places under HOME, where
    // settings_path expects the file.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_STATE_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    // Applied last and in the order of the set_env calls, so they override the values above, and
    // the last call for a name wins. Only a null value removes a variable; an empty one sets it to
    // nothing.
    for (const auto &[name, value] : std::as_const(_env)) {
        if (value.isNull())
            env.remove(name);
        else
            env.insert(name, value);
    }
    _process.setProcessEnvironment(env);
    _process.setWorkingDirectory(home());
    _process.start(QStringLiteral(QUILLORY_BINARY), _arguments);
    if (!_process.waitForStarted(10000))
        return false;
    // Waiting up to 100 ms for output paces the search and keeps the process state current;
    // reading it also keeps the pipe from filling up.
    _window = wait_for_main_window(_process, timeout_ms, [this] {
        _process.waitForReadyRead(100);
        _log += _process.readAll();
    });
    return _window != 0;
}

QRect E2eSession::window_geometry() const
{
    Display_ d;
    if (!d.dpy || !_window)
        return {};
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d.dpy, _window, &attrs))
        return {};
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent window, so the window's own corner is
    // translated to root coordinates.
    XTranslateCoordinates(d.dpy, _window, DefaultRootWindow(d.dpy), 0, 0, &x, &y, &child);
    return QRect(x, y, attrs.width, attrs.height);
}

QString E2eSession::window_title() const
{
    QByteArray out;
    if (!run_tool(QStringLiteral("xdotool"),
                  {QStringLiteral("getwindowname"), QString::number(_window)}, &out))
        return {};
    return QString::fromUtf8(out).trimmed();
}

// Stops at the first key that fails, with the earlier ones already typed. The pause follows each
// key, the last one too: three keys at 150 ms take at least 450 ms.
bool E2eSession::send_keys(const QStringList &keys, int pause_ms)
{
    const QString id = QString::number(_window);
    if (!run_tool(QStringLiteral("xdotool"),
                  {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}))
        return false;
    for (const QString &key : keys) {
        if (!run_tool(QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key}))
            return false;
        QThread::msleep(static_cast<unsigned long>(pause_ms));
    }
    return true;
}

bool E2eSession::raise()
{
    return run_tool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowraise"), QString::number(_window)});
}

bool E2eSession::click(int x, int y, int button)
{
    const QString id = QString::number(_window);
    // Each step runs only if the one before succeeded. The point counts from the window's corner,
    // and --sync waits until the pointer has moved, so the click lands there.
    return raise() &&
           run_tool(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                     QStringLiteral("--sync"), QString::number(x), QString::number(y)}) &&
           run_tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
}

bool E2eSession::screenshot(const QString &png_path) const
{
    return run_tool(QStringLiteral("import"),
                    {QStringLiteral("-window"), QString::number(_window), png_path});
}

int E2eSession::close_window(int timeout_ms)
{
    if (!_window || !send_close(_window))
        return -1;
    return wait_for_exit(timeout_ms);
}

int E2eSession::wait_for_exit(int timeout_ms)
{
    // waitForFinished also returns false for a process that has already ended; running() tells
    // that from a timeout.
    if (!_process.waitForFinished(timeout_ms) && running())
        return -1;
    _log += _process.readAll();
    if (_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return _process.exitCode();
}

void E2eSession::set_env(const QString &name, const QString &value)
{
    _env.append({name, value});
}

QByteArray E2eSession::output() const
{
    // Adds what has arrived since the last read and returns the log since the session was made, so
    // repeated calls lose nothing.
    _log += const_cast<QProcess &>(_process).readAll();
    return _log;
}

QVariant mpris_property(const QString &property)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.quillory"),
        QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << property;
    // An error reply, as when nobody owns the name, or no answer within 3 seconds gives a null
    // QVariant.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(get, QDBus::Block, 3000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    return answer.arguments().first().value<QDBusVariant>().variant();
}
