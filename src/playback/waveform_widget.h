#pragma once

#include <QList>
#include <QWidget>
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
    // Shown instead while a loaded file's envelope is being built.
    static QString building_text();

signals:
    void seek_requested(double ratio);
    // A build ended: samples() holds the envelope, or nothing when the file had none.
    void samples_changed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Builder;
    // Posted by the builder's thread once a build of the current load has ended.
    Q_INVOKABLE void _take_built();
    // The accessible description: what the view shows in words.
    void _describe();

    std::optional<QList<float>> _samples;
    double _position = 0.0;
    QString _hint;
    bool _building = false;
    // Started at the first load; its thread ends with the widget.
    std::unique_ptr<Builder> _builder;
};
