/*
 * Checks how a Qt key sequence is turned into an X11 keysym with a modifier mask, and into GTK
 * accelerator text. It also checks the list of masks needed to grab a key whatever the state of
 * the lock keys. The tables write keys as Qt's portable text, which does not depend on the user's
 * language.
 */
#include "key_names.h"

#include <QTest>
#include <xkbcommon/xkbcommon-keysyms.h>

class TestKeyNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void x11_keys_data()
    {
        QTest::addColumn<QString>("portable");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<uint>("modifiers");
        // Qt names letter keys by their capital, but the keysym expected is the small one, and
        // Shift is not added to the mask. The accented letter below follows the same rule.
        QTest::newRow("letter, small keysym")
            << "Ctrl+Alt+P" << uint(XKB_KEY_p) << uint(X11_CONTROL | X11_MOD1);
        QTest::newRow("function key") << "F9" << uint(XKB_KEY_F9) << 0u;
        QTest::newRow("F35") << "Shift+F35" << uint(XKB_KEY_F35) << uint(X11_SHIFT);
        // Qt calls the Super key Meta on Linux, and X11 keyboards normally carry it on Mod4.
        QTest::newRow("Super") << "Meta+Space" << uint(XKB_KEY_space) << uint(X11_MOD4);
        QTest::newRow("bracket") << "Ctrl+]" << uint(XKB_KEY_bracketright) << uint(X11_CONTROL);
        QTest::newRow("arrow") << "Ctrl+Shift+Left" << uint(XKB_KEY_Left)
                               << uint(X11_CONTROL | X11_SHIFT);
        QTest::newRow("Return") << "Ctrl+Shift+Return" << uint(XKB_KEY_Return)
                                << uint(X11_CONTROL | X11_SHIFT);
        QTest::newRow("media key") << "Media Play" << uint(XKB_KEY_XF86AudioPlay) << 0u;
        QTest::newRow("accented letter") << "Ctrl+É" << uint(XKB_KEY_eacute) << uint(X11_CONTROL);
        QTest::newRow("digit") << "Alt+5" << uint(XKB_KEY_5) << uint(X11_MOD1);
    }

    void x11_keys()
    {
        QFETCH(QString, portable);
        QFETCH(uint, keysym);
        QFETCH(uint, modifiers);
        const QKeySequence key(portable, QKeySequence::PortableText);
        QVERIFY(!key.isEmpty());
        const std::optional<X11Key> x11 = x11_key_for(key);
        QVERIFY(x11);
        QCOMPARE(uint(x11->keysym), keysym);
        QCOMPARE(uint(x11->modifiers), modifiers);
    }

    void no_x11_key()
    {
        QVERIFY(!x11_key_for(QKeySequence()));
        // The key itself is a modifier here, so there is nothing left to press with Ctrl.
        QVERIFY(!x11_key_for(QKeySequence(Qt::CTRL | Qt::Key_Control)));
        // Two chords cannot be one grab.
        QVERIFY(!x11_key_for(QKeySequence(QStringLiteral("Ctrl+K, Ctrl+L"))));
        QVERIFY(gtk_accelerator(QKeySequence()).isEmpty());
    }

    void variants_cover_caps_and_num_lock()
    {
        // X11 matches the modifiers of a grab exactly, so a grab for Ctrl alone would not fire
        // while Caps Lock or Num Lock is on. The second argument, 16, is the Num Lock mask, and
        // two locks that are each on or off give four masks.
        const QList<std::uint16_t> masks = grab_variants(X11_CONTROL, 16);
        QCOMPARE(masks, (QList<std::uint16_t>{X11_CONTROL, X11_CONTROL | X11_LOCK, X11_CONTROL | 16,
                                              X11_CONTROL | X11_LOCK | 16}));
        // A keyboard without Num Lock: the variants are not doubled.
        QCOMPARE(grab_variants(0, 0), (QList<std::uint16_t>{0, X11_LOCK}));
    }

    void gtk_accelerators_data()
    {
        QTest::addColumn<QString>("portable");
        QTest::addColumn<QString>("accelerator");
        QTest::newRow("letter") << "Ctrl+Alt+P"
                                << "<Control><Alt>p";
        // The modifiers come out in a fixed order, with Shift before Control, although the input
        // names Ctrl first.
        QTest::newRow("all four") << "Ctrl+Shift+Alt+Meta+F12"
                                  << "<Shift><Control><Alt><Super>F12";
        QTest::newRow("bracket") << "Ctrl+["
                                 << "<Control>bracketleft";
        // `Next` is the X11 keysym name for Page Down, and the accelerator uses keysym names
        // rather than Qt's.
        QTest::newRow("page down") << "Alt+PgDown"
                                   << "<Alt>Next";
        QTest::newRow("media") << "Media Next"
                               << "XF86AudioNext";
    }

    void gtk_accelerators()
    {
        QFETCH(QString, portable);
        QFETCH(QString, accelerator);
        QCOMPARE(gtk_accelerator(QKeySequence(portable, QKeySequence::PortableText)), accelerator);
    }
};

QTEST_GUILESS_MAIN(TestKeyNames)
#include "test_key_names.moc"
