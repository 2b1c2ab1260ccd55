#include "main_window.h"

#include "app_info.h"
#include "dictation_table.h"
#include "elided_label.h"
#include "emoji_label.h"
#include "emoji_pixmaps.h"
#include "folder_tree.h"
#include "foot_pedal_worker.h"
#include "icon.h"
#include "list_journal.h"
#include "list_kept_until_exit.h"
#include "list_snapshot.h"
#include "native_path.h"
#include "palette.h"
#include "player_panel.h"
#include "stylesheet.h"
#include "window_placement.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

bool MainWindow::ends_program = false;

MainWindow::MainWindow(QWidget *parent, const QString &start_folder)
    : QMainWindow(parent), _start_folder(start_folder)
{
    _settings.set_write_failure_handler(
        [this](const QString &error) { _on_settings_write_failed(error); });
    set_theme(_settings.get(QStringLiteral("general.theme"), "light"));
    _pedal_worker = nullptr;
    _db_path.reset();
    _pedal_connected = false;
    setWindowTitle(QString::fromUtf8(APP_NAME));
    // Within every screen's available area, whatever the scale.
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    setMinimumSize(minimum_within(QSize(1100, 700), screens));
    resize(1280, 800);
    _journal = std::make_unique<ListJournal>();
    _build_ui();
    _keep_unreadable_settings();
    _apply_skip_setting();
    _build_menus();
    _build_toolbar();
    _build_accessibility();
    connect(player->engine(), &PlaybackEngine::state_changed, this, &MainWindow::_mark_played);
    connect(player->_vol_slider, &QSlider::valueChanged, this, [this](int value) {
        if (_tb_vol)
            _tb_vol->setValue(value);
    });
    _apply_theme();
    _restore_state();
    _start_pedal();
    _start_mpris();
    _start_global_shortcuts();
    _update_status_bar();
    setWindowIcon(_build_app_icon());
}

MainWindow::~MainWindow()
{
    // A reader still here means close-down never happened (a test dropping the window, say):
    // it gets the same bounded wait, and one that does not end is let go, never waited for.
    FootPedalWorker::retire(_pedal_worker);
    _pedal_worker = nullptr;
    // Nor does the process end in the middle of a list being written.
    _wait_for_list_save();
    if (ends_program && _closed_down && !_db_saving()) {
        // Everything is written: the records go with the process.
        ReleasedList held;
        held.files = table->_files;
        held.marks = _db_saved;
        held.sync = _db_sync;
        held.audio = _db_folder_audio;
        if (_db_last_snapshot)
            held.lists = {_db_last_snapshot->live, _db_last_snapshot->copies};
        keep_until_exit(std::move(held));
        for (ReleasedList &left : _left_at_close)
            keep_until_exit(std::move(left));
        _left_at_close.clear();
    }
}

QString MainWindow::_dir_label_style() const
{
    return QStringLiteral("background:%1;color:%2;padding:6px 12px;border-bottom:1px solid "
                          "%3;font-size:%4;")
        .arg(COLORS[u"surface"], COLORS[u"text_dim"], COLORS[u"border"], scaled_size(11));
}

QString MainWindow::_status_label_style() const
{
    return QStringLiteral("color:%1;padding:0 8px;").arg(COLORS[u"text_dim"]);
}

void MainWindow::_build_ui()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *splitter = new QSplitter(Qt::Horizontal, central);
    splitter->setHandleWidth(1);
    folder_tree = new FolderTree(splitter);
    folder_tree->setObjectName(QStringLiteral("folder_tree"));
    connect(folder_tree, &FolderTree::folder_changed, this,
            [this](const QString &path) { _load_folder(path); });

    auto *right = new QWidget(splitter);
    auto *right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(0);
    _dir_label = new QLabel(QStringLiteral("  Aucun dossier ouvert"), right);
    _dir_label->setObjectName(QStringLiteral("dir_label"));
    _dir_label->setStyleSheet(_dir_label_style());
    right_layout->addWidget(_dir_label);
    table = new DictationTable(right);
    table->setObjectName(QStringLiteral("table"));
    connect(table, &DictationTable::file_selected, this, &MainWindow::_on_file_selected);
    connect(table, &DictationTable::status_changed, this, &MainWindow::_note_status);
    connect(table, &DictationTable::record_removed, this, &MainWindow::_note_removed);
    // Counts that disagree with the table's rows would be plainly wrong.
    connect(table, &DictationTable::records_changed, this, &MainWindow::_update_status_bar);
    right_layout->addWidget(table);

    splitter->addWidget(folder_tree);
    splitter->addWidget(right);
    splitter->setSizes({220, 860});
    layout->addWidget(splitter, 1);

    player = new PlayerPanel(central);
    player->setObjectName(QStringLiteral("player"));
    player->setFixedHeight(180);
    layout->addWidget(player, 0);
    setCentralWidget(central);

    status_bar = new QStatusBar(this);
    setStatusBar(status_bar);
    _lbl_files = new EmojiLabel(QString(), status_bar);
    // A long file name is elided, so the counts beside it stay in view.
    _lbl_format = new ElidedLabel(QString(), FORMAT_LABEL_MAX_WIDTH, status_bar);
    _lbl_pedal = new EmojiLabel(QString(), status_bar);
    for (QLabel *label : {_lbl_files, _lbl_format, _lbl_pedal})
        label->setStyleSheet(_status_label_style());
    _lbl_files->setObjectName(QStringLiteral("lbl_files"));
    _lbl_format->setObjectName(QStringLiteral("lbl_format"));
    _lbl_pedal->setObjectName(QStringLiteral("lbl_pedal"));
    status_bar->addWidget(_lbl_files);
    status_bar->addPermanentWidget(_lbl_format);
    status_bar->addPermanentWidget(_lbl_pedal);
}

