// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvane {

/// A single-shot timer on CLOCK_BOOTTIME: time the machine spends asleep counts, so a hold that
/// was meant to end during sleep ends at wake-up instead of hours later.
class BootClockTimer : public QObject
{
    Q_OBJECT

public:
    explicit BootClockTimer(QObject *parent = nullptr);
    ~BootClockTimer() override;

    /// (Re)starts the timer to expire `seconds` from now; false if the system refused a timer.
    bool start(double seconds);
    void stop();
    bool isActive() const { return m_active; }

    /// Seconds on CLOCK_BOOTTIME.
    static double now();

Q_SIGNALS:
    void expired();

private:
    int m_fd = -1;
    bool m_active = false;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace orvane
