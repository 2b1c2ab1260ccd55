/*
 * Registers and removes shortcuts in GNOME's custom-keybindings list by running the gsettings
 * command and reading its text output. gnome_add_arguments and gnome_remove_arguments only
 * compute: from the current list they work out the whole series of argument lists.
 * GnomeKeybindings::add and remove read that list first, then run the series one command at a time
 * and stop at the first failure, so the commands before it stay in effect. Ownership rests on the
 * path prefix alone; no separate record of added bindings is kept.
 */
#include "gnome_keybindings.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

const QString BINDINGS_KEY = QStringLiteral("custom-keybindings");
const QString BINDINGS_ROOT =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
// Must stay below BINDINGS_ROOT, since objects of one file are initialised in order of definition.
// Changing the prefix would orphan bindings already in a user's settings, because
// is_own_gnome_binding would no longer match them.
const QString OWN_PREFIX = BINDINGS_ROOT + QStringLiteral("quillory-");
constexpr int GSETTINGS_TIMEOUT_MS = 10000;

// The "schema:path" form is how gsettings addresses a schema that has no fixed path, here one
// instance per binding.
QString relocatable(const QString &path)
{
    return GNOME_CUSTOM_BINDING_SCHEMA + QLatin1Char(':') + path;
}

// Blocks the caller, up to ten seconds for the start and ten more for the end. No shell takes
// part, so arguments need GVariant quoting but no shell quoting. `out` is written only on success
// and `error` only on failure; either may be null.
bool run_gsettings(const QStringList &arguments, QString *out, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    if (!process.waitForStarted(GSETTINGS_TIMEOUT_MS)) {
        if (error)
            *error = QStringLiteral("la commande gsettings est introuvable");
        return false;
    }
    if (!process.waitForFinished(GSETTINGS_TIMEOUT_MS)) {
        // The short wait after the kill lets the child end before the QProcess is destroyed.
        process.kill();
        process.waitForFinished(1000);
        if (error)
            *error = QStringLiteral("gsettings ne répond pas");
        return false;
    }
    // The exit code has a meaning only after a normal exit, so a crash is tested for as well.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    // Trimming drops the newline gsettings prints, which available() relies on when it compares
    // the text with "true".
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

} // namespace

QString gnome_binding_path(const QString &action)
{
    // "mute" gives a path ending in "quillory-mute/". A settings path has to end with a slash, and
    // the action goes in unescaped, so it must not contain one.
    return OWN_PREFIX + action + QLatin1Char('/');
}

bool is_own_gnome_binding(const QString &path)
{
    return path.startsWith(OWN_PREFIX);
}

