/*
 * Keeps the player's voice filters and the settings in step. Building the menu places the player's
 * own actions in it, then gives the player the stored filters. From then on, a triggered filter or
 * channel action makes _store_voice_settings read the filters back from the player and write what
 * differs.
 */
#include "main_window.h"
#include "player_panel.h"

#include <QAction>
#include <QMenu>

namespace {

const QString NOISE_KEY = QStringLiteral("playback.noise_reduction");
const QString LEVEL_KEY = QStringLiteral("playback.steady_level");
const QString CHANNEL_KEY = QStringLiteral("playback.channel");

// What the settings hold; a key never set, or set to something else than the program
// writes, means off.
VoiceFilters stored_voice_filters(const AppSettings &settings)
{
    VoiceFilters filters;
    filters.noise_reduction = json_truth(settings.get(NOISE_KEY, false));
    filters.steady_level = json_truth(settings.get(LEVEL_KEY, false));
    // Read without a default: a missing or non-string value skips the branch and leaves the
    // channel VoiceFilters starts with. A string that names no channel gives Both.
    const Json channel = settings.get(CHANNEL_KEY);
    if (channel.is_string())
        filters.channel =
            voice_channel_from_name(QString::fromStdString(channel.get<std::string>()))
                .value_or(VoiceChannel::Both);
    return filters;
}

} // namespace

void MainWindow::_build_voice_menu(QMenu *play_menu, QList<QKeySequence> &keys)
{
    const PlayerPanel::VoiceActions &actions = player->voice_actions();
    play_menu->addSeparator();
    play_menu->addAction(actions.noise_reduction);
    play_menu->addAction(actions.steady_level);
    play_menu->addMenu(player->channel_menu());
    keys << actions.noise_reduction->shortcut() << actions.steady_level->shortcut()
         << actions.next_channel->shortcut();
    // From another program too, through the same commands.
    _remote_actions.insert(QStringLiteral("noise-reduction"), actions.noise_reduction);
    _remote_actions.insert(QStringLiteral("steady-level"), actions.steady_level);
    _remote_actions.insert(QStringLiteral("next-channel"), actions.next_channel);

    // Done before the connections below are made, so restoring the filters does not write them
    // back to the settings.
    player->set_voice_filters(stored_voice_filters(_settings));
    // Connected after the player's own handlers: the choice is heard, then stored.
    QList<QAction *> chosen{actions.noise_reduction, actions.steady_level};
    chosen << actions.channels;
    for (QAction *action : chosen)
        connect(action, &QAction::triggered, this, &MainWindow::_store_voice_settings);
}

// Compares values as they are understood, not as they are written: an unknown channel name reads
// as Both, so it stays in the settings while the player is at Both. If only noise reduction
// changed, only NOISE_KEY is set.
void MainWindow::_store_voice_settings()
{
    const VoiceFilters stored = stored_voice_filters(_settings);
    const VoiceFilters now = player->voice_filters();
    if (now.noise_reduction != stored.noise_reduction)
        _settings.set(NOISE_KEY, now.noise_reduction);
    if (now.steady_level != stored.steady_level)
        _settings.set(LEVEL_KEY, now.steady_level);
    if (now.channel != stored.channel)
        _settings.set(CHANNEL_KEY, voice_channel_name(now.channel).toStdString());
}
