/*
 * Shows the playback controls and turns buttons, sliders, pedal and outside calls into commands on
 * a PlaybackEngine, whose signals then update the slider, time labels, waveform and play button.
 * Position, length and state are read from the engine each time rather than copied here. Since the
 * seek slider both shows the position and asks for seeks, _showing_position marks the changes made
 * by the panel itself, so they are not sent back as seeks. Loading a file first records the place
 * reached in the old one, then holds the new one's starting place in _pending_start until its
 * length is known.
 */
#include "player_panel.h"

#include "emoji_label.h"
#include "fixed_button.h"
#include "mpv_engine.h"
#include "palette.h"
#include "stylesheet.h"
#include "waveform_widget.h"

#include <QAccessible>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Both values go into one arg call, so a percent sign in the first could not be taken for a
// placeholder of the second.
QString label_style(const QString &color, int font_px)
{
    return QStringLiteral("color:%1;font-size:%2;").arg(color, scaled_size(font_px));
}

const QString PLAY_TEXT = QStringLiteral("\u25B6");
const QString PAUSE_TEXT = QStringLiteral("\u23F8");

} // namespace

// The order matters: the speed box is filled from this list, so a box index is also an index here.
// _build_ui selects index 2 as normal speed, and speed_up and speed_down rely on the rates rising.
const QList<PlayerPanel::Speed> &PlayerPanel::speeds()
{
    static const QList<Speed> list = {
        {QStringLiteral("0.5\u00D7"), 0.5}, {QStringLiteral("0.75\u00D7"), 0.75},
        {QStringLiteral("1.0\u00D7"), 1.0}, {QStringLiteral("1.25\u00D7"), 1.25},
        {QStringLiteral("1.5\u00D7"), 1.5}, {QStringLiteral("2.0\u00D7"), 2.0},
    };
    return list;
}

// The engine is created without a parent; the constructor delegated to adopts it.
PlayerPanel::PlayerPanel(QWidget *parent) : PlayerPanel(new MpvEngine, parent) {}

// Takes ownership of the engine, which must not be null. Volume and mute are set before _init
// connects anything, and full volume matches the 100 that _build_ui gives the slider.
PlayerPanel::PlayerPanel(PlaybackEngine *engine, QWidget *parent) : QWidget(parent)
{
    _engine = engine;
    _engine->setParent(this);
    _engine->setObjectName(QStringLiteral("engine"));
    _engine->set_volume(1.0);
    _engine->set_muted(false);
    _init();
}

// The order counts: _connect_signals needs the widgets that _build_ui creates, and connecting
// after the build keeps the sliders' initial values from reaching the engine as commands. The
// stored positions are read before load_file can ask for one.
void PlayerPanel::_init()
{
    _rewind_timer = new QTimer(this);
    _rewind_timer->setObjectName(QStringLiteral("rewind_timer"));
    _rewind_timer->setInterval(PEDAL_TICK_MS);
    connect(_rewind_timer, &QTimer::timeout, this, &PlayerPanel::_do_rewind);
    _forward_timer = new QTimer(this);
    _forward_timer->setObjectName(QStringLiteral("forward_timer"));
    _forward_timer->setInterval(PEDAL_TICK_MS);
    connect(_forward_timer, &QTimer::timeout, this, &PlayerPanel::_do_forward);

    _pedal_connected = false;
    _build_ui();
    _connect_signals();
    _resume.positions()->load();
}

// The engine is a child object, deleted only after this body by the base class destructor, so its
// file and position can still be read here.
PlayerPanel::~PlayerPanel()
{
    _resume.leave(_engine->source(), _engine->position_ms(), _engine->duration_ms());
}

