#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

// Colour emoji drawn from images kept per user. A colour emoji glyph is a PNG in the font,
// decoded and scaled down each time a start first draws it (twice: once to measure it, once
// to draw it). A widget whose text is drawn in colour glyphs only keeps the image of that
// drawing, made by Qt itself onto a transparent image of the widget's size; a later start
// draws that image where the text would have gone. Colour glyphs do not depend on the pen, and
// drawn over a transparent image they come out as they are, so the image drawn over the widget
// gives back its pixels exactly. The images sit in one file under the user's cache folder,
// valid for one emoji font file as it is (path, modification time, size) and this Qt version;
// each image is keyed on everything its drawing depends on (text, font, size, device pixel
// ratio, state). A start that finds nothing draws as Qt does, and the images are made once the
// window is painted.
class EmojiPixmaps
{
public:
    // What one image is made from, asked for when it is made: its key (the widget's state then)
    // and the image, or an empty key when it cannot be kept.
    using Render = std::function<std::pair<QString, QImage>()>;

    // The one set of the program, on the GUI thread.
    static EmojiPixmaps &instance();

    // $XDG_CACHE_HOME/Quillory/emoji-glyphs, ~/.cache when XDG_CACHE_HOME is unset or relative.
    static QString default_path();
    // What the cache file is valid for: the emoji font file (path, modification time, size)
    // and the Qt version; empty when no emoji font is found.
    static QString current_font_key();

    explicit EmojiPixmaps(QString path = default_path(), QString font_key = QString());
    ~EmojiPixmaps();
    EmojiPixmaps(const EmojiPixmaps &) = delete;
    EmojiPixmaps &operator=(const EmojiPixmaps &) = delete;

    // The image kept for `key`, a null image when there is none. The file is read at the
    // first call.
    QImage find(const QString &key);
    // Asks for the image of `key` to be made later by `render` (once the window is painted),
    // then kept and written to the file. Only the start's own drawing is kept: what is asked
    // for once the first images are made is not, and the file keeps only the images this run
    // found or made, so it holds what a start draws and no more.
    void render_later(const QString &key, Render render);
    // Makes every image asked for now and, when anything was added (now or by the timer, which
    // makes one image per event loop turn), writes the file on a pool thread
    // of its own. Returns whether a write was started.
    bool fill_now();
    // Drops the images read and the ones asked for: the next find reads the file again.
    void forget();
    // How many look-ups found their image since the file was read.
    int found() const { return _found; }
    // Milliseconds from the first request to the images being made.
    static constexpr int FILL_DELAY_MS = 500;
    // The most images kept: texts that change (counts) would otherwise add up without end.
    static constexpr int MAX_KEPT = 256;

    // The file's bytes for `images` (with each image's "runs" text, see emoji_text.h), and the
    // images read back from them; nothing for bytes
    // that are short, damaged or made for another font key. Never trusts a size it reads.
    static QByteArray encode(const QString &font_key, const QHash<QString, QImage> &images);
    static std::optional<QHash<QString, QImage>> decode(QByteArrayView bytes,
                                                        const QString &font_key);

    // Whether `text` in `font` is drawn in colour glyphs only (from a bitmap colour font),
    // the one kind of text whose image is kept.
    static bool colour_glyphs_only(const QString &text, const QFont &font);

    QString path() const { return _path; }

    // Waits for the file's write, if one is running.
    void wait_for_write();

private:
    void _load();
    void _schedule();
    void _fill_step();
    void _make(const Render &render);
    bool _write();

    QString _path;
    QString _font_key;
    bool _font_key_known = false;
    bool _loaded = false;
    bool _scheduled = false;
    int _found = 0;
    bool _filled = false; // the first images were made: no more are asked for
    QSet<QString> _used;
    int _generation = 0;
    bool _unwritten = false; // images made since the file was last written
    std::thread _writer;
    QHash<QString, QImage> _images;
    QHash<QString, Render> _pending;
};
