// SPDX-License-Identifier: MIT
#include "cli/CommandRunner.h"

#include "agent/AwakeSchedule.h"
#include "agent/Rfc3339.h"
#include "bridge/ExchangeDirectory.h"
#include "bridge/SessionBusClient.h"
#include "cli/CommandOutput.h"
#include "cli/StatusFollower.h"
#include "common/AppIdentity.h"
#include "common/AppStrings.h"
#include "common/JsonWriter.h"
#include "common/McpClientConfig.h"
#include "common/SettingsStore.h"
#include "platform/ExecutablePath.h"
#include "platform/linux/BusHoldReader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace orvane::cli {
namespace {

using AppStrings::format;
using AppStrings::text;
using Kind = Command::Kind;

// Carries out a parsed command and yields the exit status of the process. Most commands are one
// call to the running application, with tool name, arguments and printed text chosen by the
// command's kind. The `run` command instead starts a program and keeps the computer awake around
// it: it installs signal handlers, starts a session if none is active, waits for the program, and
// ends the session if it is still its own. The signal handlers and the waiting code share
// process-wide variables, so a process can hold only one such run at a time.
void write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Text is converted to the locale's encoding here, whereas bytes, such as the JSON output, go
// through the other overload unchanged.
void write(std::FILE *stream, const QString &text)
{
    write(stream, text.toLocal8Bit());
}

void writeLine(std::FILE *stream, const QString &text)
{
    write(stream, text + QLatin1Char('\n'));
}

// What a script reads from "code" in a JSON error, beside the exit status.
namespace ErrorCode {
const QString usage = QStringLiteral("usage");
const QString pastTime = QStringLiteral("past_time");
const QString tooFar = QStringLiteral("too_far");
const QString refused = QStringLiteral("refused");
const QString notRunning = QStringLiteral("not_running");
const QString noAnswer = QStringLiteral("no_answer");
const QString noPath = QStringLiteral("no_path");
const QString blocked = QStringLiteral("instance_lock_blocked");
const QString noSystemBus = QStringLiteral("no_system_bus");
} // namespace ErrorCode

// A failure goes to standard error as a sentence; with --json, standard output gets it as well,
// as one JSON object, so that a script reading standard output never finds it empty.
int fail(const CommandServices &services, bool json, const QString &code, int status, const QString &message,
         const QString &usage = {})
{
    writeLine(services.err, message);
    if (!usage.isEmpty())
        write(services.err, usage.endsWith(QLatin1Char('\n')) ? usage : usage + QLatin1Char('\n'));
    if (json)
        write(services.out,
              writeJson(QJsonObject{{QStringLiteral("error"), message}, {QStringLiteral("code"), code}}) +
                  '\n');
    return status;
}

// The application's refusals are fixed English texts that agents match on; people at a terminal
// read them in their own language.
constexpr const char *noAnswerText =
    QT_TRANSLATE_NOOP("Localizable", "Orvane did not respond. Open this app edition and enable Allow agent "
                                     "control. Request expired; check status before retrying.");
constexpr const char *applicationTexts[] = {
    QT_TRANSLATE_NOOP("Localizable", "Enable Allow agent control in Orvane first."),
    QT_TRANSLATE_NOOP("Localizable", "Schedule not found."),
    QT_TRANSLATE_NOOP("Localizable", "Unknown tool or unexpected arguments."),
    QT_TRANSLATE_NOOP("Localizable",
                      "Provide action on/off and a future ISO 8601 at timestamp with timezone."),
    QT_TRANSLATE_NOOP("Localizable", "Use an end time in the future, at most 24 hours ahead."),
    QT_TRANSLATE_NOOP("Localizable", "Processes cannot be watched here."),
    noAnswerText,
};

// The application's refusals that name a process, with the number where the texts say %@.
constexpr const char *processTexts[] = {
    QT_TRANSLATE_NOOP("Localizable", "No process %@ runs."),
    QT_TRANSLATE_NOOP("Localizable", "Process %@ belongs to another user."),
    QT_TRANSLATE_NOOP("Localizable", "Process %@ cannot be watched."),
};

QString localized(const QString &message)
{
    for (const char *known : applicationTexts) {
        if (message == QLatin1String(known))
            return text(known);
    }
    for (const char *known : processTexts) {
        const QStringList parts = QString::fromLatin1(known).split(QStringLiteral("%@"));
        if (parts.size() != 2 || !message.startsWith(parts[0]) || !message.endsWith(parts[1]) ||
            message.size() <= parts[0].size() + parts[1].size())
            continue;
        const QString pid = message.mid(parts[0].size(), message.size() - parts[0].size() - parts[1].size());
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (digits.match(pid).hasMatch())
            return format(known, {pid});
    }
    return message;
}

int failureStatus(const ToolCallResult &result)
{
    return result.error().code == AgentErrorCode::NoAnswer ? ExitNotRunning : ExitRefused;
}

int toolFailure(const CommandServices &services, bool json, const ToolCallResult &result)
{
    const int status = failureStatus(result);
    return fail(services, json, status == ExitNotRunning ? ErrorCode::noAnswer : ErrorCode::refused, status,
                localized(result.error().message()));
}

QString notRunningMessage()
{
    return text(QT_TRANSLATE_NOOP("Localizable", "Orvane is not running."));
}

QString blockedMessage()
{
    return text(QT_TRANSLATE_NOOP(
        "Localizable",
        "Orvane is not running: its instance lock is not a file of this user, so it cannot start."));
}

QString unreadableSchedulesMessage()
{
    return text(QT_TRANSLATE_NOOP("Localizable", "Some stored schedules could not be read."));
}

// Whether no application can be there to answer.
bool isGone(RunningInstance instance)
{
    return instance == RunningInstance::NotRunning || instance == RunningInstance::Blocked;
}

// One tool call: on the session bus where the application answers there; otherwise through the
// files, with the instance looked at first, so that nobody waits five seconds for an application
// that is not there. The look costs the kernel a pause of its own (reading the lock list waits for
// every processor), so an answer on the bus comes without it. The tool's result, or the exit
// status once the failure is written.
Result<QJsonObject, int> callRunning(const CommandServices &services, const QString &name,
                                     const QJsonObject &arguments, bool json = false)
{
    if (services.callServed) {
        if (std::optional<ToolCallResult> served = services.callServed(name, arguments)) {
            if (!served->ok())
                return Failure(toolFailure(services, json, *served));
            return std::move(served->value());
        }
    }
    const RunningInstance instance = services.probeInstance();
    if (isGone(instance)) {
        return Failure(
            instance == RunningInstance::Blocked
                ? fail(services, json, ErrorCode::blocked, ExitNotRunning, blockedMessage())
                : fail(services, json, ErrorCode::notRunning, ExitNotRunning, notRunningMessage()));
    }
    ToolCallResult result = services.callTool(name, arguments);
    if (!result.ok())
        return Failure(toolFailure(services, json, result));
    return std::move(result.value());
}

// Only what the user gave is inserted, which leaves the choice of a default to the tool. `run`
// does not come through here and fills in its own values.
QJsonObject toolArguments(const Command &command, double now)
{
    QJsonObject arguments;
    if (command.minutes)
        arguments.insert(QStringLiteral("duration_minutes"), *command.minutes);
    if (command.keepDisplayAwake)
        arguments.insert(QStringLiteral("keep_display_awake"), *command.keepDisplayAwake);
    if (command.kind == Kind::Schedule) {
        arguments.insert(QStringLiteral("action"), command.action);
        QString at = command.time.rfc3339;
        // An empty text means that the user gave a clock time. It is resolved only now, against
        // `now`, and sent in UTC: 22:00 in a zone two hours ahead is sent as 20:00 UTC.
        if (at.isEmpty()) {
            const QDateTime when = nextLocalTime(command.time.hour, command.time.minute,
                                                 QDateTime::fromMSecsSinceEpoch(qint64(now * 1000.0)));
            at = formatRfc3339Utc(double(when.toSecsSinceEpoch()));
        }
        arguments.insert(QStringLiteral("at"), at);
    }
    if (command.kind == Kind::Cancel)
        arguments.insert(QStringLiteral("schedule_id"), command.scheduleId);
    return arguments;
}

QString toolName(Kind kind)
{
    switch (kind) {
    case Kind::Status:
        return QStringLiteral("get_status");
    case Kind::On:
        return QStringLiteral("turn_on");
    case Kind::Off:
        return QStringLiteral("turn_off");
    case Kind::Schedule:
        return QStringLiteral("schedule");
    case Kind::Schedules:
        return QStringLiteral("list_schedules");
    case Kind::Cancel:
        return QStringLiteral("cancel_schedule");
    case Kind::Help:
    case Kind::Run:
    case Kind::McpConfig:
    case Kind::Who:
        break;
    }
    return {};
}

QString humanText(Kind kind, const QJsonObject &payload, double now)
{
    switch (kind) {
    case Kind::Status:
        return CommandOutput::statusText(payload, now);
    case Kind::On:
    case Kind::Off:
        return CommandOutput::sessionLine(payload, now) + QLatin1Char('\n');
    case Kind::Schedule:
        return CommandOutput::scheduledText(payload, now);
    case Kind::Schedules:
        return CommandOutput::schedulesText(payload, now);
    case Kind::Cancel:
        return text(QT_TRANSLATE_NOOP("Localizable", "Schedule cancelled.")) + QLatin1Char('\n');
    case Kind::Help:
    case Kind::Run:
    case Kind::McpConfig:
    case Kind::Who:
        break;
    }
    return {};
}

// --- the session bus ---------------------------------------------------------------------------

ToolCallResult busFailure(const SessionBusClient::CallError &error)
{
    const AgentErrorCode code = error.kind == SessionBusClient::CallError::Kind::NoAnswer
                                    ? AgentErrorCode::NoAnswer
                                    : AgentErrorCode::Refused;
    return Failure(AgentError{error.message, code});
}

// Session commands through the running application's session-bus API, which answers in one
// round trip where the files take a scan. Nothing when the bus cannot carry the call (no bus, no
// application on it, a tool it does not offer, or agent control off, which the files put in their
// own words): the files carry it then.
// A connection of the command's own, made on first use and closed when the command is done: a
// process that ends with the shared session connection still open can have QtDBus's thread
// deliver a late message while the process takes its types down, which Qt reports on stderr.
class CommandBus
{
public:
    explicit CommandBus(std::optional<EarlyAnswer> early = std::nullopt) : m_early(std::move(early)) {}
    CommandBus(const CommandBus &) = delete;
    CommandBus &operator=(const CommandBus &) = delete;
    ~CommandBus()
    {
        if (m_connection)
            QDBusConnection::disconnectFromBus(name());
    }

