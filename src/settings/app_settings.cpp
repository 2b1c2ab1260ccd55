/*
 * Keeps the settings as a tree in memory, the file's values laid over the defaults, and rewrites
 * the file after each change. Loading merges what was parsed into a fresh copy of the defaults, so
 * lookups still find keys that a partial file lacks. Setters change _data first and then call
 * save(), so a failed write leaves the new value in use for the run. load() and save() share
 * _unreadable, which makes the next save move the old file aside before writing.
 */
#include "app_settings.h"

#include "atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int OLYMPUS_VENDOR_ID = 1972; // 0x07B4

Json make_defaults()
{
    Json d = Json::object();
    d["pedal"] = Json::object();
    d["pedal"]["enabled"] = true;
    d["pedal"]["model"] = "RS27H/N";
    d["pedal"]["vid"] = OLYMPUS_VENDOR_ID;
    d["pedal"]["pid"] = 272;
    d["pedal"]["skip_ms"] = 3000;
    d["general"] = Json::object();
    d["general"]["author"] = "";
    d["general"]["auto_play"] = false;
    d["general"]["theme"] = "light";
    d["window"] = Json::object();
    d["window"]["x"] = 100;
    d["window"]["y"] = 100;
    d["window"]["width"] = 1280;
    d["window"]["height"] = 800;
    d["recent"] = Json::array();
    return d;
}

// An empty key gives one empty part, never an empty list, so set() can rely on parts.back().
QStringList split_key(const QString &key)
{
    return key.split(QLatin1Char('.'));
}

std::string key_part(const QString &part)
{
    return part.toStdString();
}

// A geometry member that is not a whole number falls back to its default rather than
// opening a window at a nonsensical place.
int geometry_member(const Json &window, const char *name, int fallback)
{
    if (!window.is_object())
        return fallback;
    const auto it = window.find(name);
    if (it == window.end() || !it->is_number_integer())
        return fallback;
    const auto v = it->get<std::int64_t>();
    // The range is tested on 64 bits, before narrowing: 3000000000 takes the fallback instead of
    // wrapping to a negative int.
    if (v < -1000000 || v > 1000000)
        return fallback;
    return int(v);
}

} // namespace

QString settings_path_for_home(const QString &home)
{
    return QDir(home).filePath(QStringLiteral(".config/Quillory/settings.json"));
}

// Built during static initialisation, like DEFAULTS below; an AppSettings must not be constructed
// before both exist.
const QString AppSettings::CONFIG_PATH = settings_path_for_home(QDir::homePath());
const Json AppSettings::DEFAULTS = make_defaults();

AppSettings::AppSettings(std::optional<QString> path)
    : _path(path.value_or(CONFIG_PATH)), _data(Json::object())
{
    load();
}

// Rebuilds _data from scratch, so changes in memory that never reached the file are dropped.
void AppSettings::load()
{
    Json override_value = Json::object();
    _unreadable = false;
    const FileReadResult file = read_regular_file(_path, MAX_FILE_SIZE);
    if (file.ok) {
        auto parsed =
            parse_json(std::string_view(file.bytes.constData(), size_t(file.bytes.size())));
        // Only an object can be merged; any other top-level value leaves the defaults.
        if (parsed.value && parsed.value->is_object())
            override_value = std::move(*parsed.value);
        else
            _unreadable = true;
    } else if (!file.missing) {
        // A missing file is an ordinary first run and leaves nothing to set aside, so it does not
        // raise the flag.
        _unreadable = true;
    }
    Json base = _copy_defaults();
    _data = std::move(_merge(base, override_value));
}

bool AppSettings::save()
{
    QString error;
    bool read_only = false;
    const QByteArray text = QByteArray::fromStdString(write_json(_data));
    bool ok = make_directories(QFileInfo(_path).absolutePath(), &error);
    // The user's settings that could not be read are kept, under a name of their own, before
    // anything is written in their place.
    if (ok && _unreadable) {
        // The move takes the end of the link chain, not the link: the user's link stays, and the
        // write below goes through it to create the new file.
        const QString target = link_target(_path, &error);
        ok = !target.isEmpty() &&
             move_aside(target, QStringLiteral(".illisible"), &_set_aside, &error);
        // Cleared as soon as the move succeeds, even if the write then fails: another save would
        // find nothing left to move and stop there.
        if (ok)
            _unreadable = false;
    }
    if (ok && write_file_atomically(_path, text, &error, &read_only)) {
        _last_error.clear();
        return true;
    }
    _last_error = error;
    // A settings file the user made read-only is left as it is, without a word: the choice
    // is theirs, and the tree in memory serves the run.
    if (_on_write_failure && !read_only)
        _on_write_failure(error);
    return false;
}

