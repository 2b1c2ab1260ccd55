#pragma once

#include <QList>
#include <QWidget>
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

    // Decodes the file and shows its envelope, or the empty-state text when it cannot be read.
    // Does nothing at all without libsndfile. The play position is kept.
    void load_file(const QString &path);
    void clear();
    // Clamped to 0.0 .. 1.0.
    void set_position(double ratio);

    const std::optional<QList<float>> &samples() const { return _samples; }
    double position() const { return _position; }

    static QString empty_text();

signals:
    void seek_requested(double ratio);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QList<float>> _samples;
    double _position = 0.0;
};
