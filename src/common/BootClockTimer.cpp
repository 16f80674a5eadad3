// SPDX-License-Identifier: MIT
#include "common/BootClockTimer.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace orvane {

// Wraps a Linux timerfd in a Qt object. The first start() creates the descriptor and its notifier,
// later ones only set a new time, and the event loop then delivers expired(). It therefore needs a
// thread with a running Qt event loop.
BootClockTimer::BootClockTimer(QObject *parent) : QObject(parent) {}

BootClockTimer::~BootClockTimer()
{
    // The notifier must go before the descriptor it watches is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool BootClockTimer::start(double seconds)
{
    if (m_fd < 0) {
        m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        if (m_fd < 0)
            return false;
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            std::uint64_t expirations = 0;
            // After a restart or stop() the read finds no expiry, so a stale wake-up ends here.
            if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations || !m_active)
                return;
            // Cleared before the signal, so that a slot may call start() again.
            m_active = false;
            Q_EMIT expired();
        });
    }
    // A zero it_value would disarm the timer; the smallest positive one fires at once.
    const double clamped = std::isfinite(seconds) ? std::max(seconds, 1e-9) : 1e9;
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(clamped);
    spec.it_value.tv_nsec = static_cast<long>((clamped - std::floor(clamped)) * 1e9);
    // Rounding can cut a tiny fraction down to zero nanoseconds.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    if (::timerfd_settime(m_fd, 0, &spec, nullptr) != 0)
        return false;
    m_active = true;
    return true;
}

void BootClockTimer::stop()
{
    m_active = false;
    if (m_fd >= 0) {
        const itimerspec disarm{};
        ::timerfd_settime(m_fd, 0, &disarm, nullptr);
    }
}

double BootClockTimer::now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace orvane
