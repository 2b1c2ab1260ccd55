/*
 * Builds the window's menu bar and toolbar and keeps their changing parts current. Both call the
 * same window and player operations, so a button and its menu entry behave alike. While the menus
 * are built, playback shortcuts are collected in one list, and at the end a filter made from that
 * list goes on the table and the folder tree. The player panel must exist before either is built,
 * because its pointer is captured in closures and its engine is connected to. Afterwards the
 * recent-folders submenu is rebuilt from the settings, and the play button follows the engine's
 * state and source.
 */
#include "app_info.h"
#include "dictation_table.h"
#include "elided_label.h"
#include "fixed_button.h"
#include "folder_tree.h"
#include "icon.h"
#include "main_window.h"
#include "palette.h"
#include "plain_text.h"
#include "player_panel.h"
#include "stylesheet.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <functional>

namespace {

// Item views keep arrows, Space, Home, End and letters for their own navigation and
// keyboard search. A typist with the focus in the table or the tree still wants the
// playback keys to reach the player, so the views let these shortcuts through.
class PlaybackKeyFilter : public QObject
{
    Q_DISABLE_COPY_MOVE(PlaybackKeyFilter)

public:
    PlaybackKeyFilter(QList<QKeySequence> keys, QObject *parent)
        : QObject(parent), _keys(std::move(keys))
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends ShortcutOverride to the focused widget before it tries the shortcuts, and a
        // widget that accepts it claims the key as ordinary input. Only this event needs catching;
        // the key presses themselves go on to the view.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key_event = static_cast<QKeyEvent *>(event);
            // The keypad, AltGr and, for symbols such as + or ], Shift only tell how the key
            // was reached on this keyboard: the shortcut map matches without them too.
            const Qt::Key key_code = static_cast<Qt::Key>(key_event->key());
            Qt::KeyboardModifiers mods = key_event->modifiers();
            // The candidates run from the exact combination to looser ones. The keypad's + arrives
            // as Key_Plus with KeypadModifier, fails in this first form and matches Key_Plus in
            // the second.
            QList<QKeySequence> pressed{QKeySequence(QKeyCombination(mods, key_code))};
            mods &= ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
            pressed << QKeySequence(QKeyCombination(mods, key_code));
            // Shift stays significant for letters: Shift+S is not taken for S. For other keys it
            // may be dropped, so a + typed as Shift and = still matches the plain Key_Plus
            // shortcut.
            const bool letter = key_code >= Qt::Key_A && key_code <= Qt::Key_Z;
            if (!letter)
                pressed << QKeySequence(QKeyCombination(mods & ~Qt::ShiftModifier, key_code));
            for (const QKeySequence &key : _keys) {
                if (pressed.contains(key)) {
                    // Not accepted: the shortcut map goes on and triggers the action.
                    event->ignore();
                    // Returning true keeps the event from the view, which would otherwise accept
                    // it and so stop the shortcut.
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QKeySequence> _keys;
};

// What the recent-folders submenu shows of a path: the whole path up to 60 characters,
// else an ellipsis and its last 57 characters. Characters, not UTF-16 units.
QString recent_label(const QString &path)
{
    // Counting code points makes an emoji in a folder name count as one, and the cut cannot split
    // a surrogate pair.
    const QList<uint> chars = path.toUcs4();
    if (chars.size() <= 60)
        return path;
    // The end is kept because it names the folder itself. A path of 61 characters loses its first
    // 4 and shows as 58: the ellipsis and the remaining 57.
    const QList<uint> tail = chars.mid(chars.size() - 57);
    return QString(QChar(0x2026)) +
           QString::fromUcs4(reinterpret_cast<const char32_t *>(tail.data()), tail.size());
}

} // namespace

// Entries are made by two helpers: add for a plain entry, play for one that drives the player and
// whose key must also work from the table and the tree. A playback entry made with add alone needs
// its key appended to playback_keys by hand, or the views may keep that key for themselves.
void MainWindow::_build_menus()
{
    QMenuBar *bar = menuBar();

    auto *corner = new QLabel(bar);
    corner->setObjectName(QStringLiteral("menu_corner_icon"));
    corner->setPixmap(_build_app_icon().pixmap(20, 20));
    corner->setContentsMargins(6, 0, 4, 0);
    corner->setToolTip(
        QStringLiteral("%1 v%2").arg(QString::fromUtf8(APP_NAME), QString::fromUtf8(APP_VERSION)));
    bar->setCornerWidget(corner, Qt::TopLeftCorner);

    // Shortcuts as key codes, not texts: parsing a text looks each key name up in the
    // translations, which every start would pay for at each shortcut.
    auto add = [this](QMenu *menu, const QString &text, const QKeySequence &shortcut,
                      std::function<void()> slot) {
        // The window owns the action, not the menu, so it lives as long as the window, and
        // pointers kept to it in _remote_actions stay good.
        auto *action = new QAction(text, this);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        // The wrapper drops the checked flag that triggered carries, so every slot can be a plain
        // function without arguments.
        connect(action, &QAction::triggered, this, [slot = std::move(slot)] { slot(); });
        menu->addAction(action);
        return action;
    };

    QMenu *file_menu = bar->addMenu(QStringLiteral("Fichier"));
    _act_open_folder = add(file_menu, QStringLiteral("📂  Ouvrir un dossier…"), Qt::CTRL | Qt::Key_O,
                           [this] { _open_folder_dialog(); });
    _act_add_files = add(file_menu, QStringLiteral("➕  Ajouter des fichiers…"),
                         Qt::CTRL | Qt::SHIFT | Qt::Key_O, [this] { _add_files_dialog(); });
    file_menu->addSeparator();
    _m_recent = file_menu->addMenu(QStringLiteral("🕘  Récemment ouvert"));
    _m_recent->setObjectName(QStringLiteral("recent_menu"));
    _refresh_recent_menu();
    file_menu->addSeparator();
    add(file_menu, QStringLiteral("💾  Enregistrer la liste"), Qt::CTRL | Qt::Key_S,
        [this] { _save_db(); });
    file_menu->addSeparator();
    add(file_menu, QStringLiteral("Quitter"), Qt::CTRL | Qt::Key_Q, [this] { close(); });

    QList<QKeySequence> playback_keys;
    QMenu *play_menu = bar->addMenu(QStringLiteral("Lecture"));
    PlayerPanel *const panel = player;
    auto play = [this, &add, &playback_keys, play_menu, panel](
                    const QString &text, const QKeySequence &shortcut, void (PlayerPanel::*op)()) {
        // This also files the action under its remote name, for use from outside the window. An
        // operation absent from the PLAYER_COMMANDS table, such as goto_start or goto_end, is
        // simply not registered and stays a menu entry only.
        _register_player_action(op,
                                add(play_menu, text, shortcut, [panel, op] { (panel->*op)(); }));
        playback_keys << shortcut;
    };
    play(QStringLiteral("▶ / ⏸  Lecture / Pause"), QKeySequence(Qt::Key_Space),
         &PlayerPanel::toggle_play);
    play(QStringLiteral("⏹  Stop"), QKeySequence(Qt::Key_S), &PlayerPanel::stop_playback);
    play(QStringLiteral("⏪  Reculer"), QKeySequence(Qt::Key_Left), &PlayerPanel::skip_back);
    play(QStringLiteral("⏩  Avancer"), QKeySequence(Qt::Key_Right), &PlayerPanel::skip_forward);
    play(QStringLiteral("⏮  Début"), QKeySequence(Qt::Key_Home), &PlayerPanel::goto_start);
    play(QStringLiteral("⏭  Fin"), QKeySequence(Qt::Key_End), &PlayerPanel::goto_end);
    play_menu->addSeparator();
    play(QStringLiteral("🔊  Volume +"), QKeySequence(Qt::Key_Plus), &PlayerPanel::volume_up);
    play(QStringLiteral("🔉  Volume -"), QKeySequence(Qt::Key_Minus), &PlayerPanel::volume_down);
    play(QStringLiteral("🔇  Muet / Actif"), QKeySequence(Qt::Key_M), &PlayerPanel::toggle_mute);
    play_menu->addSeparator();
    play(QStringLiteral("🐇  Vitesse +"), QKeySequence(Qt::Key_BracketRight),
         &PlayerPanel::speed_up);
    play(QStringLiteral("🐢  Vitesse -"), QKeySequence(Qt::Key_BracketLeft),
         &PlayerPanel::speed_down);
    _build_voice_menu(play_menu, playback_keys);
    play_menu->addSeparator();
    // The names previous and next are the keys _run_remote_action looks up, and it tests for these
    // same texts to hold them back while a dialog is open. Renaming one here means renaming it
    // there.
    _remote_actions.insert(QStringLiteral("previous"),
                           add(play_menu, QStringLiteral("⬆  Fichier précédent"),
                               Qt::CTRL | Qt::Key_Up, [this] { _prev_file(); }));
    _remote_actions.insert(QStringLiteral("next"),
                           add(play_menu, QStringLiteral("⬇  Fichier suivant"),
                               Qt::CTRL | Qt::Key_Down, [this] { _next_file(); }));
    // These two entries were made with add, so their keys are put on the list here.
    playback_keys << QKeySequence(Qt::CTRL | Qt::Key_Up) << QKeySequence(Qt::CTRL | Qt::Key_Down);
    playback_keys << _build_typist_menu(bar);

    QMenu *device_menu = bar->addMenu(QStringLiteral("Périphérique"));
    add(device_menu, QStringLiteral("🔄  Reconnecter le pédalier"), QKeySequence(),
        [this] { _restart_pedal(); });
    add(device_menu, QStringLiteral("🔍  Détecter les périphériques"), QKeySequence(),
        [this] { _detect_devices(); });

    QMenu *tools_menu = bar->addMenu(QStringLiteral("Outils"));
    add(tools_menu, QStringLiteral("⚙️  Paramètres…"), Qt::CTRL | Qt::Key_Comma,
        [this] { _open_settings(); });

    QMenu *help_menu = bar->addMenu(QStringLiteral("Aide"));
    add(help_menu, QStringLiteral("À propos"), QKeySequence(), [this] { _show_about(); });
#ifdef Q_OS_WIN
    // Only the wording depends on the platform; both texts lead to the same _show_udev.
    const QString udev_text = QStringLiteral("📋  Accès pédalier (Windows)");
#else
    const QString udev_text = QStringLiteral("📋  Règle udev pédalier");
#endif
    add(help_menu, udev_text, QKeySequence(), [this] { _show_udev(); });
    add(help_menu, QStringLiteral("⌨  Raccourcis clavier"), QKeySequence(),
        [this] { _show_shortcuts(); });

    // The filter takes its own copy of the list, so this has to come after the last key is
    // appended: one added later would not be let through.
    auto *filter = new PlaybackKeyFilter(playback_keys, this);
    filter->setObjectName(QStringLiteral("playback_key_filter"));
    for (QWidget *view : {static_cast<QWidget *>(table), static_cast<QWidget *>(folder_tree)})
        if (view)
            view->installEventFilter(filter);
}

// Each button is made by mk and recorded in _toolbar_buttons with its accent flag, which tells the
// style it currently wears. _update_tb_play relies on that flag to decide whether a restyle is
// due.
void MainWindow::_build_toolbar()
{
    auto *toolbar = new QToolBar(QStringLiteral("Contrôles"), this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    addToolBar(toolbar);
    // The list holds plain pointers to buttons and mk only appends, so it starts empty.
    _toolbar_buttons.clear();

    // The families are tried in order, so whichever colour emoji font the system has supplies the
    // symbols.
    QFont emoji_font;
    emoji_font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                            QStringLiteral("Apple Color Emoji"), QStringLiteral("Twemoji Mozilla"),
                            QStringLiteral("Noto Emoji"), QStringLiteral("sans-serif")});
    emoji_font.setPointSize(16);

