// SPDX-License-Identifier: MIT
// acquire → READY latency of the awake keeper, and the application's idle cost with and without a
// session. See README.md.
#include "e2e/AppProcess.h"
#include "fakes/PowerWait.h"
#include "platform/linux/KeeperPowerService.h"
#include "session/PowerAssertion.h"
#include "support/DBusTestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace orvane;
using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

namespace {

const QString binDir = QStringLiteral(ORVANE_BINARY_DIR "/bin");

// Runs the event loop while it waits, so that events for objects on this thread, such as the power
// service, are still delivered. A timeout is not reported: the caller simply goes on after 30 s.
void waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Nearest rank without interpolation: for 100 values, 0.9 gives 0.9 * 99 + 0.5 = 89.6, so index
// 89, while 0 gives the minimum and 1 the maximum. Needs at least one value, which main ensures by
// asking for at least one run.
double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<qsizetype>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values.at(std::clamp<qsizetype>(index, 0, values.size() - 1));
}

// Measures one scenario on message buses of its own, where the list of services decides what the
// keeper can find. A single failed acquire ends the scenario with false and prints no figures.
bool measureAcquire(const char *label, const QList<Service> &services, bool display, int runs)
{
    DBusTestEnvironment env;
    if (!env.start(services)) {
        std::fprintf(stderr, "environment: %s\n", qPrintable(env.errorString()));
        return false;
    }
    // Set in this process before the power service is made, because child processes inherit its
    // environment. Each scenario overwrites the addresses of the one before.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", env.systemBusAddress().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", env.sessionBusAddress().toUtf8());

    KeeperPowerService power(binDir + QStringLiteral("/orvane-keeper"));
    PowerAssertionRequest request;
    request.keepDisplayAwake = display;
    // Far longer than one run takes, so the timeout plays no part in the figures.
    request.timeoutSeconds = 600;
    request.name = QString::fromUtf8(PowerAssertion::assertionName);
    request.details = QString::fromUtf8(PowerAssertion::assertionDetails);
    request.reason = QString::fromUtf8(PowerAssertion::assertionReason);

    QList<double> milliseconds;
    for (int run = -3; run < runs; ++run) { // three warm-up runs
        QElapsedTimer timer;
        timer.start();
        const auto result = orvane::test::createAndWait(power, request);
        // Read before the release, so that the clean-up is not counted.
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (!result.ok()) {
            std::fprintf(stderr, "%s: failure code %d\n", label, result.error());
            return false;
        }
        power.release(*result);
        // Waits for both the keeper process and its inhibitor to go, so that the next run does not
        // overlap with the end of this one.
        waitUntil([&] { return power.runningKeepers() == 0 && env.allInhibitors().isEmpty(); });
        if (run >= 0)
            milliseconds << elapsed;
    }
    std::printf("%-34s runs %4d  min %6.1f  median %6.1f  p90 %6.1f  max %6.1f ms\n", label, runs,
                percentile(milliseconds, 0), percentile(milliseconds, 0.5), percentile(milliseconds, 0.9),
                percentile(milliseconds, 1));
    return true;
}

// Fields stay 0 when their file or line cannot be read. The peak is the highest value since the
// process started, not just within the measured time.
struct Usage
{
    double cpuSeconds = 0;
    double rssMb = 0;
    double peakRssMb = 0;
};

// Takes a single reading: the CPU time is a running total that measureIdle turns into a share by
// subtracting two of them, while the memory figures are used as they are.
Usage usageOf(qint64 pid)
{
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Fields after "(comm)" start at field 3 (state): utime is field 14, stime 15.
        const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
        usage.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The file gives the size in kB: a line with 20480 kB becomes 20.0.
            if (line.startsWith("VmRSS:"))
                usage.rssMb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
            else if (line.startsWith("VmHWM:"))
                usage.peakRssMb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        }
    }
    return usage;
}

// With a session, the application holds one from its launch and the keeper is measured beside it;
// without one, only the application is. The settings are therefore written before the application
// starts.
bool measureIdle(const char *label, bool session, int seconds)
{
    DBusTestEnvironment env;
    if (!env.start({Service::Logind, Service::GnomeSessionManager})) {
        std::fprintf(stderr, "environment: %s\n", qPrintable(env.errorString()));
        return false;
    }
    env.writeSettings(
        {{QStringLiteral("activateAtLaunch"), session}, {QStringLiteral("durationMinutes"), 30}});
    AppProcess app(env, binDir + QStringLiteral("/orvane"));
    if (!app.start() || !app.waitForHeadlessNotice()) {
        std::fprintf(stderr, "%s: the application did not start\n", label);
        return false;
    }
    const auto held = env.allInhibitors();
    // The keeper is found as the process that holds the first inhibitor. A 0 means that nothing is
    // held, which is expected without a session and an error with one.
    const qint64 keeper = held.isEmpty() ? 0 : held.first().pid;
    if (session && keeper == 0) {
        std::fprintf(stderr, "%s: no session held\n", label);
        return false;
    }
    QThread::sleep(2); // let start-up settle
    const Usage appBefore = usageOf(app.pid());
    const Usage keeperBefore = keeper ? usageOf(keeper) : Usage{};
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const Usage appAfter = usageOf(app.pid());
    // CPU time over measured time: 0.06 s in 60 s gives 0.1 % of a core.
    std::printf("%-34s app:    cpu %6.3f %% of a core  rss %5.1f MB  peak %5.1f MB  (over %.0f s)\n", label,
                100 * (appAfter.cpuSeconds - appBefore.cpuSeconds) / elapsed, appAfter.rssMb,
                appAfter.peakRssMb, elapsed);
    if (keeper) {
        const Usage keeperAfter = usageOf(keeper);
        std::printf("%-34s keeper: cpu %6.3f %% of a core  rss %5.1f MB  peak %5.1f MB\n", "",
                    100 * (keeperAfter.cpuSeconds - keeperBefore.cpuSeconds) / elapsed, keeperAfter.rssMb,
                    keeperAfter.peakRssMb);
    }
    // An application that does not end with code 0 after SIGTERM makes the measurement fail, even
    // though its figures are already printed.
    return app.stop(SIGTERM) == std::optional<int>(0);
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one sample to
    // take percentiles from.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    // Line buffering shows each result as soon as it is there, even when the output goes to a file
    // or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Figures from a busy machine are not comparable: say how busy it was.
    std::printf("load average at start: %s (%ld cores)\n", loadAverage().constData(),
                ::sysconf(_SC_NPROCESSORS_ONLN));

    bool ok = measureAcquire("acquire->READY GNOME, system", {Service::Logind, Service::GnomeSessionManager},
                             false, runs);
    // The call stands to the left of ok, so a scenario still runs after an earlier one has failed,
    // and the failure is kept for the exit code.
    ok = measureAcquire("acquire->READY GNOME, display", {Service::Logind, Service::GnomeSessionManager},
                        true, runs) &&
         ok;
    ok = measureAcquire("acquire->READY headless (logind)", {Service::Logind}, false, runs) && ok;
    ok = measureIdle("idle, no session", false, seconds) && ok;
    ok = measureIdle("idle, 30-minute session", true, seconds) && ok;
    std::printf("load average at end: %s\n", loadAverage().constData());
    return ok ? 0 : 1;
}
