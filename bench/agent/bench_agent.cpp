// SPDX-License-Identifier: MIT
// Agent control benchmarks. Run by hand:
//
//   bench_agent roundtrip [CALLS]   get_status through `orvane --mcp`: p50 and p95 against a bridge
//                                   host with the directory watcher, one without it (plain 0.25 s
//                                   scans), and the real application
//   bench_agent idle [SECONDS]      CPU share of the real application with agent control on and no
//                                   agent connected
//   bench_agent stall [STRAY] [BURST]
//                                   longest stall of the event loop of a bridge host (in this
//                                   process) with STRAY stray files in the exchange directory, then
//                                   while BURST request files arrive at once; time until all are
//                                   answered
//   bench_agent stored COUNT [APP...]
//                                   the real application (or each APP given) started with COUNT
//                                   stored schedules: launch -> first answer, and SIGTERM -> exit
//   bench_agent pieces [SCHEDULES...]
//                                   in this process, the CPU time of each step of one get_status
//                                   with that many pending schedules (default 0 and 100): the
//                                   application's reply and the MCP side's answer line
//
// The bridge host (`bench_agent host [--no-watch]`) is this program started once more: the
// application's agent control and bridge over a session whose power service does nothing, so the
// watcher can be switched off without a switch in the product.
#include "agent/AgentControl.h"
#include "agent/AwakeSchedule.h"
#include "agent/AwakeService.h"
#include "bridge/AgentBridge.h"
#include "bridge/BridgeClient.h"
#include "bridge/ExchangeFiles.h"
#include "common/Clock.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"
#include "common/SettingsStore.h"
#include "mcp/McpProtocol.h"
#include "platform/PowerService.h"
#include "session/AwakeSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace orvane;

