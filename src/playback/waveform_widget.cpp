#include "waveform_widget.h"

#include "palette.h"
#include "waveform_data.h"
#include "waveform_ffmpeg.h"
#include "waveform_library.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr double BAR_HEIGHT_FACTOR = 0.85;
constexpr double PLAYED_ALPHA = 0.8;
constexpr double UNPLAYED_ALPHA = 0.5;

QColor with_alpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

// One thread of its own builds the envelope of the newest load; a newer load or a clear
// cancels the build in progress. The file to build and the envelope built pass between the
// threads under this class's own lock, never inside a queued call, so a thread checker sees
// every hand-over.
class WaveformWidget::Builder
{
public:
    // `built` runs on the builder's thread once a result is ready to take.
    explicit Builder(std::function<void()> built) : _built(std::move(built))
    {
        _thread = std::thread([this] { _run(); });
    }

    ~Builder()
    {
        {
            const std::lock_guard lock(_mutex);
            _quit = true;
            ++_generation;
        }
        _wake.notify_one();
        _thread.join();
    }

    // Builds `path`'s envelope in place of whatever was asked before.
    void load(const QString &path)
    {
        {
            const std::lock_guard lock(_mutex);
            _path = path;
            _wanted = ++_generation;
            _result.reset();
        }
        _wake.notify_one();
    }

    // Drops what was asked and any result not taken yet.
    void cancel()
    {
        const std::lock_guard lock(_mutex);
        ++_generation;
        _wanted = 0;
        _result.reset();
    }

    // The envelope of the current load, once built (nothing inside: the file had none).
    std::optional<std::optional<QList<float>>> take()
    {
        const std::lock_guard lock(_mutex);
        return std::exchange(_result, std::nullopt);
    }

private:
    void _run()
    {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return _quit || _wanted != 0; });
            if (_quit)
                return;
            const quint64 generation = std::exchange(_wanted, 0);
            const QString path = _path;
            lock.unlock();
            const WaveformCancel cancelled = [&] { return _generation.load() != generation; };
            std::optional<QList<float>> samples = build_waveform_any(path, cancelled);
            lock.lock();
            if (_generation.load() != generation)
                continue;
            _result = std::move(samples);
            lock.unlock();
            _built();
            lock.lock();
        }
    }

    const std::function<void()> _built;
    std::mutex _mutex;
    std::condition_variable _wake;
    // Raised by every load and cancel; a build whose number is no longer current gives up.
    std::atomic<quint64> _generation = 0;
    quint64 _wanted = 0; // the load waiting to be built, 0 for none
    QString _path;
    std::optional<std::optional<QList<float>>> _result;
    bool _quit = false;
    std::thread _thread;
};

WaveformWidget::WaveformWidget(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(70);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Forme d'onde"));
    _describe();
}

void WaveformWidget::_describe()
{
    // What the view paints in words, for screen readers: its hint (a file that cannot be
    // played), the empty-state text, or nothing once the bars are drawn. Setting it tells the
    // screen reader of the change.
    QString text = _hint;
    if (text.isEmpty() && (!_samples || _samples->isEmpty()))
        text = empty_text();
    if (accessibleDescription() != text)
        setAccessibleDescription(text);
}

QString WaveformWidget::empty_text()
{
    return QStringLiteral("Chargez un fichier audio pour afficher la forme d'onde");
}

QString WaveformWidget::building_text()
{
    return QStringLiteral("Calcul de la forme d'onde…");
}

// The builder's thread ends first (a build in progress is cancelled), so nothing it posts
// outlives the widget.
WaveformWidget::~WaveformWidget() = default;

void WaveformWidget::load_file(const QString &path)
{
    _hint.clear();
    if (!WAVEFORM_AVAILABLE) {
        _describe();
        update();
        return;
    }
    _samples.reset();
    _building = true;
    _describe();
    update();
    if (!_builder)
        _builder = std::make_unique<Builder>(
            [this] { QMetaObject::invokeMethod(this, "_take_built", Qt::QueuedConnection); });
    _builder->load(path);
}

void WaveformWidget::_take_built()
{
    // Nothing when a newer load or a clear came after the build that posted this.
    std::optional<std::optional<QList<float>>> built = _builder->take();
    if (!built)
        return;
    _building = false;
    _samples = std::move(*built);
    _describe();
    update();
    emit samples_changed();
}

