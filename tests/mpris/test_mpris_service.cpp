/*
 * Drives an MprisService from outside, over a real session bus, and checks both directions: what a
 * D-Bus request makes the player do, and what the bus then reports. Before each test, init()
 * builds a fresh FakeControl holding a one-minute dictation and registers a service for it under a
 * name that carries the process id. Requests go out through the playerctl and gdbus programs,
 * reach the service and end up as strings in the fake's `calls`, which the tests compare before
 * reading properties back. The service is given a raw pointer to the control, so it has to be
 * destroyed first.
 */
#include "mpris_control.h"
#include "mpris_service.h"
#include "mpris_test_support.h"
#include "session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// A player that does what it is told and notes each call.
class FakeControl : public MprisPlayerControl
{
public:
    Status status() const override { return _status; }
    qint64 position_ms() const override { return _position; }
    MprisTrack track() const override { return _track; }
    double rate() const override { return _rate; }
    // The two ends of this list are what the rate test expects as MinimumRate and MaximumRate, and
    // the values between are the ones a requested rate snaps to.
    QList<double> rates() const override { return {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}; }
    double volume() const override { return _volume; }

    // A toggle, and the only way to start or pause: from Stopped as well as Paused it goes to
    // Playing. Play and Pause on the bus both end here, so the service has to look at the status
    // before it calls.
    void play_pause() override
    {
        calls << QStringLiteral("play_pause");
        _status = _status == Status::Playing ? Status::Paused : Status::Playing;
        // Emitted after the new status is stored, so that whoever reacts by reading status() gets
        // the new value. The other setters keep the same order.
        emit changed();
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        _status = Status::Stopped;
        emit changed();
    }
    // These three are only noted. They emit nothing and leave status, track and position as they
    // were.
    void next() override { calls << QStringLiteral("next"); }
    void previous() override { calls << QStringLiteral("previous"); }
    void raise() override { calls << QStringLiteral("raise"); }
    // Takes any position without clamping, so the limits seen in the seek rows come from the
    // service. It emits seeked() rather than changed(): a jump is announced by the Seeked signal,
    // not by a property change.
    void seek_to(qint64 ms) override
    {
        calls << QStringLiteral("seek_to %1").arg(ms);
        _position = ms;
        emit seeked(ms);
    }
    void set_rate(double rate) override
    {
        // arg() writes a double in its shortest general form, so 2.0 is noted as "set_rate 2" and
        // 0.75 as "set_rate 0.75". The expected lists are spelled to match.
        calls << QStringLiteral("set_rate %1").arg(rate);
        _rate = rate;
        emit changed();
    }
    void set_volume(double volume) override
    {
        calls << QStringLiteral("set_volume %1").arg(volume);
        _volume = volume;
        emit changed();
    }
    void open_file(const QString &path) override { calls << QStringLiteral("open ") + path; }

    // For the tests, not part of the player interface: it is not noted in `calls`, so a test still
    // starts from an empty list after init() has loaded a track. The status is kept and the
    // position goes back to 0.
    void load(const MprisTrack &track)
    {
        _track = track;
        _position = 0;
        emit changed();
    }

    // Public so that a test can set up a state directly, without a noted call and without
    // changed() being emitted.
    QStringList calls;
    // Tests that set no status of their own count on starting from Paused.
    Status _status = Status::Paused;
    qint64 _position = 0;
    MprisTrack _track;
    double _rate = 1.0;
    double _volume = 1.0;
};

// The accents and the space make the URL encoding visible in the metadata test. The length is in
// milliseconds: 60000 is the end that the seek rows run into, and it reads 60000000 on the bus,
// which counts in microseconds.
const MprisTrack DICTATION{QStringLiteral("/data/dictées/lettre 12.wav"), QStringLiteral("Dr Zoé"),
                           60000};

} // namespace

// What another program on the bus sees of the player, through playerctl and gdbus.
class TestMprisService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playerctl_commands_data();
    void playerctl_commands();
    void rate_snaps_to_a_speed_data();
    void rate_snaps_to_a_speed();
    void volume_data();
    void volume();
    void metadata_and_status();
    void metadata_without_track();
    void properties_changed_and_seeked();
    void raise_and_identity();
    void open_uri_data();
    void open_uri();
    void second_instance_takes_an_instance_name();
    void nothing_without_a_bus();

