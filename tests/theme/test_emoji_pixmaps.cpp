/*
 * Tests the store of rendered emoji images at two levels: encode() and decode() on bytes in
 * memory, and whole objects that share a file. Damaged input must give no result at all, not a
 * partial one. The helper that patches a single word also renews the checksum at the end, so that
 * a refusal comes from the check on that word. The file test depends on its order: queue, fill,
 * wait for the write, and only then look through a second object.
 */
#include "emoji_pixmaps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

const QString KEY = QStringLiteral("/usr/share/fonts/emoji.ttf|1700000000000|10000|Qt 6.4.2|le");

QImage pattern(int width, int height, qreal ratio)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Premultiplied pixels must not hold a colour above their alpha, hence qPremultiply(). qRgba()
    // keeps the low 8 bits of each value: x = 40 gives red 280 - 256 = 24.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qPremultiply(qRgba(x * 7, y * 11, x ^ y, (x * y) & 0xff)));
    image.setDevicePixelRatio(ratio);
    return image;
}

QHash<QString, QImage> sample()
{
    return {{QStringLiteral("button|📂|a"), pattern(36, 36, 1)},
            {QStringLiteral("button|⏮️|b"), pattern(40, 40, 1)},
            {QStringLiteral("button|🔇|c"), pattern(72, 72, 2)}};
}

void compare_images(const QHash<QString, QImage> &got, const QHash<QString, QImage> &want)
{
    // Equal counts with every wanted key present rule out extra entries. A failed check returns
    // only from this helper, not from the test that called it.
    QCOMPARE(got.keys().size(), want.keys().size());
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        QVERIFY2(got.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(got[it.key()], it.value());
        QCOMPARE(got[it.key()].devicePixelRatio(), it.value().devicePixelRatio());
    }
}

// The size fields of the first image: after the magic, the font key, the count and the
// first image's key.
qsizetype first_size_field(const QByteArray &bytes)
{
    // Each text is stored as a length word and its bytes. With KEY, 58 bytes long, and the image
    // key "k" the result is 8 + 4 + 58 + 4 = 74, then 74 + 4 + 1 = 79.
    qsizetype at = 8;
    quint32 n = qFromLittleEndian<quint32>(bytes.constData() + at);
    at += 4 + n + 4;
    n = qFromLittleEndian<quint32>(bytes.constData() + at);
    return at + 4 + n;
}

// Sets a little-endian word and the checksum after it, so only the word is wrong.
QByteArray with_word(QByteArray bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
    QByteArray body = bytes.left(bytes.size() - 8);
    // Has to give the same sum as encode(), with the xor before the multiply and wrapping at 64
    // bits; otherwise decode() could refuse for the checksum and the size tests would prove
    // nothing. The quint8 cast keeps a negative char from being sign-extended.
    quint64 hash = 14695981039346656037ULL;
    for (const char c : body) {
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    qToLittleEndian(hash, bytes.data() + body.size());
    return bytes;
}

} // namespace