    const QString normal_style = toolbar_button_style(COLORS, false);
    const QString accent_style = toolbar_button_style(COLORS, true);

    // A widget's own style sheet is applied again each time the widget changes parent, and
    // adding it to the toolbar changes its parent twice: the sheet is set once it is there.
    auto mk = [&](const QString &emoji, const QString &tip, std::function<void()> slot,
                  bool accent = false, int sz = 36) {
        // Made without a parent: addWidget below hands the button to the toolbar, which then owns
        // it.
        auto *button = new FixedSizeButton(emoji);
        button->setFont(emoji_font);
        button->setToolTip(tip);
        button->setFixedSize(sz, sz);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [slot = std::move(slot)] { slot(); });
        toolbar->addWidget(button);
        button->setStyleSheet(accent ? accent_style : normal_style);
        _toolbar_buttons.append({button, accent});
    };
    // The panel outlives every button; capturing it directly keeps the closures simple.
    auto on_player = [panel = player](void (PlayerPanel::*op)()) {
        // Turns a panel operation into the argument-free closure that mk expects.
        return [panel, op] { (panel->*op)(); };
    };

    mk(QStringLiteral("📂"), QStringLiteral("Ouvrir un dossier  Ctrl+O"),
       [this] { _open_folder_dialog(); });
    mk(QStringLiteral("➕"), QStringLiteral("Ajouter des fichiers  Ctrl+Shift+O"),
       [this] { _add_files_dialog(); });
    mk(QStringLiteral("💾"), QStringLiteral("Enregistrer  Ctrl+S"), [this] { _save_db(); });
    toolbar->addSeparator();
    mk(QStringLiteral("⏮️"), QStringLiteral("Début  Home"),
       on_player(&PlayerPanel::goto_start));
    mk(QStringLiteral("⏪️"), QStringLiteral("Reculer  ←"), on_player(&PlayerPanel::skip_back));
    mk(QStringLiteral("▶️"), QStringLiteral("Lecture / Pause  Espace"),
       on_player(&PlayerPanel::toggle_play), true, 40);
    // mk returns nothing, so the play button is picked up as the last one appended. This must
    // directly follow its mk call, before another button is added.
    _tb_play = _toolbar_buttons.last().first;
    _tb_play->setObjectName(QStringLiteral("tb_play"));
    // It follows the playback, and stands out only with a file to play.
    connect(player->engine(), &PlaybackEngine::state_changed, this, &MainWindow::_update_tb_play);
    connect(player->engine(), &PlaybackEngine::source_changed, this, &MainWindow::_update_tb_play);
    // The button was made with the accent on. With no source loaded yet, this first call finds the
    // flag true against loaded false and puts the normal style on it.
    _update_tb_play();
    mk(QStringLiteral("⏩️"), QStringLiteral("Avancer  →"),
       on_player(&PlayerPanel::skip_forward));
    mk(QStringLiteral("⏭️"), QStringLiteral("Fin  End"), on_player(&PlayerPanel::goto_end));
    mk(QStringLiteral("⏹️"), QStringLiteral("Stop  S"), on_player(&PlayerPanel::stop_playback));
    toolbar->addSeparator();
    mk(QStringLiteral("⏫"), QStringLiteral("Fichier précédent  Ctrl+↑"), [this] { _prev_file(); });
    mk(QStringLiteral("⏬"), QStringLiteral("Fichier suivant   Ctrl+↓"), [this] { _next_file(); });
    toolbar->addSeparator();
    mk(QStringLiteral("🔇"), QStringLiteral("Muet  M"), on_player(&PlayerPanel::toggle_mute));

