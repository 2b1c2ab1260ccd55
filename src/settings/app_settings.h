#pragma once

#include "json_layout.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct WindowGeometry
{
    int x = 100;
    int y = 100;
    int width = 1280;
    int height = 800;
};

// The user's settings as a JSON tree addressed by dotted keys ("pedal.model"), read once
// when constructed and written whole after every change.
class AppSettings
{
public:
    static const QString CONFIG_PATH;
    static constexpr int MAX_RECENT = 8;
    static const Json DEFAULTS;

    explicit AppSettings(std::optional<QString> path = std::nullopt);

    static constexpr qint64 MAX_FILE_SIZE = 64LL * 1024 * 1024;

    void load();
    // Writes the whole tree; false (and last_error()) when the file could not be written. A
    // file that was there but could not be read is first moved aside (set_aside()).
    bool save();

    // Whether something lay at the path that could not be read as settings (not a regular
    // file, too large, not UTF-8, not a JSON object); it is kept until the first save.
    bool unreadable() const { return _unreadable; }
    // Where the first save moved the unreadable file; empty when it did not.
    QString set_aside() const { return _set_aside; }

    Json get(const QString &key, const Json &default_value = nullptr) const;
    void set(const QString &key, const Json &value);

    void add_recent(const QString &folder);
    QStringList get_recent() const;

    void save_geometry(int x, int y, int w, int h);
    WindowGeometry load_geometry() const;

    static Json _copy_defaults();
    static Json &_merge(Json &base, const Json &override_value);

    const QString &path() const { return _path; }
    const Json &data() const { return _data; }
    QString last_error() const { return _last_error; }

    // Called with the system's description each time a write fails; the program goes on with
    // the tree in memory either way.
    void set_write_failure_handler(std::function<void(const QString &)> handler);

private:
    QString _path;
    Json _data;
    QString _last_error;
    bool _unreadable = false;
    QString _set_aside;
    std::function<void(const QString &)> _on_write_failure;
};

// Where the settings file lies for a given home directory (exposed for tests).
QString settings_path_for_home(const QString &home);
