// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/BridgeClient.h"
#include "cli/CommandLine.h"
#include "platform/RunningInstance.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <functional>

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
    std::function<RunningInstance()> probeInstance;
    std::function<double()> now;
    /// How many stored schedules the settings hold that cannot be read; none when not set.
    std::function<int()> unreadableSchedules;
    /// The path agents start this program by (`orvane mcp-config`).
    std::function<QString()> executablePath;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    /// How often `run` looks whether the session it started is still its own.
    int runCheckIntervalMs = 2000;
};

/// The services of the real program.
CommandServices systemServices();

/// Carries out one parsed command; returns the exit status.
int executeCommand(const Command &command, const CommandServices &services);

/// `orvane --help`, in the language of the locale; returns the exit status.
int printProgramHelp(char **argv);

/// The whole command line from `main`: parses argv (argv[1] is a command word) and runs it.
int runCommandLine(int argc, char **argv);

} // namespace orvane::cli
