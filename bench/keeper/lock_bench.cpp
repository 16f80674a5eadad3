// SPDX-License-Identifier: MIT
// How soon a lock is visible in logind after an agent's turn_on and after `orvane on`, side by
// side with `systemd-inhibit --what=idle` on the same logind; and what a turn_on on a running
// session costs (time to the new deadline held, keepers started). See README.md.
//
//   lock_bench [BINDIR] [ROUNDS]
//
// BINDIR holds the `orvane` and `orvane-keeper` to measure (default: this build's bin folder).
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

namespace {

// Two messages in one write, the request and the notification that follows it. Only the request
// has an id, so one answer line has to be read. The line ends stand outside the raw strings, where
// \n would stay a backslash and a letter.
const QByteArray initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n";

// Wall clock time in seconds since the epoch, the scale on which dbus-monitor stamps its messages.
// A monotonic timer could not be subtracted from those stamps.
double realNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Nearest rank, so p = 0 gives the smallest value and p = 1 the largest; an empty list gives 0.
// With 10 values and 0.5 the index is 0.5 * 9 + 0.5 = 5, the sixth smallest.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<qsizetype>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values.at(std::clamp<qsizetype>(index, 0, values.size() - 1));
}

// Waits while events are still handled, so LockWatch goes on reading its monitor; a plain sleep
// would leave that output lying.
void pump(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

// Handles events between checks, because conditions such as a new lock come true only through a
// signal handler. The condition is tested before the deadline, so one that already holds succeeds
// at once.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Watches the system bus with dbus-monitor (its own process, stamping each message as it reads
// it) and notes when logind answers an Inhibit: the moment the lock exists for everyone.
class LockWatch
{
public:
    explicit LockWatch(const DBusTestEnvironment &env)
    {
        env.prepare(m_monitor);
        m_monitor.setReadChannel(QProcess::StandardOutput);
        // Method returns do not carry the name of the method, so all of them are requested and
        // read() pairs them with the Inhibit calls.
        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--address"), env.systemBusAddress(),
                         QStringLiteral("type='method_call',member='Inhibit'"),
                         QStringLiteral("type='method_return'")});
        m_monitor.waitForStarted();
        QObject::connect(&m_monitor, &QProcess::readyReadStandardOutput, [this] { read(); });
        pump(500); // dbus-monitor has become a monitor
    }
    ~LockWatch()
    {
        // Ended here, while m_calls and m_granted still exist: the process object is declared
        // before them and so destroyed after them, and output arriving in between would make
        // read() use them.
        m_monitor.kill();
        m_monitor.waitForFinished();
    }

    /// Locks granted since the last call, as the times logind answered.
    QList<double> take() { return std::exchange(m_granted, {}); }

private:
    // Pairs calls and returns by caller and serial. A call with sender=:1.7 and serial=4 is kept
    // as ":1.7/4"; a return with destination=:1.7 and reply_serial=4 gives the same key, and its
    // time is noted as the lock's.
    void read()
    {
        static const QRegularExpression field(QStringLiteral(R"((\w+)=(\S+))"));
        // Takes whole lines; a partial one stays buffered until more output arrives.
        while (m_monitor.canReadLine()) {
            const QString line = QString::fromUtf8(m_monitor.readLine()).trimmed();
            const bool call = line.startsWith(QLatin1String("method call "));
            const bool reply = line.startsWith(QLatin1String("method return "));
            // The lines that list a message's arguments are skipped, as the header line holds all
            // that is needed.
            if (!call && !reply)
                continue;
            QHash<QString, QString> fields;
            for (auto it = field.globalMatch(line); it.hasNext();) {
                const auto match = it.next();
                // Some values in the header line end in a semicolon, which the pattern takes along
                // and which is cut off here.
                fields.insert(match.captured(1), match.captured(2).remove(QLatin1Char(';')));
            }
            // The destination check leaves out Inhibit calls to other services, such as a session
            // manager.
            if (call && line.contains(QLatin1String("member=Inhibit")) &&
                fields.value(QStringLiteral("destination")) == QLatin1String("org.freedesktop.login1"))
                m_calls.insert(fields.value(QStringLiteral("sender")) + QLatin1Char('/') +
                               fields.value(QStringLiteral("serial")));
            // remove() tells whether the key was waiting, so unrelated returns are ignored and a
            // call is matched once. A refused call is answered by an error message, not a method
            // return, and adds no lock.
            if (reply && m_calls.remove(fields.value(QStringLiteral("destination")) + QLatin1Char('/') +
                                        fields.value(QStringLiteral("reply_serial"))))
                m_granted << fields.value(QStringLiteral("time")).toDouble();
        }
    }

    QProcess m_monitor;
    // Keys, "sender/serial", of the Inhibit calls that have had no return yet.
    QSet<QString> m_calls;
    QList<double> m_granted;
};

