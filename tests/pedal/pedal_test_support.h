#pragma once

#include "foot_pedal_worker.h"

#include <QObject>
#include <QStringList>

// Records what a worker emits, as "pressed:rewind", "released:play" or "status:{text}", in the
// order the GUI thread receives it (the connections are queued, as in the program).
class PedalRecorder : public QObject
{
public:
    explicit PedalRecorder(FootPedalWorker &worker)
    {
        connect(&worker, &FootPedalWorker::pedal_pressed, this, [this](const QString &action) {
            events.append(QStringLiteral("pressed:") + action);
        });
        connect(&worker, &FootPedalWorker::pedal_released, this, [this](const QString &action) {
            events.append(QStringLiteral("released:") + action);
        });
        connect(&worker, &FootPedalWorker::device_status, this,
                [this](const QString &text) { events.append(QStringLiteral("status:") + text); });
    }

    QStringList events;
};

inline QByteArray pedal_report(int button_byte)
{
    return QByteArray::fromRawData("\x00", 1) + QByteArray(1, char(button_byte)) +
           QByteArray(6, '\0');
}