class TestEmojiPixmaps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void images_read_back()
    {
        const std::optional<QHash<QString, QImage>> back =
            EmojiPixmaps::decode(EmojiPixmaps::encode(KEY, sample()), KEY);
        QVERIFY(back);
        compare_images(*back, sample());
    }

    // A short file at every length, and one byte changed anywhere, read as nothing.
    void damaged_bytes_read_as_nothing()
    {
        const QByteArray bytes = EmojiPixmaps::encode(KEY, sample());
        // Steps by 1 below 64, by 2 up to 127 and by 11 at 640, so the start of the file is
        // covered densely and the long rest sparsely.
        for (qsizetype n = 0; n < bytes.size(); n += 1 + n / 64)
            QVERIFY2(!EmojiPixmaps::decode(bytes.left(n), KEY), qPrintable(QString::number(n)));
        for (qsizetype at = 0; at < bytes.size(); at += 1 + at / 64) {
            QByteArray changed = bytes;
            changed[at] = char(changed[at] ^ 0x01);
            QVERIFY2(!EmojiPixmaps::decode(changed, KEY), qPrintable(QString::number(at)));
        }
        QByteArray longer = bytes;
        longer.append('\0');
        QVERIFY(!EmojiPixmaps::decode(longer, KEY));
    }

    void another_font_reads_as_nothing()
    {
        const QByteArray bytes = EmojiPixmaps::encode(KEY, sample());
        QVERIFY(!EmojiPixmaps::decode(bytes, KEY + QStringLiteral("x")));
        QVERIFY(!EmojiPixmaps::decode(bytes, QString()));
    }

    // Sizes are never trusted, even under a checksum that matches: a size beyond the bytes
    // there, or beyond any text's, reads as nothing rather than as an image made up.
    void sizes_are_checked_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<quint32>("value");
        QTest::newRow("width beyond the file") << 0 << quint32(1000);
        QTest::newRow("huge width") << 0 << quint32(0x7fffffff);
        QTest::newRow("no width") << 0 << quint32(0);
        QTest::newRow("huge height") << 1 << quint32(0xffffffff);
        QTest::newRow("no pixel ratio") << 2 << quint32(0);
        QTest::newRow("huge pixel ratio") << 2 << quint32(0xffffffff);
    }
    void sizes_are_checked()
    {
        QFETCH(int, field);
        QFETCH(quint32, value);
        const QByteArray bytes =
            EmojiPixmaps::encode(KEY, {{QStringLiteral("k"), pattern(4, 4, 1)}});
        // The untouched bytes must decode, or the refusals below would say nothing about the
        // patched word.
        QVERIFY(EmojiPixmaps::decode(bytes, KEY));
        // Width, height and pixel ratio are consecutive 4-byte words, so field 2 is at 79 + 8 =
        // 87.
        const QByteArray bad = with_word(bytes, first_size_field(bytes) + 4 * field, value);
        QVERIFY(!EmojiPixmaps::decode(bad, KEY));
        // The count too.
        QVERIFY(!EmojiPixmaps::decode(with_word(bytes, 8 + 4 + KEY.toUtf8().size(), 2), KEY));
        // The count is at 8 + 4 + 58 = 70 and just one image follows it, so both 2 and 0xffffffff
        // promise more than is there.
        QVERIFY(
            !EmojiPixmaps::decode(with_word(bytes, 8 + 4 + KEY.toUtf8().size(), 0xffffffff), KEY));
    }

    // The file is read at the first look-up, and what is asked for is written whole.
    void file_is_read_and_written()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillory/emoji-glyphs"));
        EmojiPixmaps first(path, KEY);
        QVERIFY(first.find(QStringLiteral("button|📂|a")).isNull());
        const QImage image = pattern(36, 36, 1);
        // The image is kept under the key the job returns, "made", and not under the name it was
        // asked for; a job that returns an empty pair stores nothing.
        first.render_later(QStringLiteral("asked"), [image] {
            return std::pair<QString, QImage>(QStringLiteral("made"), image);
        });
        first.render_later(QStringLiteral("not kept"), [] { return std::pair<QString, QImage>(); });
        QVERIFY(first.fill_now());
        first.wait_for_write();
        QVERIFY(!first.fill_now()); // nothing new

        EmojiPixmaps second(path, KEY);
        QCOMPARE(second.find(QStringLiteral("made")), image);
        QVERIFY(second.find(QStringLiteral("asked")).isNull());
        QVERIFY(second.find(QStringLiteral("not kept")).isNull());
        EmojiPixmaps other_font(path, KEY + QStringLiteral("2"));
        QVERIFY(other_font.find(QStringLiteral("made")).isNull());
    }

    void cache_follows_xdg_cache_home()
    {
        const QByteArray saved = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", "/var/tmp/c");
        QCOMPARE(EmojiPixmaps::default_path(), QStringLiteral("/var/tmp/c/Quillory/emoji-glyphs"));
        qputenv("XDG_CACHE_HOME", "relative");
        QCOMPARE(EmojiPixmaps::default_path(),
                 QDir::homePath() + QStringLiteral("/.cache/Quillory/emoji-glyphs"));
        qunsetenv("XDG_CACHE_HOME");
        QCOMPARE(EmojiPixmaps::default_path(),
                 QDir::homePath() + QStringLiteral("/.cache/Quillory/emoji-glyphs"));
        // qgetenv() gives a null array only for an unset variable, so one that was set to empty
        // text is put back too.
        if (!saved.isNull())
            qputenv("XDG_CACHE_HOME", saved);
    }
};

// No GUI application is needed, because QImage, unlike QPixmap, works without one.
QTEST_GUILESS_MAIN(TestEmojiPixmaps)
#include "test_emoji_pixmaps.moc"