    _tb_vol = new QSlider(Qt::Horizontal, toolbar);
    _tb_vol->setObjectName(QStringLiteral("tb_vol"));
    // The range comes before the value: a slider's default maximum is 99, and 100 would be clamped
    // to it.
    _tb_vol->setRange(0, 100);
    _tb_vol->setValue(100);
    _tb_vol->setFixedSize(80, 20);
    _tb_vol->setToolTip(QStringLiteral("Volume  +  /  −"));
    // Connected after the initial value is set, so building the toolbar does not itself change the
    // player's volume.
    connect(_tb_vol, &QSlider::valueChanged, this,
            [this](int value) { player->set_volume(value); });
    toolbar->addWidget(_tb_vol);
    toolbar->addSeparator();

    mk(QStringLiteral("⚙️"), QStringLiteral("Paramètres  Ctrl+,"),
       [this] { _open_settings(); });
    mk(QStringLiteral("❓"), QStringLiteral("À propos"), [this] { _show_about(); });

    // An empty widget that takes all the spare width, which pushes the pedal label to the
    // right-hand end.
    auto *spacer = new QWidget(toolbar);
    spacer->setObjectName(QStringLiteral("tb_spacer"));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    // Bounded: a long failure reason would push the label into the toolbar's overflow menu.
    _tb_pedal_lbl = new ElidedLabel(QStringLiteral("🦶 Pédalier: —"), PEDAL_LABEL_MAX_WIDTH);
    _tb_pedal_lbl->setObjectName(QStringLiteral("tb_pedal_lbl"));
    QFont label_font;
    label_font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                            QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    label_font.setPointSize(11);
    _tb_pedal_lbl->setFont(label_font);
    toolbar->addWidget(_tb_pedal_lbl);
    // Set after addWidget for the same reason as the buttons' sheets. The dim colour stands until
    // _on_pedal_status brings a first status and replaces text, tooltip and colour.
    _tb_pedal_lbl->setStyleSheet(pedal_label_style(COLORS[u"text_dim"]));
}

