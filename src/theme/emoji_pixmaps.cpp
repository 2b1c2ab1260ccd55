#include "emoji_pixmaps.h"

#include "atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <system_error>

namespace {

constexpr char MAGIC[8] = {'Q', 'L', 'R', 'Y', 'E', 'M', 'J', '1'};
// Far above what a widget's text needs; a size beyond them marks a damaged file.
constexpr quint32 MAX_KEY_BYTES = 4096;
constexpr quint32 MAX_SIDE = 1024;
constexpr quint32 MAX_IMAGES = 4096;
constexpr quint32 MAX_RUNS_BYTES = 64 * 1024;
constexpr qint64 MAX_FILE_BYTES = 64 * 1024 * 1024;

quint64 fnv1a(QByteArrayView bytes)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

void put_u32(QByteArray *out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out->append(reinterpret_cast<const char *>(&le), sizeof le);
}

void put_text(QByteArray *out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    put_u32(out, quint32(utf8.size()));
    out->append(utf8);
}

// Reads forward through the bytes; every read past their end fails and stays failed.
struct Reader
{
    QByteArrayView bytes;
    qsizetype at = 0;
    bool ok = true;

    bool take(void *to, qsizetype n)
    {
        if (!ok || n < 0 || bytes.size() - at < n)
            return ok = false;
        std::memcpy(to, bytes.data() + at, size_t(n));
        at += n;
        return true;
    }
    quint32 u32()
    {
        quint32 le = 0;
        take(&le, sizeof le);
        return qFromLittleEndian(le);
    }
    QString text(quint32 max_bytes)
    {
        const quint32 n = u32();
        if (!ok || n > max_bytes || bytes.size() - at < qsizetype(n)) {
            ok = false;
            return QString();
        }
        const QString s = QString::fromUtf8(bytes.data() + at, qsizetype(n));
        at += n;
        return s;
    }
};

} // namespace

EmojiPixmaps &EmojiPixmaps::instance()
{
    static EmojiPixmaps pixmaps;
    return pixmaps;
}

QString EmojiPixmaps::default_path()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // XDG base directories must be absolute; a relative one is ignored.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Quillory/emoji-glyphs");
}

QString EmojiPixmaps::current_font_key()
{
    // The font the widgets name first for their emoji, as fontconfig finds it.
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return QString();
    for (const char *family : {"Noto Color Emoji", "Segoe UI Emoji", "Apple Color Emoji",
                               "Twemoji Mozilla", "Noto Emoji"})
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return QString();
    FcChar8 *file = nullptr;
    QString path;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = QString::fromUtf8(reinterpret_cast<const char *>(file));
    FcPatternDestroy(match);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QString();
    return QStringLiteral("%1|%2|%3|Qt %4|%5")
        .arg(path)
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size())
        .arg(QString::fromLatin1(qVersion()), QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                                  ? QStringLiteral("le")
                                                  : QStringLiteral("be"));
}

EmojiPixmaps::EmojiPixmaps(QString path, QString font_key)
    : _path(std::move(path)), _font_key(std::move(font_key)), _font_key_known(!_font_key.isEmpty())
{}

EmojiPixmaps::~EmojiPixmaps()
{
    wait_for_write();
}

void EmojiPixmaps::wait_for_write()
{
    if (_writer.joinable())
        _writer.join();
}

void EmojiPixmaps::_load()
{
    _loaded = true;
    if (!_font_key_known) {
        _font_key = current_font_key();
        _font_key_known = true;
    }
    if (_font_key.isEmpty())
        return;
    const FileReadResult file = read_regular_file(_path, MAX_FILE_BYTES);
    if (!file.ok)
        return;
    // A file that does not read back whole is left for the next write to replace.
    if (std::optional<QHash<QString, QImage>> images = decode(file.bytes, _font_key))
        _images = std::move(*images);
}

QImage EmojiPixmaps::find(const QString &key)
{
    if (!_loaded)
        _load();
    const QImage image = _images.value(key);
    if (!image.isNull()) {
        ++_found;
        _used.insert(key);
    }
    return image;
}

void EmojiPixmaps::render_later(const QString &key, Render render)
{
    if (!_loaded)
        _load();
    // Without an emoji font there is nothing to key the file on.
    if (_filled || _font_key.isEmpty() || _images.contains(key) || _pending.contains(key) ||
        _images.size() + _pending.size() >= MAX_KEPT)
        return;
    _pending.insert(key, std::move(render));
    _schedule();
}

void EmojiPixmaps::_schedule()
{
    if (_scheduled)
        return;
    _scheduled = true;
    // Never before the window is painted: the first request comes from its first paint, and
    // the images are made a moment later, when the start-up's own work is over.
    QTimer::singleShot(FILL_DELAY_MS, [this, generation = _generation] {
        if (generation != _generation)
            return;
        _scheduled = false;
        _filled = _filled || !_pending.isEmpty();
        _fill_step();
    });
}

void EmojiPixmaps::_fill_step()
{
    // One image at a time, each in an event loop turn of its own: the window never waits for
    // more than one.
    if (_pending.isEmpty()) {
        _write();
        return;
    }
    const auto first = _pending.begin();
    const Render render = first.value();
    _pending.erase(first);
    _make(render);
    QTimer::singleShot(0, [this, generation = _generation] {
        if (generation == _generation)
            _fill_step();
    });
}

