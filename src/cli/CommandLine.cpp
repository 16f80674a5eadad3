// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include "agent/Rfc3339.h"
#include "agent/UuidText.h"
#include "common/SessionDurations.h"

#include <QRegularExpression>

#include <array>
#include <cstring>

namespace orvane::cli {
namespace {

using Kind = Command::Kind;

struct CommandInfo
{
    const char *word;
    Kind kind;
    const char *usage;
};

constexpr std::array<CommandInfo, 7> commands{{
    {"status", Kind::Status, "orvane status [--json] [--follow [--format waybar]]"},
    {"on", Kind::On, "orvane on [MINUTES] [--display | --no-display] [--json]"},
    {"off", Kind::Off, "orvane off [--json]"},
    {"schedule", Kind::Schedule, "orvane schedule on|off TIME [--minutes N] [--display] [--json]"},
    {"schedules", Kind::Schedules, "orvane schedules [--json]"},
    {"cancel", Kind::Cancel, "orvane cancel ID [--json]"},
    {"run", Kind::Run, "orvane run [MINUTES] [--display] -- COMMAND [ARG...]"},
}};

const CommandInfo *findCommand(const QString &word)
{
    for (const CommandInfo &info : commands) {
        if (word == QLatin1String(info.word))
            return &info;
    }
    return nullptr;
}

std::optional<int> durationValue(const QString &text, bool zeroAllowed)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int minutes = text.toInt();
    // The tools' own list: turn_on also takes 0 (until turned off), a schedule does not.
    for (const int offered : sessionDurationOptions) {
        if (offered == minutes && (offered != 0 || zeroAllowed))
            return minutes;
    }
    return std::nullopt;
}

std::optional<ScheduleTime> scheduleTime(const QString &text)
{
    static const QRegularExpression clock(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    if (const QRegularExpressionMatch match = clock.match(text); match.hasMatch()) {
        const int hour = match.captured(1).toInt();
        const int minute = match.captured(2).toInt();
        if (hour > 23 || minute > 59)
            return std::nullopt;
        return ScheduleTime{{}, hour, minute};
    }
    if (parseRfc3339(text))
        return ScheduleTime{text, -1, -1};
    return std::nullopt;
}

class Parser
{
public:
    Parser(const CommandInfo &info, const QStringList &arguments) : m_info(info), m_arguments(arguments)
    {
        m_command.kind = info.kind;
        m_command.word = QString::fromLatin1(info.word);
    }

    ParsedCommand parse()
    {
        QStringList positional;
        qsizetype i = 1;
        bool sawSeparator = false;
        for (; i < m_arguments.size(); ++i) {
            const QString &argument = m_arguments.at(i);
            if (argument == QLatin1String("--")) {
                sawSeparator = true;
                ++i;
                break;
            }
            if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
                Command help;
                help.kind = Kind::Help;
                return {help, {}, {}};
            }
            if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
                if (!option(argument, i))
                    return failure();
                continue;
            }
            positional << argument;
        }

        if (m_command.kind == Kind::Run) {
            if (!sawSeparator)
                return failure(QStringLiteral("put -- before the command, as in: orvane run -- make"));
            m_command.program = m_arguments.mid(i);
            if (m_command.program.isEmpty() || m_command.program.first().isEmpty())
                return failure(QStringLiteral("no command after --"));
        } else if (sawSeparator) {
            return failure(QStringLiteral("unexpected --"));
        }
        if (!positionals(positional))
            return failure();
        if (!m_command.format.isEmpty() && !m_command.follow)
            return failure(QStringLiteral("--format belongs to --follow"));
        if (!m_command.format.isEmpty() && m_command.json)
            return failure(QStringLiteral("--format and --json exclude each other"));
        return {m_command, {}, {}};
    }

private:
    bool accepts(Kind kind, std::initializer_list<Kind> kinds) const
    {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    }

    bool option(const QString &argument, qsizetype &index)
    {
        const Kind kind = m_command.kind;
        if (argument == QLatin1String("--json") && kind != Kind::Run) {
            m_command.json = true;
            return true;
        }
        if (kind == Kind::Status && argument == QLatin1String("--follow")) {
            m_command.follow = true;
            return true;
        }
        if (kind == Kind::Status &&
            (argument == QLatin1String("--format") || argument.startsWith(QLatin1String("--format=")))) {
            QString value;
            if (argument.contains(QLatin1Char('='))) {
                value = argument.section(QLatin1Char('='), 1);
            } else {
                if (index + 1 >= m_arguments.size())
                    return error(QStringLiteral("--format needs a name"));
                value = m_arguments.at(++index);
            }
            if (value != QLatin1String("waybar"))
                return error(QStringLiteral("--format must be waybar, not '%1'").arg(value));
            m_command.format = value;
            return true;
        }
        if ((argument == QLatin1String("--display") || argument == QLatin1String("--no-display")) &&
            accepts(kind, {Kind::On, Kind::Schedule, Kind::Run}) &&
            (argument == QLatin1String("--display") || kind == Kind::On)) {
            const bool value = argument == QLatin1String("--display");
            if (m_command.keepDisplayAwake && *m_command.keepDisplayAwake != value)
                return error(QStringLiteral("--display and --no-display exclude each other"));
            m_command.keepDisplayAwake = value;
            return true;
        }
        if (kind == Kind::Schedule &&
            (argument == QLatin1String("--minutes") || argument.startsWith(QLatin1String("--minutes=")))) {
            QString value;
            if (argument.contains(QLatin1Char('='))) {
                value = argument.section(QLatin1Char('='), 1);
            } else {
                if (index + 1 >= m_arguments.size())
                    return error(QStringLiteral("--minutes needs a number"));
                value = m_arguments.at(++index);
            }
            const std::optional<int> minutes = durationValue(value, false);
            if (!minutes)
                return error(
                    QStringLiteral("--minutes must be 15, 30, 60, 120, 240 or 480, not '%1'").arg(value));
            m_command.minutes = minutes;
            return true;
        }
        return error(QStringLiteral("unknown option '%1'").arg(argument));
    }

