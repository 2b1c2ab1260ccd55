#pragma once

#include "app_settings.h"
#include "command_line.h"
#include "native_path.h"
#include "playback_engine.h"

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCloseEvent;
class QKeySequence;
class QMenuBar;
class GlobalShortcuts;
enum class DictationStatus;
class QLabel;
class QMenu;
class QKeySequence;
class QAction;
class QPushButton;
class QSlider;
class QStatusBar;
class DictationTable;
class FolderTree;
class FootPedalWorker;
class PlayerPanel;
struct DictationFile;
enum class DictationStatus;
class FolderWatch;
struct ListSyncState;
struct ReleasedList;
struct OpenedView;
struct SnapshotSave;
struct ListSnapshot;
struct FolderChanges;
class ListJournal;
class QElapsedTimer;
class QTimer;
template<typename T> class QFuture;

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
    // Writes the list of the open folder; false when it could not. The failure is shown in
    // the "Erreur" box, or handed to `failure` when given (close-down asks its own question).
    // With `beside` (the close-down), a save that `failure` receives the outcome of may still
    // be made beside the window: `_db_saving()` then tells it is under way.
    bool _save_db(QString *failure = nullptr, bool beside = false);
    // Reads the list file of the open folder into the table, with the recordings it lacks, or
    // the folder's recordings when there is none (after the warning when it is unreadable). A
    // small list is read at once; a larger one beside the window, which shows it when it
    // arrives and meanwhile is `_db_reading()`.
    void _load_db();
    // A list larger than this many bytes is read beside the window; tests lower it to take
    // that road with small lists.
    static qint64 background_read_bytes;
    // A folder without a list file whose directory is larger than this many bytes is scanned
    // beside the window, in the same way.
    static qint64 background_scan_bytes;
    // A list of more records than this is saved beside the window (`_db_saving()` meanwhile);
    // tests lower it as they do the read's.
    static qsizetype background_save_records;
    // How long one slice of a save's copy of the records may hold the window; tests lower it.
    static qint64 save_copy_slice_ns;
    // Set by the program, whose process ends once its window has closed down: the window
    // then leaves its records to the end of the process rather than freeing them one by one
    // (see keep_until_exit), everything being written by then.
    static bool ends_program;

    // --- folders and files (main_window_folders.cpp)
    void _open_folder_dialog();
    // Where the folder and file dialogs open.
    QString _dialog_start_folder() const;
    void _load_folder(const QString &folder);
    void _add_files_dialog();
    void _on_file_selected(const std::shared_ptr<DictationFile> &record);
    void _update_status_bar();
    void _prev_file();
    void _next_file();

    // --- several windows on one folder (main_window_sync.cpp)
    // Starts the live view of the opened folder.
    void _watch_folder(const QString &folder);
    // Writes the list, merging in what changed on disk meanwhile, under the list lock.
    // `backup` names where an unreadable file went, `previous` a longer list it replaced.
    bool _write_db_merged(QString *error, QString *backup, QString *previous,
                          QString *note = nullptr);
    // Takes in what another program changed in the list file or the folder.
    void _on_folder_changed();
    // Lists the folder and takes in the recordings that appeared or left since the last look.
    void _look_at_folder();
    void _take_in_look(FolderChanges changes);
    // Shows a new record list, keeping the current row, the sort and the scroll position.
    void _show_records(QList<std::shared_ptr<DictationFile>> records);

    // --- the recovery journal and the automatic save (main_window_journal.cpp)
    // The changes noted from now on are those of the list file `_db_path` names.
    void _begin_journal();
    // Takes in what the journal of the list just opened kept from a run that ended without
    // saving it, and says so.
    void _recover_journal();
    // A change of the records, for the journal (and the automatic save).
    void _note_status(const std::shared_ptr<DictationFile> &record, DictationStatus from);
    void _note_added(const QList<std::shared_ptr<DictationFile>> &records);
    void _note_removed(const std::shared_ptr<DictationFile> &record);
    // A save wrote every change noted up to `sequence` (ListJournal::sequence).
    void _list_saved(quint64 sequence);
    // A save failed: the automatic save waits for one that succeeds.
    void _list_save_failed();
    // The list's changes are given up: the journal forgets them.
    void _discard_journal();
    // Saves a few seconds after a change, when the user asked for it.
    void _schedule_autosave();
    void _autosave();
    // The delay from a change to the automatic save, and the longest a burst of changes may
    // hold it back.
    static int autosave_delay_ms;
    static constexpr int AUTOSAVE_LONGEST_MS = 15000;
    std::unique_ptr<ListJournal> _journal;

    // --- paths from the command line or a later start (main_window_launch.cpp)
    void _open_paths(const LaunchPaths &launch);
    void _bring_to_front();

    // --- pedal supervision (main_window_pedal.cpp)
    void _start_pedal();
    void _restart_pedal();
    void _detect_devices();
    void _on_pedal_status(const QString &msg);

    // --- media-player interface on the session bus (main_window_mpris.cpp)
    void _start_mpris();

    // --- menus and toolbar (main_window_menus.cpp)
    void _build_menus();
    void _build_toolbar();
    void _refresh_recent_menu();
    void _clear_recent();

    // --- screen readers and the keyboard (main_window_access.cpp)
    void _build_accessibility();
    // What a press of a play button does in `state`: "Lecture" or "Pause".
    static QString play_button_name(PlaybackState state);
    // "general.mark_on_play": a pick loads the record and its first play marks it in progress.
    bool _marks_on_play() const;
    void _mark_played(PlaybackState state);
    std::weak_ptr<DictationFile> _mark_when_played;

    // --- the typist's own actions (main_window_typist.cpp)
    // Adds the "Dictée" menu; returns its shortcuts, which the playback key filter lets through.
    QList<QKeySequence> _build_typist_menu(QMenuBar *bar);
    // Marks the current dictation done, saves the list and picks the row that followed it.
    void _done_and_next();
    void _set_current_status(DictationStatus status);
    // The player's position as "[00:12:34]" on the clipboard.
    void _copy_timestamp();
    // Aide → "Raccourcis clavier": every window shortcut and every global one in force.
    void _show_shortcuts();

    // --- remote commands and global shortcuts (main_window_remote.cpp)
    // The menu action of a player operation, for the remote action of the same operation.
    void _register_player_action(void (PlayerPanel::*op)(), QAction *action);
    // Runs a remote action (from the bus or a global key) through its window action.
    void _run_remote_action(const QString &name);
    void _start_global_shortcuts();
    // Hands the stored global keys to the session; says which another program holds.
    void _apply_global_shortcuts();
    QHash<QString, QAction *> _remote_actions;
    GlobalShortcuts *_global_shortcuts = nullptr;

    // --- voice filters (main_window_voice.cpp)
    // Puts the player's voice-filter commands in the playback menu, with their shortcuts in
    // `keys`, and gives the player the stored choices.
    void _build_voice_menu(QMenu *play_menu, QList<QKeySequence> &keys);
    // Stores the choices that differ from the stored ones (or from off, when none is stored).
    void _store_voice_settings();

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
    // The toolbar's play button: ▶️ or ⏸️ with the playback, the accent look with a file
    // loaded.
    QPushButton *_tb_play = nullptr;
    void _update_tb_play();
    QSlider *_tb_vol = nullptr;
    QLabel *_tb_pedal_lbl = nullptr;

    // --- folder list state (main_window_db.cpp)
    // Each record and its status as last read or written: tells whether the list changed.
    QList<QPair<std::shared_ptr<DictationFile>, int>> _db_saved;
    bool _db_unreadable = false; // the list file could not be read: keep it before writing
    // Whether a list is being read beside the window: the table holds only files added
    // meanwhile, which join the list when it arrives; a save asked for meanwhile is made then.
    bool _db_reading() const { return bool(_db_read); }
    bool _db_save_on_arrival = false;
    quint64 _db_read_generation = 0; // which opening a read that arrives belongs to
    // Whether a save runs beside the window; another asked for meanwhile follows it.
    bool _db_saving() const { return _db_save != nullptr; }
    bool _db_save_again = false;
    // Close-down with a save beside the window: the window hides at once and the event loop
    // goes on until the list is written; `closed` is emitted then.
    enum class CloseStep
    {
        None,
        AfterRunningSave, // a save started before the close ends first
        Saving            // the close-down's own save runs
    };
    CloseStep _close_step = CloseStep::None;

    // --- several windows on one folder (main_window_sync.cpp)
    FolderWatch *_folder_watch = nullptr;
    std::shared_ptr<ListSyncState> _db_sync; // what this window last read or wrote
    QString _db_folder;                      // the folder watched
    QStringList _db_folder_audio;            // its audio entries at the last look
    QSet<QString> _db_missing;               // recordings of the list gone from it meanwhile
    // A folder of more audio entries than this is looked at beside the window; tests lower it.
    static qsizetype background_look_files;
    bool _db_looking = false;        // a look runs beside the window
    bool _db_look_again = false;     // the folder changed again meanwhile
    bool _db_torn_look = false;      // an unreadable list file is looked at again shortly
    quint64 _db_look_generation = 0; // which folder listing a look that arrives belongs to

    // Tells of a settings file that could not be written (once for a burst of writes).
    void _on_settings_write_failed(const QString &error);

