/*
 * Builds the listening button with its menu of voice filters, and keeps the menu's check marks,
 * the engine and the button's look in step. The checked actions hold the current choice, and
 * voice_filters() reads it back from them. A user's click and set_voice_filters() both end in
 * _on_voice_chosen(), which hands the whole set to the engine and then refreshes the button.
 * _build_voice_button() has to run before the other methods, because they use the actions and the
 * button without testing for null.
 */
#include "fixed_button.h"
#include "palette.h"
#include "player_panel.h"
#include "stylesheet.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QStyle>

namespace {

const QString NOISE_TEXT = QStringLiteral("🧹  Réduction du bruit");
const QString LEVEL_TEXT = QStringLiteral("📢  Niveau de voix constant");
const QString CHANNEL_TEXT = QStringLiteral("🔈  Canal");

// One entry of the channel submenu. An empty `said` keeps the entry out of the tooltip, as for
// both channels, the plain case.
struct ChannelChoice
{
    VoiceChannel channel;
    QString text;
    // What the button's tooltip says of it.
    QString said;
};

// The actions in _voice.channels are created from this list in this order, and the code below uses
// one index for both. An entry added or moved here therefore moves in both, but the two must not
// be reordered separately.
const QList<ChannelChoice> &channel_choices()
{
    static const QList<ChannelChoice> list = {
        {VoiceChannel::Both, QStringLiteral("Gauche et droite"), QString()},
        {VoiceChannel::Left, QStringLiteral("Gauche seule"), QStringLiteral("gauche seule")},
        {VoiceChannel::Right, QStringLiteral("Droite seule"), QStringLiteral("droite seule")},
        {VoiceChannel::Mono, QStringLiteral("Mono (gauche et droite mélangées)"),
         QStringLiteral("mono")},
    };
    return list;
}

} // namespace

// The call to arg() binds to the second literal only, so the text from _button_style() is not
// searched for %1.
QString PlayerPanel::_voice_button_style() const
{
    // The round buttons' look; lit in the accent colour while a filter is on. The menu arrow
    // would leave no room for the symbol.
    return _button_style() +
           QStringLiteral("QPushButton[voice_on=\"true\"]{background:%1;color:white;border:none;}"
                          "QPushButton::menu-indicator{image:none;width:0px;}")
               .arg(COLORS[u"accent"]);
}

void PlayerPanel::_build_voice_button(QHBoxLayout *row)
{
    _m_voice = new QMenu(this);
    _m_voice->setObjectName(QStringLiteral("voice_menu"));

    _voice.noise_reduction = new QAction(NOISE_TEXT, this);
    _voice.noise_reduction->setObjectName(QStringLiteral("act_noise_reduction"));
    _voice.noise_reduction->setCheckable(true);
    _voice.noise_reduction->setShortcut(QKeySequence(Qt::Key_N));
    _voice.steady_level = new QAction(LEVEL_TEXT, this);
    _voice.steady_level->setObjectName(QStringLiteral("act_steady_level"));
    _voice.steady_level->setCheckable(true);
    _voice.steady_level->setShortcut(QKeySequence(Qt::Key_V));
    for (QAction *action : {_voice.noise_reduction, _voice.steady_level}) {
        // Triggered only by the user (or the shortcut), never by setChecked from code.
        connect(action, &QAction::triggered, this, &PlayerPanel::_on_voice_chosen);
        _m_voice->addAction(action);
    }

    _m_channel = _m_voice->addMenu(CHANNEL_TEXT);
    _m_channel->setObjectName(QStringLiteral("channel_menu"));
    // The group owns the channel actions and the panel owns the group. Being exclusive, it
    // unchecks the previous channel when another is checked.
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    for (const ChannelChoice &choice : channel_choices()) {
        auto *action = new QAction(choice.text, group);
        action->setObjectName(
            QStringLiteral("act_channel_%1").arg(voice_channel_name(choice.channel)));
        action->setCheckable(true);
        // One channel is checked from the start, so voice_filters() finds a choice before any
        // settings are applied.
        action->setChecked(choice.channel == VoiceChannel::Both);
        connect(action, &QAction::triggered, this, &PlayerPanel::_on_voice_chosen);
        _m_channel->addAction(action);
        _voice.channels << action;
    }
    _m_channel->addSeparator();
    // Neither checkable nor in the group or _voice.channels: it is a command that moves the
    // choice, not a choice itself.
    _voice.next_channel = new QAction(QStringLiteral("🔁  Canal suivant"), this);
    _voice.next_channel->setObjectName(QStringLiteral("act_next_channel"));
    _voice.next_channel->setShortcut(QKeySequence(Qt::Key_C));
    connect(_voice.next_channel, &QAction::triggered, this, &PlayerPanel::_on_next_channel);
    _m_channel->addAction(_voice.next_channel);

    _btn_voice = new FixedSizeButton(QStringLiteral("🎧"), this);
    _btn_voice->setObjectName(QStringLiteral("btn_voice"));
    _btn_voice->setFixedSize(36, 36);
    _btn_voice->setMenu(_m_voice);
    _btn_voice->setStyleSheet(_voice_button_style());
    _btn_voice->setAccessibleName(QStringLiteral("Écoute"));
    row->addWidget(_btn_voice);
    // Comes last, since it reads the actions and writes to the button made above.
    _show_voice_state();
}

