// Durations of a whole folder: a folder of 10,000 WAV files and one of 1,000 MP3 files is
// opened in the main window; reported are the time until every record has its length and the
// worst delay of the GUI event loop meanwhile (the folder's own opening is timed apart), also
// in a window that has painted once before the folder opens.
// Runs itself again with a temporary HOME, so no settings of the user are read or written.
//
//   bench_durations [work-dir]    (default: a temporary directory, removed afterwards)

#include "dictation_table.h"
#include "main_window.h"
#include "wav_fixture.h"
#include "waveform_library.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <cstdio>

namespace {

// Whether every record of the window's table has its length.
bool every_length_known(const MainWindow &window)
{
    // A large folder is scanned beside the window: its rows are not there yet.
    if (window._db_reading())
        return false;
    for (const DictationFilePtr &record : std::as_const(window.table->_files)) {
        if (!record->duration_s.is_number() || record->duration_s == 0)
            return false;
    }
    return true;
}

QByteArray wav_bytes(double seconds)
{
    const int rate = 8000;
    const auto frames = static_cast<quint32>(seconds * rate);
    QByteArray data(static_cast<qsizetype>(frames) * 2, '\0');
    for (quint32 i = 0; i < frames; ++i) {
        const auto s = static_cast<qint16>(8000 * std::sin(i * 0.1));
        qToLittleEndian(s, data.data() + i * 2);
    }
    return mono_wav_bytes(rate, data);
}

bool make_folder(const QString &dir, const QString &ext, int count, const QByteArray &bytes)
{
    if (QDir(dir).exists())
        return true;
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        QFile file(
            QStringLiteral("%1/dictee_%2.%3").arg(dir).arg(i, 5, 10, QLatin1Char('0')).arg(ext));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

void bench_folder(const char *name, const QString &dir)
{
    MainWindow w;
    w.show();
    QElapsedTimer load;
    load.start();
    w._load_folder(dir);
    const double load_ms = static_cast<double>(load.nsecsElapsed()) / 1e6;

    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = 0;
    qint64 worst = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last_tick);
        last_tick = now;
    });
    ticker.start();
    while (!every_length_known(w) && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double fill_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    ticker.stop();
    const int rows = w.table->rowCount();
    const QString shown = rows ? w.table->item(rows - 1, 5)->text() : QString();
    std::printf("%s: %d rows, folder opened in %.0f ms; every duration in %.0f ms after that; "
                "worst event-loop delay meanwhile %.1f ms (last cell \"%s\")\n",
                name, rows, load_ms, fill_ms, static_cast<double>(worst) / 1e6, qPrintable(shown));

    // The same span after opening the same folder from a list file whose lengths are all
    // known: what the first layout and paint of the table cost without any probing.
    w._save_db();
    MainWindow again;
    again.show();
    again._load_folder(dir);
    clock.restart();
    last_tick = 0;
    worst = 0;
    ticker.start();
    while (clock.nsecsElapsed() < static_cast<qint64>(fill_ms * 1e6) + 100000000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    std::printf("  baseline, the same folder with every length known (nothing probed): worst "
                "event-loop delay over the same span %.1f ms\n",
                static_cast<double>(worst) / 1e6);
    QFile::remove(dir + QStringLiteral("/.quillory.json"));

    // The window's own first paint (fonts, icons, styles) is paid once, whatever the folder:
    // the same fill again in a window that has painted before the folder opens.
    MainWindow painted;
    painted.show();
    clock.restart();
    while (clock.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    painted._load_folder(dir);
    clock.restart();
    last_tick = 0;
    worst = 0;
    ticker.start();
    while (!every_length_known(painted) && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    std::printf("  window painted before the folder opens: every duration in %.0f ms, worst "
                "event-loop delay meanwhile %.1f ms\n",
                static_cast<double>(clock.nsecsElapsed()) / 1e6, static_cast<double>(worst) / 1e6);
    QFile::remove(dir + QStringLiteral("/.quillory.json"));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QUILLORY_BENCH_HOME")) {
        QCoreApplication app(argc, argv);
        QTemporaryDir home;
        QProcess self;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QUILLORY_BENCH_HOME"), QStringLiteral("1"));
        self.setProcessEnvironment(env);
        self.setProcessChannelMode(QProcess::ForwardedChannels);
        self.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
        self.waitForFinished(-1);
        return self.exitCode();
    }
    // As the program starts: libsndfile first, for the headers it reads fastest.
    init_waveform_library();
    QApplication app(argc, argv);
    QTemporaryDir temp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString wavs = dir + QStringLiteral("/wav10000");
    const QString mp3s = dir + QStringLiteral("/mp3_1000");
    std::printf("generating folders in %s ...\n", qPrintable(dir));
    if (!make_folder(wavs, QStringLiteral("wav"), 10000, wav_bytes(1.5)))
        return 1;
    if (!QDir(mp3s).exists()) {
        const QString one = dir + QStringLiteral("/one.mp3");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("sine=frequency=300:duration=95"),
                      QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
                      QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("32k"),
                      one});
        ffmpeg.waitForFinished(60000);
        QFile mp3(one);
        if (!mp3.open(QIODevice::ReadOnly) ||
            !make_folder(mp3s, QStringLiteral("mp3"), 1000, mp3.readAll()))
            return 1;
    }
    bench_folder("10,000 WAV files", wavs);
    bench_folder("1,000 MP3 files", mp3s);
    return 0;
}
