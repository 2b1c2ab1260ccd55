#include "emoji_label.h"
#include "emoji_pixmaps.h"
#include "fixed_button.h"
#include "main_window.h"
#include "window_test_home.h"

#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace {

struct Shot
{
    QImage pixels;       // the window as it is on the screen
    int buttons = 0;     // its buttons whose text is drawn in colour glyphs only
    int from_images = 0; // those of them drawn from a kept image
    int labels = 0;      // its labels drawn from kept parts
    int found = 0;       // the kept images and parts its painting found
};

// A window started in `theme`, painted and taken from the screen; the emoji images it asked
// for are made before it goes, and written.
Shot window_shot(const QString &theme)
{
    Shot shot;
    AppSettings().set(QStringLiteral("general.theme"), theme.toStdString());
    MainWindow w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return shot;
    w.repaint();
    shot.pixels = w.screen()->grabWindow(w.winId()).toImage();
    EmojiPixmaps &pixmaps = EmojiPixmaps::instance();
    shot.found = pixmaps.found();
    for (const FixedSizeButton *button : w.findChildren<FixedSizeButton *>()) {
        if (!EmojiPixmaps::colour_glyphs_only(button->text(), button->font()))
            continue;
        ++shot.buttons;
        if (!pixmaps.find(button->label_key()).isNull())
            ++shot.from_images;
    }
    for (const EmojiLabel *label : w.findChildren<EmojiLabel *>()) {
        const QString key = label->parts_key();
        if (!key.isEmpty() && label->isVisible() && !pixmaps.find(key).isNull())
            ++shot.labels;
    }
    pixmaps.fill_now();
    pixmaps.wait_for_write();
    return shot;
}

QByteArray cache_bytes()
{
    QFile file(EmojiPixmaps::default_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_cache(const QByteArray &bytes)
{
    QFile file(EmojiPixmaps::default_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// How many pixels differ, and where the first one is.
QString differences(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    QPoint first(-1, -1);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            if (x.pixel(col, row) != y.pixel(col, row) && count++ == 0)
                first = QPoint(col, row);
    return QStringLiteral("%1 pixels differ, the first at %2,%3")
        .arg(count)
        .arg(first.x())
        .arg(first.y());
}

} // namespace

class TestMainWindowEmoji : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init()
    {
        remove_settings_file();
        QFile::remove(EmojiPixmaps::default_path());
        EmojiPixmaps::instance().forget();
    }

    void themes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    // The first start draws the emoji as Qt does and keeps their images; the next draws them
    // from those images, pixel for pixel the same window.
    void kept_images_draw_the_same_window_data() { themes_data(); }
    void kept_images_draw_the_same_window()
    {
        QFETCH(QString, theme);
        const Shot by_qt = window_shot(theme);
        QVERIFY(!by_qt.pixels.isNull());
        QCOMPARE(by_qt.from_images, 0);
        // The toolbar's and the player's emoji buttons, all but the play button's text glyph.
        QVERIFY2(by_qt.buttons >= 18, qPrintable(QString::number(by_qt.buttons)));
        QVERIFY(EmojiPixmaps::decode(cache_bytes(), EmojiPixmaps::current_font_key()));

        EmojiPixmaps::instance().forget();
        const Shot kept = window_shot(theme);
        QCOMPARE(kept.from_images, by_qt.buttons);
        // The volume, the player's pedal and the toolbar's pedal labels, the file counts.
        QCOMPARE(by_qt.labels, 0);
        QVERIFY2(kept.labels >= 4, qPrintable(QString::number(kept.labels)));
        // The folder tree's entries with emoji: the status branch, its four entries and the
        // folders' root.
        const std::optional<QHash<QString, QImage>> file =
            EmojiPixmaps::decode(cache_bytes(), EmojiPixmaps::current_font_key());
        QVERIFY(file);
        QStringList items = file->keys().filter(QRegularExpression(QStringLiteral("^item\\|")));
        QVERIFY2(items.size() >= 5, qPrintable(items.join(QLatin1Char('\n'))));
        QCOMPARE(by_qt.found, 0);
        // Each painted at least once (the window's first paint and the repaint).
        QVERIFY2(kept.found >= kept.from_images + kept.labels + 5,
                 qPrintable(QString::number(kept.found)));
        QVERIFY2(kept.pixels == by_qt.pixels, qPrintable(differences(kept.pixels, by_qt.pixels)));
    }

    // A cache file that does not read back is ignored: the window is drawn as Qt draws it,
    // and the file is made again.
    void unreadable_cache_is_made_again_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("a byte changed") << "byte";
        QTest::newRow("another font") << "font";
        QTest::newRow("empty") << "empty";
    }
    void unreadable_cache_is_made_again()
    {
        QFETCH(QString, damage);
        const Shot by_qt = window_shot(QStringLiteral("light"));
        const QByteArray good = cache_bytes();
        const std::optional<QHash<QString, QImage>> images =
            EmojiPixmaps::decode(good, EmojiPixmaps::current_font_key());
        QVERIFY(images && !images->isEmpty());

        QByteArray bad = good;
        if (damage == QLatin1String("truncated"))
            bad.truncate(good.size() / 2);
        else if (damage == QLatin1String("byte"))
            bad[good.size() / 2] = char(bad[good.size() / 2] ^ 0x40);
        else if (damage == QLatin1String("font"))
            bad = EmojiPixmaps::encode(QStringLiteral("/usr/share/fonts/other.ttf|1|2|Qt 6"),
                                       *images);
        else
            bad.clear();
        write_cache(bad);
        EmojiPixmaps::instance().forget();
        const Shot shot = window_shot(QStringLiteral("light"));
        QCOMPARE(shot.from_images, 0);
        QCOMPARE(shot.labels, 0);
        QVERIFY2(shot.pixels == by_qt.pixels, qPrintable(differences(shot.pixels, by_qt.pixels)));
        const std::optional<QHash<QString, QImage>> again =
            EmojiPixmaps::decode(cache_bytes(), EmojiPixmaps::current_font_key());
        QVERIFY(again);
        QCOMPARE(again->keys().size(), images->keys().size());
    }
};

QTEST_MAIN(TestMainWindowEmoji)
#include "test_main_window_emoji.moc"
