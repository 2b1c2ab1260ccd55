#include "x11_key_grabber.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

int g_errors = 0;
int count_error(Display *, XErrorEvent *)
{
    ++g_errors;
    return 0;
}

// Another program on the same X server: its own connection, a window it can focus, and key
// grabs of its own.
class OtherClient
{
public:
    OtherClient() : _dpy(XOpenDisplay(nullptr))
    {
        if (!_dpy)
            return;
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        _window = XCreateWindow(_dpy, DefaultRootWindow(_dpy), 10, 10, 200, 100, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
        XSelectInput(_dpy, _window, KeyPressMask);
        XMapRaised(_dpy, _window);
        XSync(_dpy, False);
    }
    ~OtherClient()
    {
        if (!_dpy)
            return;
        XDestroyWindow(_dpy, _window);
        XCloseDisplay(_dpy);
    }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool ok() const { return _dpy != nullptr; }
    void focus()
    {
        XSetInputFocus(_dpy, _window, RevertToParent, CurrentTime);
        XSync(_dpy, False);
    }
    bool has_focus() const
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(_dpy, &focused, &revert);
        return focused == _window;
    }
    // Grabs Ctrl+Alt+key on the root window; false when another client holds it.
    bool grab(KeySym keysym, bool keep = false)
    {
        const KeyCode code = XKeysymToKeycode(_dpy, keysym);
        auto *old = XSetErrorHandler(count_error);
        g_errors = 0;
        XGrabKey(_dpy, code, ControlMask | Mod1Mask, DefaultRootWindow(_dpy), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(_dpy, False);
        const bool got = g_errors == 0;
        if (got && !keep)
            XUngrabKey(_dpy, code, ControlMask | Mod1Mask, DefaultRootWindow(_dpy));
        XSync(_dpy, False);
        XSetErrorHandler(old);
        return got;
    }
    // Presses of this key that this client's window received (Ctrl and Alt themselves come
    // to it, as to any focused window).
    int presses(KeySym keysym)
    {
        XSync(_dpy, False);
        const KeyCode code = XKeysymToKeycode(_dpy, keysym);
        int n = 0;
        while (XPending(_dpy)) {
            XEvent event;
            XNextEvent(_dpy, &event);
            n += event.type == KeyPress && event.xkey.keycode == code;
        }
        return n;
    }

private:
    Display *_dpy = nullptr;
    Window _window = 0;
};

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

const QKeySequence PLAY(QStringLiteral("Ctrl+Alt+P"));
const QKeySequence STOP(QStringLiteral("Ctrl+Alt+T"));

} // namespace

class TestX11KeyGrabber : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server of the test command (tools/test.sh)");
    }

    // The typist types in another program: the key reaches the grabber, whatever Caps Lock
    // and Num Lock say, and the focus never moves.
    void key_reaches_while_another_window_has_focus_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("no lock") << QString();
        QTest::newRow("Caps Lock") << QStringLiteral("Caps_Lock");
        QTest::newRow("Num Lock") << QStringLiteral("Num_Lock");
    }

    void key_reaches_while_another_window_has_focus()
    {
        QFETCH(QString, lock);
        OtherClient other;
        QVERIFY(other.ok());
        X11KeyGrabber grabber;
        QVERIFY(grabber.available());
        QCOMPARE(grabber.set_keys({{QStringLiteral("play-pause"), PLAY}}), QStringList());
        QCOMPARE(grabber.grabbed(), QStringList{QStringLiteral("play-pause")});
        other.focus();
        QTRY_VERIFY(other.has_focus());
        if (!lock.isEmpty())
            QVERIFY(xdotool({QStringLiteral("key"), lock}));
        QSignalSpy activated(&grabber, &X11KeyGrabber::activated);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
        if (!lock.isEmpty())
            QVERIFY(xdotool({QStringLiteral("key"), lock}));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("play-pause"));
        QVERIFY(other.has_focus());
        QCOMPARE(other.presses(XK_p), 0);
    }

    // A key another program holds is refused and left to it; this grabber's own keys are not
    // taken in its eyes; released keys are free for others again.
    void keys_of_other_programs_are_refused()
    {
        OtherClient other;
        QVERIFY(other.ok());
        QVERIFY(other.grab(XK_t, true));
        X11KeyGrabber grabber;
        QCOMPARE(grabber.set_keys(
                     {{QStringLiteral("stop"), STOP}, {QStringLiteral("play-pause"), PLAY}}),
                 QStringList{QStringLiteral("stop")});
        QCOMPARE(grabber.grabbed(), QStringList{QStringLiteral("play-pause")});
        QVERIFY(grabber.taken_by_other(STOP));
        QVERIFY(!grabber.taken_by_other(PLAY));
        QVERIFY(!other.grab(XK_p));
        grabber.release_all();
        QVERIFY(other.grab(XK_p));
    }

    void no_key_without_keys()
    {
        OtherClient other;
        X11KeyGrabber grabber;
        QCOMPARE(grabber.set_keys({}), QStringList());
        QVERIFY(grabber.grabbed().isEmpty());
        QVERIFY(other.grab(XK_p));
        {
            X11KeyGrabber gone;
            gone.set_keys({{QStringLiteral("play-pause"), PLAY}});
            QVERIFY(!other.grab(XK_p));
        }
        // Released when the grabber goes.
        QVERIFY(other.grab(XK_p));
    }
};

QTEST_MAIN(TestX11KeyGrabber)
#include "test_x11_key_grabber.moc"