public slots:
    // Found by name through SLOT(), so the parameter types here must match the signatures given
    // when the listener connects.
    void _on_properties_changed(const QString &interface, const QVariantMap &changed,
                                const QStringList &invalidated);
    void _on_seeked(qlonglong position);

private:
    // playerctl names a player without the common MPRIS prefix: org.mpris.MediaPlayer2.abc is
    // "abc" to it.
    QString player_name() const
    {
        return _name.mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    }
    // The -p option ties each command to this test's own player, so that another one on the same
    // bus is neither asked nor changed.
    QString playerctl(const QStringList &args)
    {
        return run_bus_client(QStringLiteral("playerctl"),
                              QStringList{QStringLiteral("-p"), player_name()} + args);
    }
    // The arguments are passed on as gdbus reads them, in GVariant text. The reply comes back in
    // that notation too, which is why tests look for pieces such as "'CanPlay': <false>".
    QString gdbus_call(const QString &method, const QStringList &args)
    {
        return run_bus_client(
            QStringLiteral("gdbus"),
            QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                        QStringLiteral("--dest"), _name, QStringLiteral("--object-path"),
                        MprisService::OBJECT_PATH, QStringLiteral("--method"), method} +
                args);
    }
    // Properties.Set takes a variant, so `value` must carry its angle brackets: "<1.5>", not
    // "1.5".
    QString set_property(const QString &property, const QString &value)
    {
        return gdbus_call(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                          {QStringLiteral("org.mpris.MediaPlayer2.Player"), property, value});
    }

    QString _name;
    // Belongs to the test object, so the file made in open_uri_data() still exists when the rows
    // run.
    QTemporaryDir _files;
    // Declared before _service: members are destroyed in reverse order, so the service goes before
    // the control it points to, even without cleanup().
    std::unique_ptr<FakeControl> _control;
    std::unique_ptr<MprisService> _service;
    // Filled by the two listener slots as signals arrive, oldest first, and emptied by init().
    QList<QVariantMap> _changes;
    QList<qlonglong> _seeks;
};

// A skip here skips every test of the class, so without a bus nothing is reported as failed.
void TestMprisService::initTestCase()
{
    if (!session_bus_exists())
        QSKIP("needs a session bus: run through tools/test.sh, which starts a private one");
    // Tests run side by side on one private bus: each process takes a name of its own.
    _name = QStringLiteral("org.mpris.MediaPlayer2.quillorytest%1")
                .arg(QCoreApplication::applicationPid());
}

// The track is loaded before the service exists, so the changed() it emits has no listener yet.
// The registered name must be exactly the one asked for: an instance suffix would send the later
// commands to the wrong name.
void TestMprisService::init()
{
    _control = std::make_unique<FakeControl>();
    _control->load(DICTATION);
    _service = std::make_unique<MprisService>(_control.get());
    QVERIFY(_service->register_on(session_bus(), _name));
    QCOMPARE(_service->registered_name(), _name);
    _changes.clear();
    _seeks.clear();
}

void TestMprisService::cleanup()
{
    // The service holds a pointer to the control and must be gone before it.
    _service.reset();
    _control.reset();
}

