// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"
#include "platform/BatteryMonitor.h"

#include <QObject>
#include <QString>

#include <optional>

namespace orvane {

class AwakeService;
class SettingsStore;

/// The battery floor: while the computer runs on its battery, a session ends when the charge
/// falls below the floor, and no session starts below it, whoever asks. On mains power, without a
/// battery or without battery information from the system, it does nothing.
///
/// Its settings ("End the session when the battery falls below N %", off by default, N from
/// `lowestPercent` to `highestPercent`, 20 by default) live in the settings store.
class BatteryFloor : public QObject
{
    Q_OBJECT

public:
    static constexpr int lowestPercent = 5;
    static constexpr int highestPercent = 50;
    static constexpr int defaultPercent = 20;

    /// Both must outlive the rule; from its creation on, every start of the service's session
    /// asks it first.
    BatteryFloor(AwakeService &service, SettingsStore &settings, BatteryMonitor &monitor,
                 QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    int percent() const { return m_percent; }
    /// Each is stored before it counts; fails with the failure's text when it could not be.
    Result<void, QString> setEnabled(bool enabled);
    /// Clamped to `lowestPercent`..`highestPercent`.
    Result<void, QString> setPercent(int percent);

    BatteryReading reading() const;
    /// Whether the rule would end a session now: on, on battery, below the floor.
    bool isBelowFloor() const;
    /// Why the rule has no effect on this computer (no battery, no information), else nothing.
    std::optional<QString> inertReason() const;

Q_SIGNALS:
    /// After a setting or the battery reading changed.
    void changed();

private:
    void evaluate();

    AwakeService &m_service;
    SettingsStore &m_settings;
    BatteryMonitor &m_monitor;
    bool m_enabled = false;
    int m_percent = defaultPercent;
};

} // namespace orvane
