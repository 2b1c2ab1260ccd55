/*
 * Gives the GUI tests small file helpers and a way past modal message boxes without a user. The
 * helpers that write check with QVERIFY, which on failure records it and returns from the helper
 * alone, so the calling test goes on. BoxWatcher polls on a timer, stores what a box showed and
 * then answers it, which lets the blocked caller continue.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>

// Writes a short mono 16-bit WAV of silence, enough for the player to open.
inline void write_wav(const QString &path, int frames = 4000, int rate = 8000)
{
    QByteArray d;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) {
        d.append(char(v & 0xff));
        d.append(char(v >> 8));
    };
    // Two bytes per mono sample: the default 4000 frames give 8000 data bytes and a RIFF size of
    // 8036, since the 36 header bytes after that size field count too.
    const std::uint32_t bytes = std::uint32_t(frames) * 2;
    d.append("RIFF");
    u32(36 + bytes);
    d.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate) * 2);
    u16(2);
    u16(16);
    d.append("data");
    u32(bytes);
    d.append(QByteArray(int(bytes), '\0'));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(d);
}

inline void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

inline QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers every message box that opens while it lives, remembering title, icon, text and
// button texts. Each box is answered with the button named by the next of `answers`, or
// accepted once they are used up.
class BoxWatcher
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
    };

    explicit BoxWatcher(QStringList answers = {}, std::function<void(int)> before_answer = nullptr)
        : _answers(std::move(answers)), _before_answer(std::move(before_answer))
    {
        _timer.setInterval(10);
        // The nested event loop of a modal box keeps this timer firing, so the watcher must exist
        // before the call that opens the box.
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            QStringList buttons;
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            boxes.append({box->windowTitle(), box->text(), box->icon(), buttons});
            // The box is already in `boxes` and still open here, so the callback can look it up by
            // its index.
            if (_before_answer)
                _before_answer(int(boxes.size()) - 1);
            if (!_answers.isEmpty()) {
                // An answer is used up even when no button bears that text; the box is then
                // accepted below.
                const QString answer = _answers.takeFirst();
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == answer) {
                        button->click();
                        return;
                    }
                }
            }
            box->accept();
        });
        _timer.start();
    }

    QList<Box> boxes;

private:
    QStringList _answers;
    std::function<void(int)> _before_answer;
    QTimer _timer;
};
