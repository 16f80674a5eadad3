// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace orvane {

/// What the system says of the computer's battery, as one reading.
struct BatteryReading
{
    enum class Source
    {
        None,      ///< no battery information from the system (its power daemon is not there)
        NoBattery, ///< the system reports no battery present
        Battery,   ///< a battery, with the fields below
    };
    Source source = Source::None;
    /// Running on the battery: unplugged and not charging.
    bool discharging = false;
    /// Charge, 0 to 100.
    double percentage = 0;

    friend bool operator==(const BatteryReading &, const BatteryReading &) = default;
};

/// Follows the computer's battery. It reads from its creation on and says every change; a
/// reading may come later than the creation (the system answers asynchronously), and until then
/// it is `Source::None`.
class BatteryMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    BatteryReading reading() const { return m_reading; }

Q_SIGNALS:
    /// After the reading changed; delivered on the thread the monitor lives in.
    void changed();

protected:
    /// Stores the reading and says so when it differs from the last one.
    void setReading(const BatteryReading &reading)
    {
        if (reading == m_reading)
            return;
        m_reading = reading;
        Q_EMIT changed();
    }

private:
    BatteryReading m_reading;
};

} // namespace orvane
