/*
 * Lets the user pick one global key per remote action and, on the GNOME route, copy those keys
 * into the desktop's own shortcuts. The constructor fills the editors from the settings; each
 * finished edit goes through _check_key(), which clears a refused key and says why. The editors
 * hold the working state: chosen() reads them, save() writes them to the settings, and
 * _add_to_desktop() turns them into bindings through gnome_bindings_for(). Saving and adding to
 * the desktop are separate steps, and neither triggers the other.
 */
#include "global_shortcuts_group.h"

#include "app_settings.h"
#include "global_shortcuts.h"
#include "gnome_keybindings.h"
#include "key_names.h"
#include "palette.h"
#include "remote_actions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A stored value that is not a string counts as no key. The portable format matches what save()
// writes, so a key reads back the same whatever the interface language.
QKeySequence stored_key(const AppSettings &settings, const QString &name)
{
    const Json v = settings.get(global_shortcut_settings_key(name), "");
    if (!v.is_string())
        return {};
    return QKeySequence(QString::fromStdString(v.get<std::string>()), QKeySequence::PortableText);
}

QString key_text(const QKeySequence &key)
{
    return key.toString(QKeySequence::NativeText);
}

} // namespace

QList<GnomeBinding> gnome_bindings_for(const QList<QPair<QString, QKeySequence>> &keys,
                                       const QString &program)
{
    QList<GnomeBinding> bindings;
    for (const auto &key : keys) {
        const std::optional<RemoteAction> action = find_remote_action(key.first);
        const QString accelerator = gtk_accelerator(key.second);
        // Unknown actions and keys without a GTK accelerator are left out without a message, so
        // the result can be shorter than `keys`, or empty.
        if (!action || accelerator.isEmpty())
            continue;
        bindings.append({action->name, QStringLiteral("Quillory : ") + action->label,
                         gnome_command(program, action->name), accelerator});
    }
    return bindings;
}

GlobalShortcutsGroup::GlobalShortcutsGroup(AppSettings &settings, GlobalShortcuts *shortcuts,
                                           QWidget *parent)
    : QGroupBox(QStringLiteral("Raccourcis globaux"), parent), _settings(settings),
      _shortcuts(shortcuts)
{
    setObjectName(QStringLiteral("global_shortcuts_group"));
    auto *layout = new QVBoxLayout(this);
    // Without a GlobalShortcuts object the group still works as an editor: the route is None and
    // _check_key() skips the question about other programs.
    const ShortcutRoute route = _shortcuts ? _shortcuts->route() : ShortcutRoute::None;
    _lbl_route = new QLabel(shortcut_route_text(route), this);
    _lbl_route->setObjectName(QStringLiteral("global_route"));
    _lbl_route->setWordWrap(true);
    layout->addWidget(_lbl_route);

    auto *form = new QFormLayout();
    for (const RemoteAction &action : remote_actions()) {
        auto *edit = new QKeySequenceEdit(stored_key(_settings, action.name), this);
        edit->setObjectName(QStringLiteral("global_") + action.name);
        edit->setClearButtonEnabled(true);
        // The lambda outlives this loop step, so it captures its own copy of the name rather than
        // the `action` reference.
        const QString name = action.name;
        connect(edit, &QKeySequenceEdit::editingFinished, this, [this, name] { _check_key(name); });
        _edits.insert(action.name, edit);
        form->addRow(action.label + QLatin1Char(':'), edit);
    }
    layout->addLayout(form);

    _lbl_message = new QLabel(this);
    _lbl_message->setObjectName(QStringLiteral("global_message"));
    _lbl_message->setWordWrap(true);
    layout->addWidget(_lbl_message);

    // On other routes the two buttons are not created and their pointers stay null.
    if (route == ShortcutRoute::GnomeKeybindings) {
        auto *row = new QHBoxLayout();
        _btn_gnome_add = new QPushButton(QStringLiteral("Ajouter aux raccourcis du bureau"), this);
        _btn_gnome_add->setObjectName(QStringLiteral("btn_gnome_add"));
        connect(_btn_gnome_add, &QPushButton::clicked, this,
                &GlobalShortcutsGroup::_add_to_desktop);
        _btn_gnome_remove =
            new QPushButton(QStringLiteral("Retirer les raccourcis ajoutés par Quillory"), this);
        _btn_gnome_remove->setObjectName(QStringLiteral("btn_gnome_remove"));
        connect(_btn_gnome_remove, &QPushButton::clicked, this,
                &GlobalShortcutsGroup::_remove_from_desktop);
        row->addWidget(_btn_gnome_add);
        row->addWidget(_btn_gnome_remove);
        layout->addLayout(row);
    }
}

void GlobalShortcutsGroup::_say(const QString &text, bool warning)
{
    // An empty style sheet takes the warning colour off again, so a neutral message after a
    // refusal does not stay coloured.
    _lbl_message->setStyleSheet(warning ? QStringLiteral("color:%1;").arg(COLORS[u"warning"])
                                        : QString());
    _lbl_message->setText(text);
}