// One `orvane --mcp` kept open: one request line, one answer line.
class McpClient
{
public:
    // Reads the handshake's answer before returning, so later calls do not include the client's
    // start.
    McpClient(const DBusTestEnvironment &env, const QString &program)
    {
        env.prepare(m_process);
        m_process.start(program, {QStringLiteral("--mcp")});
        m_process.waitForStarted();
        m_process.write(initialize);
        readLine(30000);
    }
    ~McpClient()
    {
        // End of input lets the server finish by itself; it is killed if it has not ended after 30
        // s.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    // After a time-out this returns whatever is there, possibly nothing, and the callers' search
    // for the expected text then fails.
    QByteArray readLine(int timeoutMs)
    {
        waitUntil([this] { return m_process.canReadLine(); }, timeoutMs);
        return m_process.readLine();
    }

private:
    QProcess m_process;
};

// `arguments` is put in as it stands, so it must already be a JSON object.
QByteArray call(int id, const char *tool, const QByteArray &arguments = "{}")
{
    return QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}";
}

// Waits for the next granted lock; milliseconds from `since`, or nothing.
std::optional<double> lockAfter(LockWatch &watch, double since)
{
    // Callers empty the watch with take() just before they act, or an older lock would be taken
    // for the new one. A lock granted at 100.012 for an action begun at 100.000 gives 12 ms.
    QList<double> granted;
    if (!waitUntil([&] {
            granted << watch.take();
            return !granted.isEmpty();
        }))
        return std::nullopt;
    return (granted.first() - since) * 1000.0;
}

// RSS counts shared pages in full, PSS divides them among the processes that share them.
struct Memory
{
    double rssMb = 0;
    double pssMb = 0;
};

std::optional<Memory> standbyKeeperMemory()
{
    // Entries such as /proc/sys are not processes and have no cmdline file, so opening it fails
    // and they are passed over.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The arguments are separated by NUL bytes. A kernel thread has an empty command line,
        // which still splits into one empty element, so first() is valid.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (!arguments.first().endsWith("orvane-keeper") || !arguments.contains("--standby"))
            continue;
        Memory memory;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (rollup.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : rollup.readAll().split('\n')) {
                // "Rss: 5120 kB" yields 5120, which becomes 5 MB. The other lines are parsed too,
                // but their numbers are not used.
                const double kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble();
                if (line.startsWith("Rss:"))
                    memory.rssMb = kb / 1024;
                else if (line.startsWith("Pss:"))
                    memory.pssMb = kb / 1024;
            }
        }
        return memory;
    }
    return std::nullopt;
}

// The ratio compares medians: 18 ms against a reference of 12 ms prints 1.50. The lower bound of
// 0.001 prevents a division by zero.
void report(const char *label, const QList<double> &ms, const QList<double> &reference)
{
    const double median = percentile(ms, 0.5);
    std::printf("%-44s n %2lld  min %6.1f  median %6.1f  max %6.1f ms  ratio %.2f\n", label,
                static_cast<long long>(ms.size()), percentile(ms, 0), median, percentile(ms, 1),
                median / std::max(percentile(reference, 0.5), 0.001));
}

