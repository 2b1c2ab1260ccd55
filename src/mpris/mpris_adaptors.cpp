/*
 * Hands D-Bus calls and property reads over to the MprisService that both adaptors belong to,
 * holding no player state of its own. The fixed answers about identity, schemes and audio types
 * are built here, while transport values are asked of the service at the moment of each read.
 * Range checks and unit conversion are done in the service, so the bodies here stay plain
 * hand-offs.
 */
#include "mpris_adaptors.h"

#include "mpris_service.h"

// The service is also the QObject parent: registering it with ExportAdaptors exports the adaptors
// found among its children, and the parent deletes them.
MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), _service(service)
{}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("Quillory");
}

QString MprisRootAdaptor::desktop_entry() const
{
    return QStringLiteral("io.github.talvenne.Quillory");
}

QStringList MprisRootAdaptor::supported_uri_schemes() const
{
    // Agrees with MprisService::open_uri, which ignores a URL that is not a local file.
    return {QStringLiteral("file")};
}

QStringList MprisRootAdaptor::supported_mime_types() const
{
    return {QStringLiteral("audio/x-wav"), QStringLiteral("audio/mpeg"),
            QStringLiteral("audio/mp4"),   QStringLiteral("audio/ogg"),
            QStringLiteral("audio/flac"),  QStringLiteral("audio/x-dss"),
            QStringLiteral("audio/x-ds2")};
}

void MprisRootAdaptor::Raise()
{
    _service->raise();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), _service(service)
{}

QString MprisPlayerAdaptor::playback_status() const
{
    return _service->playback_status();
}

double MprisPlayerAdaptor::rate() const
{
    return _service->rate();
}

void MprisPlayerAdaptor::set_rate(double rate)
{
    _service->set_rate(rate);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return _service->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return _service->volume();
}

void MprisPlayerAdaptor::set_volume(double volume)
{
    _service->set_volume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    return _service->position_us();
}

double MprisPlayerAdaptor::minimum_rate() const
{
    return _service->minimum_rate();
}

double MprisPlayerAdaptor::maximum_rate() const
{
    return _service->maximum_rate();
}

// Follows whether a track with a path is loaded, not whether it is playing, paused or stopped.
bool MprisPlayerAdaptor::can_play() const
{
    return _service->has_track();
}

bool MprisPlayerAdaptor::can_pause() const
{
    return _service->has_track();
}

bool MprisPlayerAdaptor::can_seek() const
{
    return _service->has_track();
}

void MprisPlayerAdaptor::Next()
{
    _service->next();
}

void MprisPlayerAdaptor::Previous()
{
    _service->previous();
}

void MprisPlayerAdaptor::Pause()
{
    _service->pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    _service->play_pause();
}

void MprisPlayerAdaptor::Stop()
{
    _service->stop();
}

void MprisPlayerAdaptor::Play()
{
    _service->play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    // A relative move in microseconds, negative for backwards; the service keeps the result within
    // the track.
    _service->seek(Offset);
}

void MprisPlayerAdaptor::OpenUri(const QString &Uri)
{
    _service->open_uri(Uri);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    _service->set_position(TrackId, Position);
}
