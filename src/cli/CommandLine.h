// SPDX-License-Identifier: MIT
#pragma once

#include "common/McpClientConfig.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane::cli {

/// Exit statuses of the command line, for scripts.
enum ExitStatus : int
{
    ExitDone = 0,
    ExitRefused = 1,    ///< the tool refused; its text went to standard error
    ExitUsage = 2,      ///< the arguments were not understood (or name a time past); nothing was done
    ExitNotRunning = 3, ///< no Orvane instance runs, or it did not answer
    ExitCannotExecute = 126,
    ExitCommandNotFound = 127,
};

/// Whether `word`, the first argument, selects the command line rather than the application.
bool isCommandWord(const char *word);

/// Whether `word`, the first argument, is a bare word that names no command (a typo such as
/// "stauts"): the command line then says so rather than starting the application. Options
/// (anything starting with `-`), the empty word, paths and texts with spaces are not.
bool isUnknownCommandWord(const char *word);

/// When a schedule is to run, as the user wrote it: a full RFC 3339 text, or a local wall-clock
/// time for its next occurrence.
struct ScheduleTime
{
    QString rfc3339; ///< set for an RFC 3339 text; otherwise hour and minute are
    int hour = -1;
    int minute = -1;
};

/// One command, as understood from the arguments.
struct Command
{
    enum class Kind
    {
        Help,
        Status,
        On,
        Off,
        Schedule,
        Schedules,
        Cancel,
        Run,
        McpConfig,
        Who,
    };
    Kind kind = Kind::Help;
    QString word;                         ///< the command word as typed (help: the command asked about)
    bool json = false;                    ///< print the tool's payload instead of sentences
    bool follow = false;                  ///< status: a line at every change, until interrupted
    QString format;                       ///< status --follow: "waybar", or empty
    std::optional<int> minutes;           ///< on, run: MINUTES; schedule: --minutes
    std::optional<bool> keepDisplayAwake; ///< on, schedule, run: --display/--no-display
    QString action;                       ///< schedule: "on" or "off"
    ScheduleTime time;                    ///< schedule
    QString scheduleId;                   ///< cancel: canonical upper-case text
    QStringList program;                  ///< run: COMMAND and its arguments
    std::optional<ScheduleTime> until;    ///< on, run: --until TIME
    std::optional<qint64> whilePid;       ///< on: --while-pid PID
    McpClientConfig::Client client = McpClientConfig::Client::Generic; ///< mcp-config: --client
};

/// The outcome of parsing: a command, or the one-line reason why the arguments make none.
struct ParsedCommand
{
    std::optional<Command> command;
    QString error;
    QString usage;     ///< the usage line of the command concerned (or a hint), for the error case
    bool json = false; ///< `--json` was among the options: the error is also printed as JSON
};

/// Parses the arguments after the program name; the first one must be a command word. Pure: reads
/// no clock, no environment and no file, so that each case is one row of a table.
ParsedCommand parseCommandLine(const QStringList &arguments);

/// The usage line of every command.
QString usageText();

/// What `orvane --help` prints: the run modes, the commands' usage lines, where the settings and
/// the exchange directory are, and the exit statuses.
QString programHelp(const QString &settingsPath, const QString &exchangePath);

/// What `orvane COMMAND --help` prints: that command's usage, what it does, its options and its
/// exit statuses. Empty for a word that is no command.
QString commandHelp(const QString &word);

/// The next instant, after `now`, at which the local wall clock shows `hour`:`minute` (today if
/// that is still ahead, else tomorrow). A time that the clock skips on that day (the hour lost when
/// summer time begins) gives the first instant after the skip.
QDateTime nextLocalTime(int hour, int minute, const QDateTime &now);

} // namespace orvane::cli