// One application and one MCP client serve all rounds, and each step waits for logind to be empty
// again before the next starts. The first failure ends the run without a report.
bool measure(const QString &binDir, int rounds)
{
    DBusTestEnvironment env;
    if (!env.start({Service::Logind})) {
        std::fprintf(stderr, "environment: %s\n", qPrintable(env.errorString()));
        return false;
    }
    if (!env.writeSettings({{QStringLiteral("agentControlEnabled"), true},
                            {QStringLiteral("keepDisplayAwake"), false},
                            {QStringLiteral("hasLaunched"), true}}))
        return false;
    const QString program = binDir + QStringLiteral("/orvane");
    AppProcess app(env, program);
    // keepersAnswered() counts lines in the application's error output, and this rule switches on
    // the debug messages of the keeper's logging category.
    app.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvane.keeper.debug=true"));
    if (!app.start() || !app.waitForHeadlessNotice())
        return false;
    LockWatch watch(env);
    McpClient agent(env, program);
    pump(1000); // the application settles (and starts what it starts ahead)
    const auto logindEmpty = [&env] { return env.logindInhibitors().isEmpty(); };
    // A running total since the application started, so just the difference between two readings
    // says something about a call.
    const auto keepersAnswered = [&app] { return int(app.standardError().count("holds awake for")); };

    QList<double> inhibitMs, mcpMs, cliMs, retimeMs, retimeStarts;
    int id = 10;
    for (int round = 0; round < rounds; ++round) {
        // The system's own tool.
        QProcess inhibit;
        env.prepare(inhibit);
        // Drops locks noted earlier, so the next one seen belongs to this step.
        watch.take();
        const double inhibitStart = realNow();
        // systemd-inhibit holds its lock for as long as its command runs; the sleep is far longer
        // than the measurement, and the kill below ends it early.
        inhibit.start(QStringLiteral("systemd-inhibit"),
                      {QStringLiteral("--what=idle"), QStringLiteral("--who=bench"),
                       QStringLiteral("--why=bench"), QStringLiteral("--mode=block"), QStringLiteral("sleep"),
                       QStringLiteral("600")});
        const auto inhibitLock = lockAfter(watch, inhibitStart);
        inhibit.kill();
        inhibit.waitForFinished();
        if (!inhibitLock || !waitUntil(logindEmpty))
            return false;
        inhibitMs << *inhibitLock;
        pump(300);

        // An agent whose `orvane --mcp` runs already.
        watch.take();
        const double mcpStart = realNow();
        agent.send(call(++id, "turn_on", R"({"duration_minutes":60})"));
        const auto mcpLock = lockAfter(watch, mcpStart);
        // The answer line has to be read even though the lock was already seen, or the next
        // readLine() would return it for the wrong request.
        if (!mcpLock || !agent.readLine(20000).contains("\"active\":true"))
            return false;
        mcpMs << *mcpLock;
        pump(300);

        // turn_on again on the running session: the new deadline held, and keepers started.
        const int answeredBefore = keepersAnswered();
        // Timed up to the reply and not through the watch, so a monotonic timer is enough here.
        QElapsedTimer again;
        again.start();
        agent.send(call(++id, "turn_on", R"({"duration_minutes":120})"));
        if (!agent.readLine(20000).contains("\"active\":true"))
            return false;
        retimeMs << double(again.nsecsElapsed()) / 1e6;
        // Gives the messages of keepers just started time to arrive before they are counted again.
        pump(300);
        retimeStarts << double(keepersAnswered() - answeredBefore);

        // Releases the lock, so that `orvane on` below begins without a session, as the two other
        // measured cases do.
        agent.send(call(++id, "turn_off"));
        if (!agent.readLine(20000).contains("\"active\":false") || !waitUntil(logindEmpty))
            return false;
        pump(300);

        // The command line, the application running.
        watch.take();
        QProcess on;
        env.prepare(on);
        // Taken before the process starts, so the figure includes launching the command, as it
        // does for systemd-inhibit.
        const double cliStart = realNow();
        on.start(program, {QStringLiteral("on")});
        const auto cliLock = lockAfter(watch, cliStart);
        if (!cliLock || !on.waitForFinished(20000) || on.exitCode() != 0)
            return false;
        cliMs << *cliLock;
        QProcess off;
        env.prepare(off);
        off.start(program, {QStringLiteral("off")});
        if (!off.waitForFinished(20000) || !waitUntil(logindEmpty))
            return false;
        pump(300);
    }
    report("systemd-inhibit --what=idle: lock visible", inhibitMs, inhibitMs);
    report("MCP turn_on (client running): lock visible", mcpMs, inhibitMs);
    report("orvane on (app running): lock visible", cliMs, inhibitMs);
    std::printf("turn_on on a running session: reply (new deadline held) median %.1f ms, max %.1f ms; "
                "keepers started per call: median %.0f, max %.0f\n",
                percentile(retimeMs, 0.5), percentile(retimeMs, 1), percentile(retimeStarts, 0.5),
                percentile(retimeStarts, 1));
    // Read while the application still runs, before the stop below.
    if (const auto memory = standbyKeeperMemory())
        std::printf("keeper waiting in standby: RSS %.1f MB, PSS %.1f MB\n", memory->rssMb, memory->pssMb);
    else
        std::printf("no keeper waits in standby\n");
    // Success also requires that the application exits with code 0 after SIGTERM.
    return app.stop(SIGTERM) == std::optional<int>(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString binDir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORVANE_BINARY_DIR "/bin");
    // Text that is not a number gives 0 and is raised to one round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    // Line buffering shows each result as it is printed, even when the output goes to a file or a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QFile load(QStringLiteral("/proc/loadavg"));
    // The load average brings its own line end, so the format has none and the fallback text adds
    // one.
    std::printf("%s; %d paired rounds; load average %s", qPrintable(binDir), rounds,
                load.open(QIODevice::ReadOnly) ? load.readAll().constData() : "?\n");
    return measure(binDir, rounds) ? 0 : 1;
}