void MainWindow::_restore_state()
{
    const WindowGeometry g = _settings.load_geometry();
    // A stored size larger than the screen would make a window as large as the toolkit allows
    // (and as heavy in memory), and a position on a monitor no longer there an unreachable
    // one: fit the window to its screen and keep its title bar within reach.
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    setGeometry(placed_window_rect(g.x, g.y, g.width, g.height, minimumSize(), screens,
                                   primary ? primary->availableGeometry() : QRect()));

    if (!_start_folder.isEmpty()) {
        _load_folder(_start_folder);
        return;
    }
    const QStringList recent = _settings.get_recent();
    if (!recent.isEmpty())
        _load_folder(recent.first());
}

void MainWindow::_save_state()
{
    const QRect g = geometry();
    _settings.save_geometry(g.x(), g.y(), g.width(), g.height());
    _save_db();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The close-down's save beside the window has ended: the close it held back goes ahead.
    if (_close_saved) {
        event->accept();
        return;
    }
    if (_close_step != CloseStep::None) {
        event->ignore();
        return;
    }
    _closing = true;
    // A list still being read has nothing changed to save, unless files were added to it
    // meanwhile: then it is taken in first, and saved with them.
    const bool nothing_read = _settle_list_read();
    const QRect g = geometry();
    _settings.save_geometry(g.x(), g.y(), g.width(), g.height());
    // A long list, or one whose lock may be waited for, is saved beside the window, which
    // goes at once; the program ends once the list is written (see `_close_down_done`). A save
    // already running ends first, and what changed since is saved after it.
    if (!nothing_read && (_db_saving() || _saves_beside_window())) {
        event->ignore();
        hide();
        _close_step = CloseStep::Saving;
        _close_down_save();
        return;
    }
    // A save running beside the window ends first; what changed since is saved below.
    _finish_list_save();
    // Unsaved work is never thrown away without the user's say: a failed save keeps the
    // window open unless the user chooses to quit without it.
    QString failure;
    while (!nothing_read && !_save_db(&failure)) {
        const CloseChoice choice = _ask_after_failed_save(failure);
        if (choice == CloseChoice::Quit) {
            _discard_journal();
            break;
        }
        if (choice == CloseChoice::Cancel) {
            _closing = false;
            event->ignore();
            return;
        }
    }
    // A reader that has not ended within 2000 ms (stuck in an open or a read) is let go,
    // so the window closes and the process ends all the same.
    FootPedalWorker::retire(_pedal_worker);
    _pedal_worker = nullptr;
    // A window closed before its emoji images were made keeps them for the next start.
    EmojiPixmaps::instance().fill_now();
    event->accept();
    _closed_down = true;
    emit closed();
}

MainWindow::CloseChoice MainWindow::_ask_after_failed_save(const QString &error)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erreur"),
                    QStringLiteral("Sauvegarde impossible :\n%1\n\nLes modifications de la liste "
                                   "ne sont pas enregistrées.")
                        .arg(error),
                    QMessageBox::NoButton, this);
    QPushButton *retry = box.addButton(QStringLiteral("Réessayer"), QMessageBox::AcceptRole);
    QPushButton *quit =
        box.addButton(QStringLiteral("Quitter sans enregistrer"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(retry);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == retry)
        return CloseChoice::Retry;
    if (box.clickedButton() == quit)
        return CloseChoice::Quit;
    return CloseChoice::Cancel;
}

void MainWindow::_keep_unreadable_settings()
{
    if (!_settings.unreadable())
        return;
    // The settings file could not be read: it goes aside under a name of its own and the
    // defaults take its place now, rather than at some later change.
    if (!_settings.save() || _settings.set_aside().isEmpty())
        return;
    const QString notice =
        QStringLiteral(
            "⚠️  Paramètres illisibles : le fichier a été conservé sous le nom « %1 » "
            "et les réglages par défaut sont appliqués.")
            .arg(path_for_display(QFileInfo(_settings.set_aside()).fileName()));
    // Posted once the window is up: a message shown before would be laid out under the file
    // counts the window shows with it.
    QTimer::singleShot(0, this, [this, notice] { status_bar->showMessage(notice, 15000); });
}

void MainWindow::_on_settings_write_failed(const QString &error)
{
    const QString text =
        QStringLiteral("Enregistrement des paramètres impossible :\n%1").arg(error);
    if (_closing) {
        // The event loop is about to end: say it now, before the window goes.
        QMessageBox::critical(this, QStringLiteral("Erreur"), text);
        return;
    }
    // One action may store several keys (the settings dialog stores eight); tell the user once
    // for the whole burst.
    if (_settings_failure_pending)
        return;
    _settings_failure_pending = true;
    QTimer::singleShot(0, this, [this, text] {
        _settings_failure_pending = false;
        // Once closing, the close-down's own write says whether the settings can be written;
        // a box opened now would keep the program running behind a closed window.
        if (_closing)
            return;
        QMessageBox::critical(this, QStringLiteral("Erreur"), text);
    });
}
