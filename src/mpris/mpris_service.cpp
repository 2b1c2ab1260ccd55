/*
 * Translates between a MprisPlayerControl and the MPRIS objects on a D-Bus connection. Commands
 * come in through the adaptors, are checked and converted here and go on to the control; the
 * control's changed and seeked signals travel the other way and leave as D-Bus signals.
 * Milliseconds on the control's side become microseconds on the bus side at this crossing. The
 * state last seen is kept in _last, so that an unspecific changed signal becomes a message naming
 * just the properties that differ. The control is connected on construction, but change messages
 * go out only once register_on has obtained a name.
 */
#include "mpris_service.h"

#include "mpris_adaptors.h"
#include "session_bus.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

const QString MprisService::BUS_NAME = QStringLiteral("org.mpris.MediaPlayer2.quillory");
const QString MprisService::OBJECT_PATH = QStringLiteral("/org/mpris/MediaPlayer2");
const QString MprisService::NO_TRACK = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

namespace {

const QString PLAYER_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

MprisService::MprisService(MprisPlayerControl *control, QObject *parent)
    : QObject(parent), _control(control)
{
    new MprisRootAdaptor(this);
    _player_adaptor = new MprisPlayerAdaptor(this);
    // Taken before the signals are connected, so the first change is compared with the player's
    // real state and not with the defaults of Snapshot.
    _last = _snapshot();
    connect(_control, &MprisPlayerControl::changed, this, &MprisService::_on_changed);
    connect(_control, &MprisPlayerControl::seeked, this, &MprisService::_on_seeked);
}

MprisService::~MprisService()
{
    if (_bus) {
        // The name is empty when none was obtained, and then only the object path is withdrawn.
        if (!_name.isEmpty())
            _bus->unregisterService(_name);
        _bus->unregisterObject(OBJECT_PATH);
    }
}

bool MprisService::register_on(const QDBusConnection &bus, const QString &name)
{
    if (!bus.isConnected())
        return false;
    _bus = bus;
    // The object is exported before the name is claimed, so a client that reacts to the name
    // appearing finds the object already there.
    if (!_bus->registerObject(OBJECT_PATH, this, QDBusConnection::ExportAdaptors))
        return false;
    // The name is asked for without queueing, so a second program never waits for it.
    for (const QString &candidate :
         {name, name + QStringLiteral(".instance") +
                    QString::number(QCoreApplication::applicationPid())}) {
        // For process 4242 the second candidate ends in ".instance4242".
        const auto reply = _bus->interface()->registerService(
            candidate, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            _name = candidate;
            return true;
        }
    }
    // Both names were refused: the export is undone and _name stays empty, which also keeps
    // _on_changed from sending.
    _bus->unregisterObject(OBJECT_PATH);
    return false;
}

QString MprisService::playback_status() const
{
    switch (_control->status()) {
    case MprisPlayerControl::Status::Playing:
        return QStringLiteral("Playing");
    case MprisPlayerControl::Status::Paused:
        return QStringLiteral("Paused");
    case MprisPlayerControl::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// The same path gives the same id each time, which lets set_position recognise the track a client
// speaks of by comparing ids.
QDBusObjectPath MprisService::track_id() const
{
    const MprisTrack track = _control->track();
    if (track.path.isEmpty())
        return QDBusObjectPath(NO_TRACK);
    // Object paths allow only [A-Za-z0-9_]: a digest of the file path names the track.
    const QByteArray digest =
        QCryptographicHash::hash(track.path.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDBusObjectPath(QStringLiteral("/io/github/talvenne/Quillory/track/t") +
                           QString::fromLatin1(digest));
}

QVariantMap MprisService::metadata() const
{
    const MprisTrack track = _control->track();
    QVariantMap map;
    // The id is present even when nothing is loaded, as NO_TRACK; the other entries are then left
    // out instead of being sent empty.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(track_id()));
    if (track.path.isEmpty())
        return map;
    // A length that is not positive is left out. Otherwise 61500 ms is sent as 61500000 µs.
    if (track.length_ms > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(track.length_ms) * 1000);
    map.insert(QStringLiteral("xesam:title"), QFileInfo(track.path).fileName());
    map.insert(QStringLiteral("xesam:url"),
               QString::fromLatin1(QUrl::fromLocalFile(track.path).toEncoded()));
    if (!track.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    return map;
}

double MprisService::rate() const
{
    return _control->rate();
}

// Relies on rates() being in increasing order. With none offered both limits are 1.0, which keeps
// the clamp in set_rate valid.
double MprisService::minimum_rate() const
{
    const QList<double> rates = _control->rates();
    return rates.isEmpty() ? 1.0 : rates.first();
}

double MprisService::maximum_rate() const
{
    const QList<double> rates = _control->rates();
    return rates.isEmpty() ? 1.0 : rates.last();
}

double MprisService::volume() const
{
    return _control->volume();
}

qlonglong MprisService::position_us() const
{
    return qlonglong(_control->position_ms()) * 1000;
}

bool MprisService::has_track() const
{
    return !_control->track().path.isEmpty();
}

// The control offers only a toggle, so the status is checked first; without that, Play during
// playback would pause it.
void MprisService::play()
{
    if (_control->status() != MprisPlayerControl::Status::Playing)
        _control->play_pause();
}

// Does nothing when paused or stopped, where the toggle could start playback.
void MprisService::pause()
{
    if (_control->status() == MprisPlayerControl::Status::Playing)
        _control->play_pause();
}

void MprisService::play_pause()
{
    _control->play_pause();
}

void MprisService::stop()
{
    _control->stop();
}

void MprisService::next()
{
    _control->next();
}

void MprisService::previous()
{
    _control->previous();
}

void MprisService::raise()
{
    _control->raise();
}

void MprisService::_seek_within_track(qint64 ms)
{
    // Past the end stops at the end, as the skip buttons do, rather than leaving the dictation.
    const qint64 length = _control->track().length_ms;
    ms = std::max<qint64>(0, ms);
    // A length of 0 sets no upper limit. In a track of 60000 ms, a seek of +5000000 µs from 58000
    // ms gives 63000 and is cut to 60000.
    if (length > 0)
        ms = std::min(ms, length);
    _control->seek_to(ms);
}

void MprisService::seek(qlonglong offset_us)
{
    if (!has_track())
        return;
    // The division drops the fraction towards zero, so an offset of less than a millisecond either
    // way seeks to the current position.
    _seek_within_track(_control->position_ms() + offset_us / 1000);
}

void MprisService::set_position(const QDBusObjectPath &track, qlonglong position_us)
{
    // A position for another track, or outside this one, is ignored.
    if (!has_track() || track != track_id() || position_us < 0)
        return;
    const qint64 length = _control->track().length_ms;
    // Compared in whole milliseconds: in a track of 60000 ms, 60000999 µs is accepted as 60000 and
    // 60001000 µs is ignored. With no known length there is no upper check.
    if (length > 0 && position_us / 1000 > length)
        return;
    _control->seek_to(position_us / 1000);
}

void MprisService::set_rate(double rate)
{
    // Written as a negation because every comparison with NaN is false, so NaN enters this branch
    // too.
    if (!(rate > 0.0)) {
        // A rate of 0 asks for a pause; below that (or NaN) means nothing.
        if (rate == 0.0)
            pause();
        return;
    }
    // Far beyond the offered rates every speed is about as far, and the nearest would be the
    // first found: the rate is brought within them first, so a huge one means the fastest.
    const double chosen =
        nearest_rate(std::clamp(rate, minimum_rate(), maximum_rate()), _control->rates());
    // With 0.5, 1.0 and 2.0 offered, a request for 1000 becomes 2.0 and one for 0.1 becomes 0.5. A
    // result equal to the current rate is not passed on.
    if (chosen != _control->rate())
        _control->set_rate(chosen);
}

void MprisService::set_volume(double volume)
{
    // NaN has to be caught first, since clamp would hand it through unchanged; 1.4 becomes 1.0 and
    // -0.2 becomes 0.0.
    if (volume != volume) // NaN
        return;
    _control->set_volume(std::clamp(volume, 0.0, 1.0));
}

void MprisService::open_uri(const QString &uri)
{
    // Only files are offered (SupportedUriSchemes); anything else, or a file that is not
    // there, is left alone.
    const QUrl url(uri, QUrl::StrictMode);
    // A bare path such as "/a.wav" has no file scheme and is refused here as well.
    if (!url.isValid() || !url.isLocalFile())
        return;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() || info.isDir())
        return;
    _control->open_file(info.absoluteFilePath());
}

MprisService::Snapshot MprisService::_snapshot() const
{
    // The values are matched to the fields of Snapshot by position. Rate and volume are both
    // doubles, so swapping them would still compile.
    return {playback_status(), _control->track(), _control->rate(), _control->volume(),
            has_track()};
}

void MprisService::_on_changed()
{
    const Snapshot now = _snapshot();
    QVariantMap changed;
    if (now.status != _last.status)
        changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    // Compares path, artist and length together; a difference in one of them resends the whole
    // map.
    if (!(now.track == _last.track))
        changed.insert(QStringLiteral("Metadata"), metadata());
    if (now.rate != _last.rate)
        changed.insert(QStringLiteral("Rate"), now.rate);
    if (now.volume != _last.volume)
        changed.insert(QStringLiteral("Volume"), now.volume);
    if (now.has_track != _last.has_track) {
        // All three properties answer with has_track(), so they change together.
        for (const char *name : {"CanPlay", "CanPause", "CanSeek"})
            changed.insert(QString::fromLatin1(name), now.has_track);
    }
    // Stored before the early return, so changes made while no name is held are not announced
    // later as if they were new.
    _last = now;
    if (changed.isEmpty() || !_bus || _name.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(OBJECT_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The last argument lists properties whose new value is not given; it is empty because each
    // changed value is in the map.
    signal << PLAYER_INTERFACE << changed << QStringList();
    _bus->send(signal);
}

void MprisService::_on_seeked(qint64 ms)
{
    // Emitted on the player adaptor so that the signal goes out under the Player interface.
    // Position is not part of PropertiesChanged, so jumps are told this way.
    emit _player_adaptor->Seeked(qlonglong(ms) * 1000);
}

MprisService *start_mpris(MprisPlayerControl *control, QObject *parent)
{
    if (!session_bus_exists())
        return nullptr;
    auto *service = new MprisService(control, parent);
    if (!service->register_on(session_bus())) {
        // Deleted at once instead of being left to the parent, where it would stay connected to
        // the control without serving a bus.
        delete service;
        return nullptr;
    }
    return service;
}
