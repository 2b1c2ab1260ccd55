#pragma once

#include "app_settings.h"
#include "command_line.h"

#include <QMainWindow>
#include <memory>
#include <optional>

class QCloseEvent;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QSlider;
class QStatusBar;
class DictationTable;
class FolderTree;
class FootPedalWorker;
class PlayerPanel;
struct DictationFile;

// The one window of the program. Its member functions are split by subject over
// main_window*.cpp. The members below are public so that tests and the parts of the window
// can reach them by the names the rest of the code uses.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    // A `start_folder` opens in place of the most recent folder (a folder given at start).
    explicit MainWindow(QWidget *parent = nullptr, const QString &start_folder = QString());
    ~MainWindow() override;

    // --- frame and state (main_window.cpp)
    void _build_ui();
    void _restore_state();
    void _save_state();

    // --- look (main_window_theme.cpp)
    void _apply_theme();

    // --- folder list file (main_window_db.cpp)
    void _save_db();
    void _load_db();

    // --- folders and files (main_window_folders.cpp)
    void _open_folder_dialog();
    void _load_folder(const QString &folder);
    void _add_files_dialog();
    void _on_file_selected(const std::shared_ptr<DictationFile> &record);
    void _update_status_bar();
    void _prev_file();
    void _next_file();

    // --- paths from the command line or a later start (main_window_launch.cpp)
    void _open_paths(const LaunchPaths &launch);
    void _bring_to_front();

    // --- pedal supervision (main_window_pedal.cpp)
    void _start_pedal();
    void _restart_pedal();
    void _detect_devices();
    void _on_pedal_status(const QString &msg);

    // --- menus and toolbar (main_window_menus.cpp)
    void _build_menus();
    void _build_toolbar();
    void _refresh_recent_menu();
    void _clear_recent();

    // --- dialogs (main_window_dialogs.cpp)
    void _open_settings();
    void _show_about();
    void _show_udev();
    // Hands the stored rewind/forward delay to the player's skip commands.
    void _apply_skip_setting();

    AppSettings _settings;
    std::optional<QString> _db_path;
    FootPedalWorker *_pedal_worker = nullptr;
    bool _pedal_connected = false;

    FolderTree *folder_tree = nullptr;
    QLabel *_dir_label = nullptr;
    DictationTable *table = nullptr;
    PlayerPanel *player = nullptr;
    QStatusBar *status_bar = nullptr;
    QLabel *_lbl_files = nullptr;
    QLabel *_lbl_format = nullptr;
    QLabel *_lbl_pedal = nullptr;

    QAction *_act_open_folder = nullptr;
    QAction *_act_add_files = nullptr;
    QMenu *_m_recent = nullptr;
    QList<QPair<QPushButton *, bool>> _toolbar_buttons;
    QSlider *_tb_vol = nullptr;
    QLabel *_tb_pedal_lbl = nullptr;

    // --- folder list state (main_window_db.cpp)
    // Each record and its status as last read or written: tells whether the list changed.
    QList<QPair<std::shared_ptr<DictationFile>, int>> _db_saved;
    bool _db_unreadable = false; // the list file could not be read: keep it before writing

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _on_settings_write_failed(const QString &error);
    QString _dir_label_style() const;
    QString _status_label_style() const;

    QString _start_folder;
    bool _closing = false;
    bool _settings_failure_pending = false;
};
