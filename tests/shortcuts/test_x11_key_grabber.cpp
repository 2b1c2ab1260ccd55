#include "other_x_client.h"
#include "x11_key_grabber.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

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
        QCOMPARE(other.presses(QStringLiteral("p")), 0);
    }

    // A new keyboard layout puts the letter on another key: the grab follows it.
    void key_follows_a_new_layout()
    {
        OtherClient other;
        QVERIFY(other.ok());
        X11KeyGrabber grabber;
        QCOMPARE(grabber.set_keys({{QStringLiteral("play-pause"), PLAY}}), QStringList());
        other.focus();
        QVERIFY(other.move_key(QStringLiteral("p")));
        QSignalSpy activated(&grabber, &X11KeyGrabber::activated);
        // The new mapping reaches the grabber through the event loop first.
        QTRY_VERIFY(!other.grab(QStringLiteral("p")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(other.presses(QStringLiteral("p")), 0);
    }

    // A key another program holds is refused and left to it; this grabber's own keys are not
    // taken in its eyes; released keys are free for others again.
    void keys_of_other_programs_are_refused()
    {
        OtherClient other;
        QVERIFY(other.ok());
        QVERIFY(other.grab(QStringLiteral("t"), true));
        X11KeyGrabber grabber;
        QCOMPARE(grabber.set_keys(
                     {{QStringLiteral("stop"), STOP}, {QStringLiteral("play-pause"), PLAY}}),
                 QStringList{QStringLiteral("stop")});
        QCOMPARE(grabber.grabbed(), QStringList{QStringLiteral("play-pause")});
        QVERIFY(grabber.taken_by_other(STOP));
        QVERIFY(!grabber.taken_by_other(PLAY));
        QVERIFY(!other.grab(QStringLiteral("p")));
        grabber.release_all();
        QVERIFY(other.grab(QStringLiteral("p")));
    }

    void no_key_without_keys()
    {
        OtherClient other;
        X11KeyGrabber grabber;
        QCOMPARE(grabber.set_keys({}), QStringList());
        QVERIFY(grabber.grabbed().isEmpty());
        QVERIFY(other.grab(QStringLiteral("p")));
        {
            X11KeyGrabber gone;
            gone.set_keys({{QStringLiteral("play-pause"), PLAY}});
            QVERIFY(!other.grab(QStringLiteral("p")));
        }
        // Released when the grabber goes.
        QVERIFY(other.grab(QStringLiteral("p")));
    }
};

QTEST_MAIN(TestX11KeyGrabber)
#include "test_x11_key_grabber.moc"
