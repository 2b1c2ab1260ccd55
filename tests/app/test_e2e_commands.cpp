#include "e2e_support.h"
#include "wav_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>

namespace {

// Columns of the lower part of a screenshot (the player panel) showing the waveform's colour
// for what has been played (green) and for what is still to come (light blue).
struct WaveformColumns
{
    int played = 0;
    int ahead = 0;
};

WaveformColumns waveform_columns(const QImage &shot)
{
    WaveformColumns out;
    const int top = std::max(0, shot.height() - 260);
    for (int x = 0; x < shot.width(); ++x) {
        bool green = false, blue = false;
        for (int y = top; y < shot.height(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 15)
                green = true;
            else if (c.blue() > 225 && c.red() > 140 && c.red() < 215 && c.green() > 180 &&
                     c.green() < 230)
                blue = true;
        }
        out.played += green;
        out.ahead += blue && !green;
    }
    return out;
}

QJsonArray read_list(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

QString shot_path(const QString &name)
{
    return QDir(QStringLiteral(QUILLORY_E2E_SHOTS)).filePath(name);
}

} // namespace

class TestE2eCommands : public E2eTest
{
    Q_OBJECT

private Q_SLOTS:
    // The keys act as their menu entries: next file picks the first dictation and marks it in
    // progress, Space plays it, Right skips ahead, ] speeds up, Ctrl+S writes the list file
    // and Ctrl+Q saves and quits.
    void keys_drive_a_recent_folder()
    {
        E2eSession app;
        const QString folder = app.home() + QStringLiteral("/Dictées");
        QVERIFY(QDir().mkpath(folder));
        const QStringList names = {"a_lettre.wav", "b_rapport.wav", "c_compte_rendu.wav"};
        for (const QString &name : names)
            QVERIFY(write_wav(folder + QLatin1Char('/') + name, 8.0));
        const QString list_path = folder + QStringLiteral("/.quillory.json");

        app.write_settings(QJsonDocument(QJsonObject{
                                             {"pedal", QJsonObject{{"enabled", false}}},
                                             {"general", QJsonObject{{"theme", "light"}}},
                                             {"recent", QJsonArray{folder}},
                                         })
                               .toJson());
        QVERIFY2(app.start(), app.output().constData());
        QCOMPARE(app.window_title(), QStringLiteral("Quillory  1.0.0 – Dictées"));
        QVERIFY(!QFile::exists(list_path));

        QVERIFY(app.send_keys({"ctrl+Down"}));
        QTest::qWait(800); // the waveform decodes in the GUI thread
        QVERIFY(app.screenshot(shot_path("e2e_commands_loaded.png")));
        const WaveformColumns loaded =
            waveform_columns(QImage(shot_path("e2e_commands_loaded.png")));
        QVERIFY2(loaded.ahead > 100, qPrintable(QString::number(loaded.ahead)));
        QVERIFY2(loaded.played < loaded.ahead / 20, qPrintable(QString::number(loaded.played)));

        QVERIFY(app.send_keys({"space", "Right", "bracketright"}));
        // Past the 3-second skip of an 8-second file: over a third of the waveform played. A
        // loaded machine may take a while to repaint, so shoot until it has, but not so long
        // that playing alone, without the skip, could get that far.
        double played = 0.0;
        QDeadlineTimer repainted(1600);
        do {
            QTest::qWait(250);
            QVERIFY(app.screenshot(shot_path("e2e_commands_playing.png")));
            const WaveformColumns playing =
                waveform_columns(QImage(shot_path("e2e_commands_playing.png")));
            played = double(playing.played) / std::max(1, playing.played + playing.ahead);
        } while (played <= 0.3 && !repainted.hasExpired());
        QVERIFY2(played > 0.3, qPrintable(QString::number(played)));

        QVERIFY(app.send_keys({"ctrl+s"}));
        QTRY_VERIFY(QFile::exists(list_path));
        const QJsonArray saved = read_list(list_path);
        QCOMPARE(saved.size(), 3);
        QCOMPARE(QFileInfo(saved[0].toObject()["path"].toString()).fileName(), names[0]);
        QCOMPARE(saved[0].toObject()["status"].toString(), QStringLiteral("IN_PROGRESS"));
        QCOMPARE(saved[1].toObject()["status"].toString(), QStringLiteral("TODO"));
        QCOMPARE(saved[2].toObject()["status"].toString(), QStringLiteral("TODO"));

        QVERIFY(app.send_keys({"ctrl+q"}));
        QCOMPARE(app.wait_for_exit(), 0);
        const QJsonObject settings = QJsonDocument::fromJson(app.read_settings()).object();
        QCOMPARE(settings["recent"].toArray().first().toString(), folder);
        QCOMPARE(settings["window"].toObject()["width"].toInt(), 1280);
    }

    // Screenshots of the window in both themes, for a person to look at.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        E2eSession app;
        const QString folder = app.home() + QStringLiteral("/Dictées");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Archives")));
        for (const char *name : {"a_lettre.wav", "b_rapport.wav", "c_compte_rendu.wav"})
            QVERIFY(write_wav(folder + QLatin1Char('/') + QLatin1String(name), 6.0));
        app.write_settings(QJsonDocument(QJsonObject{
                                             {"pedal", QJsonObject{{"enabled", false}}},
                                             {"general", QJsonObject{{"theme", theme}}},
                                             {"recent", QJsonArray{folder}},
                                         })
                               .toJson());
        QVERIFY2(app.start(), app.output().constData());
        QVERIFY(app.send_keys({"ctrl+Down"}));
        const QString path = shot_path(QStringLiteral("e2e_window_%1.png").arg(theme));
        // The folder tree's background, below its items, is the theme's surface colour. A
        // loaded machine may take a while to paint the window, so shoot until it has.
        const QColor surface(theme == QLatin1String("dark") ? "#252535" : "#FFFFFF");
        QImage shot;
        QDeadlineTimer painted(10000);
        do {
            QTest::qWait(400);
            QVERIFY(app.screenshot(path));
            shot = QImage(path);
            QVERIFY(!shot.isNull());
        } while (shot.pixelColor(20, shot.height() / 2 + 60) != surface && !painted.hasExpired());
        QCOMPARE(shot.pixelColor(20, shot.height() / 2 + 60), surface);
        QCOMPARE(app.close_window(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eCommands)
#include "test_e2e_commands.moc"