    const QDBusConnection &connection()
    {
        if (!m_connection)
            m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name());
        return *m_connection;
    }

    /// The answer to `TurnOnAsChosen` that came before Qt was loaded, once.
    std::optional<Result<void, SessionBusClient::CallError>> takeEarlyAnswer()
    {
        const std::optional<EarlyAnswer> early = std::exchange(m_early, std::nullopt);
        if (!early)
            return std::nullopt;
        if (early->errorName.isEmpty())
            return Result<void, SessionBusClient::CallError>();
        return Result<void, SessionBusClient::CallError>(
            Failure(SessionBusClient::callError(early->errorName, early->errorMessage)));
    }

private:
    static QString name() { return QStringLiteral("orvane-command"); }

    std::optional<QDBusConnection> m_connection;
    std::optional<EarlyAnswer> m_early;
};

std::optional<ToolCallResult> callOverSessionBus(CommandBus &bus, const QString &name,
                                                 const QJsonObject &arguments)
{
    using BusKind = SessionBusClient::CallError::Kind;
    const bool reads = name == QLatin1String("get_status") || name == QLatin1String("list_schedules");
    const bool turnsOn = name == QLatin1String("turn_on");
    const bool turnsOff = name == QLatin1String("turn_off");
    if (!reads && !turnsOn && !turnsOff)
        return std::nullopt;
    const QJsonValue minutes = arguments.value(QStringLiteral("duration_minutes"));
    const QJsonValue display = arguments.value(QStringLiteral("keep_display_awake"));
    if ((!minutes.isUndefined() && !minutes.isDouble()) || (!display.isUndefined() && !display.isBool()))
        return std::nullopt;

    const QDBusConnection &connection = bus.connection();
    if (turnsOn || turnsOff) {
        // What the command leaves open is what the panel has chosen; the bus's TurnOn leaves the
        // panel's saved choices as they are, as the command line's sessions do.
        const auto readChoiceThenTurnOn = [&]() -> Result<void, SessionBusClient::CallError> {
            const auto chosen = SessionBusClient::readState(connection);
            if (!chosen.ok())
                return Failure(chosen.error());
            return SessionBusClient::turnOn(
                connection,
                minutes.isUndefined() ? chosen->durationMinutes : static_cast<quint32>(minutes.toInt()),
                display.isUndefined() ? chosen->keepDisplayAwake : display.toBool());
        };
        Result<void, SessionBusClient::CallError> done;
        if (turnsOff) {
            done = SessionBusClient::turnOff(connection);
        } else if (minutes.isUndefined() && display.isUndefined()) {
            // Both choices the panel's: one call, no read before it; it may have been made before
            // Qt was loaded.
            if (auto early = bus.takeEarlyAnswer())
                done = std::move(*early);
            else
                done = SessionBusClient::turnOnAsChosen(connection);
            // An application of an older build knows only TurnOn.
            if (!done.ok() && done.error().name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                done = readChoiceThenTurnOn();
        } else if (minutes.isUndefined() || display.isUndefined()) {
            done = readChoiceThenTurnOn();
        } else {
            done =
                SessionBusClient::turnOn(connection, static_cast<quint32>(minutes.toInt()), display.toBool());
        }
        if (!done.ok())
            return done.error().kind == BusKind::NotServed ? std::nullopt
                                                           : std::optional(busFailure(done.error()));
    }
    const auto state = SessionBusClient::readState(connection);
    if (!state.ok()) {
        // After a change, the files must not carry it out once more.
        if (turnsOn || turnsOff)
            return Failure(AgentError{state.error().message, AgentErrorCode::NoAnswer});
        return state.error().kind == BusKind::NotServed ? std::nullopt
                                                        : std::optional(busFailure(state.error()));
    }
    if (reads && !state->agentControl)
        return std::nullopt;
    return ToolCallResult(busStatusPayload(*state));
}

// The command line's own starts over the bus: nothing when the bus cannot carry them.
std::optional<ToolCallResult> holdOverSessionBus(CommandBus &bus, std::optional<bool> keepDisplayAwake,
                                                 std::optional<double> until, std::optional<qint64> pid)
{
    using BusKind = SessionBusClient::CallError::Kind;
    const QDBusConnection &connection = bus.connection();
    if (!keepDisplayAwake) {
        const auto state = SessionBusClient::readState(connection);
        if (!state.ok())
            return state.error().kind == BusKind::NotServed ? std::nullopt
                                                            : std::optional(busFailure(state.error()));
        keepDisplayAwake = state->keepDisplayAwake;
    }
    const qint64 end = until ? std::llround(*until) : 0;
    const auto done = pid ? SessionBusClient::holdWhileProcess(connection, static_cast<quint32>(*pid), end,
                                                               *keepDisplayAwake)
                          : SessionBusClient::turnOnUntil(connection, end, *keepDisplayAwake);
    if (!done.ok()) {
        // An application of an older build serves the bus without these methods: the files carry it.
        if (done.error().kind == BusKind::NotServed)
            return std::nullopt;
        return busFailure(done.error());
    }
    const auto state = SessionBusClient::readState(connection);
    if (!state.ok())
        return Failure(AgentError{state.error().message, AgentErrorCode::NoAnswer});
    return ToolCallResult(busStatusPayload(*state));
}

// --- run -------------------------------------------------------------------------------------

volatile sig_atomic_t g_child = 0;
// A forwarded signal that arrived while there was no child. execute() looks at it before it starts
// the program.
volatile sig_atomic_t g_interrupted = 0;
// The write end of the pipe that ends the wait in waitForChild. It is global because a signal
// handler receives no object; while it is -1, the handler's write simply fails.
int g_wakeWrite = -1;

// Without a child the signal is only noted, so that execute() can end the session before leaving.
// With one, a signal that another process sent with kill, whose si_code is 0 or below, is passed
// on, while one raised by the kernel is not.
void onForwardedSignal(int signalNumber, siginfo_t *info, void *)
{
    // Read once, so that the test and the kill use the same id.
    const pid_t child = g_child;
    if (child <= 0) {
        g_interrupted = signalNumber;
        return;
    }
    // What the terminal sends (Ctrl-C, hang-up) reaches the command itself, which shares our
    // process group; passing it on as well would deliver it twice.
    if (info && info->si_code > 0)
        return;
    ::kill(child, signalNumber);
}

// Does no more than write a byte, which is allowed in a signal handler; the child itself is
// collected in waitForChild.
void onChildEnded(int)
{
    // The interrupted code may be about to read errno, so the handler must leave it as it was.
    const int saved = errno;
    const char byte = 0;
    // The pipe does not block. If it is full the byte is lost, but then it already holds enough to
    // wake the reader.
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}

// The same list serves to install the handlers, to block the signals around fork and to reset them
// in the child, so the three stay in step.
constexpr int forwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

enum class Lookup
{
    Found,
    NotFound,
    NotExecutable,
    Directory,
};

Lookup lookUpProgram(const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    auto check = [](const QByteArray &path) {
        struct stat info
        {
        };
        if (::stat(path.constData(), &info) != 0)
            return Lookup::NotFound;
        if (S_ISDIR(info.st_mode))
            return Lookup::Directory;
        return S_ISREG(info.st_mode) && ::access(path.constData(), X_OK) == 0 ? Lookup::Found
                                                                              : Lookup::NotExecutable;
    };
    if (encoded.contains('/'))
        return check(encoded);
    const char *pathVariable = std::getenv("PATH");
    const QByteArray path =
        pathVariable ? QByteArray(pathVariable) : QByteArrayLiteral("/usr/local/bin:/usr/bin:/bin");
    Lookup best = Lookup::NotFound;
    for (const QByteArray &directory : path.split(':')) {
        const Lookup found =
            check((directory.isEmpty() ? QByteArrayLiteral(".") : directory) + '/' + encoded);
        if (found == Lookup::Found)
            return found;
        // A directory of that name in PATH is passed over, as the shell does; said only when
        // nothing better turns up.
        if (found == Lookup::NotExecutable || (found == Lookup::Directory && best == Lookup::NotFound))
            best = found;
    }
    return best;
}

// When a session is to end, from --until and a length: the earlier of them; none for neither.
// Fails with the exit status once the reason is written.
Result<std::optional<double>, int> endTime(const Command &command, const CommandServices &services)
{
    const double now = services.now();
    std::optional<double> end;
    if (command.minutes && *command.minutes > 0)
        end = now + *command.minutes * 60.0;
    if (!command.until)
        return end;
    const ScheduleTime &time = *command.until;
    double until = 0;
    QString written = time.rfc3339;
    if (!time.rfc3339.isEmpty()) {
        until = parseRfc3339(time.rfc3339).value_or(0);
    } else {
        until =
            double(nextLocalTime(time.hour, time.minute, QDateTime::fromMSecsSinceEpoch(qint64(now * 1000.0)))
                       .toSecsSinceEpoch());
        written = QStringLiteral("%1:%2")
                      .arg(time.hour, 2, 10, QLatin1Char('0'))
                      .arg(time.minute, 2, 10, QLatin1Char('0'));
    }
    const QString prefix = QStringLiteral("orvane %1: ").arg(command.word);
    if (until <= now)
        return Failure(
            fail(services, command.json, ErrorCode::pastTime, ExitUsage,
                 prefix + format(QT_TRANSLATE_NOOP("Localizable", "%@ is in the past"), {written})));
    if (until > now + 24 * 3600.0)
        return Failure(fail(
            services, command.json, ErrorCode::tooFar, ExitUsage,
            prefix + format(QT_TRANSLATE_NOOP("Localizable", "%@ is more than 24 hours ahead"), {written})));
    return std::optional<double>(end ? std::min(*end, until) : until);
}

// The command line's own start: on the session bus where the application answers there;
// otherwise, once the instance is looked at, through the files. The status payload, or the exit
// status once the failure is written.
Result<QJsonObject, int> callHold(const CommandServices &services, bool json,
                                  std::optional<bool> keepDisplayAwake, std::optional<double> until,
                                  std::optional<qint64> pid)
{
    std::optional<ToolCallResult> answer;
    if (services.holdServed)
        answer = services.holdServed(keepDisplayAwake, until, pid);
    if (!answer) {
        const RunningInstance instance = services.probeInstance();
        if (isGone(instance))
            return Failure(
                instance == RunningInstance::Blocked
                    ? fail(services, json, ErrorCode::blocked, ExitNotRunning, blockedMessage())
                    : fail(services, json, ErrorCode::notRunning, ExitNotRunning, notRunningMessage()));
        answer = services.holdSession(keepDisplayAwake, until, pid);
    }
    if (!answer->ok())
        return Failure(toolFailure(services, json, *answer));
    return std::move(answer->value());
}

// `on --until` and `on --while-pid`.
int holdSession(const Command &command, const CommandServices &services)
{
    const Result<std::optional<double>, int> end = endTime(command, services);
    if (!end.ok())
        return end.error();
    const Result<QJsonObject, int> result =
        callHold(services, command.json, command.keepDisplayAwake, *end, command.whilePid);
    if (!result.ok())
        return result.error();
    if (command.json)
        write(services.out, writeJson(*result) + '\n');
    else if (command.whilePid)
        writeLine(services.out, CommandOutput::heldLine(*result, *command.whilePid, services.now()));
    else
        writeLine(services.out, CommandOutput::sessionLine(*result, services.now()));
    return ExitDone;
}

class RunCommand
{
public:
    RunCommand(const Command &command, const CommandServices &services)
        : m_command(command), m_services(services)
    {}

    int execute()
    {
        const QString program = m_command.program.first();
        const Lookup lookup = lookUpProgram(program);
        if (lookup != Lookup::Found) {
            QString why;
            switch (lookup) {
            case Lookup::NotFound:
                why = text(QT_TRANSLATE_NOOP("Localizable", "command not found"));
                break;
            case Lookup::Directory:
                why = text(QT_TRANSLATE_NOOP("Localizable", "is a directory"));
                break;
            case Lookup::NotExecutable:
            case Lookup::Found:
                why = text(QT_TRANSLATE_NOOP("Localizable", "not executable"));
                break;
            }
            writeLine(m_services.err, QStringLiteral("orvane run: %1: %2").arg(program, why));
            return lookup == Lookup::NotFound ? ExitCommandNotFound : ExitCannotExecute;
        }
        const Result<std::optional<double>, int> end = endTime(m_command, m_services);
        if (!end.ok())
            return end.error();

        installHandlers();
        if (g_interrupted)
            return 128 + g_interrupted;
        return runChild(*end);
    }

private:
    void installHandlers()
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
            m_wakeRead = pipeFds[0];
            g_wakeWrite = pipeFds[1];
        }
        struct sigaction action
        {
        };
        action.sa_sigaction = &onForwardedSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signalNumber : forwardedSignals)
            ::sigaction(signalNumber, &action, nullptr);
        struct sigaction chld
        {
        };
        chld.sa_handler = &onChildEnded;
        chld.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&chld.sa_mask);
        ::sigaction(SIGCHLD, &chld, nullptr);
        // A command that a signal ended while it waited for its go must not take `run` with it
        // when the go is written; the command itself gets the default back before it starts.
        ::signal(SIGPIPE, SIG_IGN);
    }

    int runChild(std::optional<double> end)
    {
        QList<QByteArray> encoded;
        for (const QString &argument : m_command.program)
            encoded << QFile::encodeName(argument);
        std::vector<char *> argv;
        for (QByteArray &argument : encoded)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        int errorPipe[2];
        // The child waits on this until the application holds the computer for it: the command
        // never runs unheld, and does not run at all when the hold is refused.
        int goPipe[2];
        if (::pipe2(errorPipe, O_CLOEXEC) != 0 || ::pipe2(goPipe, O_CLOEXEC) != 0) {
            writeLine(m_services.err,
                      QStringLiteral("orvane run: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return ExitCannotExecute;
        }

        // Held back across fork, so that a signal finds the child's id in place when it is handled.
        sigset_t blocked;
        sigset_t previous;
        sigemptyset(&blocked);
        for (const int signalNumber : forwardedSignals)
            sigaddset(&blocked, signalNumber);
        ::sigprocmask(SIG_BLOCK, &blocked, &previous);
        // The child is held for while it still waits to become the command, and the application
        // names the hold after the process ("While make runs"): it is born with the name the
        // command will have, taken from this process for the moment of the fork.
        char ownName[16] = {};
        ::prctl(PR_GET_NAME, ownName);
        const QByteArray commandName =
            QFile::encodeName(QFileInfo(m_command.program.first()).fileName()).left(15);
        ::prctl(PR_SET_NAME, commandName.constData());
        const pid_t child = ::fork();
        if (child != 0)
            ::prctl(PR_SET_NAME, ownName);
        if (child == 0) {
            for (const int signalNumber : forwardedSignals)
                ::signal(signalNumber, SIG_DFL);
            ::signal(SIGCHLD, SIG_DFL);
            ::signal(SIGPIPE, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
            ::close(goPipe[1]);
            char go = 0;
            ssize_t read;
            do {
                read = ::read(goPipe[0], &go, 1);
            } while (read < 0 && errno == EINTR);
            if (read != 1)
                ::_exit(ExitCannotExecute);
            ::execvp(argv.front(), argv.data());
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(errorPipe[1], &error, sizeof error);
            ::_exit(ExitCommandNotFound);
        }
        if (child > 0)
            g_child = child;
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::close(errorPipe[1]);
        ::close(goPipe[0]);
        if (child < 0) {
            ::close(errorPipe[0]);
            ::close(goPipe[1]);
            writeLine(m_services.err,
                      QStringLiteral("orvane run: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return ExitCannotExecute;
        }

        const Result<QJsonObject, int> held =
            callHold(m_services, false, m_command.keepDisplayAwake, end, child);
        if (!held.ok()) {
            ::close(goPipe[1]);
            ::close(errorPipe[0]);
            const int status = waitForChild(child);
            g_child = 0;
            // A signal that ended the waiting child ended `run` as well.
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
            return held.error();
        }
        const char go = 1;
        [[maybe_unused]] const ssize_t sent = ::write(goPipe[1], &go, 1);
        ::close(goPipe[1]);

        int execError = 0;
        ssize_t got;
        do {
            got = ::read(errorPipe[0], &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
        ::close(errorPipe[0]);

        const int status = waitForChild(child);
        g_child = 0;
        if (got == sizeof execError) {
            writeLine(m_services.err,
                      QStringLiteral("orvane run: %1: %2")
                          .arg(m_command.program.first(), QString::fromLocal8Bit(std::strerror(execError))));
            return execError == ENOENT ? ExitCommandNotFound : ExitCannotExecute;
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return ExitCannotExecute;
    }

    // The application watches the child itself and ends its hold when it ends; nothing here
    // needs to tell it.
    int waitForChild(pid_t child)
    {
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended == child)
                return status;
            if (ended < 0 && errno != EINTR)
                return 0;
            pollfd wake{m_wakeRead, POLLIN, 0};
            if (::poll(&wake, m_wakeRead >= 0 ? 1 : 0, m_wakeRead >= 0 ? -1 : 50) > 0) {
                char drain[64];
                while (::read(m_wakeRead, drain, sizeof drain) > 0) {
                }
            }
        }
    }

    const Command &m_command;
    const CommandServices &m_services;
    // The read end that belongs to g_wakeWrite, or -1 if the pipe could not be made.
    int m_wakeRead = -1;
};

int listHolds(const Command &command, const CommandServices &services)
{
    const HoldList list = services.readHolds();
    if (!list.systemBusReachable)
        return fail(services, command.json, ErrorCode::noSystemBus, ExitNotRunning,
                    QStringLiteral("orvane who: ") +
                        text(QT_TRANSLATE_NOOP("Localizable", "the system bus cannot be reached")));
    if (command.json) {
        write(services.out, writeJson(CommandOutput::holdsJson(list, services.now())) + '\n');
    } else {
        write(services.out, CommandOutput::holdsText(list, services.now()));
    }
    // What was listed is all there is to say on standard output; that logind's part is missing is
    // for the person reading.
    if (!list.logindListed)
        writeLine(services.err, QStringLiteral("orvane who: ") +
                                    text(QT_TRANSLATE_NOOP(
                                        "Localizable", "logind did not answer; its locks are not listed")));
    return ExitDone;
}

int followStatus(const Command &command, const CommandServices &services)
{
    const QDBusConnection connection = QDBusConnection::sessionBus();
    if (!connection.isConnected()) {
        writeLine(services.err, QStringLiteral("orvane status --follow needs the session bus: %1")
                                    .arg(connection.lastError().message()));
        return ExitNotRunning;
    }
    const FollowFormat format = command.format == QLatin1String("waybar") ? FollowFormat::Waybar
                                : command.json                            ? FollowFormat::Json
                                                                          : FollowFormat::Text;
    StatusFollower follower(connection, format, services.out);
    follower.start();
    return QCoreApplication::exec();
}

} // namespace

CommandServices systemServices(std::optional<EarlyAnswer> early)
{
    CommandServices services;
    // Shared by the copies of the services; the last one closes the connection. The command
    // line's sessions leave the panel's saved choices alone, on either path.
    auto bus = std::make_shared<CommandBus>(std::move(early));
    services.callServed = [bus](const QString &name, const QJsonObject &arguments) {
        return callOverSessionBus(*bus, name, arguments);
    };
    services.callTool = [](const QString &name, const QJsonObject &arguments) {
        return BridgeClient::call(name, arguments, BridgeClient::CallOptions{true});
    };
    services.holdServed = [bus](std::optional<bool> keepDisplayAwake, std::optional<double> until,
                                std::optional<qint64> pid) {
        return holdOverSessionBus(*bus, keepDisplayAwake, until, pid);
    };
    services.holdSession = [](std::optional<bool> keepDisplayAwake, std::optional<double> until,
                              std::optional<qint64> pid) {
        QJsonObject arguments;
        if (keepDisplayAwake)
            arguments.insert(QStringLiteral("keep_display_awake"), *keepDisplayAwake);
        BridgeClient::CallOptions options;
        options.keepPreferences = true;
        options.until = until;
        options.whilePid = pid;
        return BridgeClient::call(QStringLiteral("turn_on"), arguments, options);
    };
    services.probeInstance = [] {
        // Beside the exchange directory, where instances that serve the same directory meet; and
        // the runtime folder, where builds before that kept it.
        QStringList paths{QFileInfo(exchangeDirectory()).path() + QLatin1Char('/') +
                          AppIdentity::applicationId() + QStringLiteral(".lock")};
        paths << runtimeInstanceLockPaths();
        paths.removeDuplicates();
        return probeInstanceLocks(paths);
    };
    services.now = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    services.unreadableSchedules = [] {
        // Read only: repairing an unreadable file is the application's to do, not a command's,
        // which would write the file under the running application.
        const QString path = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("orvane"), QStringLiteral("orvane"))
                                 .fileName();
        return loadStoredSchedules(SettingsStore(path, SettingsStore::Access::ReadOnly)).unreadable;
    };
    services.executablePath = &applicationExecutablePath;
    services.readHolds = [] {
        // Connections of the command's own, closed before it ends (see CommandBus).
        const QString systemName = QStringLiteral("orvane-who-system");
        const QString sessionName = QStringLiteral("orvane-who-session");
        HoldList list;
        {
            BusHoldReader reader(QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemName),
                                 QDBusConnection::connectToBus(QDBusConnection::SessionBus, sessionName));
            list = reader.read();
        }
        QDBusConnection::disconnectFromBus(systemName);
        QDBusConnection::disconnectFromBus(sessionName);
        return list;
    };
    return services;
}

int executeCommand(const Command &command, const CommandServices &services)
{
    switch (command.kind) {
    case Kind::Help:
        write(services.out, commandHelp(command.word));
        return ExitDone;
    case Kind::Run:
        return RunCommand(command, services).execute();
    case Kind::McpConfig: {
        const QString path = services.executablePath();
        if (path.isEmpty())
            return fail(services, false, ErrorCode::noPath, ExitRefused,
                        QStringLiteral("orvane mcp-config: ") +
                            text(QT_TRANSLATE_NOOP("Localizable", "the path of this program is not known")));
        QByteArray configuration = McpClientConfig::configurationText(command.client, path);
        if (!configuration.endsWith('\n'))
            configuration += '\n';
        write(services.out, configuration);
        return ExitDone;
    }
    case Kind::Schedule:
        // Said here rather than by the application, whose refusal speaks to agents and would not
        // say which part of the command was wrong.
        if (!command.time.rfc3339.isEmpty()) {
            const std::optional<double> at = parseRfc3339(command.time.rfc3339);
            if (at && *at <= services.now())
                return fail(services, command.json, ErrorCode::pastTime, ExitUsage,
                            QStringLiteral("orvane schedule: ") +
                                format(QT_TRANSLATE_NOOP("Localizable", "%@ is in the past"),
                                       {command.time.rfc3339}));
        }
        break;
    case Kind::Status:
        if (command.follow)
            return followStatus(command, services);
        break;
    case Kind::Who:
        return listHolds(command, services);
    case Kind::On:
        if (command.until || command.whilePid)
            return holdSession(command, services);
        break;
    case Kind::Off:
    case Kind::Schedules:
    case Kind::Cancel:
        break;
    }

    const Result<QJsonObject, int> result =
        callRunning(services, toolName(command.kind), toolArguments(command, services.now()), command.json);
    if (!result.ok())
        return result.error();
    if (command.json)
        write(services.out, writeJson(*result) + '\n');
    else
        write(services.out, humanText(command.kind, *result, services.now()));
    // The list shows what could be read; the user learns that more was stored.
    if (command.kind == Kind::Schedules && services.unreadableSchedules && services.unreadableSchedules() > 0)
        writeLine(command.json ? services.err : services.out, unreadableSchedulesMessage());
    return ExitDone;
}

int printProgramHelp(char **argv)
{
    int coreArgc = 1;
    QCoreApplication core(coreArgc, argv);
    AppStrings::installTranslations(core);
    write(stdout, programHelp(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                  QStringLiteral("/orvane/orvane.conf"),
                              exchangeDirectory()));
    return ExitDone;
}

int runCommandLine(int argc, char **argv, std::optional<EarlyAnswer> early)
{
    // For the translations, which Qt looks up through the application object, and the session
    // bus, which needs one; nothing here runs its event loop.
    int applicationArgc = 1;
    QCoreApplication application(applicationArgc, argv);
    AppStrings::installTranslations(application);
    // Qt's table of registered types must outlive its D-Bus thread, which may still be delivering
    // a message while a quick command exits. Global objects go in the reverse order of their
    // making, so the table is made before any connection: the D-Bus types are registered first.
    qRegisterMetaType<QDBusObjectPath>();
    qRegisterMetaType<QDBusSignature>();
    qRegisterMetaType<QDBusVariant>();

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandServices services = systemServices(std::move(early));
    const ParsedCommand parsed = parseCommandLine(arguments);
    if (!parsed.command)
        return fail(services, parsed.json, ErrorCode::usage, ExitUsage, parsed.error, parsed.usage);
    return executeCommand(*parsed.command, services);
}

} // namespace orvane::cli