VoiceFilters PlayerPanel::voice_filters() const
{
    VoiceFilters filters;
    filters.noise_reduction = _voice.noise_reduction->isChecked();
    filters.steady_level = _voice.steady_level->isChecked();
    for (qsizetype i = 0; i < _voice.channels.size(); ++i) {
        if (_voice.channels[i]->isChecked())
            filters.channel = channel_choices()[i].channel;
    }
    return filters;
}

// setChecked() does not emit triggered, so the engine is not told of each step; the one call at
// the end passes on the finished set. While the loop runs there may be no channel checked: going
// from left to mono, left is unchecked at index 1 and mono checked only at index 3.
void PlayerPanel::set_voice_filters(const VoiceFilters &filters)
{
    _voice.noise_reduction->setChecked(filters.noise_reduction);
    _voice.steady_level->setChecked(filters.steady_level);
    for (qsizetype i = 0; i < _voice.channels.size(); ++i)
        _voice.channels[i]->setChecked(channel_choices()[i].channel == filters.channel);
    _on_voice_chosen();
}

// A checkable action has already changed its mark when triggered arrives, so voice_filters() reads
// the new choice here.
void PlayerPanel::_on_voice_chosen()
{
    _engine->set_voice_filters(voice_filters());
    _show_voice_state();
}

void PlayerPanel::_on_next_channel()
{
    // With mono checked, at is 3 and (3 + 1) % 4 gives 0, back to both. If nothing were checked,
    // at would stay 0 and left would come next.
    qsizetype at = 0;
    for (qsizetype i = 0; i < _voice.channels.size(); ++i) {
        if (_voice.channels[i]->isChecked())
            at = i;
    }
    // A click, as the user's own choice of that entry would be, so whoever follows the
    // choices (the settings) hears of it.
    _voice.channels[(at + 1) % _voice.channels.size()]->trigger();
}

// Noise reduction with the left channel gives the tooltip "Écoute : réduction du bruit, canal
// gauche seule". The tooltip is set before the early return below, because it can change while the
// button stays lit, as when going from left to right.
void PlayerPanel::_show_voice_state()
{
    const VoiceFilters filters = voice_filters();
    QStringList on;
    if (filters.noise_reduction)
        on << QStringLiteral("réduction du bruit");
    if (filters.steady_level)
        on << QStringLiteral("niveau de voix constant");
    for (const ChannelChoice &choice : channel_choices()) {
        if (choice.channel == filters.channel && !choice.said.isEmpty())
            on << QStringLiteral("canal %1").arg(choice.said);
    }
    _btn_voice->setToolTip(on.isEmpty()
                               ? QStringLiteral("Écoute (réduction du bruit, niveau, canal)")
                               : QStringLiteral("Écoute : %1").arg(on.join(QStringLiteral(", "))));
    // A property never set reads as false, so the first call with no filter on leaves the style
    // alone.
    const bool lit = filters.any();
    if (_btn_voice->property("voice_on").toBool() == lit)
        return;
    _btn_voice->setProperty("voice_on", lit);
    // A property selector is matched when the style polishes the widget.
    _btn_voice->style()->unpolish(_btn_voice);
    _btn_voice->style()->polish(_btn_voice);
}