Q_SIGNALS:
    // The window accepted a close: the list is saved and the pedal reader let go. The program
    // ends on it even if a stray window (a box posted just before) is still up.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Moves an unreadable settings file aside, writes the defaults and says so once.
    void _keep_unreadable_settings();
    // Shows what opening the list gave (main_window_db.cpp), unless a later opening or the
    // close-down took over since reading began.
    void _show_opened(OpenedView view, quint64 generation);
    // A read under way ends now when files were added or a save asked for meanwhile, so that
    // they are kept; else it is dropped, nothing of it having changed, and true is returned.
    bool _settle_list_read();
    void _finish_list_read();
    std::shared_ptr<QFuture<OpenedView>> _db_read;
    // Saves beside the window (main_window_save.cpp): the snapshot goes to a pool thread and
    // what comes back is taken in by `_take_in_save`; `_finish_list_save` waits for it.
    struct ListSaveRun;
    // The records are copied a slice at a time between events (`_copy_for_save`), then
    // handed to the pool thread (`_launch_save`).
    void _start_list_save(const QString &set_aside, int lock_wait_ms);
    void _copy_for_save(const std::shared_ptr<ListSaveRun> &run);
    void _launch_save(const std::shared_ptr<ListSaveRun> &run);
    void _take_in_save(SnapshotSave save);
    void _finish_list_save();
    // Waits for a running save without taking it in (the window is going).
    void _wait_for_list_save();
    QTimer *_autosave_timer = nullptr;
    std::unique_ptr<QElapsedTimer> _autosave_burst; // since the first change the timer waits on
    bool _autosave_paused = false;
    // The status-bar message of a save that succeeded.
    void _show_saved(const QString &set_aside, const QString &previous,
                     const QString &note = QString());
    std::shared_ptr<ListSaveRun> _db_save;
    std::function<void()> _db_after_save; // what waits for the running save to succeed
    // The last save's records and their copies: a record unchanged since shares its copy.
    std::shared_ptr<ListSnapshot> _db_last_snapshot;
    // Whether the list is saved beside the window: a long list, or a lock that may be waited for.
    bool _saves_beside_window() const;
    bool _close_saved = false; // the close-down's save is done: the next close is accepted
    bool _closed_down = false; // `closed` was emitted: everything is written
    // What the close-down's saves let go of, kept for the end of the process (ends_program).
    std::vector<ReleasedList> _left_at_close;
    void _close_down_save();
    void _close_down_failed(const QString &error);
    void _close_down_done();
    bool _db_look_after_save = false; // the folder changed while a save ran
    // Asks what to do when the list could not be saved at close-down.
    enum class CloseChoice
    {
        Retry,
        Quit,
        Cancel
    };
    CloseChoice _ask_after_failed_save(const QString &error);
    QString _dir_label_style() const;
    QString _status_label_style() const;

    QString _start_folder;
    // Keeps the file handed to the player reachable when its name is not UTF-8.
    OpenablePath _playable;
    bool _closing = false;
    bool _settings_failure_pending = false;
};
