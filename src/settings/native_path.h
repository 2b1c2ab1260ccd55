#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// File names are bytes; most are UTF-8, some are not (copied from an old disk or archive).
// A path is held as text that keeps every byte: valid UTF-8 as its characters, each byte of an
// invalid sequence as the lone surrogate U+DC00 + byte (0x80..0xFF), so the text turns back
// into the very bytes the file system gave.

// The path text of the file system's bytes, without loss.
QString path_from_bytes(QByteArrayView bytes);
// The bytes a path text stands for; the inverse of path_from_bytes.
QByteArray path_to_bytes(const QString &path);
// Whether the text holds bytes that are not UTF-8.
bool holds_raw_bytes(const QString &path);
// The text shown to the user: each byte that is not UTF-8 shows as U+FFFD.
QString path_for_display(const QString &path);

// How a path is stored in a JSON text, which must be valid UTF-8: a path that is UTF-8 as
// itself; one that is not as a file URL ("file:///...") whose bytes outside A-Z a-z 0-9 and
// "-._~/" are percent-encoded, which GLib's g_filename_from_uri, Python's
// urllib.parse.unquote_to_bytes and the like turn back into the same bytes.
std::string path_to_stored_text(const QString &path);
// The inverse; absent for a malformed file URL.
std::optional<QString> path_from_stored_text(std::string_view text);

// A path any library can open for a file whose name is not UTF-8 (libraries that take a
// path as text would turn its bytes into U+FFFD and miss the file): "/proc/self/fd/N" for a
// descriptor of the file held open until the next call or the end of the object. Other paths
// pass unchanged.
class OpenablePath
{
public:
    OpenablePath() = default;
    OpenablePath(const OpenablePath &) = delete;
    OpenablePath &operator=(const OpenablePath &) = delete;
    ~OpenablePath();

    QString for_path(const QString &path);

private:
    void _release();
    int _fd = -1;
};