void GlobalShortcutsGroup::_check_key(const QString &name)
{
    QKeySequenceEdit *edit = _edits.value(name);
    if (!edit)
        return;
    QKeySequence key = edit->keySequence();
    // Removing a key needs no check; it also wipes the message left by an earlier refusal.
    if (key.isEmpty()) {
        _say(QString(), false);
        return;
    }
    // One chord: the editor would otherwise wait for a second one.
    if (key.count() > 1) {
        // "Ctrl+A, Ctrl+B" becomes "Ctrl+A", and the checks below judge the shortened key, which
        // is the one that would be saved.
        key = QKeySequence(key[0]);
        edit->setKeySequence(key);
    }
    QString refusal;
    // The checks run from local to remote: whether the key can be global at all, whether another
    // editor has it, and last whether another program holds it. The first refusal wins and spares
    // the later checks.
    if (!x11_key_for(key)) {
        refusal =
            QStringLiteral("« %1 » ne peut pas servir de raccourci global.").arg(key_text(key));
    } else {
        for (auto it = _edits.cbegin(); it != _edits.cend(); ++it) {
            // The editor under test is skipped, since its own key would otherwise count as a
            // duplicate of itself.
            if (it.key() != name && it.value()->keySequence() == key) {
                refusal = QStringLiteral("« %1 » est déjà choisie pour « %2 ».")
                              .arg(key_text(key), find_remote_action(it.key())->label);
                break;
            }
        }
    }
    if (refusal.isEmpty() && _shortcuts && _shortcuts->taken_by_other(key))
        refusal =
            QStringLiteral("« %1 » est déjà utilisée par un autre programme.").arg(key_text(key));
    if (!refusal.isEmpty()) {
        // The previous key is not restored: the action is left without one, and a following save()
        // stores that empty choice over an earlier key.
        edit->clear();
        _say(refusal, true);
        return;
    }
    _say(QString(), false);
}

QList<QPair<QString, QKeySequence>> GlobalShortcutsGroup::chosen() const
{
    QList<QPair<QString, QKeySequence>> keys;
    // Walks remote_actions() rather than _edits, because the map is sorted by name and would lose
    // the actions' own order. The constructor made an editor for each of these names.
    for (const RemoteAction &action : remote_actions()) {
        const QKeySequence key = _edits.value(action.name)->keySequence();
        if (!key.isEmpty())
            keys.append({action.name, key});
    }
    return keys;
}

void GlobalShortcutsGroup::save()
{
    for (const RemoteAction &action : remote_actions()) {
        const QString settings_key = global_shortcut_settings_key(action.name);
        const QString text =
            _edits.value(action.name)->keySequence().toString(QKeySequence::PortableText);
        // Only an empty editor with nothing stored is skipped. When a key was stored before, the
        // empty text is written over it, or the removed key would come back at the next opening.
        if (text.isEmpty() && _settings.get(settings_key).is_null())
            continue;
        _settings.set(settings_key, text.toStdString());
    }
}

void GlobalShortcutsGroup::_add_to_desktop()
{
    // Takes the keys shown in the editors now, whether or not save() has run.
    const QList<GnomeBinding> bindings =
        gnome_bindings_for(chosen(), QCoreApplication::applicationFilePath());
    // Also reached when keys are chosen but none of them has a GTK accelerator.
    if (bindings.isEmpty()) {
        _say(QStringLiteral("Choisissez d'abord des touches ci-dessus."), true);
        return;
    }
    QStringList lines;
    // The list shows each key in native text, as the editors do, not the accelerator string that
    // goes to the desktop.
    for (const GnomeBinding &binding : bindings)
        lines.append(QStringLiteral("  %1 : %2")
                         .arg(binding.name, key_text(_edits.value(binding.action)->keySequence())));
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Raccourcis du bureau"),
        QStringLiteral("Ajouter ces raccourcis aux raccourcis personnalisés du bureau ?\n%1\n\n"
                       "Ils lancent les commandes de Quillory même quand Quillory n'est pas la "
                       "fenêtre active ; « Retirer » les enlève.")
            .arg(lines.join(QLatin1Char('\n'))));
    // Closing the box without choosing counts as a refusal, so nothing is changed.
    if (answer != QMessageBox::Yes)
        return;
    QString error;
    // Override cursors stack, so each set needs its restore. The pair encloses just the desktop
    // call, after the question is closed and before the result is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool added = GnomeKeybindings::add(bindings, &error);
    QApplication::restoreOverrideCursor();
    if (added)
        _say(QStringLiteral("%1 raccourci(s) ajouté(s) au bureau.").arg(bindings.size()), false);
    else
        _say(QStringLiteral("Les raccourcis n'ont pas pu être ajoutés : %1").arg(error), true);
}

void GlobalShortcutsGroup::_remove_from_desktop()
{
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Raccourcis du bureau"),
        QStringLiteral("Retirer des raccourcis du bureau ceux que Quillory y a ajoutés ?\nLes "
                       "autres raccourcis du bureau restent tels quels."));
    if (answer != QMessageBox::Yes)
        return;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int removed = GnomeKeybindings::remove(&error);
    QApplication::restoreOverrideCursor();
    // A negative count means failure, with the reason in `error`. Zero is a success: nothing was
    // there to remove, and the message says 0.
    if (removed < 0)
        _say(QStringLiteral("Les raccourcis n'ont pas pu être retirés : %1").arg(error), true);
    else
        _say(QStringLiteral("%1 raccourci(s) retiré(s) du bureau.").arg(removed), false);
}
