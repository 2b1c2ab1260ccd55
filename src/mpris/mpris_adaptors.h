/*
 * Declares the two D-Bus interfaces that are exported together on one object. QtDBus turns each
 * Q_PROPERTY into a bus property and each public slot into a bus method, so the spelling of these
 * names is the contract with clients. Constant answers are given inline and the others are fetched
 * through the service pointer. The properties have no NOTIFY signal: MprisService builds and sends
 * PropertiesChanged itself.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

class MprisService;

// org.mpris.MediaPlayer2: who the player is.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MprisRootAdaptor)
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported_uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported_mime_types)

public:
    explicit MprisRootAdaptor(MprisService *service);

    bool can_quit() const { return false; }
    bool can_raise() const { return true; }
    bool has_track_list() const { return false; }
    QString identity() const;
    QString desktop_entry() const;
    QStringList supported_uri_schemes() const;
    QStringList supported_mime_types() const;

public slots:
    // Slots are exported under their exact C++ names, hence the capitals; renaming one would
    // remove the method clients call.
    void Raise();
    // CanQuit is false: closing stays with the window, which saves the list first.
    void Quit() {}

private:
    // Not owned: the service is this adaptor's parent and deletes it, so the pointer stays valid
    // for the adaptor's whole life.
    MprisService *_service;
};

// org.mpris.MediaPlayer2.Player: the transport.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MprisPlayerAdaptor)
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimum_rate)
    Q_PROPERTY(double MaximumRate READ maximum_rate)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_pause)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ can_control)

public:
    explicit MprisPlayerAdaptor(MprisService *service);

    QString playback_status() const;
    double rate() const;
    void set_rate(double rate);
    QVariantMap metadata() const;
    double volume() const;
    void set_volume(double volume);
    qlonglong position() const;
    double minimum_rate() const;
    double maximum_rate() const;
    // Constant, so MprisService::_on_changed never has to announce it; if it came to depend on the
    // list, it would have to be added to the snapshot compared there.
    bool can_go_next() const { return true; }
    bool can_go_previous() const { return true; }
    bool can_play() const;
    bool can_pause() const;
    bool can_seek() const;
    bool can_control() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Relative and in microseconds, unlike SetPosition, which takes an absolute position and the
    // track it is meant for.
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    void OpenUri(const QString &Uri);

signals:
    // Emitted from MprisService::_on_seeked, with the position in microseconds; QtDBus relays a
    // signal of an exported adaptor to the bus.
    void Seeked(qlonglong Position);

private:
    MprisService *_service;
};
