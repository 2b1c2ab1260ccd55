#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The loaded dictation as the media-player interface describes it.
struct MprisTrack
{
    QString path;   // empty when nothing is loaded
    QString artist; // the record's author, may be empty
    qint64 length_ms = 0;

    bool operator==(const MprisTrack &other) const = default;
};

// What the bus may see and do of the player. The main window binds it to the player panel,
// so every command from the bus takes the same road as the toolbar's.
class MprisPlayerControl : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MprisPlayerControl)

public:
    enum class Status
    {
        Stopped,
        Playing,
        Paused
    };

    using QObject::QObject;
    ~MprisPlayerControl() override = default;

    virtual Status status() const = 0;
    virtual qint64 position_ms() const = 0;
    virtual MprisTrack track() const = 0;
    virtual double rate() const = 0;
    // The rates the player offers, in increasing order.
    virtual QList<double> rates() const = 0;
    // 0.0 to 1.0.
    virtual double volume() const = 0;

    virtual void play_pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void raise() = 0;
    virtual void seek_to(qint64 ms) = 0;
    // `rate` is one of rates().
    virtual void set_rate(double rate) = 0;
    virtual void set_volume(double volume) = 0;
    // Picks the audio file at `path` (an existing file, not a folder), as "open with" does.
    virtual void open_file(const QString &path) = 0;

signals:
    // The status, the track, the rate or the volume may have changed.
    void changed();
    // The position jumped (a seek), to `ms`.
    void seeked(qint64 ms);
};

// The offered rate nearest to `rate` (the lower one on a tie); `rate` itself when none is
// offered.
double nearest_rate(double rate, const QList<double> &rates);