// Each row gives the state before, the playerctl command, the calls it may cause and the state
// after. Positions are in milliseconds here, while playerctl takes seconds. The status travels as
// an int, which needs no registration of the enum with Qt.
void TestMprisService::playerctl_commands_data()
{
    using Status = MprisPlayerControl::Status;
    QTest::addColumn<int>("status");
    QTest::addColumn<qlonglong>("position");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("status_after");
    const int paused = int(Status::Paused), playing = int(Status::Playing),
              stopped = int(Status::Stopped);
    QTest::newRow("play when paused")
        << paused << 0LL << QStringList{"play"} << QStringList{"play_pause"} << playing;
    QTest::newRow("play when stopped")
        << stopped << 0LL << QStringList{"play"} << QStringList{"play_pause"} << playing;
    // The control only knows how to toggle, so a Play passed on without a look at the status would
    // pause here. No call at all is expected.
    QTest::newRow("play when playing")
        << playing << 0LL << QStringList{"play"} << QStringList{} << playing;
    QTest::newRow("pause when playing")
        << playing << 0LL << QStringList{"pause"} << QStringList{"play_pause"} << paused;
    QTest::newRow("pause when paused")
        << paused << 0LL << QStringList{"pause"} << QStringList{} << paused;
    QTest::newRow("play-pause") << playing << 0LL << QStringList{"play-pause"}
                                << QStringList{"play_pause"} << paused;
    QTest::newRow("stop") << playing << 0LL << QStringList{"stop"} << QStringList{"stop"}
                          << stopped;
    QTest::newRow("next") << paused << 0LL << QStringList{"next"} << QStringList{"next"} << paused;
    QTest::newRow("previous") << paused << 0LL << QStringList{"previous"} << QStringList{"previous"}
                              << paused;
    // 10000 ms plus 5 s is 15000 ms.
    QTest::newRow("seek forward 5 s") << playing << 10000LL << QStringList{"position", "5+"}
                                      << QStringList{"seek_to 15000"} << playing;
    // 1200 ms less 3 s would be -1800 ms; the seek is held at 0.
    QTest::newRow("seek back past the start") << playing << 1200LL << QStringList{"position", "3-"}
                                              << QStringList{"seek_to 0"} << playing;
    // 58000 ms plus 5 s is 63000 ms, beyond the 60000 ms of the track, so a relative seek is held
    // at the end.
    QTest::newRow("seek past the end stops at the end")
        << paused << 58000LL << QStringList{"position", "5+"} << QStringList{"seek_to 60000"}
        << paused;
    QTest::newRow("set position") << paused << 0LL << QStringList{"position", "12.5"}
                                  << QStringList{"seek_to 12500"} << paused;
    // An absolute position is treated differently from a relative seek: 61 s lies beyond the 60 s
    // track, and the request is dropped instead of being held at the end.
    QTest::newRow("set position past the end is ignored")
        << paused << 0LL << QStringList{"position", "61"} << QStringList{} << paused;
}

void TestMprisService::playerctl_commands()
{
    QFETCH(int, status);
    QFETCH(qlonglong, position);
    QFETCH(QStringList, command);
    QFETCH(QStringList, calls);
    QFETCH(int, status_after);
    // Written straight into the fields, so changed() is not emitted. Rows that depend on the
    // status or position pass only if the service asks the control for them when the command
    // arrives.
    _control->_status = MprisPlayerControl::Status(status);
    _control->_position = position;
    QCOMPARE(playerctl(command), QString());
    QCOMPARE(_control->calls, calls);
    QCOMPARE(int(_control->status()), status_after);
    // What playerctl reads back agrees.
    const char *names[] = {"Stopped", "Playing", "Paused"};
    // The status value is used as an index, so the names must stand in the order of the enum: 0,
    // 1, 2.
    QCOMPARE(playerctl({QStringLiteral("status")}), QString::fromLatin1(names[status_after]));
}

void TestMprisService::rate_snaps_to_a_speed_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("0.8 to 0.75") << "<0.8>" << QStringList{"set_rate 0.75"};
    QTest::newRow("1.9 to 2") << "<1.9>" << QStringList{"set_rate 2"};
    QTest::newRow("1.3 to 1.25") << "<1.3>" << QStringList{"set_rate 1.25"};
    QTest::newRow("above the maximum") << "<4.0>" << QStringList{"set_rate 2"};
    QTest::newRow("below the minimum") << "<0.1>" << QStringList{"set_rate 0.5"};
    // So far out that every offered rate is the same distance away in a double.
    QTest::newRow("1e17 is the fastest") << "<1e17>" << QStringList{"set_rate 2"};
    QTest::newRow("1e308 is the fastest") << "<1e308>" << QStringList{"set_rate 2"};
    // However small, this is still above zero, so it snaps to the lowest rate and does not count
    // as a pause.
    QTest::newRow("1e-300 is the slowest") << "<1e-300>" << QStringList{"set_rate 0.5"};
    // 1.05 snaps to 1.0, which is the rate already set, so the control is not called.
    QTest::newRow("the current rate changes nothing") << "<1.05>" << QStringList{};
    // Zero is not snapped to 0.5 but acts as Pause, which here means one toggle.
    QTest::newRow("0 pauses") << "<0.0>" << QStringList{"play_pause"};
    QTest::newRow("negative is ignored") << "<-1.0>" << QStringList{};
}