// Returns a copy. The default serves for an absent part or a plain value met midway
// ("general.theme.x" stops at the theme string); a stored null is returned as null.
Json AppSettings::get(const QString &key, const Json &default_value) const
{
    const Json *cur = &_data;
    for (const QString &part : split_key(key)) {
        if (!cur->is_object())
            return default_value;
        const auto it = cur->find(key_part(part));
        if (it == cur->end())
            return default_value;
        cur = &*it;
    }
    return *cur;
}

void AppSettings::set(const QString &key, const Json &value)
{
    const QStringList parts = split_key(key);
    Json *cur = &_data;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const std::string name = key_part(parts[i]);
        auto it = cur->find(name);
        if (it == cur->end()) {
            (*cur)[name] = Json::object();
            // The earlier iterator marked the end, so the object just inserted has to be looked
            // up.
            it = cur->find(name);
        } else if (!it->is_object()) {
            // A hand-edited file put a plain value where the key needs an object: replace it,
            // keeping its place, rather than failing the write of a setting.
            *it = Json::object();
        }
        cur = &*it;
    }
    (*cur)[key_part(parts.back())] = value;
    // The result is dropped: callers learn of a failure from last_error() or the handler.
    save();
}

// Moves the folder to the front: adding C to [A, B, C] gives [C, A, B].
void AppSettings::add_recent(const QString &folder)
{
    const std::string text = QDir::toNativeSeparators(folder).toStdString();
    Json recent = get(QStringLiteral("recent"), Json::array());
    if (!recent.is_array())
        recent = Json::array();
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->is_string() && it->get_ref<const std::string &>() == text) {
            recent.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            break;
        }
    }
    recent.insert(recent.begin(), text);
    // A ninth entry pushes out the oldest; looping also trims a longer list from an edited file.
    while (recent.size() > size_t(MAX_RECENT))
        recent.erase(recent.end() - 1);
    set(QStringLiteral("recent"), recent);
}

QStringList AppSettings::get_recent() const
{
    QStringList out;
    const Json recent = get(QStringLiteral("recent"), Json::array());
    if (!recent.is_array())
        return out;
    for (const auto &entry : recent) {
        if (!entry.is_string())
            continue;
        const QString folder = QString::fromStdString(entry.get<std::string>());
        // Folders that are not there now are only hidden: they stay stored and show again once
        // their drive is back.
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            out << folder;
    }
    return out;
}

void AppSettings::save_geometry(int x, int y, int w, int h)
{
    Json window = Json::object();
    window["x"] = x;
    window["y"] = y;
    window["width"] = w;
    window["height"] = h;
    // Replaces the whole section in one go, so four values cost a single write.
    _data["window"] = std::move(window);
    save();
}

// Members are checked one by one, so a bad width does not discard a good x; the fallbacks are the
// struct's own initial values.
WindowGeometry AppSettings::load_geometry() const
{
    const Json window = get(QStringLiteral("window"), Json::object());
    WindowGeometry g;
    g.x = geometry_member(window, "x", g.x);
    g.y = geometry_member(window, "y", g.y);
    g.width = geometry_member(window, "width", g.width);
    g.height = geometry_member(window, "height", g.height);
    return g;
}

Json AppSettings::_copy_defaults()
{
    Json copy = DEFAULTS;
    copy["pedal"]["vid"] = OLYMPUS_VENDOR_ID;
    return copy;
}

// Changes base in place and returns it. Objects merge key by key: {x:1, y:2} overlaid with {x:5}
// gives {x:5, y:2}. Other values, arrays and null included, replace the old one whole, so a
// section may end up not being an object.
Json &AppSettings::_merge(Json &base, const Json &override_value)
{
    if (!override_value.is_object())
        return base;
    for (auto it = override_value.begin(); it != override_value.end(); ++it) {
        auto found = base.find(it.key());
        if (found != base.end() && found->is_object() && it->is_object())
            _merge(*found, *it);
        else
            base[it.key()] = *it;
    }
    return base;
}

// An empty function turns notification off.
void AppSettings::set_write_failure_handler(std::function<void(const QString &)> handler)
{
    _on_write_failure = std::move(handler);
}
