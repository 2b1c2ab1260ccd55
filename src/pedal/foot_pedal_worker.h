#pragma once

#include <QThread>

// Placeholder shell: replaced by the pedal work.
class FootPedalWorker : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;
    void stop() {}
};
