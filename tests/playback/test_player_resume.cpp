#include "audio_fixtures.h"
#include "playback_engine.h"
#include "player_panel.h"
#include "resume_positions.h"
#include "waveform_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// The player panel with real playback: a resume after a pause steps back by the rewind on
// resume, and a dictation picked again starts where it stopped, also in a later run.
class TestPlayerResume : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _ten_s;
    QString _other;

    static void load(PlayerPanel &panel, const QString &path)
    {
        panel.load_file(path);
        QTRY_VERIFY_WITH_TIMEOUT(panel.engine()->duration_ms() > 0, 5000);
    }
    static qint64 position(PlayerPanel &panel) { return panel.engine()->position_ms(); }
    static void seek_to(PlayerPanel &panel, qint64 ms)
    {
        panel.engine()->seek(ms);
        QTRY_VERIFY_WITH_TIMEOUT(std::llabs(position(panel) - ms) < 100, 5000);
    }
    // Plays for a while, then pauses; the position where it paused.
    static qint64 play_then_pause(PlayerPanel &panel, const std::function<void()> &play)
    {
        play();
        [&] { QTRY_COMPARE(panel.engine()->state(), PlaybackState::Playing); }();
        const qint64 from = position(panel);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(position(panel) > from + 800, 5000); }();
        panel.toggle_play();
        [&] { QTRY_COMPARE(panel.engine()->state(), PlaybackState::Paused); }();
        QTest::qWait(100);
        return position(panel);
    }

private slots:
    void initTestCase()
    {
        // The positions file lives in the test's own HOME, never the user's.
        QVERIFY(qEnvironmentVariable("HOME").contains(QLatin1String("home-test_player_resume")));
        QVERIFY(ResumePositions::default_path().startsWith(qEnvironmentVariable("HOME")));
        QVERIFY(init_waveform_library());
        auto tone = [](std::int64_t f, int) { return 0.3 * std::sin(double(f) * 0.05); };
        _ten_s = _dir.filePath(QStringLiteral("ten.wav"));
        QVERIFY(write_wav16(_ten_s, 1, 8000, 80000, tone));
        _other = _dir.filePath(QStringLiteral("other.wav"));
        QVERIFY(write_wav16(_other, 1, 8000, 40000, tone));
    }
    void init() { QFile::remove(ResumePositions::default_path()); }

    void resume_steps_back_data();
    void resume_steps_back();
    void picked_again_starts_where_it_stopped_data();
    void picked_again_starts_where_it_stopped();
    void changed_file_starts_at_zero();
};

void TestPlayerResume::resume_steps_back_data()
{
    QTest::addColumn<int>("rewind");
    QTest::addColumn<bool>("by_pedal");
    QTest::newRow("off, play button") << 0 << false;
    QTest::newRow("1 s, play button") << 1000 << false;
    QTest::newRow("2.5 s, pedal play switch") << 2500 << true;
}

void TestPlayerResume::resume_steps_back()
{
    QFETCH(int, rewind);
    QFETCH(bool, by_pedal);
    PlayerPanel panel;
    panel.set_resume_rewind_ms(rewind);
    load(panel, _ten_s);
    seek_to(panel, 4000);
    const auto play = [&] {
        if (by_pedal)
            panel.pedal_pressed(QStringLiteral("play"));
        else
            panel.toggle_play();
    };
    // Starting from stopped is no resume: no step back.
    const qint64 paused = play_then_pause(panel, play);
    QVERIFY2(paused > 4500, qPrintable(QString::number(paused)));
    play();
    QTRY_COMPARE(panel.engine()->state(), PlaybackState::Playing);
    // Soon after the resume the position is just past the paused one minus the rewind.
    QTRY_VERIFY_WITH_TIMEOUT(std::llabs(position(panel) - (paused - rewind)) < 400, 3000);
    QVERIFY2(position(panel) < paused - rewind + 400, qPrintable(QString::number(position(panel))));
}

void TestPlayerResume::picked_again_starts_where_it_stopped_data()
{
    QTest::addColumn<int>("rewind");
    QTest::addColumn<bool>("new_run");
    QTest::newRow("same run") << 0 << false;
    QTest::newRow("same run, minus the rewind") << 2000 << false;
    QTest::newRow("a later run") << 0 << true;
    QTest::newRow("a later run, minus the rewind") << 1500 << true;
}

void TestPlayerResume::picked_again_starts_where_it_stopped()
{
    QFETCH(int, rewind);
    QFETCH(bool, new_run);
    auto panel = std::make_unique<PlayerPanel>();
    panel->set_resume_rewind_ms(rewind);
    load(*panel, _ten_s);
    seek_to(*panel, 6000);
    load(*panel, _other);
    // The other file was never played: it starts at 0.
    QCOMPARE(position(*panel), 0);
    if (new_run) {
        panel.reset(); // the program closes
        panel = std::make_unique<PlayerPanel>();
        panel->set_resume_rewind_ms(rewind);
    }
    load(*panel, _ten_s);
    QTRY_VERIFY_WITH_TIMEOUT(std::llabs(position(*panel) - (6000 - rewind)) < 150, 5000);
    // And it plays on from there.
    panel->toggle_play();
    QTRY_VERIFY_WITH_TIMEOUT(position(*panel) > 6000 - rewind + 300, 5000);
    QVERIFY(position(*panel) < 6000 - rewind + 3000);
}

void TestPlayerResume::changed_file_starts_at_zero()
{
    const QString copy = _dir.filePath(QStringLiteral("changed.wav"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(_ten_s, copy));
    {
        PlayerPanel panel;
        load(panel, copy);
        seek_to(panel, 7000);
    }
    // Re-recorded since: same name, other contents.
    QFile::remove(copy);
    auto tone = [](std::int64_t f, int) { return 0.2 * std::sin(double(f) * 0.03); };
    QVERIFY(write_wav16(copy, 1, 8000, 72000, tone));
    PlayerPanel panel;
    load(panel, copy);
    QTest::qWait(300);
    QCOMPARE(position(panel), 0);
}

QTEST_MAIN(TestPlayerResume)
#include "test_player_resume.moc"
