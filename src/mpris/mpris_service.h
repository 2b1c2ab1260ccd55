#pragma once

#include "mpris_control.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

class MprisPlayerAdaptor;

// The player as the desktop's media keys, headset buttons, playerctl and shell players see it:
// the org.mpris.MediaPlayer2 objects at /org/mpris/MediaPlayer2, driving a MprisPlayerControl.
// Positions on the bus are microseconds.
class MprisService : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MprisService)

public:
    static const QString BUS_NAME;
    static const QString OBJECT_PATH;
    static const QString NO_TRACK;

    explicit MprisService(MprisPlayerControl *control, QObject *parent = nullptr);
    ~MprisService() override;

    // Exports the objects on `bus` and takes `name`, or `name`.instance{pid} when another
    // program holds it. False when neither could be had.
    bool register_on(const QDBusConnection &bus, const QString &name = BUS_NAME);
    QString registered_name() const { return _name; }

    // --- what the adaptors read
    QString playback_status() const;
    QVariantMap metadata() const;
    QDBusObjectPath track_id() const;
    double rate() const;
    double minimum_rate() const;
    double maximum_rate() const;
    double volume() const;
    qlonglong position_us() const;
    bool has_track() const;

    // --- what the adaptors do
    void play();
    void pause();
    void play_pause();
    void stop();
    void next();
    void previous();
    void raise();
    void seek(qlonglong offset_us);
    void set_position(const QDBusObjectPath &track, qlonglong position_us);
    void set_rate(double rate);
    void set_volume(double volume);
    void open_uri(const QString &uri);

private:
    struct Snapshot
    {
        QString status;
        MprisTrack track;
        double rate = 1.0;
        double volume = 1.0;
        bool has_track = false;
    };
    Snapshot _snapshot() const;
    void _on_changed();
    void _on_seeked(qint64 ms);
    void _seek_within_track(qint64 ms);

    MprisPlayerControl *_control;
    MprisPlayerAdaptor *_player_adaptor = nullptr;
    std::optional<QDBusConnection> _bus;
    QString _name;
    Snapshot _last;
};

// Starts the service for `control` on the session bus when one exists (never starting one);
// nothing, and no bus touched, without a bus. The service belongs to `parent`.
MprisService *start_mpris(MprisPlayerControl *control, QObject *parent);