    bool positionals(const QStringList &positional)
    {
        switch (m_command.kind) {
        case Kind::Status:
        case Kind::Off:
        case Kind::Schedules:
        case Kind::Help:
            return none(positional);
        case Kind::On:
        case Kind::Run:
            if (positional.size() > 1)
                return unexpected(positional.at(1));
            if (!positional.isEmpty()) {
                m_command.minutes = durationValue(positional.first(), true);
                if (!m_command.minutes)
                    return error(
                        QStringLiteral("'%1' is not a duration; use 0 (until turned off), 15, 30, 60, "
                                       "120, 240 or 480 minutes")
                            .arg(positional.first()));
            }
            return true;
        case Kind::Schedule:
            return schedule(positional);
        case Kind::Cancel: {
            if (positional.isEmpty())
                return error(QStringLiteral("missing ID (see orvane schedules)"));
            if (positional.size() > 1)
                return unexpected(positional.at(1));
            const std::optional<QUuid> id = parseUuidText(positional.first());
            if (!id)
                return error(QStringLiteral("'%1' is not a schedule id (see orvane schedules)")
                                 .arg(positional.first()));
            m_command.scheduleId = uuidText(*id);
            return true;
        }
        }
        return true;
    }

    bool schedule(const QStringList &positional)
    {
        if (positional.isEmpty())
            return error(QStringLiteral("missing on or off"));
        const QString &action = positional.first();
        if (action != QLatin1String("on") && action != QLatin1String("off"))
            return error(QStringLiteral("the action must be on or off, not '%1'").arg(action));
        m_command.action = action;
        if (positional.size() < 2)
            return error(QStringLiteral("missing TIME"));
        if (positional.size() > 2)
            return unexpected(positional.at(2));
        const std::optional<ScheduleTime> time = scheduleTime(positional.at(1));
        if (!time)
            return error(QStringLiteral("'%1' is not a time; use HH:MM (local time) or RFC 3339 with a zone, "
                                        "such as 2026-06-01T22:00:00+02:00")
                             .arg(positional.at(1)));
        m_command.time = *time;
        // An "off" keeps no session settings; taking them would let a typo pass unnoticed.
        if (action == QLatin1String("off") && (m_command.minutes || m_command.keepDisplayAwake))
            return error(QStringLiteral("--minutes and --display belong to schedule on"));
        return true;
    }

    bool none(const QStringList &positional)
    {
        return positional.isEmpty() || unexpected(positional.first());
    }

    bool unexpected(const QString &argument)
    {
        return error(QStringLiteral("unexpected argument '%1'").arg(argument));
    }

    bool error(const QString &message)
    {
        m_error = message;
        return false;
    }

    ParsedCommand failure(const QString &message = {})
    {
        if (!message.isEmpty())
            m_error = message;
        return {std::nullopt, QStringLiteral("orvane %1: %2").arg(m_command.word, m_error),
                QStringLiteral("Usage: ") + QString::fromLatin1(m_info.usage)};
    }

    const CommandInfo &m_info;
    const QStringList &m_arguments;
    Command m_command;
    QString m_error;
};

} // namespace

bool isCommandWord(const char *word)
{
    if (!word)
        return false;
    for (const CommandInfo &info : commands) {
        if (std::strcmp(word, info.word) == 0)
            return true;
    }
    return false;
}

ParsedCommand parseCommandLine(const QStringList &arguments)
{
    const CommandInfo *info = arguments.isEmpty() ? nullptr : findCommand(arguments.first());
    if (!info) {
        return {std::nullopt,
                QStringLiteral("orvane: unknown command '%1'")
                    .arg(arguments.isEmpty() ? QString() : arguments.first()),
                usageText()};
    }
    return Parser(*info, arguments).parse();
}

QString usageText()
{
    QString text = QStringLiteral("Usage:\n");
    for (const CommandInfo &info : commands)
        text += QStringLiteral("  ") + QString::fromLatin1(info.usage) + QLatin1Char('\n');
    text +=
        QStringLiteral("MINUTES: 15 30 60 120 240 480, or 0 = until turned off (default 60; run: until the "
                       "command ends).\nTIME: HH:MM (next occurrence, local time) or RFC 3339 with a zone.\n"
                       "Exit status: 0 done, 1 refused, 2 usage error, 3 Orvane not running or not "
                       "answering; run: the command's own.\n");
    return text;
}

QDateTime nextLocalTime(int hour, int minute, const QDateTime &now)
{
    const QDateTime localNow = now.toLocalTime();
    for (int day = 0; day < 3; ++day) {
        const QDate date = localNow.date().addDays(day);
        // Walk past a skipped stretch of wall-clock time one minute at a time (at most a few hours).
        QTime time(hour, minute);
        for (int step = 0; step < 24 * 60; ++step) {
            QDateTime candidate(date, time, Qt::LocalTime);
            if (candidate.isValid()) {
                if (candidate > localNow)
                    return candidate;
                break;
            }
            time = time.addSecs(60);
            if (time == QTime(0, 0))
                break;
        }
    }
    return {};
}

} // namespace orvane::cli