QString gvariant_string(const QString &text)
{
    QString quoted = text;
    // Backslashes go first; the other way round, the backslash added before a quote would itself
    // be doubled. The text it's becomes 'it\'s'.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString gvariant_string_array(const QStringList &items)
{
    // An empty array has no element to show its type, so the "@as" annotation has to state it.
    if (items.isEmpty())
        return QStringLiteral("@as []");
    QStringList parts;
    for (const QString &item : items)
        parts.append(gvariant_string(item));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<QStringList> parse_gvariant_string_array(const QString &given)
{
    QString text = given.trimmed();
    if (text.startsWith(QStringLiteral("@as")))
        text = text.mid(3).trimmed();
    if (!text.startsWith(QLatin1Char('[')) || !text.endsWith(QLatin1Char(']')))
        return std::nullopt;
    QStringList items;
    qsizetype i = 1;
    // Index of the closing bracket. Every loop below stops before it, so the bracket is never read
    // as part of an item.
    const qsizetype end = text.size() - 1;
    auto skip_blanks = [&] {
        while (i < end && text[i].isSpace())
            ++i;
    };
    skip_blanks();
    while (i < end) {
        const QChar quote = text[i];
        // Both quote signs are accepted because GVariant prints a string that contains an
        // apostrophe in double quotes.
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"'))
            return std::nullopt;
        ++i;
        QString item;
        bool closed = false;
        while (i < end) {
            const QChar c = text[i++];
            // The character after a backslash is taken as it stands, which undoes the two escapes
            // gvariant_string writes and keeps an escaped quote from closing the item.
            if (c == QLatin1Char('\\') && i < end) {
                item += text[i++];
            } else if (c == quote) {
                closed = true;
                break;
            } else {
                item += c;
            }
        }
        if (!closed)
            return std::nullopt;
        items.append(item);
        skip_blanks();
        // After an item only a comma or the end may follow. A comma just before the closing
        // bracket is accepted, since the outer loop then simply ends.
        if (i < end) {
            if (text[i] != QLatin1Char(','))
                return std::nullopt;
            ++i;
            skip_blanks();
        }
    }
    return items;
}

QString gnome_command(const QString &program, const QString &action)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    QString quoted = program;
    // Inside single quotes a shell has no escape, so each apostrophe closes the quotes, adds an
    // escaped one and opens them again. The program "/opt/my app/quillory" with "play" gives
    // '/opt/my app/quillory' --play. The action is appended unquoted.
    if (!plain.match(program).hasMatch()) {
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    return quoted + QStringLiteral(" --") + action;
}

QList<QStringList> gnome_add_arguments(const QStringList &current,
                                       const QList<GnomeBinding> &bindings)
{
    QList<QStringList> commands;
    QStringList list;
    // Own paths are dropped here and the chosen ones appended below, so adding the same binding
    // twice never lists it twice.
    for (const QString &path : current)
        if (!is_own_gnome_binding(path))
            list.append(path);
    for (const GnomeBinding &binding : bindings) {
        const QString path = gnome_binding_path(binding.action);
        const QString schema = relocatable(path);
        commands.append(
            {QStringLiteral("set"), schema, QStringLiteral("name"), gvariant_string(binding.name)});
        commands.append({QStringLiteral("set"), schema, QStringLiteral("command"),
                         gvariant_string(binding.command)});
        commands.append({QStringLiteral("set"), schema, QStringLiteral("binding"),
                         gvariant_string(binding.binding)});
        list.append(path);
    }
    // Earlier bindings of this program that are not chosen again are emptied, as removal does.
    for (const QString &path : current) {
        // With quillory-play and quillory-stop in `current` and only "stop" chosen, play is reset
        // here while stop, already in `list`, keeps the keys just set.
        if (!is_own_gnome_binding(path) || list.contains(path))
            continue;
        commands.append({QStringLiteral("reset-recursively"), relocatable(path)});
    }
    // The list last: GNOME takes up a binding once its path is listed and its keys are set.
    commands.append({QStringLiteral("set"), GNOME_MEDIA_KEYS_SCHEMA, BINDINGS_KEY,
                     gvariant_string_array(list)});
    return commands;
}

QList<QStringList> gnome_remove_arguments(const QStringList &current)
{
    QList<QStringList> commands;
    QStringList kept;
    QStringList own;
    // Both branches name a variable, so append acts on `own` or `kept` itself and each keeps the
    // order of `current`.
    for (const QString &path : current)
        (is_own_gnome_binding(path) ? own : kept).append(path);
    // The list first, so that no listed binding is ever left half emptied.
    commands.append({QStringLiteral("set"), GNOME_MEDIA_KEYS_SCHEMA, BINDINGS_KEY,
                     gvariant_string_array(kept)});
    for (const QString &path : own)
        commands.append({QStringLiteral("reset-recursively"), relocatable(path)});
    return commands;
}

bool GnomeKeybindings::available()
{
    QString out;
    // A missing command or schema makes the run fail, and a key locked by the administrator prints
    // "false"; both count as unavailable.
    return run_gsettings({QStringLiteral("writable"), GNOME_MEDIA_KEYS_SCHEMA, BINDINGS_KEY}, &out,
                         nullptr) &&
           out == QLatin1String("true");
}

std::optional<QStringList> GnomeKeybindings::current(QString *error)
{
    QString out;
    if (!run_gsettings({QStringLiteral("get"), GNOME_MEDIA_KEYS_SCHEMA, BINDINGS_KEY}, &out, error))
        return std::nullopt;
    const std::optional<QStringList> list = parse_gvariant_string_array(out);
    if (!list && error)
        *error = QStringLiteral("liste de raccourcis illisible : %1").arg(out);
    return list;
}

bool GnomeKeybindings::add(const QList<GnomeBinding> &bindings, QString *error)
{
    // The list is read first because the key can only be set as a whole, with other programs'
    // paths written back. An empty `bindings` leaves the same settings as remove().
    const std::optional<QStringList> list = current(error);
    if (!list)
        return false;
    for (const QStringList &arguments : gnome_add_arguments(*list, bindings))
        if (!run_gsettings(arguments, nullptr, error))
            return false;
    return true;
}

int GnomeKeybindings::remove(QString *error)
{
    const std::optional<QStringList> list = current(error);
    if (!list)
        return -1;
    int removed = 0;
    for (const QString &path : *list)
        removed += is_own_gnome_binding(path);
    // Without own bindings the settings are not written at all.
    if (removed == 0)
        return 0;
    for (const QStringList &arguments : gnome_remove_arguments(*list))
        if (!run_gsettings(arguments, nullptr, error))
            return -1;
    return removed;
}
