#pragma once

#include <QList>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

class QMouseEvent;
class QPaintEvent;

// The loaded file's envelope as a row of bars, the played part in a second colour, with a
// line at the play position. A left click asks for a seek to that point.
class WaveformWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WaveformWidget)
public:
    explicit WaveformWidget(QWidget *parent = nullptr);
    ~WaveformWidget() override;

    // Shows the empty state and builds the file's envelope on a worker thread; it appears when
    // ready, or the empty state stays when the file cannot be read. A newer load or a clear
    // cancels an older build. Does nothing at all without libsndfile. The play position and
    // any hint are kept.
    void load_file(const QString &path);
    void clear();
    // A short text shown instead of the empty-state text until the next load or clear.
    void set_hint(const QString &text);
    QString hint() const { return _hint; }
    // True from a load until its envelope is ready or known to be missing.
    bool building() const { return _building; }
    // Clamped to 0.0 .. 1.0.
    void set_position(double ratio);

    const std::optional<QList<float>> &samples() const { return _samples; }
    double position() const { return _position; }

    static QString empty_text();

signals:
    void seek_requested(double ratio);
    // A build ended: samples() holds the envelope, or nothing when the file had none.
    void samples_changed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _on_built(quint64 generation, const std::optional<QList<float>> &samples);

    std::optional<QList<float>> _samples;
    double _position = 0.0;
    QString _hint;
    bool _building = false;
    // Raised by every load and clear; a build whose number is no longer current gives up.
    std::shared_ptr<std::atomic<quint64>> _generation;
    // One worker beside the GUI thread: builds run one after another, the newest first in line.
    QThreadPool _pool;
};