void MainWindow::_refresh_recent_menu()
{
    // There is nothing to fill until _build_menus has created the submenu.
    if (!_m_recent)
        return;
    // The entries were created by the menu and belong to it, so clearing deletes them along with
    // their connections.
    _m_recent->clear();
    const QStringList folders = _settings.get_recent();
    if (folders.isEmpty()) {
        // The placeholder cannot be clicked, and the early return leaves out the entry that clears
        // the history, which would have nothing to clear.
        QAction *none = _m_recent->addAction(QStringLiteral("(aucun)"));
        none->setEnabled(false);
        return;
    }
    for (const QString &folder : folders) {
        // The path is shortened before it is made plain for the menu, so the 60-character limit
        // counts the path alone.
        QAction *entry =
            _m_recent->addAction(QStringLiteral("📁  ") + plain_menu_text(recent_label(folder)));
        // The label may have lost the start of the path; the tooltip text carries it whole.
        entry->setToolTip(plain_tooltip(folder));
        // Loading rebuilds this very menu, which deletes the entry being triggered: run it
        // once the menu has finished with the entry.
        connect(
            entry, &QAction::triggered, this, [this, folder] { _load_folder(folder); },
            Qt::QueuedConnection);
    }
    _m_recent->addSeparator();
    QAction *clear = _m_recent->addAction(QStringLiteral("🗑  Effacer l'historique"));
    // Queued like the folders: _clear_recent rebuilds the menu, and that deletes this entry too.
    connect(clear, &QAction::triggered, this, &MainWindow::_clear_recent, Qt::QueuedConnection);
}

void MainWindow::_clear_recent()
{
    // The setting is emptied first, because the rebuild reads the folders back from _settings.
    _settings.set(QStringLiteral("recent"), Json::array());
    _refresh_recent_menu();
}

// Runs on each change of the engine's state or source. The symbol follows the state and the accent
// follows whether a source is loaded, so pausing a loaded file changes the symbol but not the
// style.
void MainWindow::_update_tb_play()
{
    if (!_tb_play)
        return;
    // Paused and stopped both count as not playing and show the play symbol.
    const bool playing = player->engine()->state() == PlaybackState::Playing;
    const bool loaded = !player->engine()->source().isEmpty();
    const QString text = playing ? QStringLiteral("⏸️") : QStringLiteral("▶️");
    if (_tb_play->text() != text)
        _tb_play->setText(text);
    for (auto &[button, accent] : _toolbar_buttons)
        if (button == _tb_play && accent != loaded) {
            // The binding is a reference, so this updates the flag stored in the list. Left stale,
            // it would make the next comparison wrong: after a file is loaded the flag must read
            // true, or unloading it would not remove the accent.
            accent = loaded;
            restyle(button, toolbar_button_style(COLORS, loaded));
        }
}
