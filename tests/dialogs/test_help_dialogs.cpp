/*
 * Builds the about box and the pedal access dialogs and compares them with what the user should
 * see: label texts, button results, udev rule lines and, in some tests, the pixels really drawn.
 * Texts are looked up among the label children, colours in a grab of the shown dialog. The theme,
 * the application stylesheet and the two component flags are shared by the whole process, so a
 * test that changes them does so before it builds its dialog and puts them back afterwards.
 */
#include "help_dialogs.h"
#include "hid_library.h"
#include "palette.h"
#include "waveform_library.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// The value label that follows the label with text `name`.
QString row_value(QDialog *dlg, const QString &name)
{
    // findChildren() follows the object tree, so a value is found only if its label comes directly
    // after the name's label there. The loop stops one short of the end because the last label has
    // nothing after it.
    const auto labels = dlg->findChildren<QLabel *>();
    for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        if (labels[i]->text() == name)
            return labels[i + 1]->text();
    // A visible marker makes a missing row fail with a telling text, where an empty string could
    // pass for an empty value.
    return QStringLiteral("<missing>");
}

// Sets the application stylesheet of a theme for the life of the object, as the program does.
class AppStyle
{
public:
    explicit AppStyle(const QString &theme)
    {
        // set_theme() runs before STYLESHEET is read, so the sheet applied is the one in force
        // after the switch.
        set_theme(theme);
        qApp->setStyleSheet(STYLESHEET);
    }
    ~AppStyle()
    {
        // A failed QVERIFY or QCOMPARE returns from the test at once, and the destructor still
        // runs then, so the next test starts without a stylesheet and in the light theme. That
        // state is fixed: it is not the one found at construction.
        qApp->setStyleSheet(QString());
        set_theme(QStringLiteral("light"));
    }
    Q_DISABLE_COPY_MOVE(AppStyle)
};

// How many pixels of `rect` in `image` are within a small distance of `colour`.
int pixels_near(const QImage &image, const QRect &rect, const QColor &colour)
{
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence the <= in both
    // loops. The rectangle must lie within the image and be given in its device pixels.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // The distance is the sum of the three channel differences: 10 + 20 + 17 = 47 still
            // counts, 48 does not. This lets smoothed edges and small rounding differences
            // through.
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                    qAbs(c.blue() - colour.blue()) <
                48)
                ++n;
        }
    return n;
}

} // namespace