void EmojiPixmaps::_make(const Render &render)
{
    auto [key, image] = render();
    if (key.isEmpty() || image.isNull() || _images.contains(key) || _images.size() >= MAX_KEPT)
        return;
    _images.insert(key, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    _used.insert(key);
    _unwritten = true;
}

void EmojiPixmaps::forget()
{
    _images.clear();
    _pending.clear();
    _loaded = false;
    _found = 0;
    _filled = false;
    _scheduled = false;
    ++_generation; // what was under way is dropped with it
    _unwritten = false;
    _used.clear();
}

bool EmojiPixmaps::fill_now()
{
    const QHash<QString, Render> pending = std::exchange(_pending, {});
    _filled = _filled || !pending.isEmpty();
    for (const Render &render : pending)
        _make(render);
    return _write();
}

bool EmojiPixmaps::_write()
{
    if (!_unwritten)
        return false;
    _unwritten = false;
    // Written beside the window, which a slow disk would otherwise hold up. A cache that
    // cannot be written costs the next start its time, nothing else.
    QHash<QString, QImage> kept;
    for (const QString &key : std::as_const(_used))
        kept.insert(key, _images.value(key));
    // A thread of its own rather than the pool: the hand-over is then one the thread
    // sanitizer sees, and the object waits for its own write when it goes.
    auto write = [path = _path, bytes = encode(_font_key, kept)] {
        if (make_directories(QFileInfo(path).absolutePath()))
            write_file_atomically(path, bytes);
    };
    wait_for_write();
    try {
        _writer = std::thread(std::move(write));
    } catch (const std::system_error &) {
        write();
    }
    return true;
}

QByteArray EmojiPixmaps::encode(const QString &font_key, const QHash<QString, QImage> &images)
{
    QByteArray out(MAGIC, sizeof MAGIC);
    put_text(&out, font_key);
    put_u32(&out, quint32(images.size()));
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        const QImage image = it.value().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        put_text(&out, it.key());
        put_u32(&out, quint32(image.width()));
        put_u32(&out, quint32(image.height()));
        put_u32(&out, quint32(qRound(image.devicePixelRatio() * 1000)));
        put_text(&out, image.text(QStringLiteral("runs")));
        for (int y = 0; y < image.height(); ++y)
            out.append(reinterpret_cast<const char *>(image.constScanLine(y)),
                       qsizetype(image.width()) * 4);
    }
    const quint64 sum = qToLittleEndian(fnv1a(out));
    out.append(reinterpret_cast<const char *>(&sum), sizeof sum);
    return out;
}

std::optional<QHash<QString, QImage>> EmojiPixmaps::decode(QByteArrayView bytes,
                                                           const QString &font_key)
{
    if (bytes.size() < qsizetype(sizeof MAGIC + sizeof(quint64)) ||
        std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        return std::nullopt;
    const QByteArrayView body = bytes.first(bytes.size() - qsizetype(sizeof(quint64)));
    quint64 sum = 0;
    std::memcpy(&sum, bytes.data() + body.size(), sizeof sum);
    if (qFromLittleEndian(sum) != fnv1a(body))
        return std::nullopt;
    Reader in{body, qsizetype(sizeof MAGIC)};
    if (in.text(MAX_KEY_BYTES) != font_key || !in.ok)
        return std::nullopt;
    const quint32 count = in.u32();
    if (!in.ok || count > MAX_IMAGES)
        return std::nullopt;
    QHash<QString, QImage> images;
    for (quint32 i = 0; i < count; ++i) {
        const QString key = in.text(MAX_KEY_BYTES);
        const quint32 width = in.u32();
        const quint32 height = in.u32();
        const quint32 dpr = in.u32();
        const QString runs = in.text(MAX_RUNS_BYTES);
        if (!in.ok || width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE ||
            dpr == 0 || dpr > 16000)
            return std::nullopt;
        QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return std::nullopt;
        for (int y = 0; y < int(height); ++y)
            if (!in.take(image.scanLine(y), qsizetype(width) * 4))
                return std::nullopt;
        image.setDevicePixelRatio(dpr / 1000.0);
        if (!runs.isEmpty())
            image.setText(QStringLiteral("runs"), runs);
        images.insert(key, image);
    }
    if (in.at != body.size())
        return std::nullopt;
    return images;
}

bool EmojiPixmaps::colour_glyphs_only(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    bool any = false;
    for (const QGlyphRun &run : runs) {
        const QRawFont font = run.rawFont();
        // A run that puts no ink down (a variation selector's empty glyph) draws nothing the
        // pen could colour.
        const QList<quint32> glyphs = run.glyphIndexes();
        if (std::all_of(glyphs.cbegin(), glyphs.cend(), [&font](quint32 glyph) {
                return font.boundingRect(glyph).isEmpty() && font.pathForGlyph(glyph).isEmpty();
            }))
            continue;
        // The colour bitmap fonts' index table; the bitmaps' own table is far larger to copy.
        if (font.fontTable("CBLC").isEmpty())
            return false;
        any = true;
    }
    return any;
}
