#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>

// The length of an audio file in seconds: libsndfile's frame count where it opens the file,
// else the container's or stream's duration through FFmpeg, else a decode of the whole stream.
// Nothing for a file without readable audio (empty, not audio, missing).
std::optional<double> probe_duration_s(const QString &path);

// Finds the lengths of many files on a worker thread and hands them back to the GUI thread in
// batches, so that a folder of ten thousand files costs the window a few short updates.
class DurationProbe : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DurationProbe)
public:
    struct Result
    {
        // Position of the path in the request.
        int index;
        double seconds;
    };

    explicit DurationProbe(QObject *parent = nullptr);
    ~DurationProbe() override;

    // Queues the paths; returns the request's number, which the results carry. Requests are
    // probed in the order made.
    quint64 probe(const QStringList &paths);
    // Drops every request made so far: their remaining results never arrive.
    void cancel_all();

signals:
    // Lengths found, in request order; files without one are left out.
    void durations_ready(quint64 request, const QList<DurationProbe::Result> &results);
    // Every path of the request has been looked at.
    void request_done(quint64 request);

private:
    std::shared_ptr<std::atomic<quint64>> _epoch;
    quint64 _next_request = 1;
    QThreadPool _pool;
};