void TestMprisService::rate_snaps_to_a_speed()
{
    QFETCH(QString, value);
    QFETCH(QStringList, calls);
    // Playing, so that the row with rate 0 has something to pause.
    _control->_status = MprisPlayerControl::Status::Playing;
    set_property(QStringLiteral("Rate"), value);
    QCOMPARE(_control->calls, calls);
    const QString rates = gdbus_call(QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                                     {QStringLiteral("org.mpris.MediaPlayer2.Player")});
    QVERIFY2(rates.contains(QStringLiteral("'MinimumRate': <0.5>")), qPrintable(rates));
    QVERIFY2(rates.contains(QStringLiteral("'MaximumRate': <2.0>")), qPrintable(rates));
    // gdbus writes a whole double with ".0".
    const double rate = _control->rate();
    const QString text = rate == double(qint64(rate)) ? QStringLiteral("%1.0").arg(qint64(rate))
                                                      : QString::number(rate);
    QVERIFY2(rates.contains(QStringLiteral("'Rate': <") + text + QStringLiteral(">")),
             qPrintable(rates));
}

// These values go to playerctl, which takes a plain number, not GVariant text.
void TestMprisService::volume_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("0.4") << "0.4" << QStringList{"set_volume 0.4"};
    QTest::newRow("above 1 is 1") << "1.5" << QStringList{"set_volume 1"};
    QTest::newRow("0") << "0" << QStringList{"set_volume 0"};
}

void TestMprisService::volume()
{
    QFETCH(QString, value);
    QFETCH(QStringList, calls);
    // A start value that no row asks for, so each row is a real change.
    _control->_volume = 0.7;
    playerctl({QStringLiteral("volume"), value});
    QCOMPARE(_control->calls, calls);
    // Compared as numbers, so the count of decimals playerctl prints does not matter.
    QCOMPARE(playerctl({QStringLiteral("volume")}).toDouble(), _control->volume());
}

void TestMprisService::metadata_and_status()
{
    _control->_position = 4250;
    const QString format =
        QStringLiteral("{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{mpris:length}}|"
                       "{{xesam:url}}|{{position}}|{{status}}");
    const QStringList fields =
        playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), format})
            .split(QLatin1Char('|'));
    // Checked before the fields are indexed. No value in this test contains the separator, so
    // seven placeholders must give seven parts.
    QCOMPARE(fields.size(), 7);
    // playerctl quotes an object path.
    QVERIFY2(fields[0].startsWith(QStringLiteral("'/io/github/talvenne/Quillory/track/")),
             qPrintable(fields[0]));
    // The title is the file name with its extension, without the folder.
    QCOMPARE(fields[1], QStringLiteral("lettre 12.wav"));
    QCOMPARE(fields[2], QStringLiteral("Dr Zoé"));
    // Times on the bus are in microseconds: 60000 ms becomes 60000000 here, and the position of
    // 4250 ms becomes 4250000 below.
    QCOMPARE(fields[3], QStringLiteral("60000000"));
    // Encoded as UTF-8 bytes: é gives %C3%A9 and the space %20.
    QCOMPARE(fields[4], QStringLiteral("file:///data/dict%C3%A9es/lettre%2012.wav"));
    QCOMPARE(fields[5], QStringLiteral("4250000"));
    QCOMPARE(fields[6], QStringLiteral("Paused"));

    // Another dictation is another track.
    _control->load({QStringLiteral("/data/b.mp3"), QString(), 0});
    // An empty artist and a length of 0 give empty fields, not a "0" for a length that is not
    // known.
    QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                        QStringLiteral("{{xesam:title}}|{{xesam:artist}}|{{mpris:length}}")}),
             QStringLiteral("b.mp3||"));
    const QString other_id =
        playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")});
    QVERIFY(other_id != fields[0]);
}

