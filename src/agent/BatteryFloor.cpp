// SPDX-License-Identifier: MIT
#include "agent/BatteryFloor.h"

#include "agent/AwakeService.h"
#include "common/AppStrings.h"
#include "common/SettingsKeys.h"
#include "common/SettingsStore.h"
#include "session/AwakeSession.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

// Ends or refuses sessions while the battery discharges below a set percentage. The constructor
// loads the stored settings, clamping the percentage before it is narrowed to int (80 becomes 50),
// then registers a start check that answers with a refusal text or nothing. Battery changes,
// setting changes and a settled start lead to evaluate(), which shares isBelowFloor() with the
// start check, so both apply one rule. The closing evaluate() covers a session already running at
// construction.
BatteryFloor::BatteryFloor(AwakeService &service, SettingsStore &settings, BatteryMonitor &monitor,
                           QObject *parent)
    : QObject(parent), m_service(service), m_settings(settings), m_monitor(monitor)
{
    m_enabled = m_settings.boolean(SettingsKey::batteryFloorEnabled).value_or(false);
    m_percent = static_cast<int>(
        std::clamp<qint64>(m_settings.integer(SettingsKey::batteryFloorPercent).value_or(defaultPercent),
                           lowestPercent, highestPercent));

    // The session may be gone before the rule (both are the application's); the check holds no
    // pointer the session could outlive.
    const QPointer<BatteryFloor> self(this);
    m_service.addStartCheck([self]() -> std::optional<QString> {
        if (!self || !self->isBelowFloor())
            return std::nullopt;
        return AppStrings::format(
            QT_TRANSLATE_NOOP("Localizable", "Not started: the battery is below %d %%."), {self->m_percent});
    });
    connect(&m_monitor, &BatteryMonitor::changed, this, [this] {
        evaluate();
        Q_EMIT changed();
    });
    // Looked at again once a start has settled (queued: not inside the session's own change).
    connect(
        &m_service.session(), &AwakeSession::isActiveChanged, this,
        [this](bool active) {
            if (active)
                evaluate();
        },
        Qt::QueuedConnection);
    evaluate();
}

Result<void, QString> BatteryFloor::setEnabled(bool enabled)
{
    // A failed store returns here, so the old value stays in force and no signal goes out.
    if (auto stored = m_settings.setBoolean(SettingsKey::batteryFloorEnabled, enabled); !stored.ok())
        return stored;
    m_enabled = enabled;
    // Switching the rule on with the charge already below the floor ends a running session at
    // once.
    evaluate();
    Q_EMIT changed();
    return {};
}

Result<void, QString> BatteryFloor::setPercent(int percent)
{
    const int clamped = std::clamp(percent, lowestPercent, highestPercent);
    if (auto stored = m_settings.setInteger(SettingsKey::batteryFloorPercent, clamped); !stored.ok())
        return stored;
    m_percent = clamped;
    // Raising the floor can end a session: at 25 % charge, going from 20 to 30 does.
    evaluate();
    Q_EMIT changed();
    return {};
}

BatteryReading BatteryFloor::reading() const
{
    return m_monitor.reading();
}

bool BatteryFloor::isBelowFloor() const
{
    // One reading serves all the tests, so they judge the same moment. The comparison is strict:
    // with a floor of 20, a charge of 20 passes and 19 is below.
    const BatteryReading now = m_monitor.reading();
    return m_enabled && now.source == BatteryReading::Source::Battery && now.discharging &&
           now.percentage < m_percent;
}

std::optional<QString> BatteryFloor::inertReason() const
{
    // Judges the power source alone: a battery on mains, or a rule switched off, still gives no
    // reason.
    switch (m_monitor.reading().source) {
    case BatteryReading::Source::None:
        return AppStrings::text(
            QT_TRANSLATE_NOOP("Localizable", "The system gives no battery information: this has no effect."));
    case BatteryReading::Source::NoBattery:
        return AppStrings::text(
            QT_TRANSLATE_NOOP("Localizable", "This computer has no battery: this has no effect."));
    case BatteryReading::Source::Battery:
        break;
    }
    return std::nullopt;
}

void BatteryFloor::evaluate()
{
    const AwakeSession &session = m_service.session();
    // A session still starting counts too, so a charge that drops during the start ends it as
    // well.
    if (!isBelowFloor() || !(session.isActive() || session.isStarting()))
        return;
    m_service.endSessionUnasked(AppStrings::format(
        QT_TRANSLATE_NOOP("Localizable", "Ended: the battery fell below %d %%."), {m_percent}));
}

} // namespace orvane
