/*
 * Shows the stored settings in three tabs and writes the edited values back on OK. Values are read
 * through helpers that put up with a wrong type, and set() is called from _save() alone, so Cancel
 * has nothing to undo here. Learning runs a pedal worker of its own whose reports go to a
 * PedalLearner; the finished result waits in _learnt_buttons until OK. Worker and learner are
 * created and dropped together, and the learning methods take a null learner as the sign that no
 * learning is under way.
 */
#include "settings_dialog.h"

#include "app_settings.h"
#include "foot_pedal_worker.h"
#include "global_shortcuts_group.h"
#include "hex_id.h"
#include "hid_library.h"
#include "palette.h"
#include "pedal_learner.h"
#include "pedal_profiles.h"
#include "player_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Serves as list entry, as the value stored under "pedal.model" and as the text looked up after
// learning, so all three must stay the same string.
const QString CUSTOM_MODEL = QStringLiteral("Personnalisé");

// A stored id shown as hex id text; a value that is no whole number shows nothing, so that
// OK leaves it as it is.
QString stored_id_text(const AppSettings &settings, const QString &key, long long fallback)
{
    // The fallback stands in for a missing key only; a stored value that does not convert gives an
    // empty edit, which parse_hex_id() refuses in _save().
    const auto v = json_to_int(settings.get(key, fallback));
    return v ? hex_id_text(*v) : QString();
}

// A stored value that is no string gives empty text, not the fallback. The combo boxes then find
// no match and take their first entry.
QString stored_text(const AppSettings &settings, const QString &key, const char *fallback)
{
    const Json v = settings.get(key, fallback);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

} // namespace

// Lists one line per device under a heading, or gives advice on the connection when the list is
// empty.
QString settings_detection_text(const QList<HidDeviceEntry> &devices)
{
    if (devices.isEmpty())
        return QStringLiteral("Aucun pédalier reconnu détecté.\nVérifiez la connexion USB et "
                              "les règles udev.");
    QStringList lines;
    for (const HidDeviceEntry &d : devices) {
        // The three values go into one arg() call, so a percent sign followed by a digit in a
        // product name is not taken for a placeholder. A device without a product string leaves
        // that column empty.
        QString line = QStringLiteral("  VID=%1  PID=%2  %3")
                           .arg(hex_id_text(d.vendor_id), hex_id_text(d.product_id),
                                d.product_string.value_or(QString()));
        if (d.model)
            line += QStringLiteral("  (%1)").arg(*d.model);
        lines << line;
    }
    return QStringLiteral("Pédaliers détectés :\n") + lines.join(QLatin1Char('\n'));
}

namespace {

// Gives one line per switch with no line break at the end. An empty map gives an empty text, which
// _show_learning() tests before adding its own line break.
QString learnt_text(const PedalButtonMap &buttons)
{
    QStringList parts;
    for (const PedalButton &button : buttons)
        parts << QStringLiteral("%1 : %2").arg(PedalLearner::action_label(button.action),
                                               pedal_button_place_text(button));
    return parts.join(QLatin1Char('\n'));
}

} // namespace

SettingsDialog::SettingsDialog(AppSettings &settings, QWidget *parent, GlobalShortcuts *shortcuts)
    : QDialog(parent), _settings(settings), _shortcuts(shortcuts)
{
    setWindowTitle(QStringLiteral("Paramètres – Quillory"));
    setMinimumWidth(480);
    _build_ui();
}

// Cancel goes straight to reject() and leaves a running worker alone, so it is stopped here,
// before the label and the learner it reports to are gone.
SettingsDialog::~SettingsDialog()
{
    _stop_learning();
}