// The radii are half the button sizes: 18 for the 36 px buttons of _mk_btn, 22 for the 44 px play
// button. A change of size needs a change here to keep them round.
QString PlayerPanel::_button_style() const
{
    // The application's push-button padding (16px each side) would leave a 36 px round button
    // two pixels for its symbol, so these buttons take none.
    return QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:18px;"
                          "font-size:%6;color:%3;padding:0px;}"
                          "QPushButton:hover{background:%4;color:white;border:none;}"
                          "QPushButton#accent{background:%4;color:white;border:none;"
                          "border-radius:22px;}"
                          "QPushButton#accent:hover{background:%5;}"
                          // The keyboard focus, as in the application stylesheet.
                          "QPushButton:focus{border:2px solid %4;}"
                          "QPushButton#accent:focus{border:2px solid %3;}")
        .arg(COLORS[u"surface2"], COLORS[u"border"], COLORS[u"text"], COLORS[u"accent"],
             COLORS[u"accent_hover"], scaled_size(14));
}

// The type selector keeps the background and top border on the panel itself; without it the labels
// and sliders inside would take them too.
QString PlayerPanel::_panel_style() const
{
    return QStringLiteral("PlayerPanel{background:%1;border-top:2px solid %2;}")
        .arg(COLORS[u"surface"], COLORS[u"accent"]);
}

// The slot takes no argument, so the checked flag sent by clicked is dropped. The button belongs
// to the panel, and its colours are fixed in the sheet at this moment, which is why apply_theme
// builds the sheet again.
QPushButton *PlayerPanel::_mk_btn(const QString &icon_txt, const QString &tooltip,
                                  void (PlayerPanel::*slot)())
{
    auto *button = new FixedSizeButton(icon_txt, this);
    button->setToolTip(tooltip);
    button->setFixedSize(36, 36);
    connect(button, &QPushButton::clicked, this, slot);
    button->setStyleSheet(_button_style());
    return button;
}