namespace {

// Completes each request at once, inside create() itself, with the fixed handle 1, so the service
// above it runs its sessions without touching the system's inhibitors and without adding their
// cost to the times.
class NoPowerService final : public PowerService
{
public:
    void create(const PowerAssertionRequest &, Completion done) override { done(quint32(1)); }
    void release(quint32) override {}
};

// Builds store, service, control and bridge in the order each is handed to the next, so they are
// destroyed in reverse, then serves requests from the event loop. A bridge that cannot be created
// ends the process with 1 before "ready" is printed.
int runHost(bool watches, const QString &settingsPath)
{
    SettingsStore store(settingsPath);
    // Set before the service and the bridge are built, so they start with agent control on.
    store.setBoolean(QStringLiteral("agentControlEnabled"), true);
    auto clock = std::make_shared<SystemClock>();
    AwakeService service(store, std::make_shared<NoPowerService>(), clock, AwakeService::Options{});
    AgentControl control(service);
    AgentBridge::Options options;
    options.watchesDirectory = watches;
    auto bridge = AgentBridge::create(control, clock, options);
    if (!bridge.ok()) {
        std::fprintf(stderr, "bridge: %s\n", qPrintable(bridge.error().message()));
        return 1;
    }
    // startBenchHost() waits for this line, so it may come only once the bridge exists. Standard
    // output is a pipe there and fully buffered; without the flush the line would stay in the
    // buffer while exec() runs.
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// A copy of this process's environment moved into `home`. Host and MCP client must both get it
// with the same `home`, or they would look for the exchange directory in different places.
QProcessEnvironment benchEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the XDG directories unset, their defaults fall under HOME: .config, where
    // startApplicationHost() writes the settings, and .local/share, where it looks for the
    // exchange directory. Without the display variables the child finds no desktop to open windows
    // on.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir(home).mkpath(QStringLiteral("run"));
    // The XDG base directory specification asks for a runtime directory that its owner alone can
    // access, mode 0700.
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return environment;
}

// Prepares the settings, starts the real application and waits up to 30 s for its exchange
// directory. False can also mean that the process runs but the directory did not appear, so
// callers stop the process in that case too.
bool startApplicationHost(QProcess &host, const QString &home)
{
    QDir(home).mkpath(QStringLiteral(".config/orvane"));
    QDir(home).mkpath(QStringLiteral("run"));
    QFile settings(home + QStringLiteral("/.config/orvane/orvane.conf"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[General]\nagentControlEnabled=true\nhasLaunched=true\n");
    // Closing writes out the buffered text before the application is started and reads it.
    settings.close();
    host.setProcessEnvironment(benchEnvironment(home));
    host.start(QStringLiteral(ORVANE_EXECUTABLE), {});
    if (!host.waitForStarted(30000))
        return false;
    const QString exchange = home + QStringLiteral("/.local/share/app.orvane.Orvane/AgentBridge");
    // The directory is the sign that the bridge is there, looked for every 10 ms. The check after
    // the loop decides, so a directory that appears just as the time runs out still counts.
    const QDeadlineTimer deadline(30000);
    while (!QFileInfo(exchange).isDir() && !deadline.hasExpired())
        QThread::msleep(10);
    return QFileInfo(exchange).isDir();
}

// Starts this same executable in `host` mode and returns once it has printed "ready".
bool startBenchHost(QProcess &host, const QString &home, bool watches)
{
    QDir(home).mkpath(QStringLiteral("run"));
    host.setProcessEnvironment(benchEnvironment(home));
    // main() takes the settings path by position, as the argument after `host`, so it has to come
    // before the optional flag, which is searched for.
    QStringList arguments{QStringLiteral("host"), home + QStringLiteral("/bench.ini")};
    if (!watches)
        arguments << QStringLiteral("--no-watch");
    host.start(QCoreApplication::applicationFilePath(), arguments);
    return host.waitForStarted(30000) && host.waitForReadyRead(30000) && host.readLine().trimmed() == "ready";
}

// Times are in milliseconds.
struct Figures
{
    double p50 = 0;
    double p95 = 0;
    double max = 0;
    int failures = 0;
};

// Nearest rank on a sorted copy; `values` must hold at least one element. With 200 samples and
// 0.95 the index is 0.95 * 199 + 0.5 = 189.55, cut to 189, the 190th smallest value.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Sends one request line and waits up to 30 s for one answer line. Nothing comes back if the time
// runs out or the process ends; a line that is not a JSON object gives an empty object, which
// measure() counts as a failed call.
std::optional<QJsonObject> exchange(QProcess &mcp, const QByteArray &line)
{
    mcp.write(line + '\n');
    const QDeadlineTimer deadline(30000);
    // Bytes can arrive in parts, so one readyRead does not mean a whole line. Passing the
    // remaining time keeps the whole wait within 30 s, however many parts there are.
    while (!mcp.canReadLine()) {
        if (deadline.hasExpired() || !mcp.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    return QJsonDocument::fromJson(mcp.readLine()).object();
}

// Runs one `orvane --mcp` through the handshake, the warm-up and then `calls` timed requests,
// against the host that already runs in `home`. A failed start or handshake gives no figures,
// while a failed tool call is counted and its time kept. `calls` must be at least 1, since
// percentile() needs a sample.
std::optional<Figures> measure(const QString &home, int calls)
{
    QProcess mcp;
    mcp.setProcessEnvironment(benchEnvironment(home));
    mcp.start(QStringLiteral(ORVANE_EXECUTABLE), {QStringLiteral("--mcp")});
    if (!mcp.waitForStarted(30000))
        return std::nullopt;
    if (!exchange(mcp,
                  R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                  R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"))
        return std::nullopt;
    // A notification has no id and gets no answer, so it is written directly; exchange() would
    // wait for a line that does not come.
    mcp.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n");

    Figures figures;
    std::vector<double> samples;
    // The first ten calls are made but not sampled, which keeps one-time costs out of the figures.
    // With 200 calls the loop sends ids 1 to 210; id 0 was the handshake.
    const int warmup = 10;
    for (int i = 0; i < warmup + calls; ++i) {
        const QByteArray call = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i + 1) +
                                R"(,"method":"tools/call","params":{"name":"get_status","arguments":{}}})";
        QElapsedTimer timer;
        timer.start();
        const auto answer = exchange(mcp, call);
        // Covers writing the request, waiting for the answer and parsing it.
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The comparison needs a real `false`: if the answer is a JSON-RPC error or lacks
        // `isError`, the value is undefined, which does not equal false, and the call counts as
        // failed.
        const bool ok =
            answer && answer->value(QStringLiteral("result")).toObject().value(QStringLiteral("isError")) ==
                          QJsonValue(false);
        // Failures are counted from the first call on, the warm-up included.
        if (!ok)
            ++figures.failures;
        if (i >= warmup)
            samples.push_back(ms);
        // Calls of one agent come at human or model pace, not back to back; a short pause also
        // keeps the polling cadence from lining up with the calls.
        QThread::msleep(7);
    }
    // End of input tells an MCP server on standard input and output to finish.
    mcp.closeWriteChannel();
    mcp.waitForFinished(30000);
    figures.p50 = percentile(samples, 0.50);
    figures.p95 = percentile(samples, 0.95);
    figures.max = *std::max_element(samples.begin(), samples.end());
    return figures;
}

// Asks with SIGTERM first, so that the process can shut down in its own way, and uses SIGKILL if
// it is still there after 10 s.
void stopProcess(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// Measures the three application sides one after another, each with its own home and host, so no
// state passes from one to the next. A side that fails gets a line in the table and the others
// still run.
int runRoundTrip(int calls)
{
    std::printf("get_status round trip through orvane --mcp, %d calls each (ms)\n", calls);
    std::printf("%-34s %8s %8s %8s %8s\n", "application side", "p50", "p95", "max", "failed");
    struct Variant
    {
        const char *label;
        int kind; // 0 bench host with watcher, 1 without, 2 real application
    };
    for (const Variant variant :
         {Variant{"bridge, watcher on", 0}, Variant{"bridge, watcher off (0.25 s scans)", 1},
          Variant{"orvane application", 2}}) {
        // Declared before the process, so the directory is removed after the process object is
        // gone.
        QTemporaryDir home;
        QProcess host;
        // Error messages of the host go straight to the terminal, while its standard output stays
        // on the pipe from which "ready" is read.
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const bool started = variant.kind == 2 ? startApplicationHost(host, home.path())
                                               : startBenchHost(host, home.path(), variant.kind == 0);
        if (!started) {
            std::printf("%-34s could not start\n", variant.label);
            stopProcess(host);
            continue;
        }
        const auto figures = measure(home.path(), calls);
        // Stopped before the result is looked at, so the host also ends when there are no figures.
        stopProcess(host);
        if (!figures) {
            std::printf("%-34s no answer\n", variant.label);
            continue;
        }
        std::printf("%-34s %8.2f %8.2f %8.2f %8d\n", variant.label, figures->p50, figures->p95, figures->max,
                    figures->failures);
    }
    return 0;
}

// User plus system time the process has used since it started, or nothing if its stat file cannot
// be read, for example because it has ended.
std::optional<double> cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which may hold spaces, start after the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The list starts at field 3 of the stat line, the state, so utime (field 14) has index 11 and
    // stime (field 15) index 12; that takes at least 13 entries.
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    // The kernel counts in clock ticks: at 100 ticks a second, 200 user and 50 system ticks make
    // 2.5 s.
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// Takes the CPU time twice and reports the difference, so what the launch used before the first
// reading drops out.
int runIdle(int seconds)
{
    QTemporaryDir home;
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startApplicationHost(app, home.path())) {
        std::printf("the application could not start\n");
        stopProcess(app);
        return 1;
    }
    QThread::sleep(3); // past the launch
    const auto before = cpuSeconds(app.processId());
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const auto after = cpuSeconds(app.processId());
    // The measured time, not the requested one, is the divisor, since a sleep can last longer than
    // asked. 0.030 s of CPU in 60.0 s gives 0.050 %.
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    // Stopped after the second reading, so the work of shutting down is not counted.
    stopProcess(app);
    if (!before || !after) {
        std::printf("could not read the application's CPU time\n");
        return 1;
    }
    std::printf("idle application, agent control on, no agent: %.3f s CPU in %.1f s = %.3f %% of one core\n",
                *after - *before, elapsed, 100.0 * (*after - *before) / elapsed);
    return 0;
}

// Longest gap between the firings of a 1 ms timer, less its interval: how long the event loop
// was held by anything else.
class StallProbe : public QObject
{
public:
    // Sets up the timer without starting it. Probe and measured code must share a thread, because
    // a stall shows only as a late firing on the same event loop.
    StallProbe()
    {
        // Qt's default coarse timers may shift their firings, which would look like small stalls.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A firing 41 ms after the last one means the loop was held for about 40 ms. An early
            // firing gives a negative gap, which the maximum below ignores.
            const double gap = double(m_since.nsecsElapsed()) / 1e6 - 1.0;
            m_longest = std::max(m_longest, gap);
            m_since.start();
        });
    }
    // Clears the last result, so one probe can serve several phases.
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    double longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// Runs the event loop as the application does (`exec`, not `processEvents`, which dispatches
// timers differently) until `done` says so, looking every 5 ms.
void runLoopUntil(const std::function<bool()> &done)
{
    // The condition runs on the loop's own thread, first after 5 ms even if it already holds, and
    // later than that while something else holds the loop.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(5);
    loop.exec();
}

// Lets timers and watchers work for about `ms` milliseconds; a plain sleep would hold up the very
// loop being measured.
void spin(int ms)
{
    const QDeadlineTimer deadline(ms);
    runLoopUntil([&] { return deadline.hasExpired(); });
}

// The bridge and the probe share this thread's event loop, so time the bridge spends on the
// directory appears as a gap in the probe. The first phase measures the loop at rest among the
// stray files, the second during the burst.
int runStall(int stray, int burst)
{
    QTemporaryDir home;
    SettingsStore store(home.filePath(QStringLiteral("bench.ini")));
    store.setBoolean(QStringLiteral("agentControlEnabled"), true);
    auto clock = std::make_shared<SystemClock>();
    AwakeService service(store, std::make_shared<NoPowerService>(), clock, AwakeService::Options{});
    AgentControl control(service);
    AgentBridge::Options options;
    options.directory = home.filePath(QStringLiteral("exchange"));
    auto created = AgentBridge::create(control, clock, options);
    if (!created.ok())
        return 1;
    const QByteArray directory = QFile::encodeName(options.directory);
    // Opened after the bridge was created, as nothing here makes the directory itself. Both helper
    // threads reach their files by name relative to this descriptor.
    const int directoryFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < stray; ++i)
        writeExchangeFile(directoryFd, "stray-" + QByteArray::number(i) + ".txt", "x");

    StallProbe probe;
    // Lets the loop deal with the arrival of the stray files before the probe starts.
    spin(500);
    probe.start();
    spin(3000);
    std::printf("%d stray files, 3 s at rest: longest stall %.1f ms\n", stray, probe.longest());

    // The burst comes from another thread, as fast as files can be written; a third thread sees
    // when the last reply is there.
    QList<QByteArray> stems;
    // The names are made before the clock starts, so their cost is not measured. Both threads then
    // read the list and neither changes it.
    for (int i = 0; i < burst; ++i)
        stems.append(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
    // Set by the watching thread and read by the event loop's thread, hence atomic.
    std::atomic<bool> answered{false};
    QElapsedTimer sinceBurst;
    probe.start();
    sinceBurst.start();
    std::thread writer([&] {
        // One expiry serves the whole burst, 15 s after the writer starts, so the last file
        // written has slightly less time left than the first.
        const double expires = clock->now() + 15.0;
        for (const QByteArray &stem : std::as_const(stems)) {
            writeExchangeFile(directoryFd, stem + ".request",
                              R"({"name":"get_status","arguments":{},"expires":)" +
                                  QByteArray::number(expires, 'f', 3) + "}");
        }
    });
    std::thread watcher([&] {
        // Waits for the replies in list order. One that came earlier is found at once when its
        // turn comes, so the loop ends when the last reply exists, whatever order they were
        // written in.
        for (const QByteArray &stem : std::as_const(stems)) {
            const QByteArray reply = stem + ".reply";
            while (::faccessat(directoryFd, reply.constData(), F_OK, 0) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        answered = true;
    });
    const QDeadlineTimer limit(120000);
    runLoopUntil([&] { return answered || limit.hasExpired(); });
    // Includes up to 2 ms until the watching thread looks again and about 5 ms until the loop
    // notices the flag.
    const double took = double(sinceBurst.nsecsElapsed()) / 1e6;
    // The writer has a fixed amount of work and can be joined. The watching thread waits without a
    // limit for a missing reply, so joining it could block forever.
    writer.join();
    if (!answered)
        std::printf("not every request was answered within 120 s\n");
    watcher.detach();
    std::printf("%d requests at once: longest stall %.1f ms, all answered after %.0f ms\n", burst,
                probe.longest(), took);
    ::close(directoryFd);
    // std::_Exit runs no destructors and may leave buffered output unwritten, so it is flushed
    // here. Ending the process this way also ends a watching thread that still loops, while the
    // list it refers to still exists.
    std::fflush(stdout);
    std::_Exit(answered ? 0 : 1);
}

// For each application: fill a new home with schedules, launch, ask until an answer comes, then
// send SIGTERM and time the exit.
int runStored(int count, QStringList apps)
{
    if (apps.isEmpty())
        apps << QStringLiteral(ORVANE_EXECUTABLE);
    std::printf("%d stored schedules (headless, agent control on)\n", count);
    for (const QString &app : std::as_const(apps)) {
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral(".config/orvane"));
        {
            // The inner scope destroys the store before the application opens the same file.
            SettingsStore store(home.filePath(QStringLiteral(".config/orvane/orvane.conf")));
            store.setBoolean(QStringLiteral("agentControlEnabled"), true);
            store.setBoolean(QStringLiteral("hasLaunched"), true);
            QList<AwakeSchedule> schedules;
            // The first schedule lies a day ahead and the others follow a minute apart, so none
            // falls due during the run. With 10000 of them the last comes 599940 s after the
            // first, almost seven days.
            const double first = SystemClock().now() + 86400.0;
            for (int i = 0; i < count; ++i)
                schedules.append({QUuid::createUuid(), QStringLiteral("on"), first + i * 60.0, 60, false});
            saveSchedules(store, schedules);
        }
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.setProcessEnvironment(benchEnvironment(home.path()));
        QElapsedTimer sinceLaunch;
        // Started before the process, so creating it is part of the launch time.
        sinceLaunch.start();
        host.start(app, {});
        const QString exchange = home.path() + QStringLiteral("/.local/share/app.orvane.Orvane/AgentBridge");
        // Stays -1, with an empty outcome, if no answer comes within 120 s.
        double answeredAfter = -1;
        QString outcome;
        const QDeadlineTimer limit(120000);
        while (!limit.hasExpired()) {
            if (!QFileInfo(exchange).isDir()) {
                QThread::msleep(10);
                continue;
            }
            // Each try waits up to 5 s; a try that times out is repeated until the overall limit.
            const ToolCallResult result =
                BridgeClient::callIn(exchange, QStringLiteral("get_status"), {}, 5.0);
            // An error other than the time-out is an answer too, since the application did
            // respond; up to 40 characters of its message are printed in place of "result".
            if (result.ok() || result.error().message() != BridgeClient::timeoutMessage()) {
                answeredAfter = double(sinceLaunch.nsecsElapsed()) / 1e6;
                outcome = result.ok() ? QStringLiteral("result") : result.error().message().left(40);
                break;
            }
        }
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(host.processId()), SIGTERM);
        const bool ended = host.waitForFinished(120000);
        // Taken before the forced kill, so an application that does not end shows about 120000 ms
        // and is marked as killed.
        const double quitAfter = double(sinceSignal.nsecsElapsed()) / 1e6;
        if (!ended) {
            host.kill();
            host.waitForFinished();
        }
        std::printf(
            "  %s\n    launch -> first get_status answer: %.0f ms (%s)\n    SIGTERM -> exit: %.0f ms%s\n",
            qPrintable(app), answeredAfter, qPrintable(outcome), quitAfter, ended ? "" : " (killed)");
    }
    return 0;
}

// Microseconds per run of `step`, the median of several batches.
template <typename Step> double microseconds(Step step)
{
    // Each entry is the mean of 40 runs, which spreads the cost of reading the timer; the median
    // of the 15 entries then leaves out batches that something else disturbed.
    std::vector<double> batches;
    for (int batch = 0; batch < 15; ++batch) {
        QElapsedTimer timer;
        timer.start();
        constexpr int runs = 40;
        for (int i = 0; i < runs; ++i)
            step();
        // A batch of 2,000,000 ns is 2000 microseconds, or 50 for each of its 40 runs.
        batches.push_back(double(timer.nsecsElapsed()) / 1e3 / runs);
    }
    return percentile(batches, 0.5);
}

// Builds a new service and bridge for each count and calls the steps directly, without an event
// loop. The order matters: the reply of the first step feeds the decoding, and the decoded result
// feeds the answer line.
int runPieces(QList<int> counts)
{
    if (counts.isEmpty())
        counts = {0, 100};
    std::printf("%-58s", "one get_status, microseconds per step; schedules:");
    for (const int count : std::as_const(counts))
        std::printf(" %8d", count);
    std::printf("\n");
    struct Row
    {
        const char *label;
        // One figure for each count, in the order of the column headings.
        QList<double> figures;
    };
    // The order must match the `figures` array filled below, which is copied into the rows by
    // index.
    QList<Row> rows{{"application: tool call to reply bytes (replyFor + write)", {}},
                    {"  of which statusPayload()", {}},
                    {"  of which writeJson of the reply", {}},
                    {"MCP side: reply bytes to written result (decodeReply)", {}},
                    {"MCP side: written result to answer line (handle)", {}},
                    {"reply size (bytes)", {}},
                    {"answer line size (bytes)", {}}};
    for (const int count : std::as_const(counts)) {
        QTemporaryDir home;
        SettingsStore store(home.filePath(QStringLiteral("bench.ini")));
        store.setBoolean(QStringLiteral("agentControlEnabled"), true);
        QList<AwakeSchedule> schedules;
        const double first = SystemClock().now() + 86400.0;
        for (int i = 0; i < count; ++i)
            schedules.append({QUuid::createUuid(), QStringLiteral("on"), first + i * 60.0, 60, false});
        saveSchedules(store, schedules);
        auto clock = std::make_shared<SystemClock>();
        AwakeService service(store, std::make_shared<NoPowerService>(), clock, AwakeService::Options{});
        AgentControl control(service);
        AgentBridge::Options options;
        options.directory = home.filePath(QStringLiteral("exchange"));
        // With neither timer nor directory watcher the bridge does no scans of its own beside the
        // timed calls.
        options.startsTimer = false;
        options.watchesDirectory = false;
        auto bridge = AgentBridge::create(control, clock, options);
        if (!bridge.ok())
            return 1;
        // Requests live at most 15 s: each run writes its own, as a client does.
        const auto request = [&] {
            return R"({"name":"get_status","arguments":{},"expires":)" +
                   QByteArray::number(clock->now() + 10, 'f', 3) + "}";
        };
        // Keeps the bytes of the last run for the decoding step. As no event loop runs here, this
        // counts on replyFor() calling back before it returns.
        QByteArray reply;
        const double application = microseconds([&] {
            bridge.value()->replyFor(
                request(), [&](const QJsonObject &object) { reply = writeJson(object, JsonStyle::Compact); });
        });
        const double payload = microseconds([&] { (void)control.statusPayload(); });
        // Built outside the timed step, so the next figure covers the writing alone.
        const QJsonObject replyObject{{QStringLiteral("result"), control.statusPayload()}};
        const double writing = microseconds([&] { (void)writeJson(replyObject, JsonStyle::Compact); });
        BridgeClient::ReplyDecoding decoded;
        // As the MCP server asks for it: the result copied where it is in written form.
        const double decoding = microseconds(
            [&] { decoded = BridgeClient::decodeReply(reply, BridgeClient::ResultForm::Written); });
        const QByteArray line =
            R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_status","arguments":{}}})";
        // Takes the place of the call over the bridge and hands back the result decoded above, so
        // handle() is timed without any transport.
        const auto toolCall = [&](const QString &, const QJsonObject &) {
            return WrittenToolResult(decoded.writtenResult);
        };
        QByteArray answer;
        // The result can be dereferenced because the line has an id and therefore gets an answer.
        const double answering = microseconds([&] { answer = *MCPProtocol::handle(line, toolCall); });
        // The two sizes are turned into doubles so that they fit the same table as the times.
        const double figures[] = {
            application, payload, writing, decoding, answering, double(reply.size()), double(answer.size())};
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i].figures.append(figures[i]);
    }
    for (const Row &row : std::as_const(rows)) {
        std::printf("%-58s", row.label);
        for (const double figure : row.figures)
            std::printf(" %8.1f", figure);
        std::printf("\n");
    }
    return 0;
}

} // namespace

// Picks the mode from the first argument; an unknown or missing one prints the usage and returns
// 2. The application object comes first because the event loop and the timers need it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("host"))
        return runHost(!args.contains(QStringLiteral("--no-watch")), args.value(2));
    if (mode == QLatin1String("roundtrip"))
        return runRoundTrip(args.value(2, QStringLiteral("200")).toInt());
    if (mode == QLatin1String("idle"))
        return runIdle(args.value(2, QStringLiteral("60")).toInt());
    if (mode == QLatin1String("stall"))
        return runStall(args.value(2, QStringLiteral("1000")).toInt(),
                        args.value(3, QStringLiteral("1000")).toInt());
    // With no application named, mid(3) is empty and runStored() uses this build's own.
    if (mode == QLatin1String("stored"))
        return runStored(args.value(2, QStringLiteral("10000")).toInt(), args.mid(3));
    if (mode == QLatin1String("pieces")) {
        QList<int> counts;
        for (const QString &count : args.mid(2))
            counts.append(count.toInt());
        return runPieces(counts);
    }
    std::fprintf(stderr, "usage: bench_agent roundtrip [CALLS] | idle [SECONDS] | stall [STRAY] [BURST] | "
                         "stored COUNT [APP...] | pieces [SCHEDULES...]\n");
    return 2;
}