void SettingsDialog::_build_ui()
{
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    auto *pedal_tab = new QWidget(tabs);
    auto *pedal_form = new QFormLayout(pedal_tab);
    pedal_form->setSpacing(12);

    _pedal_enable = new QCheckBox(QStringLiteral("Activer le support pédalier"), pedal_tab);
    _pedal_enable->setChecked(json_truth(_settings.get(QStringLiteral("pedal.enabled"), true)));
    pedal_form->addRow(QStringLiteral("Activer:"), _pedal_enable);

    // Filling an empty combo box already changes its current text, and the id edits are still null
    // at this point. A handler connected before the fill would therefore write through null
    // pointers.
    _pedal_model = new QComboBox(pedal_tab);
    _pedal_model->addItems(pedal_model_names() << CUSTOM_MODEL);
    const int model_index =
        _pedal_model->findText(stored_text(_settings, QStringLiteral("pedal.model"), "RS27H/N"));
    // A stored name that is not in the list selects the first entry, and OK then stores that
    // entry.
    _pedal_model->setCurrentIndex(model_index >= 0 ? model_index : 0);
    // Connected only now, so that building the dialog never overwrites the stored ids.
    connect(_pedal_model, &QComboBox::currentTextChanged, this, &SettingsDialog::_on_model_changed);
    pedal_form->addRow(QStringLiteral("Modèle:"), _pedal_model);

    _pedal_vid = new QLineEdit(stored_id_text(_settings, QStringLiteral("pedal.vid"), OLYMPUS_VID),
                               pedal_tab);
    pedal_form->addRow(QStringLiteral("Vendor ID (hex):"), _pedal_vid);
    _pedal_pid =
        new QLineEdit(stored_id_text(_settings, QStringLiteral("pedal.pid"), 272), pedal_tab);
    pedal_form->addRow(QStringLiteral("Product ID (hex):"), _pedal_pid);
    pedal_form->addRow(new QLabel(QString(), pedal_tab));

    _skip_ms = new QSpinBox(pedal_tab);
    _skip_ms->setRange(500, 30000);
    _skip_ms->setSingleStep(500);
    _skip_ms->setSuffix(QStringLiteral(" ms"));
    const auto skip = json_to_int(_settings.get(QStringLiteral("pedal.skip_ms"), SKIP_MS));
    // Clamped as a long long before the narrowing to int: a stored 5000000000 shows as 30000
    // instead of wrapping round. A value that is no whole number shows SKIP_MS. OK writes back
    // what is shown, so a stored 100 becomes 500.
    _skip_ms->setValue(int(std::clamp<long long>(skip.value_or(SKIP_MS), 500, 30000)));
    pedal_form->addRow(QStringLiteral("Délai rembobinage/avance:"), _skip_ms);

    _btn_detect = new QPushButton(QStringLiteral("🔍  Détecter les pédaliers HID"), pedal_tab);
    connect(_btn_detect, &QPushButton::clicked, this, &SettingsDialog::_auto_detect);
    pedal_form->addRow(_btn_detect);

    _btn_learn = new QPushButton(QStringLiteral("🎓  Apprendre les pédales"), pedal_tab);
    _btn_learn->setObjectName(QStringLiteral("btn_learn"));
    _btn_learn->setToolTip(QStringLiteral("Pédalier personnalisé : appuyez puis relâchez chaque "
                                          "pédale à la demande"));
    connect(_btn_learn, &QPushButton::clicked, this, &SettingsDialog::_start_learning);
    _learn_lbl = new QLabel(pedal_tab);
    _learn_lbl->setObjectName(QStringLiteral("learn_lbl"));
    _learn_lbl->setWordWrap(true);
    // Only shows the layout stored earlier. _learnt_buttons stays empty, so OK does not rewrite
    // "pedal.buttons" unless learning was completed in this dialog.
    if (const auto stored = pedal_buttons_from_json(_settings.get(QStringLiteral("pedal.buttons"))))
        _learn_lbl->setText(QStringLiteral("Disposition apprise :\n") + learnt_text(*stored));
    pedal_form->addRow(QStringLiteral("Apprentissage:"), _btn_learn);
    pedal_form->addRow(_learn_lbl);

    if (!HID_AVAILABLE) {
        auto *warning =
            new QLabel(QStringLiteral("⚠️  Module 'hid' non installé (installez le "
                                      "paquet libhidapi-hidraw0)"),
                       pedal_tab);
        warning->setObjectName(QStringLiteral("hid_warning"));
        warning->setStyleSheet(QStringLiteral("color:%1;").arg(COLORS[u"warning"]));
        pedal_form->addRow(warning);
    }
    tabs->addTab(pedal_tab, QStringLiteral("🦶  Pédalier"));

    auto *general_tab = new QWidget(tabs);
    auto *general_form = new QFormLayout(general_tab);
    general_form->setSpacing(12);
    _default_author =
        new QLineEdit(stored_text(_settings, QStringLiteral("general.author"), ""), general_tab);
    general_form->addRow(QStringLiteral("Auteur par défaut:"), _default_author);
    // Each entry carries the stored word as its data, so the French labels can change without
    // touching the settings. The lookup below and _save() both go by that data.
    _theme = new QComboBox(general_tab);
    _theme->addItem(QStringLiteral("Clair"), QStringLiteral("light"));
    _theme->addItem(QStringLiteral("Sombre"), QStringLiteral("dark"));
    const int theme_index =
        _theme->findData(stored_text(_settings, QStringLiteral("general.theme"), "light"));
    _theme->setCurrentIndex(theme_index >= 0 ? theme_index : 0);
    general_form->addRow(QStringLiteral("Thème:"), _theme);
    _auto_play = new QCheckBox(QStringLiteral("Lecture auto à la sélection"), general_tab);
    _auto_play->setChecked(json_truth(_settings.get(QStringLiteral("general.auto_play"), false)));
    general_form->addRow(_auto_play);
    _auto_save = new QCheckBox(QStringLiteral("Enregistrer la liste automatiquement"), general_tab);
    _auto_save->setObjectName(QStringLiteral("auto_save"));
    _auto_save->setToolTip(QStringLiteral(
        "La liste est enregistrée quelques secondes après chaque changement, pour que les "
        "collègues du dossier partagé le voient aussitôt"));
    _auto_save->setChecked(json_truth(_settings.get(QStringLiteral("general.auto_save"), false)));
    general_form->addRow(_auto_save);
    _resume_rewind = new QSpinBox(general_tab);
    _resume_rewind->setObjectName(QStringLiteral("resume_rewind"));
    _resume_rewind->setRange(0, RESUME_REWIND_MAX_MS);
    _resume_rewind->setSingleStep(RESUME_REWIND_STEP_MS);
    _resume_rewind->setSuffix(QStringLiteral(" ms"));
    _resume_rewind->setToolTip(
        QStringLiteral("La lecture reprend un peu avant l'endroit de la pause (0 = désactivé)"));
    const auto rewind = json_to_int(_settings.get(QStringLiteral("general.resume_rewind_ms"), 0));
    // Same clamp as for the skip delay: a stored 9000 shows as 5000 and a negative value as 0,
    // which is also what a missing or unreadable one gives.
    _resume_rewind->setValue(
        int(std::clamp<long long>(rewind.value_or(0), 0, RESUME_REWIND_MAX_MS)));
    general_form->addRow(QStringLiteral("Recul à la reprise:"), _resume_rewind);
    _mark_on_play =
        new QCheckBox(QStringLiteral("Marquer « En cours » à la lecture seulement"), general_tab);
    _mark_on_play->setObjectName(QStringLiteral("mark_on_play"));
    _mark_on_play->setToolTip(QStringLiteral("Parcourir la liste ne change aucun statut : la "
                                             "dictée passe « En cours » quand elle est lue"));
    _mark_on_play->setChecked(
        json_truth(_settings.get(QStringLiteral("general.mark_on_play"), false)));
    general_form->addRow(_mark_on_play);
    tabs->addTab(general_tab, QStringLiteral("⚙️  Général"));

    // Nineteen key editors: the group scrolls within its tab.
    auto *keys_scroll = new QScrollArea(tabs);
    keys_scroll->setWidgetResizable(true);
    // The group gets the settings and the optional shortcuts object directly and stores its own
    // keys when _save() calls its save().
    _global_shortcuts = new GlobalShortcutsGroup(_settings, _shortcuts, keys_scroll);
    keys_scroll->setWidget(_global_shortcuts);
    tabs->addTab(keys_scroll, QStringLiteral("⌨  Raccourcis"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::_save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Fills both id edits from the profile of the chosen model. When no profile is found the edits
// keep their text, so ids typed by hand survive the change.
void SettingsDialog::_on_model_changed(const QString &model)
{
    if (const auto profile = find_pedal_profile(model)) {
        _pedal_vid->setText(hex_id_text(profile->vendor_id));
        _pedal_pid->setText(hex_id_text(profile->product_id));
    }
}

// Reports every device found but takes over only the first one. The message box blocks until it is
// closed, so the edits change after the user has read the list.
void SettingsDialog::_auto_detect()
{
    const QList<HidDeviceEntry> devices = FootPedalWorker::list_devices();
    QMessageBox::information(this, QStringLiteral("Détection"), settings_detection_text(devices));
    if (!devices.isEmpty()) {
        // A known model found is chosen too: its ids alone would be ignored under another model.
        if (devices.first().model)
            _pedal_model->setCurrentText(*devices.first().model);
        // These must follow the model choice, whose change signal writes the profile's ids into
        // the same edits. The ids the device itself reported thus have the last word.
        _pedal_vid->setText(hex_id_text(devices.first().vendor_id));
        _pedal_pid->setText(hex_id_text(devices.first().product_id));
    }
}

void SettingsDialog::_start_learning()
{
    // Ends an earlier session first, so that at most one worker runs. This happens before the
    // checks, so a press with invalid ids also ends the session under way.
    _stop_learning();
    const auto vid = parse_hex_id(_pedal_vid->text());
    const auto pid = parse_hex_id(_pedal_pid->text());
    // USB ids are 16 bits wide. The check keeps the casts below from cutting digits off: 12345 in
    // hex is 74565, above 65535, and is refused instead of turning into 2345.
    if (!vid || !pid || *vid < 0 || *vid > 0xFFFF || *pid < 0 || *pid > 0xFFFF) {
        _learn_lbl->setText(QStringLiteral("Vendor ID ou Product ID invalide."));
        return;
    }
    if (!HID_AVAILABLE) {
        _learn_lbl->setText(
            QStringLiteral("Module 'hid' non installé : apprentissage impossible."));
        return;
    }
    _learner = std::make_unique<PedalLearner>();
    // A reader of its own with no switch map: it only hands over the reports it reads.
    _learn_worker = new FootPedalWorker(PedalProfile{std::uint16_t(*vid), std::uint16_t(*pid), {}});
    // Both signals are connected before start(), so the first status of the worker is not missed.
    connect(_learn_worker, &FootPedalWorker::report_received, this,
            &SettingsDialog::_on_learn_report);
    // A status other than connected replaces the prompt, and the connected one brings the prompt
    // back. With no learner left, the second branch is taken and _show_learning() returns at once,
    // so a late status cannot overwrite the label.
    connect(_learn_worker, &FootPedalWorker::device_status, this, [this](const QString &status) {
        if (_learner && !is_pedal_connected_status(status))
            _learn_lbl->setText(status);
        else
            _show_learning();
    });
    _show_learning();
    _learn_worker->start();
}

// Rebuilds the whole label from the learner: the switches learnt so far, then the request for the
// next one. current_action() is asked for only while the learner is not done.
void SettingsDialog::_show_learning()
{
    if (!_learner)
        return;
    QString text = learnt_text(_learner->learnt());
    if (!_learner->done()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral("Appuyez puis relâchez la pédale « %1 »…")
                    .arg(PedalLearner::action_label(_learner->current_action()));
    }
    _learn_lbl->setText(text);
}

void SettingsDialog::_on_learn_report(const QByteArray &report)
{
    // Reports arriving after the learner is gone are dropped, and one for which feed() returns
    // false leaves the label alone.
    if (!_learner || !_learner->feed(report))
        return;
    _show_learning();
    if (_learner->done()) {
        // Copied before _stop_learning() destroys the learner. From here on the label text has to
        // come from this copy.
        _learnt_buttons = _learner->learnt();
        _stop_learning();
        // The learnt layout serves a custom pedal only.
        _pedal_model->setCurrentText(CUSTOM_MODEL);
        _learn_lbl->setText(QStringLiteral("Disposition apprise :\n") +
                            learnt_text(*_learnt_buttons));
    }
}

// Can be called at any time, also when nothing is running. The learner goes first, so that a
// report or status still on its way finds none and does nothing.
void SettingsDialog::_stop_learning()
{
    _learner.reset();
    if (!_learn_worker)
        return;
    FootPedalWorker *worker = _learn_worker;
    // The member is cleared before the wait, so it never points to a worker that is being deleted.
    _learn_worker = nullptr;
    worker->disconnect(this);
    worker->stop();
    // The stop cuts a back-off short and a read ends within its timeout, so this is brief.
    worker->wait();
    delete worker;
}

// Writes the tabs in turn, then the learnt switches and the global shortcuts, and closes the
// dialog last with accept(), so callers see the new settings once it has returned.
void SettingsDialog::_save()
{
    _settings.set(QStringLiteral("pedal.enabled"), _pedal_enable->isChecked());
    _settings.set(QStringLiteral("pedal.model"), _pedal_model->currentText().toStdString());
    // An unreadable vendor id leaves both stored ids as they are; an unreadable product id leaves
    // only its own. This is how an edit left empty by stored_id_text() keeps the stored value.
    if (const auto vid = parse_hex_id(_pedal_vid->text())) {
        _settings.set(QStringLiteral("pedal.vid"), *vid);
        if (const auto pid = parse_hex_id(_pedal_pid->text()))
            _settings.set(QStringLiteral("pedal.pid"), *pid);
    }
    _settings.set(QStringLiteral("pedal.skip_ms"), _skip_ms->value());
    _settings.set(QStringLiteral("general.author"), _default_author->text().toStdString());
    _settings.set(QStringLiteral("general.theme"), _theme->currentData().toString().toStdString());
    _settings.set(QStringLiteral("general.auto_play"), _auto_play->isChecked());
    // Settings this program added lately are written once the user sets them, so a file without
    // them stays as it was.
    const Json stored_rewind = _settings.get(QStringLiteral("general.resume_rewind_ms"));
    // With nothing stored, a 0 is not written. Going back from a stored 500 to 0 is, as otherwise
    // the old 500 would stay in force.
    if (!stored_rewind.is_null() || _resume_rewind->value() != 0)
        _settings.set(QStringLiteral("general.resume_rewind_ms"), _resume_rewind->value());
    if (!_settings.get(QStringLiteral("general.mark_on_play")).is_null() ||
        _mark_on_play->isChecked())
        _settings.set(QStringLiteral("general.mark_on_play"), _mark_on_play->isChecked());
    if (!_settings.get(QStringLiteral("general.auto_save")).is_null() || _auto_save->isChecked())
        _settings.set(QStringLiteral("general.auto_save"), _auto_save->isChecked());
    if (_learnt_buttons)
        _settings.set(QStringLiteral("pedal.buttons"), pedal_buttons_to_json(*_learnt_buttons));
    _global_shortcuts->save();
    // OK may be pressed halfway through learning. The unfinished switches are discarded with the
    // learner, and only a completed set was stored above.
    _stop_learning();
    accept();
}