// An empty track still has Metadata, but with a single entry: the track id set to NO_TRACK.
// Comparing the whole reply shows that no title, length or URL comes with it.
void TestMprisService::metadata_without_track()
{
    _control->load({});
    QCOMPARE(
        gdbus_call(QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                   {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata")}),
        QStringLiteral("(<{'mpris:trackid': <objectpath '%1'>}>,)").arg(MprisService::NO_TRACK));
    const QString all = gdbus_call(QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                                   {QStringLiteral("org.mpris.MediaPlayer2.Player")});
    QVERIFY2(all.contains(QStringLiteral("'CanPlay': <false>")), qPrintable(all));
    // Unlike CanPlay, this does not depend on a loaded track.
    QVERIFY2(all.contains(QStringLiteral("'CanGoNext': <true>")), qPrintable(all));
    // Seeking with nothing loaded does nothing.
    playerctl({QStringLiteral("position"), QStringLiteral("5+")});
    QVERIFY(_control->calls.isEmpty());
}

void TestMprisService::_on_properties_changed(const QString &interface, const QVariantMap &changed,
                                              const QStringList &)
{
    // PropertiesChanged is one signal for all interfaces of the object, and its first argument
    // says which one changed.
    if (interface == QLatin1String("org.mpris.MediaPlayer2.Player"))
        _changes.append(changed);
}

// The position arrives in microseconds.
void TestMprisService::_on_seeked(qlonglong position)
{
    _seeks.append(position);
}

// Each step waits for its own signal before the next begins, so the indexes into _changes stay
// fixed and a stray extra signal shows up in the next count.
void TestMprisService::properties_changed_and_seeked()
{
    // A listener of its own, as another program on the bus would be.
    QDBusConnection listener =
        QDBusConnection::connectToBus(session_bus_address(), QStringLiteral("listener"));
    QVERIFY(listener.isConnected());
    QVERIFY(listener.connect(_name, MprisService::OBJECT_PATH,
                             QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(_on_properties_changed(QString, QVariantMap, QStringList))));
    QVERIFY(listener.connect(_name, MprisService::OBJECT_PATH,
                             QStringLiteral("org.mpris.MediaPlayer2.Player"),
                             QStringLiteral("Seeked"), this, SLOT(_on_seeked(qlonglong))));
    // The match rules are in place once a round trip to the bus has been made.
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));

    playerctl({QStringLiteral("play")});
    QTRY_COMPARE(_changes.size(), 1);
    // changed() does not say what changed, so the service has to find out. The exact key list
    // shows that unchanged properties are left out.
    QCOMPARE(_changes[0].keys(), QStringList{QStringLiteral("PlaybackStatus")});
    QCOMPARE(_changes[0].value(QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Playing"));

    set_property(QStringLiteral("Rate"), QStringLiteral("<1.5>"));
    QTRY_COMPARE(_changes.size(), 2);
    QCOMPARE(_changes[1].value(QStringLiteral("Rate")).toDouble(), 1.5);

    _control->load({QStringLiteral("/data/c.wav"), QStringLiteral("A"), 1000});
    QTRY_COMPARE(_changes.size(), 3);
    // Only the presence of Metadata is checked, since a new track may bring other properties
    // along.
    QVERIFY(_changes[2].contains(QStringLiteral("Metadata")));

    // 0.5 s lies within the 1000 ms track just loaded, so it is accepted and announced as 500000
    // microseconds.
    playerctl({QStringLiteral("position"), QStringLiteral("0.5")});
    QTRY_COMPARE(_seeks, QList<qlonglong>{500000});
    // A command that changes nothing says nothing.
    playerctl({QStringLiteral("play")});
    // A signal that must not come cannot be waited for, so the test gives it time to arrive and
    // then counts.
    QTest::qWait(100);
    // Still 3, which also shows that the seek above gave no property change.
    QCOMPARE(_changes.size(), 3);
    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
}

void TestMprisService::open_uri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("opened");
    QVERIFY(_files.isValid());
    const QString file = _files.filePath(QStringLiteral("lettre à Zoé.wav"));
    QFile made(file);
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.close();
    // A URI on the bus is plain ASCII: the accents and spaces of the path are percent-encoded, and
    // the service has to decode them.
    const QString encoded = QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded());
    QTest::newRow("a file") << encoded << true;
    QTest::newRow("a missing file")
        << QString::fromLatin1(
               QUrl::fromLocalFile(_files.filePath(QStringLiteral("absent.wav"))).toEncoded())
        << false;
    // The path exists, so existence alone is not enough for a file to be opened.
    QTest::newRow("a folder") << QString::fromLatin1(QUrl::fromLocalFile(_files.path()).toEncoded())
                              << false;
    QTest::newRow("another scheme") << QStringLiteral("http://example.org/a.wav") << false;
}

