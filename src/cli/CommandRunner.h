// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/BridgeClient.h"
#include "cli/CommandLine.h"
#include "platform/HoldReader.h"
#include "platform/RunningInstance.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <functional>
#include <optional>

namespace orvane::cli {

/// What a command needs from outside: the tool call (the bridge client, as `orvane --mcp` uses
/// it, with the panel's saved choices left alone), a look at the instance lock, the clock for the
/// sentences, and where to write.
struct CommandServices
{
    /// The running application's answer where it serves the call on the session bus; none where
    /// it does not (no bus, not on it, or a call the bus does not carry), and then `callTool`.
    std::function<std::optional<ToolCallResult>(const QString &name, const QJsonObject &arguments)>
        callServed;
    /// The call through the exchange directory, as an agent's.
    std::function<ToolCallResult(const QString &name, const QJsonObject &arguments)> callTool;
    /// The command line's own start (never an agent's) where the application serves it on the
    /// session bus: a session that ends at `until`, or, with `pid`, a hold while that process
    /// lives (and until `until`, if given). Absent display: the panel's choice. Answers with the
    /// status payload, as `turn_on` does; none where the bus does not carry it.
    std::function<std::optional<ToolCallResult>(std::optional<bool> keepDisplayAwake,
                                                std::optional<double> until, std::optional<qint64> pid)>
        holdServed;
    /// The same start through the exchange directory.
    std::function<ToolCallResult(std::optional<bool> keepDisplayAwake, std::optional<double> until,
                                 std::optional<qint64> pid)>
        holdSession;
    std::function<RunningInstance()> probeInstance;
    std::function<double()> now;
    /// How many stored schedules the settings hold that cannot be read; none when not set.
    std::function<int()> unreadableSchedules;
    /// The path agents start this program by (`orvane mcp-config`).
    std::function<QString()> executablePath;
    /// Who holds the computer awake now (`orvane who`), read from the buses by the command itself.
    std::function<HoldList()> readHolds;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
};

/// The application's answer to `TurnOnAsChosen` that `orvane on` got before Qt was loaded (see
/// `EarlyCall.h`): an empty `errorName` for success.
struct EarlyAnswer
{
    QString errorName;
    QString errorMessage;
};

/// The services of the real program. With `early`, the first `turn_on` that leaves both choices
/// to the panel takes that answer instead of calling again.
CommandServices systemServices(std::optional<EarlyAnswer> early = std::nullopt);

/// Carries out one parsed command; returns the exit status.
int executeCommand(const Command &command, const CommandServices &services);

/// `orvane --help`, in the language of the locale; returns the exit status.
int printProgramHelp(char **argv);

/// The whole command line from `main`: parses argv (argv[1] is a command word) and runs it.
int runCommandLine(int argc, char **argv, std::optional<EarlyAnswer> early = std::nullopt);

} // namespace orvane::cli