// The dialogs are built without a parent, so no Qt object would delete them; a unique_ptr owns
// each one for the length of its test.
class TestHelpDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void about_box()
    {
        // The theme is global, so it is set here rather than taken from whatever ran before.
        set_theme(QStringLiteral("light"));
        std::unique_ptr<QDialog> dlg(build_about_dialog(nullptr));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("À propos de Quillory"));
        QCOMPARE(dlg->width(), 440);
        QVERIFY(!dlg->windowIcon().isNull());
        // The program name is a label directly followed by the version label, so row_value() can
        // read it like an ordinary row.
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Quillory")), QStringLiteral("Version 1.0.0"));
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Pédaliers supportés :")),
                 QStringLiteral("RS27H/N · RS28H/N · RS31H/N · Infinity IN-USB-1/2/3"));
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Organisation :")),
                 QStringLiteral("Talvenne"));
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Auteur :")), QStringLiteral("Ferlane"));
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Année :")), QStringLiteral("Mars 2026"));
        QVERIFY(row_value(dlg.get(), QStringLiteral("Code source :")).contains("href=\"https://"));
        auto *close = dlg->findChild<QPushButton *>(QStringLiteral("accent"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Fermer"));
        // click() runs the connected slot before it returns, so the result can be read without
        // showing the dialog or running an event loop. A new QDialog has the result Rejected, so
        // Accepted can only come from the click.
        close->click();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
    }

    // The close button must stand out in both themes: filled with the accent colour, its
    // words in white, under the application stylesheet the program runs with.
    void about_close_button_is_visible_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void about_close_button_is_visible()
    {
        QFETCH(QString, theme);
        const AppStyle style(theme);
        std::unique_ptr<QDialog> dlg(build_about_dialog(nullptr));
        dlg->show();
        // The layout has placed the button by the time the window is exposed; positions measured
        // earlier could be wrong.
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        auto *close = dlg->findChild<QPushButton *>(QStringLiteral("accent"));
        QVERIFY(close);
        // The grab is in device pixels while widget geometry is in logical ones, so position and
        // size are both scaled. At a ratio of 2, a button of 100 by 30 at (300, 200) becomes 200
        // by 60 at (600, 400); taking 3 pixels off each side then leaves 194 by 54, without the
        // border and the rounded edge.
        const QImage image = dlg->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect button(
            QRectF(QRectF(close->mapTo(dlg.get(), QPoint(0, 0)), close->size()).topLeft() * ratio,
                   QSizeF(close->size()) * ratio)
                .toRect()
                .adjusted(3, 3, -3, -3));
        const int area = button.width() * button.height();
        // COLORS is read while the theme under test is in force, so the expected accent is that
        // theme's own.
        const int filled = pixels_near(image, button, QColor(COLORS[u"accent"]));
        const int words = pixels_near(image, button, Qt::white);
        // The fill must cover more than half of the area, which leaves room for the words. These
        // are thin and smoothed, so a few pixels near white are enough to show that they are
        // drawn.
        QVERIFY2(filled > area / 2, qPrintable(QStringLiteral("%1 of %2").arg(filled).arg(area)));
        QVERIFY2(words > 10, qPrintable(QString::number(words)));
        // The body around the button keeps the theme's background.
        const QPoint beside = (close->mapTo(dlg.get(), QPoint(-6, close->height() / 2)));
        // The point lies six logical pixels left of the button at half its height, and is scaled
        // like the button. The comparison is exact, since a flat background has no smoothing.
        QCOMPARE(image.pixelColor(beside * ratio), QColor(COLORS[u"bg"]));
        // The header keeps its fixed gradient: its left edge is near the first stop.
        auto *header = dlg->findChild<QWidget *>(QStringLiteral("about_header"));
        // The square is 2 by 2 pixels, one logical pixel in from the corner, so a count of 4 means
        // that none of its pixels strays from the gradient's start.
        QCOMPARE(pixels_near(image, QRect(QPoint(1, 1) * ratio, QSize(2, 2)), QColor("#3A6BD4")),
                 4);
        QVERIFY(header);
    }

    void components_follow_the_flags()
    {
        // The flags are globals, so their values are kept here and put back at the end. Each
        // dialog is built after the flags are set for it, which lets one test cover both states
        // whatever is installed on the machine.
        const bool hid = HID_AVAILABLE, wave = WAVEFORM_AVAILABLE;
        HID_AVAILABLE = false;
        WAVEFORM_AVAILABLE = false;
        std::unique_ptr<QDialog> missing(build_about_dialog(nullptr));
        // The HID row adds the install hint after a space; the waveform row has no hint.
        QCOMPARE(row_value(missing.get(), QStringLiteral("Support HID :")),
                 QStringLiteral("non installé ") + HID_INSTALL_HINT);
        QCOMPARE(row_value(missing.get(), QStringLiteral("Forme d'onde :")),
                 QStringLiteral("non installé"));
        HID_AVAILABLE = true;
        WAVEFORM_AVAILABLE = true;
        std::unique_ptr<QDialog> present(build_about_dialog(nullptr));
        QCOMPARE(row_value(present.get(), QStringLiteral("Support HID :")),
                 QStringLiteral("disponible"));
        QCOMPARE(row_value(present.get(), QStringLiteral("Forme d'onde :")),
                 QStringLiteral("disponible"));
        HID_AVAILABLE = hid;
        WAVEFORM_AVAILABLE = wave;
    }

    void about_follows_the_palette()
    {
        set_theme(QStringLiteral("dark"));
        std::unique_ptr<QDialog> dlg(build_about_dialog(nullptr));
        auto *body = dlg->findChild<QWidget *>(QStringLiteral("about_body"));
        // The body's colour and the link's colour are looked for as text in the stylesheet and in
        // the rich text, so the dialog need not be shown.
        QVERIFY(body->styleSheet().contains(QStringLiteral("#1E1E2E")));
        QVERIFY(row_value(dlg.get(), QStringLiteral("Code source :")).contains("#5B8DEF"));
        auto *header = dlg->findChild<QWidget *>(QStringLiteral("about_header"));
        // Both gradient stops are checked as text under the dark theme; the pixel test above sees
        // only the first stop, in both themes.
        QVERIFY(header->styleSheet().contains(QStringLiteral("stop:0 #3A6BD4, stop:1 #1A3B94")));
        // The other tests expect the light theme unless they set one.
        set_theme(QStringLiteral("light"));
    }

    // The icon's rounded corners show the header's blue in both themes, not a square of the
    // window colour.
    void about_icon_corners_show_the_header_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void about_icon_corners_show_the_header()
    {
        QFETCH(QString, theme);
        const AppStyle style(theme);
        std::unique_ptr<QDialog> dlg(build_about_dialog(nullptr));
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        auto *icon = dlg->findChild<QLabel *>(QStringLiteral("about_icon"));
        QVERIFY(icon);
        const QImage shot = dlg->grab().toImage();
        // One pixel in from the label's corner is still inside the label but outside the rounded
        // shape, so whatever lies behind the icon shows there.
        const QPoint corner = icon->mapTo(dlg.get(), QPoint(1, 1));
        // At the first stop blue is 212, red 58 and green 107, so the margins are 154 and 105; at
        // the last stop they are 122 and 89. A grey or white square has a margin of 0, and the
        // dark window colour #1E1E2E has only 16, so both fail.
        const QColor seen = shot.pixelColor(corner);
        // The header runs from #3A6BD4 to #1A3B94: blue well above red and green.
        QVERIFY2(seen.blue() > seen.red() + 60 && seen.blue() > seen.green() + 40,
                 qPrintable(seen.name()));
    }

    // Each rule is written as two adjacent literals that the compiler joins, so the expected list
    // has two entries, not four.
    void udev_rule_is_the_safe_form()
    {
        // One line per vendor; write access only for the seat's user and the plugdev group.
        QCOMPARE(udev_rule_lines(),
                 (QStringList{R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="07b4", MODE="0660", )"
                              R"(GROUP="plugdev", TAG+="uaccess")",
                              R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="05f3", MODE="0660", )"
                              R"(GROUP="plugdev", TAG+="uaccess")"}));
        // systemd's 73-seat-late.rules turns the uaccess tag into access: only a rule file read
        // before it can set the tag.
        const QString file = UDEV_RULES_PATH.section(QLatin1Char('/'), -1);
        QVERIFY(UDEV_RULES_PATH.startsWith(QStringLiteral("/etc/udev/rules.d/")));
        // udev reads rule files in the order of their names, whatever directory they are in. A
        // name that starts with 70- gives 70, which comes before 73.
        QVERIFY2(file.left(2).toInt() < 73, qPrintable(file));
        QVERIFY(file.endsWith(QStringLiteral(".rules")));
    }

    void udev_text()
    {
        // The installed package's rule, where the install puts it.
        QCOMPARE(PACKAGE_UDEV_RULES_PATH,
                 QStringLiteral("/usr/lib/udev/rules.d/70-io.github.talvenne.Quillory.rules"));
        // Which of the two cases holds on this system comes first.
        QVERIFY(udev_help_text(true).startsWith(QStringLiteral("Ce poste a la règle du paquet")));
        QVERIFY(udev_help_text(false).startsWith(QStringLiteral("La règle du paquet installé est "
                                                                "absente")));
        // Without an argument the function looks for the package's rule file itself, so the
        // expected text depends on the machine. The checks below pass false to get the same text
        // everywhere.
        QCOMPARE(udev_help_text(), udev_help_text(QFileInfo::exists(PACKAGE_UDEV_RULES_PATH)));
        const QString text = udev_help_text(false);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // These lines are checked by index, so a line added near the top of the help text shifts
        // all the indexes that follow.
        QCOMPARE(lines[2], QStringLiteral("  ") + PACKAGE_UDEV_RULES_PATH);
        QVERIFY(lines[4].startsWith(QStringLiteral("Sinon (")));
        QCOMPARE(lines[6], QStringLiteral("/etc/udev/rules.d/70-quillory-pedal.rules"));
        QCOMPARE(lines[7], QString(41, QChar(0x2500)));
        // The rules shown to the user must be those udev_rule_lines() returns, so the help text
        // and the rule test cannot drift apart.
        QCOMPARE(lines.mid(8, 2), udev_rule_lines());
        QCOMPARE(lines[10], QString());
        // Mode 0666 would let any local user write to the device; the rules use 0660 with a group
        // and the uaccess tag.
        QVERIFY(!text.contains(QStringLiteral("0666")));
        QVERIFY(text.contains(QStringLiteral("uaccess")));
        QCOMPARE(lines.last(), QStringLiteral("  sudo usermod -aG plugdev $USER"));
        QVERIFY(lines.contains(QStringLiteral("  sudo udevadm control --reload-rules")));
        QVERIFY(lines.contains(QStringLiteral("  sudo udevadm trigger")));
        // A final newline would make the last split line empty and leave a blank line at the end
        // of the label.
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        const QStringList win = windows_help_text().split(QLatin1Char('\n'));
        QCOMPARE(win.size(), 12);
        QCOMPARE(win[7],
                 QStringLiteral("    (le pédalier doit apparaître sous « Périphériques HID »)"));
        // Only the start and end of this line are fixed here; what stands between the parentheses
        // is left open.
        QVERIFY(win[10].startsWith(QStringLiteral("La bibliothèque 'hid' (")));
        QVERIFY(win[10].endsWith(QStringLiteral(") est requise.")));
    }

    // The application stylesheet sets every widget's font; the rule text keeps its own.
    void help_text_is_monospace_under_the_application_style()
    {
        const AppStyle style(QStringLiteral("light"));
        std::unique_ptr<QDialog> dlg(build_pedal_access_dialog(nullptr, false));
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        auto *text = dlg->findChild<QLabel *>(QStringLiteral("help_text"));
        QCOMPARE(text->font().family(), QStringLiteral("Monospace"));
        QCOMPARE(text->font().pointSize(), 10);
        // QFont returns the family that was asked for, even when it is not installed. QFontInfo
        // describes the font really matched, so only this check shows that the text is drawn in
        // fixed pitch.
        const QFontInfo shown(text->font());
        QVERIFY2(shown.fixedPitch(), qPrintable(shown.family()));
        // Its neighbour takes the application's font, so the style is really in force.
        auto *close = dlg->findChild<QPushButton *>();
        // A font sized in points returns -1 from pixelSize(), so 13 can only come from a size set
        // in pixels.
        QCOMPARE(close->font().pixelSize(), 13);
    }

    void access_dialogs()
    {
        // The second argument chooses the platform's text, so both dialogs can be tested on one
        // system.
        std::unique_ptr<QDialog> linux_dlg(build_pedal_access_dialog(nullptr, false));
        QCOMPARE(linux_dlg->windowTitle(),
                 QStringLiteral("Règle udev – Pédaliers Olympus et Infinity"));
        QCOMPARE(linux_dlg->minimumWidth(), 520);
        auto *text = linux_dlg->findChild<QLabel *>(QStringLiteral("help_text"));
        // The dialog uses the form without argument, so its first lines depend on whether this
        // machine has the package's rule.
        QCOMPARE(text->text(), udev_help_text());
        QVERIFY(text->wordWrap());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(text->font().family(), QStringLiteral("Monospace"));
        QCOMPARE(text->font().pointSize(), 10);
        std::unique_ptr<QDialog> win_dlg(build_pedal_access_dialog(nullptr, true));
        QCOMPARE(win_dlg->windowTitle(), QStringLiteral("Accès pédalier – Windows"));
        auto *close = win_dlg->findChild<QPushButton *>();
        QCOMPARE(close->text(), QStringLiteral("Fermer"));
        // Unlike the about box's button, this one has no object name, so a stylesheet rule for the
        // name "accent" does not reach it.
        QVERIFY(close->objectName().isEmpty());
    }
};

QTEST_MAIN(TestHelpDialogs)
#include "test_help_dialogs.moc"
