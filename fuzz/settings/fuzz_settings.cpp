#include "app_settings.h"
#include "fuzz_support.h"
#include "json_layout.h"

// The settings loader on any file: loading, merging over the defaults and the typed reads the
// program makes never fail; a tree written and read back is the tree that was written, in the
// program's layout; every default member is present in its default order.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    // A clean folder per input: an unreadable file is set aside under a new name each time.
    const FuzzInputDir dir;
    const QString path = dir.path() + QStringLiteral("/settings.json");
    fuzz_write_file(path, data, size);

    AppSettings settings(path);
    const Json &tree = settings.data();
    FUZZ_CHECK(tree.is_object());
    // The default members come first, in their order, whatever the file held.
    auto it = tree.begin();
    for (const auto &[key, value] : AppSettings::DEFAULTS.items()) {
        FUZZ_CHECK(it != tree.end());
        FUZZ_CHECK(it.key() == key);
        ++it;
    }
    // Values found in the file win over their defaults (checked for the top level).
    const JsonParseResult parsed =
        parse_json(std::string_view(reinterpret_cast<const char *>(data), size));
    if (parsed.value && parsed.value->is_object()) {
        for (const auto &[key, value] : parsed.value->items()) {
            FUZZ_CHECK(tree.contains(key));
            if (!value.is_object() || !AppSettings::DEFAULTS.contains(key) ||
                !AppSettings::DEFAULTS[key].is_object())
                FUZZ_CHECK(tree[key] == value);
        }
    }

    // The typed reads of the pedal, general and window settings.
    for (const char *key : {"pedal.enabled", "pedal.model", "pedal.vid", "pedal.pid",
                            "pedal.skip_ms", "general.author", "general.auto_play", "general.theme",
                            "window", "recent", "pedal.model.x", "a..b", ""}) {
        const Json v = settings.get(QString::fromLatin1(key), 7);
        (void)json_truth(v);
        (void)json_to_int(v);
    }
    (void)settings.load_geometry();
    (void)settings.get_recent();

    // Written whole and read back equal, in the layout.
    settings.set(QStringLiteral("general.author"), "Dr Lévy");
    const QByteArray written = fuzz_read_file(path);
    FUZZ_CHECK(fuzz_layout_ok(std::string_view(written.constData(), size_t(written.size()))));
    // The file holds exactly the tree; a new reading gives that tree merged over the defaults.
    const JsonParseResult back = parse_json(written.toStdString());
    FUZZ_CHECK(back.value && *back.value == settings.data());
    const AppSettings again(path);
    Json expected = AppSettings::_copy_defaults();
    AppSettings::_merge(expected, settings.data());
    FUZZ_CHECK(again.data() == expected);
    return 0;
}
