#include "hid_library.h"
#include "main_window.h"
#include "pedal_test_support.h"
#include "pedal_window_support.h"
#include "player_panel.h"
#include "scripted_hid.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <memory>

namespace {

// A mono 16-bit WAV of a quiet tone, `seconds` long.
bool write_tone_wav(const QString &path, int seconds)
{
    const int rate = 16000;
    const quint32 frames = quint32(rate * seconds);
    const quint32 data_bytes = frames * 2;
    QByteArray bytes;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    u32(36 + data_bytes);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(data_bytes);
    for (quint32 i = 0; i < frames; ++i)
        u16(quint16(qint16(2000.0 * std::sin(double(i) * 0.05))));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// A main window whose reader finds an Olympus pedal plugged into the scripted bus; the real
// library counts as missing again afterwards, whether the test passed or not.
struct PedalledWindow
{
    PedalledWindow() : scope(bus)
    {
        HID_AVAILABLE = true;
        bus.plug(0x07B4, 0x0110);
        window = std::make_unique<MainWindow>();
    }
    ~PedalledWindow()
    {
        window.reset();
        HID_AVAILABLE = false;
    }
    ScriptedHidBackend bus;
    ScopedHidBackend scope;
    std::unique_ptr<MainWindow> window;
};

// The whole road from a held rewind switch to the player: scripted pedal, real reader thread,
// the main window's wiring and the player panel.
class TestPedalRewind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holding_rewind_steps_back_and_release_resumes();
    void replug_ends_a_hold_cut_by_the_unplug();

private:
    QTemporaryDir _dir;
};

void TestPedalRewind::initTestCase()
{
    if (!pedal_test_home_is_private())
        QFAIL("HOME must be the test's own folder (run through ctest)");
    QVERIFY(_dir.isValid());
    QVERIFY(write_settings_file(nullptr));
}

void TestPedalRewind::holding_rewind_steps_back_and_release_resumes()
{
    const QString wav = _dir.filePath(QStringLiteral("dictation.wav"));
    QVERIFY(write_tone_wav(wav, 30));

    PedalledWindow pedalled;
    ScriptedHidBackend &bus = pedalled.bus;
    MainWindow &window = *pedalled.window;
    QTRY_COMPARE(window._pedal_connected, true);

    // The release of a hold-to-rewind plays from where the rewinding stopped: the rewind on
    // resume, meant for a plain pause, does not step back once more.
    window.player->set_resume_rewind_ms(2000);
    PlayerPanel *media = window.player;
    window.player->load_file(wav);
    QTRY_VERIFY_WITH_TIMEOUT(media->duration_ms() > 0, 5000);
    window.player->toggle_play();
    QTRY_COMPARE_WITH_TIMEOUT(media->state(), PlaybackState::Playing, 5000);
    media->seek_to(15000);
    QTRY_VERIFY_WITH_TIMEOUT(media->position_ms() > 15200, 5000);

    // Hold the rewind switch for one second. The position after each tick is read once the
    // panel has stepped back (this connection comes after the panel's own).
    auto *rewind_timer = window.player->findChild<QTimer *>(QStringLiteral("rewind_timer"));
    QVERIFY(rewind_timer);
    QList<qint64> after_tick;
    connect(rewind_timer, &QTimer::timeout, this, [&] { after_tick.append(media->position_ms()); });
    const qint64 at_press = media->position_ms();
    bus.push_report(pedal_report(0x04));
    QTRY_COMPARE(media->state(), PlaybackState::Paused);
    QElapsedTimer held;
    held.start();
    QTest::qWait(1000);
    const qsizetype ticks_before_release = after_tick.size();
    const qint64 before_release = media->position_ms();
    bus.push_report(pedal_report(0x00));
    QTRY_COMPARE(media->state(), PlaybackState::Playing);
    const qint64 at_release = media->position_ms();
    const qsizetype ticks = after_tick.size();
    const qint64 moved = at_press - at_release;
    qInfo("held %lld ms, %d ticks, moved back %lld ms", held.elapsed(), int(ticks), moved);

    // About ten ticks in a second, more by as much as the release takes to arrive.
    QVERIFY2(ticks >= 9 && ticks <= 14, qPrintable(QString::number(ticks)));
    // Each tick steps back 500 ms from where the previous one left.
    for (qsizetype i = 1; i < ticks; ++i)
        QVERIFY2(qAbs(after_tick[i - 1] - after_tick[i] - 500) <= 50,
                 qPrintable(QStringLiteral("tick %1: %2 -> %3")
                                .arg(i)
                                .arg(after_tick[i - 1])
                                .arg(after_tick[i])));
    // Altogether at least the ticks' steps, less what played between the reading above and
    // the pause. The position read while playing runs on from the engine's last report, and
    // on a loaded machine it can run ahead of the sound, so the press is no bound above.
    QVERIFY2(moved >= 500 * ticks - 400, qPrintable(QString::number(moved)));
    // The release plays from where the last tick left: the 2000 ms rewind on resume, wrongly
    // applied here, would step back once more.
    const qint64 expected = before_release - 500 * (ticks - ticks_before_release);
    QVERIFY2(qAbs(at_release - expected) <= 150,
             qPrintable(QStringLiteral("%1, expected %2").arg(at_release).arg(expected)));

    // Playback goes on from there.
    QTRY_VERIFY_WITH_TIMEOUT(media->position_ms() > at_release + 300, 5000);
    QCOMPARE(media->state(), PlaybackState::Playing);
}

void TestPedalRewind::replug_ends_a_hold_cut_by_the_unplug()
{
    const QString wav = _dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(write_tone_wav(wav, 60));
    PedalledWindow pedalled;
    ScriptedHidBackend &bus = pedalled.bus;
    MainWindow &window = *pedalled.window;
    QTRY_COMPARE(window._pedal_connected, true);
    PlaybackEngine *media = window.player->engine();
    window.player->load_file(wav);
    QTRY_VERIFY_WITH_TIMEOUT(media->duration_ms() > 0, 5000);

    // Paused, only the held forward switch moves the position.
    bus.push_report(pedal_report(0x08));
    QTRY_VERIFY_WITH_TIMEOUT(media->position_ms() >= 1000, 3000);
    bus.unplug(QStringLiteral("device disconnected"));
    QTRY_COMPARE(window._pedal_connected, false);
    // The release never came: the player still winds ahead while the pedal is away.
    const qint64 while_away = media->position_ms();
    QTRY_VERIFY_WITH_TIMEOUT(media->position_ms() >= while_away + 1000, 3000);

    bus.plug(0x07B4, 0x0110);
    QTRY_VERIFY_WITH_TIMEOUT(window._pedal_connected, 6000);
    QTest::qWait(300);
    const qint64 back = media->position_ms();
    QTest::qWait(600);
    // No switch is held any more: the position stays.
    QCOMPARE(media->position_ms(), back);
    QCOMPARE(media->state(), PlaybackState::Stopped);
}

QTEST_MAIN(TestPedalRewind)
#include "test_pedal_rewind.moc"
