#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// Where a dictation stopped, with what the file was like then.
struct ResumeEntry
{
    QString path;
    qint64 position_ms = 0;
    qint64 size = 0;
    qint64 mtime_ms = 0;

    bool operator==(const ResumeEntry &other) const = default;
};

// Where each dictation played last stopped, for the last MAX_FILES files, kept across runs in
// a small per-user state file (not the settings file, not the folder list file). A file
// changed since (size or modification time) has no position any more.
class ResumePositions
{
public:
    static constexpr int MAX_FILES = 1000;

    // $XDG_STATE_HOME/Quillory/positions.json, or ~/.local/state/Quillory/positions.json.
    static QString default_path();

    explicit ResumePositions(QString path = default_path());

    // Reads the state file. Contents that cannot be read are moved aside (beside it, with
    // ".unreadable-{date}" added) and the list starts empty; a file that could not even be
    // moved aside is never overwritten.
    void load();
    // Writes the whole list atomically; false (with the system's description) on failure.
    bool save(QString *error = nullptr);

    // Where `file` stopped, when it was played before and is unchanged since.
    std::optional<qint64> position_for(const QString &file) const;
    // Remembers `position_ms` for `file` as it is now, most recent first; the oldest beyond
    // MAX_FILES are dropped. A file that cannot be looked at is not remembered.
    void remember(const QString &file, qint64 position_ms);

    const QList<ResumeEntry> &entries() const { return _entries; }
    const QString &path() const { return _path; }

private:
    QString _path;
    QList<ResumeEntry> _entries;
    bool _keep_file = false; // unreadable and still in place: never write over it
};

// The resume rules of the player: where a paused dictation resumes and where a dictation
// picked again starts, both moved back by the rewind on resume and clamped at 0.
class PlaybackResume
{
public:
    // `positions` may be null: nothing is then remembered.
    explicit PlaybackResume(std::unique_ptr<ResumePositions> positions);
    ~PlaybackResume();
    PlaybackResume(const PlaybackResume &) = delete;
    PlaybackResume &operator=(const PlaybackResume &) = delete;

    // 0 (off) to 5000 ms.
    void set_rewind_ms(int ms);
    int rewind_ms() const { return _rewind_ms; }

    // Where playback resumes after a pause at `paused_ms`.
    qint64 resume_from(qint64 paused_ms) const;
    // `file` is left at `position_ms` of `duration_ms` (0 when unknown): remembered and saved.
    // Left within the last second it counts as finished, and starts again from 0.
    void leave(const QString &file, qint64 position_ms, qint64 duration_ms);
    // Where `file`, just loaded, starts: its remembered position moved back, or nothing.
    std::optional<qint64> start_for(const QString &file) const;

    ResumePositions *positions() const { return _positions.get(); }

private:
    std::unique_ptr<ResumePositions> _positions;
    int _rewind_ms = 0;
};