void PlayerPanel::_build_ui()
{
    // Set before the children exist: a sheet set on the panel later is applied again to each
    // child that has a sheet of its own.
    setStyleSheet(_panel_style());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    waveform = new WaveformWidget(this);
    waveform->setObjectName(QStringLiteral("waveform"));
    // Its sides follow the seek slider's knob (see _align_waveform), so the play line and
    // the knob stand at the same x.
    _wave_row = new QHBoxLayout();
    _wave_row->setContentsMargins(0, 0, 0, 0);
    _wave_row->addWidget(waveform);
    layout->addLayout(_wave_row);

    const QString dim = COLORS[u"text_dim"];

    auto *pos_row = new QHBoxLayout();
    _lbl_cur = new QLabel(QStringLiteral("00:00"), this);
    _lbl_cur->setObjectName(QStringLiteral("lbl_cur"));
    _lbl_cur->setFixedWidth(45);
    _lbl_cur->setStyleSheet(label_style(dim, 11));
    _seek_slider = new QSlider(Qt::Horizontal, this);
    _seek_slider->setObjectName(QStringLiteral("seek_slider"));
    // The slider counts milliseconds. Its range stays empty until _on_duration_changed gives it
    // the length of a file.
    _seek_slider->setRange(0, 0);
    _seek_slider->setSingleStep(_skip_ms);
    _seek_slider->setPageStep(10 * 1000);
    _lbl_dur = new QLabel(QStringLiteral("00:00"), this);
    _lbl_dur->setObjectName(QStringLiteral("lbl_dur"));
    _lbl_dur->setFixedWidth(45);
    // Centred vertically as the position label is, on the same line.
    _lbl_dur->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _lbl_dur->setStyleSheet(label_style(dim, 11));
    pos_row->addWidget(_lbl_cur);
    pos_row->addWidget(_seek_slider);
    pos_row->addWidget(_lbl_dur);
    layout->addLayout(pos_row);
    _fit_time_labels();
    // Installed once the slider exists, so that each later change of its geometry or style
    // realigns the waveform.
    _seek_slider->installEventFilter(this);

    auto *ctrl_row = new QHBoxLayout();
    ctrl_row->setSpacing(8);
    auto *vol_lbl = new EmojiLabel(QStringLiteral("\U0001F50A"), this);
    vol_lbl->setObjectName(QStringLiteral("vol_lbl"));
    vol_lbl->setStyleSheet(label_style(dim, 14));
    _vol_slider = new QSlider(Qt::Horizontal, this);
    _vol_slider->setObjectName(QStringLiteral("vol_slider"));
    _vol_slider->setRange(0, 100);
    // Not connected yet, so this sends nothing; the constructor has already given the engine the
    // same volume.
    _vol_slider->setValue(100);
    _vol_slider->setFixedWidth(80);
    ctrl_row->addWidget(vol_lbl);
    ctrl_row->addWidget(_vol_slider);
    ctrl_row->addStretch();

    _btn_rw =
        _mk_btn(QStringLiteral("\u23EE"), QStringLiteral("Début (Home)"), &PlayerPanel::goto_start);
    _btn_rw->setObjectName(QStringLiteral("btn_rw"));
    // The tooltip is left empty here and on the forward button because it depends on the skip
    // length; _update_skip_tooltips fills both in below.
    _btn_rew = _mk_btn(QStringLiteral("\u23EA"), QString(), &PlayerPanel::skip_back);
    _btn_rew->setObjectName(QStringLiteral("btn_rew"));
    _btn_play =
        _mk_btn(PLAY_TEXT, QStringLiteral("Lecture / Pause (Espace)"), &PlayerPanel::toggle_play);
    // The name selects the #accent rules of the button style.
    _btn_play->setObjectName(QStringLiteral("accent"));
    // Replaces the 36 px set by _mk_btn, to go with the 22 px radius of the #accent rule.
    _btn_play->setFixedSize(44, 44);
    _btn_fwd = _mk_btn(QStringLiteral("\u23E9"), QString(), &PlayerPanel::skip_forward);
    _btn_fwd->setObjectName(QStringLiteral("btn_fwd"));
    _btn_end = _mk_btn(QStringLiteral("\u23ED"), QStringLiteral("Fin"), &PlayerPanel::goto_end);
    _btn_end->setObjectName(QStringLiteral("btn_end"));
    _update_skip_tooltips();
    for (QPushButton *button : {_btn_rw, _btn_rew, _btn_play, _btn_fwd, _btn_end})
        ctrl_row->addWidget(button);
    ctrl_row->addStretch();

    _build_voice_button(ctrl_row);
    auto *spd_lbl = new QLabel(QStringLiteral("Vitesse:"), this);
    spd_lbl->setObjectName(QStringLiteral("spd_lbl"));
    spd_lbl->setStyleSheet(label_style(dim, 11));
    _speed_box = new QComboBox(this);
    _speed_box->setObjectName(QStringLiteral("speed_box"));
    // Ties the label to the box, so that assistive technology can name the box by it.
    spd_lbl->setBuddy(_speed_box);
    for (const Speed &speed : speeds())
        _speed_box->addItem(speed.text);
    // Index 2 is the 1.0 entry of speeds(), the rate an engine has before any is set.
    _speed_box->setCurrentIndex(2);
    _speed_box->setFixedWidth(75);
    // Connected only now, so building the panel applies no rate.
    connect(_speed_box, &QComboBox::currentIndexChanged, this, &PlayerPanel::_on_speed_changed);
    ctrl_row->addWidget(spd_lbl);
    ctrl_row->addWidget(_speed_box);
    layout->addLayout(ctrl_row);

    _pedal_lbl = new EmojiLabel(QStringLiteral("\U0001F9B6 Pédalier: non connecté"), this);
    _pedal_lbl->setObjectName(QStringLiteral("pedal_lbl"));
    _pedal_lbl->setStyleSheet(label_style(dim, 10));
    layout->addWidget(_pedal_lbl, 0, Qt::AlignRight);

    // A plain QWidget subclass draws style-sheet borders only with a styled background.
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
}