// playerctl open: a file is picked as "open with" picks it; nothing else is.
void TestMprisService::open_uri()
{
    QFETCH(QString, uri);
    QFETCH(bool, opened);
    gdbus_call(QStringLiteral("org.mpris.MediaPlayer2.Player.OpenUri"), {uri});
    // The expected call is worked out from the URI itself, decoded back to a local absolute path;
    // a refused URI must leave no call.
    const QStringList expected =
        opened ? QStringList{QStringLiteral("open ") +
                             QFileInfo(QUrl(uri).toLocalFile()).absoluteFilePath()}
               : QStringList{};
    QCOMPARE(_control->calls, expected);
}

// Raise and these properties belong to the root MPRIS interface, not to the Player interface that
// the other tests use.
void TestMprisService::raise_and_identity()
{
    gdbus_call(QStringLiteral("org.mpris.MediaPlayer2.Raise"), {});
    QCOMPARE(_control->calls, QStringList{QStringLiteral("raise")});
    const QString all = gdbus_call(QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                                   {QStringLiteral("org.mpris.MediaPlayer2")});
    QVERIFY2(all.contains(QStringLiteral("'Identity': <'Quillory'>")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("'DesktopEntry': <'io.github.talvenne.Quillory'>")),
             qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("'CanRaise': <true>")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("'CanQuit': <false>")), qPrintable(all));
}

// _service already holds _name on the shared connection. The bus gives names to connections, so a
// clash needs a second connection; there the service falls back to the name with ".instance" and
// the process id added.
void TestMprisService::second_instance_takes_an_instance_name()
{
    FakeControl other;
    // A second connection stands for a second program.
    QDBusConnection second =
        QDBusConnection::connectToBus(session_bus_address(), QStringLiteral("second"));
    {
        // The block ends the service before its connection is closed and before `other`, whose
        // address it holds, is destroyed.
        MprisService service(&other);
        QVERIFY(service.register_on(second, _name));
        QCOMPARE(service.registered_name(),
                 _name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
        // Each answers for its own player.
        run_bus_client(
            QStringLiteral("playerctl"),
            {QStringLiteral("-p"),
             player_name() + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("next")});
        QCOMPARE(other.calls, QStringList{QStringLiteral("next")});
        // The first player, under the plain name, must not have received the command.
        QVERIFY(_control->calls.isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

// With no bus to be found, start_mpris() must return null and leave nothing behind in `owner`;
// once the environment is restored, the same control and owner must work.
void TestMprisService::nothing_without_a_bus()
{
    _service.reset(); // frees the object path on the shared connection
    const QByteArray saved_address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The bus can also be found as a socket in the runtime directory, so removing the address
    // alone would not hide it. An empty folder takes that directory's place.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    FakeControl control;
    // Declared after `control`, so it is destroyed first, together with any children it has.
    QObject owner;
    QVERIFY(!start_mpris(&control, &owner));
    QVERIFY(owner.children().isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved_address);
    qputenv("XDG_RUNTIME_DIR", saved_runtime);
    // With the bus back, the program's own name is taken (or an instance name, should a test
    // window hold it).
    MprisService *service = start_mpris(&control, &owner);
    QVERIFY(service);
    QVERIFY(service->registered_name().startsWith(MprisService::BUS_NAME));
}

// Needs no display, but still creates the application object whose event loop the D-Bus signals
// rely on.
QTEST_GUILESS_MAIN(TestMprisService)
#include "test_mpris_service.moc"
