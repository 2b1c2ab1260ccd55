/*
 * Measures audio lengths, trying libsndfile first for anything but MP3 and FFmpeg when that gives
 * nothing. Each request becomes one job on a single worker thread, which posts batches of lengths
 * and then a completion notice to the object's own thread. A shared epoch counter ties them
 * together: a job remembers its value at the start, and cancelling raises it, so older jobs stop
 * and their posted calls emit nothing.
 */
#include "duration_probe.h"

#include "sndfile_api.h"
#include "waveform_ffmpeg.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Results are handed over at least this often, and at most this many at once.
constexpr qint64 BATCH_MS = 50;
constexpr int BATCH_MAX = 250;

std::optional<double> sndfile_duration_s(const QString &path)
{
    const SndfileApi *api = sndfile_api();
    if (!api)
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    SF_INFO info{};
    SNDFILE *file = api->open_fd(fd, SFM_READ, &info, 1);
    if (!file) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<double> seconds;
    // An unknown length leaves the result empty, so the caller turns to FFmpeg. The cast keeps
    // fractions: 66150 frames at 44100 Hz give 1.5 s, not 1.
    if (info.samplerate > 0 && info.frames > 0 && info.frames != SF_COUNT_MAX)
        seconds = static_cast<double>(info.frames) / info.samplerate;
    api->close(file);
    return seconds;
}

} // namespace

std::optional<double> probe_duration_s(const QString &path)
{
    // Only regular files with something in them: a FIFO would block, an empty file has no sound.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return std::nullopt;
    // libsndfile reads MP3 lengths by estimate only; FFmpeg reads the encoder's header first.
    const QString ext = info.suffix().toLower();
    if (ext != QLatin1String("mp3")) {
        if (const std::optional<double> seconds = sndfile_duration_s(path))
            return seconds;
    }
    return ffmpeg_duration_s(path);
}

DurationProbe::DurationProbe(QObject *parent)
    : QObject(parent), _epoch(std::make_shared<std::atomic<quint64>>(0))
{
    // A single thread keeps requests in order.
    _pool.setMaxThreadCount(1);
}

DurationProbe::~DurationProbe()
{
    // Cancelling first limits the wait to the file being probed, not the whole queue.
    cancel_all();
    _pool.waitForDone();
}

quint64 DurationProbe::probe(const QStringList &paths)
{
    const quint64 request = _next_request++;
    const quint64 epoch = _epoch->load();
    std::shared_ptr<std::atomic<quint64>> current = _epoch;
    _pool.start([this, paths, request, epoch, current] {
        QList<Result> batch;
        QElapsedTimer since;
        since.start();
        auto hand_over = [&] {
            if (batch.isEmpty())
                return;
            // The probe waits for this thread before it is destroyed, so it still exists.
            QMetaObject::invokeMethod(
                this,
                [this, request, epoch, results = std::move(batch)] {
                    // Checked again on delivery, since a cancel may come after the batch was
                    // posted.
                    if (_epoch->load() == epoch)
                        emit durations_ready(request, results);
                },
                Qt::QueuedConnection);
            batch = {};
            since.restart();
        };
        for (int i = 0; i < paths.size(); ++i) {
            if (current->load() != epoch)
                return;
            if (const std::optional<double> seconds = probe_duration_s(paths.at(i)))
                batch.append(Result{i, *seconds});
            // An empty batch does not restart the clock, so after 50 ms without a length the next
            // one found goes out at once.
            if (batch.size() >= BATCH_MAX || since.elapsed() >= BATCH_MS)
                hand_over();
        }
        hand_over();
        QMetaObject::invokeMethod(
            this,
            [this, request, epoch] {
                if (_epoch->load() == epoch)
                    emit request_done(request);
            },
            Qt::QueuedConnection);
    });
    return request;
}

void DurationProbe::cancel_all()
{
    // Stops the running job at its next path; clearing the pool removes only jobs not yet started.
    ++*_epoch;
    _pool.clear();
}