void PlayerPanel::_fit_time_labels()
{
    // Wide enough for an hour-long dictation's times in the labels' own font.
    int width = 45;
    for (QLabel *label : {_lbl_cur, _lbl_dur}) {
        // The style sheet's font is applied only when the label is polished; measured earlier, the
        // text would have the width of the default font.
        label->ensurePolished();
        width =
            std::max(width, label->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 6);
    }
    // Both labels get the larger of the two widths. The search starts again from 45 at each call,
    // so the labels can also shrink after a change of font.
    _lbl_cur->setFixedWidth(width);
    _lbl_dur->setFixedWidth(width);
}

// Only watches: the event still reaches the slider, since the base class result is returned. Qt
// has already stored the new geometry when it sends Resize or Move, so the alignment can read it
// here.
bool PlayerPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _seek_slider &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
         event->type() == QEvent::StyleChange))
        _align_waveform();
    return QWidget::eventFilter(watched, event);
}

void PlayerPanel::_align_waveform()
{
    // The knob's centre at the slider's two ends, in the panel: the waveform spans the same,
    // so a position is drawn where the knob stands.
    QStyleOptionSlider option;
    option.initFrom(_seek_slider);
    option.orientation = Qt::Horizontal;
    // A range of its own rather than the slider's, which is 0 to 0 while no length is known and
    // would put both ends at the same x.
    option.minimum = 0;
    option.maximum = 1000;
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    auto centre = [&](int value) {
        option.sliderPosition = value;
        option.sliderValue = value;
        const QRect handle = _seek_slider->style()->subControlRect(
            QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, _seek_slider);
        return _seek_slider->mapTo(this, QPoint(handle.left() + handle.width() / 2, 0)).x();
    };
    const int left = centre(0);
    const int right = centre(1000);
    const QMargins outer = layout()->contentsMargins();
    // The row already lies inside the panel layout's margins, so these are taken off. With a panel
    // 600 px wide, outer margins of 8 and knob centres at 70 and 530, the left margin is 70 - 8 =
    // 62 and the right one 600 - 8 - 530 = 62.
    const int margin_left = std::max(0, left - outer.left());
    const int margin_right = std::max(0, width() - outer.right() - right);
    const QMargins wanted(margin_left, 0, margin_right, 0);
    // A slider not laid out yet may give no usable span, and it is then left alone. Setting
    // margins makes the layout run again, so equal ones are not set a second time.
    if (right > left && _wave_row->contentsMargins() != wanted)
        _wave_row->setContentsMargins(wanted);
}

void PlayerPanel::_connect_signals()
{
    connect(_engine, &PlaybackEngine::position_changed, this, &PlayerPanel::_on_position_changed);
    connect(_engine, &PlaybackEngine::duration_changed, this, &PlayerPanel::_on_duration_changed);
    connect(_engine, &PlaybackEngine::state_changed, this, &PlayerPanel::_on_state_changed);
    connect(_engine, &PlaybackEngine::error_occurred, this, &PlayerPanel::_on_error);
    connect(_engine, &PlaybackEngine::end_of_media, this, &PlayerPanel::_on_end_of_media);
    connect(_seek_slider, &QSlider::sliderMoved, this, &PlayerPanel::_on_seek);
    // The keyboard and screen readers move the slider without holding its handle.
    connect(_seek_slider, &QSlider::valueChanged, this, [this](int value) {
        // Without the first test, each position shown during playback would come back as a seek.
        // The second avoids seeking twice during a drag, when the slider emits sliderMoved as well
        // as valueChanged.
        if (!_showing_position && !_seek_slider->isSliderDown())
            _on_seek(value);
    });
    connect(_vol_slider, &QSlider::valueChanged, this, &PlayerPanel::_on_volume_changed);
    connect(waveform, &WaveformWidget::seek_requested, this, &PlayerPanel::_on_waveform_seek);
}

