/*
 * Puts a FixedSizeButton and a plain QPushButton with the same text, size and style into twin
 * windows, and requires equal size hints, equal geometry and identical pixels. The comparison runs
 * for each text of the data function, once in a box layout and once in a toolbar. A second test
 * compares the size hints of buttons that have no fixed size, then of one whose width alone is
 * fixed.
 */
#include "fixed_button.h"

#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QToolBar>

namespace {

// With a background and a border set, Qt draws the button from the style sheet and not in the
// platform's native look.
const QString BUTTON_STYLE = QStringLiteral(
    "QPushButton { background: #f0f0f0; border: 1px solid #888888; border-radius: 6px; "
    "padding: 0px; font-size: 16pt; }");

// Renders the widget with its children. QImages of different formats compare unequal, so both are
// brought to one format first.
QImage grab_image(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestFixedButton : public QObject
{
    Q_OBJECT

private slots:
    // A fixed-size button sits where a plain push button of that size sits, and looks the same,
    // in a box layout and in a toolbar.
    void looks_and_sits_like_a_push_button_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::newRow("emoji") << QStringLiteral("⏮️") << 36;
        QTest::newRow("wide emoji text") << QStringLiteral("▶️ ⏩️ ⏭️ ⏹️") << 40;
        QTest::newRow("word") << QStringLiteral("Lecture") << 36;
    }
    void looks_and_sits_like_a_push_button()
    {
        QFETCH(QString, text);
        QFETCH(int, side);
        for (const bool in_toolbar : {false, true}) {
            // The hosts are declared before the toolbars on purpose of lifetime: a layout makes a
            // toolbar the host's child, and the toolbar must be destroyed first, or the host would
            // delete an object that lives on the stack.
            QWidget plain_host, fixed_host;
            QToolBar plain_bar, fixed_bar;
            // Created without a parent; the layout or toolbar they are added to gives them one,
            // which then deletes them.
            auto *plain = new QPushButton(text);
            auto *fixed = new FixedSizeButton(text);
            for (QPushButton *button : {plain, static_cast<QPushButton *>(fixed)}) {
                button->setFixedSize(side, side);
                button->setStyleSheet(BUTTON_STYLE);
            }
            if (in_toolbar) {
                plain_bar.addWidget(plain);
                fixed_bar.addWidget(fixed);
                plain_host.setLayout(new QHBoxLayout);
                fixed_host.setLayout(new QHBoxLayout);
                plain_host.layout()->addWidget(&plain_bar);
                fixed_host.layout()->addWidget(&fixed_bar);
            } else {
                auto *plain_layout = new QHBoxLayout(&plain_host);
                auto *fixed_layout = new QHBoxLayout(&fixed_host);
                // A neighbour on the left makes the button's position depend on the layout's
                // spacing, so geometry() compares more than the size.
                plain_layout->addWidget(new QPushButton(QStringLiteral("avant")));
                fixed_layout->addWidget(new QPushButton(QStringLiteral("avant")));
                plain_layout->addWidget(plain);
                fixed_layout->addWidget(fixed);
                plain_layout->addStretch();
                fixed_layout->addStretch();
            }
            // Both windows need the same size, since the layouts share out the width they are
            // given.
            plain_host.resize(400, 80);
            fixed_host.resize(400, 80);
            plain_host.show();
            fixed_host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&plain_host));
            QVERIFY(QTest::qWaitForWindowExposed(&fixed_host));
            QCOMPARE(fixed_host.sizeHint(), plain_host.sizeHint());
            QCOMPARE(fixed->geometry(), plain->geometry());
            // Two equal geometries could both be wrong; this ties them to the size asked for.
            QCOMPARE(fixed->size(), QSize(side, side));
            const QImage plain_image = grab_image(plain_host);
            // Two null images compare equal, so a failed grab has to be caught before the
            // comparison.
            QVERIFY(!plain_image.isNull());
            QCOMPARE(grab_image(fixed_host), plain_image);
        }
    }

    // Without a fixed size it measures its text as any push button does.
    void unfixed_button_measures_its_text()
    {
        QPushButton plain(QStringLiteral("Ajouter des fichiers"));
        FixedSizeButton fixed(QStringLiteral("Ajouter des fichiers"));
        QCOMPARE(fixed.sizeHint(), plain.sizeHint());
        QCOMPARE(fixed.minimumSizeHint(), plain.minimumSizeHint());
        // Shows that the hint follows the text and is not one constant for every button.
        FixedSizeButton short_text(QStringLiteral("OK"));
        QVERIFY(short_text.sizeHint().width() < fixed.sizeHint().width());
        // Fixing the width alone must leave the size hint as the text gives it, even though 30
        // pixels is less than the text needs.
        fixed.setFixedWidth(30);
        QCOMPARE(fixed.sizeHint(), plain.sizeHint());
    }
};

QTEST_MAIN(TestFixedButton)
#include "test_fixed_button.moc"
