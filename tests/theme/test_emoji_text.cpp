/*
 * Checks that text rebuilt from prepared parts looks exactly like text drawn by
 * QPainter::drawText. Each drawing is described by a TextDrawing from drawing_of();
 * make_text_parts() turns it into an image, and draw_text_parts() paints that image onto a ground
 * of the same size. Pixels are compared for texts that do get parts, a null image is expected for
 * the others, and parts with a spoilt "runs" entry must leave the ground untouched.
 */
#include "emoji_text.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>

namespace {

TextDrawing drawing_of(const QString &text, int flags = Qt::AlignLeft | Qt::AlignVCenter)
{
    TextDrawing d;
    d.text = text;
    d.font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Color Emoji")});
    d.font.setPixelSize(13);
    d.device_size = QSize(420, 30);
    // The rectangle is inset in the 420 x 30 device: 8 px left and right (8 + 404 = 412) and 2 px
    // above and below (2 + 26 = 28).
    d.rect = QRect(QPoint(8, 2), QSize(404, 26));
    d.flags = flags;
    return d;
}

QImage ground(const TextDrawing &d, const QColor &colour)
{
    QImage image(d.device_size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

const QPen PEN(QColor(0x3a, 0x6e, 0xa5));

} // namespace

class TestEmojiText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The parts drawn over any ground give drawText's own pixels there.
    void parts_give_drawtext_pixels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        QTest::newRow("emoji first") << QStringLiteral("🦶 Pédalier: non connecté") << left;
        QTest::newRow("emoji between words")
            << QStringLiteral("  0 fichier(s)  |  ✅ 0 terminé(s)  |  🔵 0 en cours") << left;
        QTest::newRow("emoji alone, centred") << QStringLiteral("🔊") << int(Qt::AlignCenter);
        QTest::newRow("variation selector, right")
            << QStringLiteral("⏮️  Début") << int(Qt::AlignRight | Qt::AlignVCenter);
    }
    void parts_give_drawtext_pixels()
    {
        QFETCH(QString, text);
        QFETCH(int, flags);
        const TextDrawing d = drawing_of(text, flags);
        const QImage parts = make_text_parts(d, text, PEN);
        QVERIFY(!parts.isNull());
        // A light and a dark ground are both tried, because parts that had taken in the colour of
        // one ground would show it on the other.
        for (const QColor &colour : {QColor(Qt::white), QColor(0x40, 0x10, 0x60)}) {
            QImage direct = ground(d, colour);
            // The copy gives both images the same start; QImage detaches on the first painting, so
            // drawing on one leaves the other alone.
            QImage rebuilt = direct;
            {
                // The inner scope ends the painter before the image is read for the comparison.
                QPainter p(&direct);
                p.setFont(d.font);
                p.setPen(PEN);
                p.drawText(d.rect, d.flags, text);
            }
            {
                QPainter p(&rebuilt);
                p.setFont(d.font);
                p.setPen(PEN);
                QVERIFY(draw_text_parts(&p, parts));
            }
            QVERIFY(direct == rebuilt);
            QVERIFY(direct != ground(d, colour)); // something was drawn
        }
    }

    // Nothing is kept of a text without colour glyphs, nor of one drawText underlines.
    void other_texts_are_not_kept_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        QTest::newRow("no emoji") << QStringLiteral("Vitesse:") << int(Qt::AlignLeft);
        // The emoji alone would qualify this text; the & together with TextShowMnemonic is what
        // rules it out.
        QTest::newRow("mnemonic underlined")
            << QStringLiteral("🔊 &Volume") << int(Qt::AlignLeft | Qt::TextShowMnemonic);
        QTest::newRow("empty") << QString() << int(Qt::AlignLeft);
    }
    void other_texts_are_not_kept()
    {
        QFETCH(QString, text);
        QFETCH(int, flags);
        QVERIFY(make_text_parts(drawing_of(text, flags), text, PEN).isNull());
    }

    void damaged_parts_draw_nothing_data()
    {
        QTest::addColumn<QString>("runs");
        // The literals are split because a hex escape takes in every hex digit after it: "\x1f2"
        // would be one character, not a separator and a 2.
        QTest::newRow("too few fields") << QStringLiteral("1\x1f") + QStringLiteral("2");
        QTest::newRow("not a number") << QStringLiteral("x\x1f") + QStringLiteral("2\x1fword");
        QTest::newRow("infinite") << QStringLiteral("inf\x1f") + QStringLiteral("2\x1fword");
    }
    void damaged_parts_draw_nothing()
    {
        QFETCH(QString, runs);
        const TextDrawing d = drawing_of(QStringLiteral("🔵 en cours"));
        QImage parts = make_text_parts(d, d.text, PEN);
        QVERIFY(!parts.isNull());
        // The parts are valid up to here, so a refusal can only come from the replaced text.
        parts.setText(QStringLiteral("runs"), runs);
        QImage image = ground(d, Qt::white);
        {
            QPainter p(&image);
            QVERIFY(!draw_text_parts(&p, parts));
        }
        QVERIFY(image == ground(d, Qt::white));
    }

    void emoji_are_recognised()
    {
        QVERIFY(may_hold_emoji(QStringLiteral("🦶 Pédalier")));
        // This character fits in one UTF-16 unit while the foot above needs a surrogate pair, so
        // looking for surrogates alone would miss it.
        QVERIFY(may_hold_emoji(QStringLiteral("⏮")));
        // Accents, the dash and the ellipsis lie outside ASCII, yet must not count as emoji.
        QVERIFY(!may_hold_emoji(QStringLiteral("Pédalier: — (câble) …")));
    }
};

QTEST_MAIN(TestEmojiText)
#include "test_emoji_text.moc"
