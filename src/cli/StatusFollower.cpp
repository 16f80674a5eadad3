// SPDX-License-Identifier: MIT
#include "cli/StatusFollower.h"

#include "agent/Rfc3339.h"
#include "bridge/BusProtocol.h"
#include "bridge/SessionBusClient.h"
#include "cli/CommandOutput.h"
#include "common/JsonWriter.h"

#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QJsonArray>

namespace orvane::cli {
namespace {

// Turns a bus state into one line of plain text, JSON or Waybar JSON, and prints a new line
// whenever the result changes. The follower keeps a property map fed from two sources: full reads,
// and change signals merged into it. Both paths end in the same write step, which rebuilds the
// state from the map, formats it and compares it with the last line printed. The running flag
// decides whether there is a state to format at all. Nothing is read or printed until start() is
// called, and later changes arrive through Qt's event loop.
QString notRunningText()
{
    return QStringLiteral("Orvane is not running.");
}

QString displayClause(bool keepDisplayAwake)
{
    return keepDisplayAwake ? QStringLiteral("display stays awake") : QStringLiteral("display may sleep");
}

QString sentence(const BusState &state, double now)
{
    // Tested first, so an end time left in an inactive state is ignored.
    if (!state.active)
        return QStringLiteral("Not keeping the computer awake.");
    // Zero or a negative end time means no deadline.
    if (state.endTime <= 0)
        return QStringLiteral("Awake until turned off, %1.").arg(displayClause(state.keepDisplayAwake));
    // Both texts go in through one arg() call, so a percent sign in the first cannot be taken for
    // the second placeholder.
    return QStringLiteral("Awake until %1, %2.")
        .arg(CommandOutput::localTimeText(static_cast<double>(state.endTime), now),
             displayClause(state.keepDisplayAwake));
}

// Line feeds inside strings come out escaped, so one object always stays on one output line.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(writeJson(object, JsonStyle::Compact));
}

} // namespace

// Absent values become JSON null instead of dropping their key: with endTime 0 and an empty
// lastError, "deadline" and "last_error" are both null. Times are epoch seconds, written as UTC.
QJsonObject busStatusPayload(const BusState &state)
{
    QJsonArray schedules;
    for (const BusSchedule &schedule : state.schedules) {
        schedules.append(QJsonObject{
            {QStringLiteral("schedule_id"), schedule.id},
            {QStringLiteral("action"), schedule.action},
            {QStringLiteral("at"), formatRfc3339Utc(static_cast<double>(schedule.time))},
            {QStringLiteral("duration_minutes"), static_cast<qint64>(schedule.minutes)},
            {QStringLiteral("keep_display_awake"), schedule.keepDisplayAwake},
        });
    }
    return QJsonObject{
        {QStringLiteral("active"), state.active},
        {QStringLiteral("keep_display_awake"), state.keepDisplayAwake},
        {QStringLiteral("last_error"),
         state.lastError.isEmpty() ? QJsonValue() : QJsonValue(state.lastError)},
        {QStringLiteral("deadline"),
         state.endTime > 0 ? QJsonValue(formatRfc3339Utc(static_cast<double>(state.endTime))) : QJsonValue()},
        {QStringLiteral("schedules"), schedules},
        {QStringLiteral("app_must_remain_open"), true},
        {QStringLiteral("wakes_sleeping_mac"), false},
    };
}

QString followLine(const std::optional<BusState> &state, FollowFormat format, double now)
{
    switch (format) {
    case FollowFormat::Text:
        return state ? sentence(*state, now) : notRunningText();
    case FollowFormat::Json: {
        // Without a state "running" is the only key, so a reader has to check it before the
        // others.
        if (!state)
            return compact(QJsonObject{{QStringLiteral("running"), false}});
        QJsonObject object = busStatusPayload(*state);
        object.insert(QStringLiteral("running"), true);
        object.insert(QStringLiteral("agent_control"), state->agentControl);
        return compact(object);
    }
    case FollowFormat::Waybar: {
        // Waybar hides a module whose text is empty: nothing shows while Orvane does not run.
        QString text;
        // These defaults describe the missing state; the block below replaces them when there is
        // one.
        QString kind = QStringLiteral("not-running");
        QString tooltip = notRunningText();
        if (state) {
            kind = state->active ? QStringLiteral("active") : QStringLiteral("inactive");
            tooltip = sentence(*state, now);
            if (!state->active)
                text = QStringLiteral("off");
            else if (state->endTime > 0)
                text = QStringLiteral("awake until %1")
                           .arg(CommandOutput::localTimeText(static_cast<double>(state->endTime), now));
            else
                text = QStringLiteral("awake");
            // The error goes only into the tooltip, as a further line; text and class stay as they
            // are.
            if (!state->lastError.isEmpty())
                tooltip += QLatin1Char('\n') + state->lastError;
        }
        return compact(QJsonObject{{QStringLiteral("text"), text},
                                   {QStringLiteral("tooltip"), tooltip},
                                   {QStringLiteral("class"), kind},
                                   {QStringLiteral("alt"), kind}});
    }
    }
    // Reached only by a value outside the enumeration.
    return {};
}

StatusFollower::StatusFollower(QDBusConnection connection, FollowFormat format, std::FILE *out,
                               QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_format(format), m_out(out)
{}

void StatusFollower::start()
{
    auto *watcher = new QDBusServiceWatcher(bus::serviceName, m_connection,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // An empty new owner means the name has left the bus. The map is cleared so that
                // no old value survives into the next run.
                if (newOwner.isEmpty()) {
                    m_running = false;
                    m_properties.clear();
                    write();
                } else {
                    // Also covers a direct handover between two owners, where the known properties
                    // belong to the previous one.
                    refresh();
                }
            });
    // Subscribed before the first read, so that no change falls between the two.
    m_connection.connect(bus::serviceName, bus::objectPath, bus::propertiesInterface,
                         QStringLiteral("PropertiesChanged"), this,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    refresh();
}

void StatusFollower::refresh()
{
    // A failed read, whatever its cause, is shown as not running.
    const auto state = SessionBusClient::readState(m_connection);
    m_running = state.ok();
    m_properties = m_running ? state->properties() : QVariantMap();
    write();
}

void StatusFollower::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                       const QStringList &invalidated)
{
    // The signal is shared by all interfaces of the object and names the one it concerns.
    if (interface != bus::interfaceName)
        return;
    // A change carries only some properties: merged into the empty map of a stopped application it
    // would give a partial state. Invalidated properties come without their new values. Either
    // case needs a full read.
    if (!m_running || !invalidated.isEmpty())
        return refresh();
    // Properties not named in the signal keep their earlier values.
    for (auto it = changed.begin(); it != changed.end(); ++it)
        m_properties.insert(it.key(), it.value());
    write();
}

void StatusFollower::write()
{
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const std::optional<BusState> state =
        m_running ? std::optional(busStateFromProperties(m_properties)) : std::nullopt;
    const QString line = followLine(state, m_format, now);
    // A change that leaves the line as it was (a schedule added in text form) says nothing new.
    if (m_wroteLine && line == m_lastLine)
        return;
    // Kept apart from the text, so that the first line is printed whatever it holds.
    m_wroteLine = true;
    m_lastLine = line;
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    // Output to a pipe is usually block-buffered; without the flush a reader would not see the
    // line until much later.
    std::fflush(m_out);
}

} // namespace orvane::cli
