// SPDX-License-Identifier: MIT
// A stand-in for the application in keeper tests that kill or stop "the application": holds one
// assertion through the real KeeperPowerService and PowerAssertion.
//
//     keeper_client KEEPER [--display] --timeout SECONDS
//
// Prints "HELD <id>" or "FAILED <code>", then waits; "release" on standard input releases (prints
// "RELEASED"), the end of standard input quits (releasing on the way out).
#include "fakes/PowerWait.h"
#include "platform/linux/KeeperPowerService.h"
#include "session/PowerAssertion.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace orvane;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4)
        return 64;
    const bool display = arguments.contains(QStringLiteral("--display"));
    const double timeout = arguments.value(arguments.indexOf(QStringLiteral("--timeout")) + 1).toDouble();

    PowerAssertion assertion(std::make_shared<KeeperPowerService>(arguments.at(1)));
    if (const auto outcome = orvane::test::acquireAndWait(
            assertion, display, timeout > 0 ? std::optional<double>(timeout) : std::nullopt);
        !outcome.ok()) {
        std::printf("FAILED %d\n", outcome.error().code);
        return 1;
    }
    std::printf("HELD %u\n", *assertion.assertionId());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        if (QByteArray(buffer, static_cast<int>(n)).contains("release")) {
            assertion.release();
            std::printf("RELEASED\n");
            std::fflush(stdout);
        }
    });
    return QCoreApplication::exec();
}
