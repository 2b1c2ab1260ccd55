#pragma once

#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <thread>

// Holds the worker threads back while it lives, so that a list read beside the window is
// certainly still under way; `release` lets them go, now or from another thread later.
class HeldWorkers
{
public:
    HeldWorkers()
    {
        _threads = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] { _gate.acquire(); });
    }
    ~HeldWorkers()
    {
        release();
        if (_later.joinable())
            _later.join();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(_threads);
    }
    HeldWorkers(const HeldWorkers &) = delete;
    HeldWorkers &operator=(const HeldWorkers &) = delete;

    void release()
    {
        if (!_released.exchange(true))
            _gate.release();
    }
    void release_after(int ms)
    {
        _later = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            release();
        });
    }

private:
    QSemaphore _gate;
    std::atomic<bool> _released{false};
    std::thread _later;
    int _threads = 1;
};