void WaveformWidget::clear()
{
    if (_builder)
        _builder->cancel();
    _building = false;
    _samples.reset();
    _hint.clear();
    _position = 0.0;
    _describe();
    update();
}

void WaveformWidget::set_hint(const QString &text)
{
    _hint = text;
    _describe();
    update();
}

void WaveformWidget::set_position(double ratio)
{
    // NaN would slip through a plain clamp.
    const double position = std::isnan(ratio) ? 0.0 : std::clamp(ratio, 0.0, 1.0);
    const int old_x = static_cast<int>(_position * width());
    const int new_x = static_cast<int>(position * width());
    _position = position;
    // Reported 25 times a second while playing, but in a long file the line moves a pixel
    // every few seconds: only the bars between the old and the new line change colour.
    if (old_x == new_x)
        return;
    if (!_samples || _samples->isEmpty())
        return;
    const int bar_w = std::max<int>(1, static_cast<int>(width() / _samples->size()));
    const int left = std::min(old_x, new_x) - bar_w - 2;
    const int right = std::max(old_x, new_x) + bar_w + 2;
    update(QRect(left, 0, right - left + 1, height()));
}

void WaveformWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_samples || width() <= 0)
        return;
    emit seek_requested(event->position().x() / width());
}

void WaveformWidget::paintEvent(QPaintEvent *event)
{
    const int w = width();
    const int h = height();
    const double mid = h / 2.0;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, COLORS.color(u"surface"));
    gradient.setColorAt(1, COLORS.color(u"bg"));
    painter.fillRect(rect(), gradient);

    if (!_samples || _samples->isEmpty()) {
        // A file being read is not "no file": the loaded one's envelope is on its way.
        painter.setPen(COLORS.color(_hint.isEmpty() ? u"text_dim" : u"warning"));
        painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextWordWrap,
                         !_hint.isEmpty() ? _hint
                         : _building      ? building_text()
                                          : empty_text());
        return;
    }

    const QList<float> &samples = *_samples;
    const qsizetype n = samples.size();
    const int pos_x = static_cast<int>(_position * w);
    const int bar_w = std::max<int>(1, static_cast<int>(w / n));
    const int fill_w = std::max(1, bar_w - 1);
    const QColor played = with_alpha(COLORS.color(u"waveform_pos"), PLAYED_ALPHA);
    const QColor unplayed = with_alpha(COLORS.color(u"waveform"), UNPLAYED_ALPHA);

    // Only the bars inside the part being repainted (a moving play line repaints a strip).
    const QRect dirty = event->rect();
    const auto first = std::clamp<qsizetype>(
        static_cast<qsizetype>(std::floor(static_cast<double>(dirty.left() - bar_w) * n / w)), 0,
        n);
    const auto last = std::clamp<qsizetype>(
        static_cast<qsizetype>(std::ceil(static_cast<double>(dirty.right() + 1) * n / w)) + 1, 0,
        n);
    painter.setPen(Qt::NoPen);
    for (qsizetype i = first; i < last; ++i) {
        const int x = static_cast<int>(static_cast<double>(i) * w / n);
        const double bar_h = std::fabs(samples[i]) * mid * BAR_HEIGHT_FACTOR;
        painter.fillRect(
            QRect(x, static_cast<int>(mid - bar_h), fill_w, static_cast<int>(bar_h * 2) + 1),
            x < pos_x ? played : unplayed);
    }

    const int mid_row = static_cast<int>(mid);
    painter.setPen(QPen(COLORS.color(u"border"), 1, Qt::DotLine));
    painter.drawLine(0, mid_row, w, mid_row);

    // White on a dark background; on a light one white would not be seen.
    painter.setPen(QPen(play_line_color(COLORS), 2));
    painter.drawLine(pos_x, 0, pos_x, h);

    painter.setPen(QPen(COLORS.color(u"border"), 1, Qt::SolidLine));
    painter.drawLine(0, 0, w, 0);
    painter.drawLine(0, h - 1, w, h - 1);

    // A hint over a waveform that was read leaves the waveform in sight around it.
    if (!_hint.isEmpty()) {
        const QRect band(0, 0, w, h);
        const QRect text = painter.fontMetrics().boundingRect(
            band.adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, _hint);
        const QRect back = QRect(0, text.top() - 3, w, text.height() + 6).intersected(band);
        painter.fillRect(back, with_alpha(COLORS.color(u"surface"), 0.85));
        painter.setPen(COLORS.color(u"warning"));
        painter.drawText(band.adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, _hint);
    }
}
