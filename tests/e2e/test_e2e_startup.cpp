/*
 * Drives the application through E2eSession from start to close, comparing the window it shows and
 * the settings it saves with fixed values. Each test uses a fresh session and keeps one order:
 * stored settings, if the case has some, are written before start(), and the saved ones are read
 * after close_window(). The cases cover no settings, usable settings and settings that cannot be
 * parsed.
 */
#include "e2e_support.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestE2eStartup : public E2eTest
{
    Q_OBJECT

private Q_SLOTS:
    void first_start_writes_default_tree_on_close()
    {
        E2eSession app;
        QVERIFY2(app.start(), app.output().constData());
        QCOMPARE(app.window_title(), QStringLiteral("Quillory"));
        QCOMPARE(app.window_geometry(), QRect(100, 100, 1280, 800));
        // Nothing is written until the first change.
        QVERIFY(!QFile::exists(app.settings_path()));

        // Closing is what creates the file here: it was absent just before and is read just after.
        QCOMPARE(app.close_window(), 0);
        // The folder comes from the environment. With the variable unset the path starts at the
        // root folder, and the open below fails the test. The comparison is byte for byte, so key
        // order and indentation count too.
        QFile expected(qEnvironmentVariable("QUILLORY_E2E_DATA") +
                       QStringLiteral("/expected_default_settings.json"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(app.read_settings(), expected.readAll());
    }

    void stored_geometry_is_restored_data()
    {
        QTest::addColumn<QByteArray>("window");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("as stored")
            << QByteArray(R"({"x": 40, "y": 60, "width": 1200, "height": 750})")
            << QRect(40, 60, 1200, 750);
        // Each side is raised to its minimum, 800 to 1100 and 500 to 700, while the position stays
        // as stored.
        QTest::newRow("below the minimum size")
            << QByteArray(R"({"x": 10, "y": 20, "width": 800, "height": 500})")
            << QRect(10, 20, 1100, 700);
        // A monitor that is gone: back at the default place, same size.
        QTest::newRow("off every screen")
            << QByteArray(R"({"x": 5000, "y": 4000, "width": 1150, "height": 720})")
            << QRect(100, 100, 1150, 720);
        // Larger than the screen (the test's X server is 1920 x 1080): fitted to it.
        QTest::newRow("a million pixels")
            << QByteArray(R"({"x": 0, "y": 0, "width": 1000000, "height": 1000000})")
            << QRect(0, 0, 1920, 1080);
    }

    void stored_geometry_is_restored()
    {
        QFETCH(QByteArray, window);
        QFETCH(QRect, expected);
        E2eSession app;
        // The theme is there to show that saving the window keeps settings the test never touched.
        app.write_settings("{\"general\": {\"theme\": \"dark\"}, \"window\": " + window + "}");
        QVERIFY2(app.start(), app.output().constData());
        QCOMPARE(app.window_geometry(), expected);
        QCOMPARE(app.close_window(), 0);
        const QByteArray saved = app.read_settings();
        // The saved numbers must be the corrected ones: the row stored as 800 x 500 has to come
        // back as 1100 and 700. The closing brace in the pattern also makes height the last key of
        // its object.
        QVERIFY(saved.contains(QStringLiteral("\"x\": %1,\n    \"y\": %2,\n    \"width\": %3,\n    "
                                              "\"height\": %4\n  }")
                                   .arg(expected.x())
                                   .arg(expected.y())
                                   .arg(expected.width())
                                   .arg(expected.height())
                                   .toUtf8()));
        QVERIFY(saved.contains("\"theme\": \"dark\""));
    }

    void unreadable_settings_start_with_defaults()
    {
        E2eSession app;
        // Not only cut short but nested 100,000 arrays deep, so a parser that recurses at each
        // bracket has to give up before its stack does.
        app.write_settings(QByteArray("{\"general\": [") + QByteArray(100000, '['));
        QVERIFY2(app.start(), app.output().constData());
        QCOMPARE(app.window_geometry(), QRect(100, 100, 1280, 800));
        QCOMPARE(app.close_window(), 0);
        QFile expected(qEnvironmentVariable("QUILLORY_E2E_DATA") +
                       QStringLiteral("/expected_default_settings.json"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        // Closing replaces the broken text with the same bytes a first start writes.
        QCOMPARE(app.read_settings(), expected.readAll());
    }
};

QTEST_GUILESS_MAIN(TestE2eStartup)
#include "test_e2e_startup.moc"
