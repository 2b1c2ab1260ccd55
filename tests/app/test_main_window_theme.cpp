#include "dictation_table.h"
#include "folder_tree.h"
#include "main_window.h"
#include "palette.h"
#include "player_panel.h"
#include "stylesheet.h"
#include "window_test_home.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

namespace {

// The colour the window paints at a point of one of its widgets.
QColor painted(QWidget *widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

} // namespace

class TestMainWindowTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init()
    {
        remove_settings_file();
        // Qt reports a style sheet it cannot read with a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Ss]tyle ?[Ss]heet")));
    }

    void first_theme_is_applied_at_construction()
    {
        MainWindow w;
        QCOMPARE(COLORS, THEMES.value("light"));
        QCOMPARE(qApp->styleSheet(), _build_stylesheet(THEMES.value("light")));
    }

    void switching_restyles_the_whole_window_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("light to dark") << "light"
                                       << "dark";
        QTest::newRow("dark to light") << "dark"
                                       << "light";
    }

    void switching_restyles_the_whole_window()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        MainWindow w;
        w._settings.set(QStringLiteral("general.theme"), from.toStdString());
        w._apply_theme();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        w._settings.set(QStringLiteral("general.theme"), to.toStdString());
        w._apply_theme();
        const Palette &p = THEMES.value(to);
        QCOMPARE(COLORS, p);
        QCOMPARE(qApp->styleSheet(), _build_stylesheet(p));
        QCOMPARE(w._dir_label->styleSheet(),
                 QStringLiteral("background:%1;color:%2;padding:6px 12px;border-bottom:1px solid "
                                "%3;font-size:11px;")
                     .arg(p[u"surface"], p[u"text_dim"], p[u"border"]));
        for (QLabel *label : {w._lbl_files, w._lbl_format, w._lbl_pedal})
            QCOMPARE(label->styleSheet(),
                     QStringLiteral("color:%1;padding:0 8px;").arg(p[u"text_dim"]));
        for (const auto &[button, accent] : w._toolbar_buttons)
            QCOMPARE(button->styleSheet(), toolbar_button_style(p, accent));
        QCOMPARE(w._tb_pedal_lbl->styleSheet(), pedal_label_style(p[u"text_dim"]));

        // What shows on screen: the window background, the directory label and the toolbar's
        // play button take the new palette.
        QTest::qWait(0);
        // Inside the focus ring the tree may wear, having the focus when the window shows.
        QCOMPARE(painted(w.centralWidget(), {4, w.centralWidget()->height() / 3}).name().toUpper(),
                 p[u"surface"]); // the folder tree's surface
        QCOMPARE(painted(w._dir_label, {w._dir_label->width() - 3, 3}).name().toUpper(),
                 p[u"surface"]);
        // With nothing loaded the play button has the plain look; the accent comes with a file.
        QPushButton *play = w._toolbar_buttons[5].first;
        QVERIFY(!w._toolbar_buttons[5].second);
        QCOMPARE(painted(play, {4, play->height() / 2}).name().toUpper(), p[u"surface2"]);
        QPushButton *open = w._toolbar_buttons[0].first;
        QCOMPARE(painted(open, {4, open->height() / 2}).name().toUpper(), p[u"surface2"]);
        QCOMPARE(painted(w.table->viewport(),
                         {w.table->viewport()->width() - 3, w.table->viewport()->height() - 3})
                     .name()
                     .toUpper(),
                 p[u"bg"]);
    }

    void an_unknown_theme_gives_light()
    {
        MainWindow w;
        w._settings.set(QStringLiteral("general.theme"), "dark");
        w._apply_theme();
        w._settings.set(QStringLiteral("general.theme"), "Sombre");
        w._apply_theme();
        QCOMPARE(COLORS, THEMES.value("light"));
        QCOMPARE(qApp->styleSheet(), _build_stylesheet(THEMES.value("light")));
    }

    // The pedal label across switches: success stays while connected; after a disconnection
    // it is the warning colour, and a switch then turns it dim until the next status.
    void pedal_label_across_switches()
    {
        MainWindow w;
        w._on_pedal_status(QStringLiteral("Pédalier connecté"));
        w._settings.set(QStringLiteral("general.theme"), "dark");
        w._apply_theme();
        QCOMPARE(w._tb_pedal_lbl->styleSheet(), pedal_label_style(THEMES["dark"][u"success"]));
        w._settings.set(QStringLiteral("general.theme"), "light");
        w._apply_theme();
        QCOMPARE(w._tb_pedal_lbl->styleSheet(), pedal_label_style(THEMES["light"][u"success"]));

        w._on_pedal_status(QStringLiteral("Pédalier déconnecté (débranché)"));
        QCOMPARE(w._tb_pedal_lbl->styleSheet(), pedal_label_style(THEMES["light"][u"warning"]));
        w._settings.set(QStringLiteral("general.theme"), "dark");
        w._apply_theme();
        QCOMPARE(w._tb_pedal_lbl->styleSheet(), pedal_label_style(THEMES["dark"][u"text_dim"]));
        QCOMPARE(w._tb_pedal_lbl->text(),
                 QStringLiteral("🦶 Pédalier déconnecté (débranché)"));
    }
};

QTEST_MAIN(TestMainWindowTheme)
#include "test_main_window_theme.moc"