// Gives 3000 as "3", 1500 as "1,5" and 250 as "0,25". Whole seconds return early, so at least one
// decimal is not zero and the loop stops before it reaches the separator.
QString PlayerPanel::skip_seconds_text(int ms)
{
    if (ms % 1000 == 0)
        return QString::number(ms / 1000);
    // Half seconds and the like: French decimal comma, no trailing zeros.
    QString text = QString::number(ms / 1000.0, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

void PlayerPanel::_update_skip_tooltips()
{
    const QString seconds = skip_seconds_text(_skip_ms);
    _btn_rew->setToolTip(QStringLiteral("Reculer %1s").arg(seconds));
    _btn_fwd->setToolTip(QStringLiteral("Avancer %1s").arg(seconds));
}

void PlayerPanel::set_skip_ms(int ms)
{
    // Everything below uses the clamped value, so the tooltips, the skip commands and the arrow
    // keys agree even when the value asked is out of range.
    _skip_ms = std::clamp(ms, SKIP_MS_MIN, SKIP_MS_MAX);
    _update_skip_tooltips();
    // An arrow on the focused position slider skips as far as the skip commands.
    _seek_slider->setSingleStep(_skip_ms);
}

// Rounds down to whole seconds and treats a negative time as 0: 65999 gives "01:05". Hours appear
// only from one hour on: 3725000 is 3725 s, thus 1 h, 125 / 60 = 2 min and 5 s, "01:02:05".
QString PlayerPanel::_ms_to_str(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 seconds = total % 60;
    const QString tail = QStringLiteral("%1:%2")
                             .arg(minutes, 2, 10, QLatin1Char('0'))
                             .arg(seconds, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return tail;
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(tail);
}

// The rate selected in the box, which can be ahead of the engine's rate() until the back-end
// acknowledges it. With nothing selected it is 1.0.
double PlayerPanel::chosen_rate() const
{
    const int idx = _speed_box->currentIndex();
    return idx >= 0 && idx < speeds().size() ? speeds()[idx].rate : 1.0;
}

void PlayerPanel::load_file(const QString &path)
{
    // Must come before stop(), which takes the position back to 0 and would lose the place to
    // record.
    _resume.leave(_engine->source(), _engine->position_ms(), _engine->duration_ms());
    _engine->stop();
    // The view first: it drops the hint of the previous file, and the engine may report this
    // one unplayable at once.
    waveform->load_file(path);
    _pending_start = _resume.start_for(path);
    // Kept for _on_end_of_media, which compares it with the size at the end to tell whether the
    // file was cut short.
    _loaded_size = QFileInfo(path).size();
    _engine->load(path);
    // Serves an engine that knows the length as soon as load returns. Otherwise this does nothing
    // and _on_duration_changed applies the start later.
    _apply_pending_start();
    _btn_play->setText(PLAY_TEXT);
}

void PlayerPanel::unload()
{
    _engine->stop();
    _engine->load(QString());
    waveform->clear();
    {
        // Emptying the range pulls the value to 0 and emits valueChanged, which would otherwise be
        // taken for a seek by the user.
        const QScopedValueRollback showing(_showing_position, true);
        _seek_slider->setRange(0, 0);
    }
    _lbl_cur->setText(QStringLiteral("00:00"));
    _lbl_dur->setText(QStringLiteral("00:00"));
}

QString PlayerPanel::loaded_path() const
{
    return _engine->source();
}

void PlayerPanel::play()
{
    // Back from a pause, a little of what was heard last is heard again.
    if (_engine->state() == PlaybackState::Paused)
        _engine->seek(_resume.resume_from(_engine->position_ms()));
    _engine->play();
}

void PlayerPanel::pause()
{
    _engine->pause();
}

// Resuming goes through play() rather than straight to the engine, so the short step back after a
// pause applies to the button and the pedal too.
void PlayerPanel::toggle_play()
{
    if (_engine->state() == PlaybackState::Playing)
        _engine->pause();
    else
        play();
}

void PlayerPanel::stop_playback()
{
    _engine->stop();
}

void PlayerPanel::seek_to(qint64 ms)
{
    _engine->seek(ms);
}

qint64 PlayerPanel::position_ms() const
{
    return _engine->position_ms();
}

qint64 PlayerPanel::duration_ms() const
{
    return _engine->duration_ms();
}

PlaybackState PlayerPanel::state() const
{
    return _engine->state();
}

// Picks the nearest speed on offer: 1.1 is 0.1 from 1.0 and 0.15 from 1.25, so 1.0 is chosen. The
// strict comparison keeps the slower one on a tie, as with 1.75 between 1.5 and 2.0. The engine
// hears of it through the box's signal, and so only when the index changes.
void PlayerPanel::set_speed_rate(double rate)
{
    int best = 0;
    for (int i = 1; i < speeds().size(); ++i) {
        if (std::fabs(speeds()[i].rate - rate) < std::fabs(speeds()[best].rate - rate))
            best = i;
    }
    _speed_box->setCurrentIndex(best);
}

int PlayerPanel::volume() const
{
    return _vol_slider->value();
}

bool PlayerPanel::muted() const
{
    return _engine->muted();
}

// Leaves the volume alone, so the slider keeps its place and the same level returns when the sound
// is back on.
void PlayerPanel::toggle_mute()
{
    _engine->set_muted(!_engine->muted());
}

void PlayerPanel::set_volume(int value)
{
    value = std::clamp(value, 0, 100);
    _engine->set_volume(value / 100.0);
    // The engine already has the volume; unblocked, the slider's signal would set it again through
    // _on_volume_changed.
    const QSignalBlocker blocker(_vol_slider);
    _vol_slider->setValue(value);
}

// Moves the slider only; its valueChanged signal carries the volume to the engine. From 95 it goes
// to 100, and at 100 nothing changes, so nothing is sent.
void PlayerPanel::volume_up()
{
    _vol_slider->setValue(std::min(100, _vol_slider->value() + 10));
}

void PlayerPanel::volume_down()
{
    _vol_slider->setValue(std::max(0, _vol_slider->value() - 10));
}

// Stops at the last entry instead of wrapping round. The new rate reaches the engine through
// _on_speed_changed.
void PlayerPanel::speed_up()
{
    _speed_box->setCurrentIndex(std::min(_speed_box->count() - 1, _speed_box->currentIndex() + 1));
}

void PlayerPanel::speed_down()
{
    _speed_box->setCurrentIndex(std::max(0, _speed_box->currentIndex() - 1));
}

void PlayerPanel::skip_back()
{
    _engine->seek(std::max<qint64>(0, _engine->position_ms() - _skip_ms));
}

void PlayerPanel::skip_forward()
{
    // A length of 0 means none is known, so there is no end to limit the target by. Otherwise the
    // skip stops at the end: from 58000 in a file of 60000, a skip of 5000 lands on 60000.
    const qint64 duration = _engine->duration_ms();
    if (duration != 0)
        _engine->seek(std::min(duration, _engine->position_ms() + _skip_ms));
    else
        _engine->seek(0);
}

void PlayerPanel::goto_start()
{
    _engine->seek(0);
}

// Does nothing while the length is unknown, as a seek to 0 would go to the start instead.
void PlayerPanel::goto_end()
{
    const qint64 duration = _engine->duration_ms();
    if (duration != 0)
        _engine->seek(duration);
}

// Rewind and forward last as long as the pedal is held: the press starts a timer that
// pedal_released must stop. The first jump comes one PEDAL_TICK_MS after the press. Rewinding
// pauses the sound, while forwarding leaves the state as it is. Other actions are ignored.
void PlayerPanel::pedal_pressed(const QString &action)
{
    if (action == QLatin1String("play")) {
        toggle_play();
    } else if (action == QLatin1String("rewind")) {
        _engine->pause();
        _rewind_timer->start();
    } else if (action == QLatin1String("forward")) {
        _forward_timer->start();
    }
}

void PlayerPanel::pedal_released(const QString &action)
{
    if (action == QLatin1String("rewind")) {
        _rewind_timer->stop();
        // Goes to the engine directly, not through play(), so no further step back is added to the
        // rewind just made.
        _engine->play();
    } else if (action == QLatin1String("forward")) {
        _forward_timer->stop();
    }
}

void PlayerPanel::_do_rewind()
{
    // Each tick starts from the position the engine gives at that moment, so the steps add up
    // while the pedal is held, down to 0.
    _engine->seek(std::max<qint64>(0, _engine->position_ms() - PEDAL_STEP_MS));
}

void PlayerPanel::_do_forward()
{
    const qint64 duration = _engine->duration_ms();
    // If the file is playing, the position has also moved on by itself since the last tick, so the
    // advance is more than the steps alone.
    const qint64 target = _engine->position_ms() + PEDAL_STEP_MS;
    _engine->seek(duration != 0 ? std::min(duration, target) : 0);
}

void PlayerPanel::set_pedal_status(const QString &msg)
{
    // The text is the only source of the state. The test is on its beginning and ignores case, so
    // "non connecté" does not match. The result is kept because apply_theme needs the colour again
    // without the message.
    _pedal_connected = msg.toLower().startsWith(QStringLiteral("pédalier connecté"));
    _pedal_lbl->setText(QStringLiteral("\U0001F9B6 Pédalier: %1").arg(msg));
    _pedal_lbl->setStyleSheet(label_style(COLORS[_pedal_connected ? u"success" : u"text_dim"], 10));
}

// The sheets hold the colours and font sizes as text, so a new theme reaches these widgets only
// when their sheets are built again.
void PlayerPanel::apply_theme()
{
    const QString dim = COLORS[u"text_dim"];
    restyle(_lbl_cur, label_style(dim, 11));
    restyle(_lbl_dur, label_style(dim, 11));
    // After the labels have their new sheets, since the width is measured in their current font.
    _fit_time_labels();
    restyle(_pedal_lbl, label_style(COLORS[_pedal_connected ? u"success" : u"text_dim"], 10));
    restyle(this, _panel_style());
    const QString buttons = _button_style();
    for (QPushButton *button : {_btn_rw, _btn_rew, _btn_play, _btn_fwd, _btn_end})
        restyle(button, buttons);
    restyle(_btn_voice, _voice_button_style());
    waveform->update();
}

void PlayerPanel::_on_position_changed(qint64 ms)
{
    const qint64 duration = _engine->duration_ms();
    if (duration > 0) {
        // The slider holds an int, so a position beyond INT_MAX milliseconds, about 24.8 days, is
        // held at that value.
        const int value = static_cast<int>(std::min<qint64>(ms, INT_MAX));
        // While playing a long file the handle moves a pixel every few seconds; a value that
        // leaves it where it is would only repaint the slider 25 times a second for nothing.
        const int span = std::max(1, _seek_slider->width());
        // With a slider 600 px wide and a file of one hour, one pixel stands for 3600000 / 600 =
        // 6000 ms, so most reports leave the handle in place.
        const auto pixel = [&](int v) {
            return QStyle::sliderPositionFromValue(_seek_slider->minimum(), _seek_slider->maximum(),
                                                   v, span);
        };
        const bool playing = _engine->state() == PlaybackState::Playing;
        // The saving applies only to a visible slider during playback. Paused or stopped, the
        // exact value is set, so a seek smaller than a pixel still counts for the next arrow key.
        bool moves = _seek_slider->isSliderDown() || !_seek_slider->isVisible() ||
                     pixel(value) != pixel(_seek_slider->value()) || !playing;
        // Each value set is told to a listening screen reader, which would speak over the
        // dictation: while playing it hears of the position at most once a second.
        if (moves && playing && !_seek_slider->isSliderDown() && QAccessible::isActive()) {
            // The timer is not valid before the first value is shown, and that one goes through at
            // once.
            moves = !_position_told.isValid() || _position_told.elapsed() >= 1000;
        }
        if (moves) {
            const QScopedValueRollback showing(_showing_position, true);
            _seek_slider->setValue(value);
            _position_told.start();
        }
        // Outside the test above, so the play line follows every report even when the slider is
        // left alone.
        waveform->set_position(static_cast<double>(ms) / static_cast<double>(duration));
    }
    const QString text = _ms_to_str(ms);
    // The text changes about once a second at normal speed, far less often than positions arrive,
    // so equal text is not set again.
    if (text != _lbl_cur->text())
        _lbl_cur->setText(text);
}

void PlayerPanel::_on_duration_changed(qint64 ms)
{
    {
        const QScopedValueRollback showing(_showing_position, true);
        // A shorter range can pull the current value down and emit valueChanged, hence the guard.
        // The range is set before the pending start is applied, so the slider can already show the
        // position sought.
        _seek_slider->setRange(0, static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX)));
    }
    _lbl_dur->setText(_ms_to_str(ms));
    _apply_pending_start();
}

void PlayerPanel::_apply_pending_start()
{
    // The engine seeks once the file is open; the length tells the start is within the file.
    if (_pending_start && _engine->duration_ms() > 0)
        _engine->seek(*std::exchange(_pending_start, std::nullopt));
}

// Stopped and paused both show the play symbol, since a press starts the sound from either.
void PlayerPanel::_on_state_changed(PlaybackState state)
{
    _btn_play->setText(state == PlaybackState::Playing ? PAUSE_TEXT : PLAY_TEXT);
}

void PlayerPanel::_on_error(const QString &message)
{
    // Said where the waveform would stand, without a dialog that would take the typist's
    // keyboard away from the text being typed; the next pick clears it.
    waveform->set_hint(message);
}

void PlayerPanel::_on_end_of_media()
{
    // A file cut short while it played (a recorder or a copy rewriting it) ends early: the
    // jump to the end is explained where the waveform stands.
    const QString path = _engine->source();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // Only a file that still exists and is smaller than when it was loaded gets the message; one
    // that was deleted or has grown does not.
    if (info.isFile() && info.size() < _loaded_size)
        waveform->set_hint(
            QStringLiteral("Le fichier « %1 » a raccourci pendant la lecture : sa fin manque. "
                           "Choisissez-le à nouveau pour le relire tel qu'il est.")
                .arg(info.fileName()));
}

void PlayerPanel::_on_seek(int value)
{
    _engine->seek(value);
}

// Turns the slider's 0 to 100 into the engine's 0.0 to 1.0, so 70 becomes 0.7.
void PlayerPanel::_on_volume_changed(int value)
{
    _engine->set_volume(value / 100.0);
}

// The ratio is a share of the length: 0.25 of 240000 ms seeks to 60000. Without a length it has no
// meaning and the request is dropped.
void PlayerPanel::_on_waveform_seek(double ratio)
{
    const qint64 duration = _engine->duration_ms();
    if (duration > 0)
        _engine->seek(static_cast<qint64>(ratio * static_cast<double>(duration)));
}

void PlayerPanel::_on_speed_changed(int idx)
{
    // A combo box reports index -1 when nothing is selected, which would read outside the list.
    if (idx < 0 || idx >= speeds().size())
        return;
    // The engine keeps the rate in every state and across loads, so the rate heard is the
    // rate shown whenever it was chosen.
    _engine->set_rate(speeds()[idx].rate);
}
