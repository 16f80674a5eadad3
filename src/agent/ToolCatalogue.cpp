// SPDX-License-Identifier: MIT
#include "agent/ToolCatalogue.h"

#include "common/JsonWriter.h"
#include "common/PlatformWording.h"
#include "common/SessionDurations.h"

namespace orvane {
namespace {

// Describes the tools an agent can call, each with its text, a JSON Schema of its arguments and
// behaviour hints, and finds a tool by name. Small helpers make the parts that repeat, and
// buildCatalogue puts them together into one array. toolCatalogue keeps that array for the life of
// the process; toolsListResult serializes it once, and findTool searches whichever catalogue it is
// handed. The schemas only state what arguments are expected: nothing here checks a call against
// them.
QJsonObject annotations(bool readOnly)
{
    return QJsonObject{
        {QStringLiteral("readOnlyHint"), readOnly},
        {QStringLiteral("destructiveHint"), false},
        {QStringLiteral("openWorldHint"), false},
    };
}

// Each name in `required` must also be in `properties`: with additionalProperties false, an
// argument that is required but not described could never be valid. With both empty, the schema
// admits only an empty object.
QJsonObject inputSchema(const QJsonObject &properties, const QJsonArray &required)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), required},
        {QStringLiteral("additionalProperties"), false},
    };
}

// `readOnly` has no default, so each entry has to state whether its tool changes anything.
QJsonObject tool(const char *name, const char *description, bool readOnly, const QJsonObject &properties = {},
                 const QJsonArray &required = {})
{
    return QJsonObject{
        {QStringLiteral("name"), QString::fromUtf8(name)},
        {QStringLiteral("description"), QString::fromUtf8(description)},
        {QStringLiteral("inputSchema"), inputSchema(properties, required)},
        {QStringLiteral("annotations"), annotations(readOnly)},
    };
}

// Shared by turn_on and schedule, so that both describe the argument alike.
QJsonObject keepDisplayAwakeSchema()
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("boolean")},
        {QStringLiteral("description"), QStringLiteral("Keep the display awake too; default false.")},
    };
}

QJsonArray buildCatalogue()
{
    QJsonArray anyDuration;
    QJsonArray timedDuration;
    // Both lists come from the application's own duration options, so a changed option reaches the
    // schemas by itself. Options 0, 30 and 60 would give [0, 30, 60] for turn_on and [30, 60] for
    // schedule, as 0 stands for a session without an end.
    for (const int minutes : sessionDurationOptions) {
        anyDuration.append(minutes);
        if (minutes != 0)
            timedDuration.append(minutes);
    }
    // The default of 60 is stated only in words, here and in the description of turn_on; a change
    // has to reach both texts.
    const QJsonObject turnOnDuration{
        {QStringLiteral("type"), QStringLiteral("integer")},
        {QStringLiteral("enum"), anyDuration},
        {QStringLiteral("description"),
         QStringLiteral("Minutes; default 60. 0 means indefinite for turn_on only.")},
    };
    const QJsonObject scheduleDuration{
        {QStringLiteral("type"), QStringLiteral("integer")},
        {QStringLiteral("enum"), timedDuration},
    };

    // Clients see the tools in this order.
    return QJsonArray{
        tool("get_status",
             "Read live awake state and upcoming schedules. App must be running with agent control enabled.",
             true),
        tool("turn_on", "Start or restart an awake session. Default 60 minutes, display allowed to sleep.",
             false,
             QJsonObject{
                 {QStringLiteral("duration_minutes"), turnOnDuration},
                 {QStringLiteral("keep_display_awake"), keepDisplayAwakeSchema()},
             }),
        tool("turn_off", "End the current awake session. Future schedules remain; cancel them separately.",
             false),
        tool("schedule", PlatformWording::scheduleToolDescription, false,
             QJsonObject{
                 {QStringLiteral("action"),
                  QJsonObject{
                      {QStringLiteral("type"), QStringLiteral("string")},
                      {QStringLiteral("enum"), QJsonArray{QStringLiteral("on"), QStringLiteral("off")}}}},
                 {QStringLiteral("at"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                                    {QStringLiteral("format"), QStringLiteral("date-time")}}},
                 {QStringLiteral("duration_minutes"), scheduleDuration},
                 {QStringLiteral("keep_display_awake"), keepDisplayAwakeSchema()},
             },
             QJsonArray{QStringLiteral("action"), QStringLiteral("at")}),
        tool("list_schedules", "List persisted one-time schedules.", true),
        tool("cancel_schedule", "Cancel a future action by its schedule_id.", false,
             QJsonObject{{QStringLiteral("schedule_id"),
                          QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                      {QStringLiteral("format"), QStringLiteral("uuid")}}}},
             QJsonArray{QStringLiteral("schedule_id")}),
    };
}

} // namespace

// The first call builds the array; should several threads make it at once, the others wait until
// it is ready.
QJsonArray toolCatalogue()
{
    // Built once: every tool call looks its tool up here. Copies share the one array.
    static const QJsonArray catalogue = buildCatalogue();
    return catalogue;
}

QByteArray toolsListResult()
{
    // Made from toolCatalogue, so the listed tools are the ones a lookup in that catalogue finds.
    static const QByteArray bytes = writeJson(QJsonObject{{QStringLiteral("tools"), toolCatalogue()}});
    return bytes;
}

// The comparison is exact and case-sensitive, so "Turn_On" finds nothing. Were a name listed
// twice, the first entry would win.
std::optional<QJsonObject> findTool(const QJsonArray &catalogue, const QString &name)
{
    for (const QJsonValue entry : catalogue) {
        const QJsonValue entryName = entry.toObject().value(QStringLiteral("name"));
        // An entry that is no object or has no text as its name is skipped; without the isString
        // test it would read as an empty name and match an empty `name`.
        if (entryName.isString() && entryName.toString() == name)
            return entry.toObject();
    }
    return std::nullopt;
}

} // namespace orvane
