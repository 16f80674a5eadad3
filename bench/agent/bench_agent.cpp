// SPDX-License-Identifier: MIT
// Agent control benchmarks. Run by hand:
//
//   bench_agent roundtrip [CALLS]   get_status through `orvane --mcp`: p50 and p95 against a bridge
//                                   host with the directory watcher, one without it (plain 0.25 s
//                                   scans), and the real application
//   bench_agent idle [SECONDS]      CPU share of the real application with agent control on and no
//                                   agent connected
//
// The bridge host (`bench_agent host [--no-watch]`) is this program started once more: the
// application's agent control and bridge over a session whose power service does nothing, so the
// watcher can be switched off without a switch in the product.
#include "agent/AgentControl.h"
#include "bridge/AgentBridge.h"
#include "common/Clock.h"
#include "common/SettingsStore.h"
#include "platform/PowerService.h"
#include "session/AwakeSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace orvane;

namespace {

class NoPowerService final : public PowerService
{
public:
    CreateResult create(const PowerAssertionRequest &) override { return quint32(1); }
    void release(quint32) override {}
};

int runHost(bool watches, const QString &settingsPath)
{
    SettingsStore store(settingsPath);
    store.setBoolean(QStringLiteral("agentControlEnabled"), true);
    auto clock = std::make_shared<SystemClock>();
    AwakeSession session(store, std::make_shared<NoPowerService>(), clock, true);
    AgentControl control(session, store);
    AgentBridge::Options options;
    options.watchesDirectory = watches;
    auto bridge = AgentBridge::create(control, clock, options);
    if (!bridge.ok()) {
        std::fprintf(stderr, "bridge: %s\n", qPrintable(bridge.error().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

QProcessEnvironment benchEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir(home).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return environment;
}

bool startApplicationHost(QProcess &host, const QString &home)
{
    QDir(home).mkpath(QStringLiteral(".config/orvane"));
    QDir(home).mkpath(QStringLiteral("run"));
    QFile settings(home + QStringLiteral("/.config/orvane/orvane.conf"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[General]\nagentControlEnabled=true\nhasLaunched=true\n");
    settings.close();
    host.setProcessEnvironment(benchEnvironment(home));
    host.start(QStringLiteral(ORVANE_EXECUTABLE), {});
    if (!host.waitForStarted(30000))
        return false;
    const QString exchange = home + QStringLiteral("/.local/share/app.orvane.Orvane/AgentBridge");
    const QDeadlineTimer deadline(30000);
    while (!QFileInfo(exchange).isDir() && !deadline.hasExpired())
        QThread::msleep(10);
    return QFileInfo(exchange).isDir();
}

bool startBenchHost(QProcess &host, const QString &home, bool watches)
{
    QDir(home).mkpath(QStringLiteral("run"));
    host.setProcessEnvironment(benchEnvironment(home));
    QStringList arguments{QStringLiteral("host"), home + QStringLiteral("/bench.ini")};
    if (!watches)
        arguments << QStringLiteral("--no-watch");
    host.start(QCoreApplication::applicationFilePath(), arguments);
    return host.waitForStarted(30000) && host.waitForReadyRead(30000) && host.readLine().trimmed() == "ready";
}

struct Figures
{
    double p50 = 0;
    double p95 = 0;
    double max = 0;
    int failures = 0;
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

std::optional<QJsonObject> exchange(QProcess &mcp, const QByteArray &line)
{
    mcp.write(line + '\n');
    const QDeadlineTimer deadline(30000);
    while (!mcp.canReadLine()) {
        if (deadline.hasExpired() || !mcp.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    return QJsonDocument::fromJson(mcp.readLine()).object();
}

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
    mcp.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n");

    Figures figures;
    std::vector<double> samples;
    const int warmup = 10;
    for (int i = 0; i < warmup + calls; ++i) {
        const QByteArray call = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i + 1) +
                                R"(,"method":"tools/call","params":{"name":"get_status","arguments":{}}})";
        QElapsedTimer timer;
        timer.start();
        const auto answer = exchange(mcp, call);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const bool ok =
            answer && answer->value(QStringLiteral("result")).toObject().value(QStringLiteral("isError")) ==
                          QJsonValue(false);
        if (!ok)
            ++figures.failures;
        if (i >= warmup)
            samples.push_back(ms);
        // Calls of one agent come at human or model pace, not back to back; a short pause also
        // keeps the polling cadence from lining up with the calls.
        QThread::msleep(7);
    }
    mcp.closeWriteChannel();
    mcp.waitForFinished(30000);
    figures.p50 = percentile(samples, 0.50);
    figures.p95 = percentile(samples, 0.95);
    figures.max = *std::max_element(samples.begin(), samples.end());
    return figures;
}

void stopProcess(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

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
        QTemporaryDir home;
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const bool started = variant.kind == 2 ? startApplicationHost(host, home.path())
                                               : startBenchHost(host, home.path(), variant.kind == 0);
        if (!started) {
            std::printf("%-34s could not start\n", variant.label);
            stopProcess(host);
            continue;
        }
        const auto figures = measure(home.path(), calls);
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

std::optional<double> cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which may hold spaces, start after the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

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
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    stopProcess(app);
    if (!before || !after) {
        std::printf("could not read the application's CPU time\n");
        return 1;
    }
    std::printf("idle application, agent control on, no agent: %.3f s CPU in %.1f s = %.3f %% of one core\n",
                *after - *before, elapsed, 100.0 * (*after - *before) / elapsed);
    return 0;
}

} // namespace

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
    std::fprintf(stderr, "usage: bench_agent roundtrip [CALLS] | idle [SECONDS]\n");
    return 2;
}
