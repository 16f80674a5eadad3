// SPDX-License-Identifier: MIT
// A power service that hangs must not hold up the application: a second agent's get_status p50
// while the first agent's turn_on waits for the keeper, against a GNOME session manager whose
// Inhibit hangs, and the same without the hang. See README.md.
//
//   hang_bench [BINDIR] [ROUNDS] [HANG_SECONDS]
//
// BINDIR holds the `orvane` and `orvane-keeper` to measure (default: this build's bin folder), so
// that one driver measures two builds side by side.
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

namespace {

const QByteArray initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n";

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<qsizetype>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values.at(std::clamp<qsizetype>(index, 0, values.size() - 1));
}

// One `orvane --mcp` kept open: one request line, one answer line.
class McpClient
{
public:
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
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    QByteArray readLine(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        return m_process.readLine();
    }
    bool canReadLine()
    {
        m_process.waitForReadyRead(0);
        return m_process.canReadLine();
    }

private:
    QProcess m_process;
};

QByteArray call(int id, const char *tool)
{
    return QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":{}}})";
}

bool measure(const QString &binDir, double hangSeconds, int rounds)
{
    DBusTestEnvironment env;
    if (!env.start({Service::Logind}) ||
        !env.startService(Service::GnomeSessionManager,
                          hangSeconds > 0 ? QVariantMap{{QStringLiteral("hang"), hangSeconds}}
                                          : QVariantMap())) {
        std::fprintf(stderr, "environment: %s\n", qPrintable(env.errorString()));
        return false;
    }
    if (!env.writeSettings({{QStringLiteral("agentControlEnabled"), true},
                            {QStringLiteral("keepDisplayAwake"), false},
                            {QStringLiteral("hasLaunched"), true}}))
        return false;
    const QString program = binDir + QStringLiteral("/orvane");
    AppProcess app(env, program);
    if (!app.start() || !app.waitForHeadlessNotice())
        return false;

    McpClient observer(env, program);
    QList<double> statusMs;
    // Calls answered while the first agent still waited: a p50 over the whole window would hide a
    // stall, because a blocked loop holds up only the one call sent into it.
    QList<double> waitingMs;
    QList<double> turnOnMs;
    int id = 10;
    for (int round = 0; round < rounds; ++round) {
        // The first agent turns on; its reply waits for the keeper, which waits for GNOME.
        McpClient agent(env, program);
        QElapsedTimer turnOn;
        turnOn.start();
        agent.send(call(2, "turn_on"));
        bool answered = false;
        // The second agent asks for the status meanwhile, every 20 ms, for a little longer than the hang.
        const QDeadlineTimer window(int(std::max(1.0, hangSeconds) * 1000) + 1000);
        while (!window.hasExpired()) {
            QElapsedTimer one;
            one.start();
            observer.send(call(++id, "get_status"));
            if (!observer.readLine(30000).contains("\"result\""))
                return false;
            statusMs << double(one.nsecsElapsed()) / 1e6;
            if (!answered)
                waitingMs << statusMs.last();
            if (!answered && agent.canReadLine()) {
                turnOnMs << double(turnOn.nsecsElapsed()) / 1e6;
                answered = true;
            }
            ::usleep(20000);
        }
        if (!answered) {
            agent.readLine(30000);
            turnOnMs << double(turnOn.nsecsElapsed()) / 1e6;
        }
    }
    std::printf("hang %.1f s: get_status of a second agent  calls %4lld  p50 %7.1f  p95 %7.1f  max %7.1f ms"
                "   turn_on p50 %7.1f ms\n",
                hangSeconds, static_cast<long long>(statusMs.size()), percentile(statusMs, 0.5),
                percentile(statusMs, 0.95), percentile(statusMs, 1.0), percentile(turnOnMs, 0.5));
    std::printf("           while turn_on waited:         calls %4lld  p50 %7.1f  p95 %7.1f  max %7.1f ms\n",
                static_cast<long long>(waitingMs.size()), percentile(waitingMs, 0.5),
                percentile(waitingMs, 0.95), percentile(waitingMs, 1.0));
    return app.stop(SIGTERM) == std::optional<int>(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString binDir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORVANE_BINARY_DIR "/bin");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const double hang = argc > 3 ? std::max(0.1, std::atof(argv[3])) : 3.0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QFile load(QStringLiteral("/proc/loadavg"));
    std::printf("%s; load average %s", qPrintable(binDir),
                load.open(QIODevice::ReadOnly) ? load.readAll().constData() : "?\n");
    bool ok = measure(binDir, 0, rounds);
    ok = measure(binDir, hang, rounds) && ok;
    return ok ? 0 : 1;
}
