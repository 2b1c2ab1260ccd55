/*
 * Shows real widgets under the application stylesheet and examines their pixels to see that arrows
 * and check box frames are visible. Each test sets a theme, applies STYLESHEET to the application,
 * shows a dialog and grabs it or one of its widgets; rows_of() then counts matching pixels row by
 * row, from which the direction of an arrow follows. Theme and stylesheet belong to the whole
 * process, so both tests end by clearing the sheet and going back to light.
 */
#include "palette.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QImage>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTest>

namespace {

// initStyleOption() is protected in QSpinBox, so a subclass is needed to ask the style where the
// buttons lie. The rectangles are in the widget's own coordinates.
class SpinBox : public QSpinBox
{
public:
    QRect button(QStyle::SubControl which)
    {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_SpinBox, &option, which, this);
    }
};

bool near(const QColor &a, const QColor &b)
{
    // The three channel differences are added up, which lets slightly blended edge pixels count:
    // black against (20, 20, 19) gives 59 and matches, against (20, 20, 20) gives 60 and does not.
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 60;
}

// The rows of `rect` in `image` holding pixels of `colour`: how many in each row.
QList<int> rows_of(const QImage &image, const QRect &rect, const QColor &colour)
{
    QList<int> rows;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        int n = 0;
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += near(image.pixelColor(x, y), colour) ? 1 : 0;
        // Rows without a match are left out, so the first and last entries are the ends of the
        // arrow and not blank margin. Rows of 1, 3, 5 and 7 pixels, for example, mean a tip at the
        // top.
        if (n > 0)
            rows << n;
    }
    return rows;
}

} // namespace

class TestSpinBoxArrows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Under the application stylesheet both arrows of a spin box are drawn whole, in the
    // palette's text colour, pointing up and down.
    void arrows_are_drawn_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void arrows_are_drawn()
    {
        QFETCH(QString, theme);
        set_theme(theme);
        qApp->setStyleSheet(STYLESHEET);
        QDialog dialog;
        auto *form = new QFormLayout(&dialog);
        auto *spin = new SpinBox;
        spin->setRange(500, 30000);
        spin->setSingleStep(500);
        spin->setSuffix(QStringLiteral(" ms"));
        spin->setValue(3000);
        // The form hands the spin box to the dialog as its parent, so it is destroyed with the
        // dialog and needs no delete.
        form->addRow(QStringLiteral("Délai rembobinage/avance:"), spin);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = spin->grab().toImage();
        // The button rectangles are in logical pixels and pixelColor() counts image pixels; the
        // two agree only at a ratio of 1.
        QCOMPARE(image.devicePixelRatio(), 1.0);
        const QColor arrow(COLORS[u"text"]);
        const QList<int> up = rows_of(image, spin->button(QStyle::SC_SpinBoxUp), arrow);
        const QList<int> down = rows_of(image, spin->button(QStyle::SC_SpinBoxDown), arrow);
        // Fewer than four rows would mean an arrow that is missing or cut off; it also keeps
        // first() and last() below off an empty list.
        QVERIFY2(up.size() >= 4, qPrintable(QString::number(up.size())));
        QVERIFY2(down.size() >= 4, qPrintable(QString::number(down.size())));
        QVERIFY(up.first() < up.last());     // narrow at the top: points up
        QVERIFY(down.first() > down.last()); // points down
        // The text keeps clear of the buttons.
        QVERIFY(spin->button(QStyle::SC_SpinBoxEditField).right() <
                spin->button(QStyle::SC_SpinBoxUp).left() + 1);
        qApp->setStyleSheet(QString());
        set_theme(QStringLiteral("light"));
    }

    // A combo box shows a down arrow at its right end, and a check box's frame stands out
    // (3:1) from the dialog's background, in both themes.
    void combo_arrow_and_check_frame_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void combo_arrow_and_check_frame()
    {
        QFETCH(QString, theme);
        set_theme(theme);
        qApp->setStyleSheet(STYLESHEET);
        QDialog dialog;
        auto *form = new QFormLayout(&dialog);
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("RS27H/N"), QStringLiteral("RS28H/N")});
        auto *check = new QCheckBox(QStringLiteral("Lecture auto à la sélection"));
        form->addRow(QStringLiteral("Modèle:"), combo);
        form->addRow(check);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        const QImage box = combo->grab().toImage();
        const QColor arrow(COLORS[u"text"]);
        // Only the last 20 columns are searched, since the item text has the same colour as the
        // arrow; in a box 120 px wide these are columns 100 to 119.
        const QRect end(box.width() - 20, 0, 20, box.height());
        const QList<int> rows = rows_of(box, end, arrow);
        QVERIFY2(rows.size() >= 4, qPrintable(QString::number(rows.size())));
        QVERIFY(rows.first() > rows.last()); // points down

        // The whole dialog is grabbed so that the frame is seen against the real background.
        const QImage shot = dialog.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(check);
        const QRect indicator =
            check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
        // The indicator is given in the check box's coordinates and has to be moved into the
        // dialog's to index the grabbed image.
        const QPoint at = check->mapTo(&dialog, indicator.topLeft());
        const QColor background(COLORS[u"bg"]);
        double best = 1.0;
        // Walks along the middle row of the indicator, crossing the left and right sides of the
        // frame, and keeps the strongest contrast. Starting from 1.0, the lowest possible ratio,
        // an empty indicator fails the check.
        for (int x = at.x(); x < at.x() + indicator.width(); ++x)
            best =
                std::max(best, contrast_ratio(shot.pixelColor(x, at.y() + indicator.height() / 2),
                                              background));
        QVERIFY2(best >= 3.0, qPrintable(QString::number(best)));
        qApp->setStyleSheet(QString());
        set_theme(QStringLiteral("light"));
    }
};

QTEST_MAIN(TestSpinBoxArrows)
#include "test_spin_box_arrows.moc"
