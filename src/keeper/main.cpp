// SPDX-License-Identifier: MIT
// The awake keeper: holds the inhibitors of one power assertion in a process of its own, so that
// the hold ends on time even when the application is killed, hangs or is stopped.
#include "common/BootClockTimer.h"
#include "common/KeeperProtocol.h"
#include "common/QuitSignals.h"
#include "keeper/InhibitorSet.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

struct Arguments
{
    orvane::InhibitorSet::Request request;
    double timeoutSeconds = 0;
};

std::optional<Arguments> parseArguments(int argc, char **argv)
{
    Arguments parsed;
    parsed.request.appId = QStringLiteral(ORVANE_APP_ID);
    bool haveTimeout = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--display") {
            parsed.request.keepDisplayAwake = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const QString value = QString::fromUtf8(argv[++i]);
        if (option == "--timeout") {
            bool ok = false;
            parsed.timeoutSeconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(parsed.timeoutSeconds) || parsed.timeoutSeconds < 0)
                return std::nullopt;
            haveTimeout = true;
        } else if (option == "--name") {
            parsed.request.name = value;
        } else if (option == "--reason") {
            parsed.request.reason = value;
        } else if (option != "--details") { // the details have no place in any inhibitor API here
            return std::nullopt;
        }
    }
    if (!haveTimeout || parsed.request.name.isEmpty())
        return std::nullopt;
    return parsed;
}

void answer(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    [[maybe_unused]] const ssize_t written =
        ::write(STDOUT_FILENO, out.constData(), static_cast<size_t>(out.size()));
}

} // namespace

int main(int argc, char **argv)
{
    // Out of the application's process group and session: a stop signal sent to the application's
    // group (Ctrl+Z, kill -STOP -pgid) must not stop the clock that ends the hold.
    ::setsid();
    // Inherited descriptors (an instance lock, a listening socket) must not outlive the application.
    ::close_range(3, ~0U, 0);
    ::signal(SIGPIPE, SIG_IGN);
    // From here on a quit signal waits until the event loop reads it.
    if (!orvane::QuitSignals::install())
        return orvane::keeper::CouldNotStart;

    const std::optional<Arguments> arguments = parseArguments(argc, argv);
    if (!arguments) {
        answer(QByteArray(orvane::keeper::failWord) + ' ' +
               QByteArray::number(orvane::keeper::CouldNotStart));
        return orvane::keeper::CouldNotStart;
    }

    QCoreApplication app(argc, argv);

    // The clock runs from our start, so the hold never outlasts the timeout the application asked for.
    orvane::BootClockTimer deadline;
    QObject::connect(&deadline, &orvane::BootClockTimer::expired, &app, &QCoreApplication::quit);
    if (arguments->timeoutSeconds > 0 && !deadline.start(arguments->timeoutSeconds)) {
        answer(QByteArray(orvane::keeper::failWord) + ' ' +
               QByteArray::number(orvane::keeper::CouldNotStart));
        return orvane::keeper::CouldNotStart;
    }

    orvane::InhibitorSet inhibitors;
    if (const int failure = inhibitors.take(arguments->request)) {
        answer(QByteArray(orvane::keeper::failWord) + ' ' + QByteArray::number(failure));
        return failure;
    }
    answer(QByteArray(orvane::keeper::readyWord) + ' ' + QByteArray::number(::getpid()));

    // Every hold gone for good: the application learns it from us, not from the desktop.
    int exitCode = 0;
    QObject::connect(&inhibitors, &orvane::InhibitorSet::allLost, &app, [&exitCode](int code) {
        answer(QByteArray(orvane::keeper::lostWord) + ' ' + QByteArray::number(code));
        exitCode = code;
        QCoreApplication::quit();
    });

    QObject::connect(&inhibitors, &orvane::InhibitorSet::waitingChanged, &app, [](bool waiting) {
        answer(QByteArray(waiting ? orvane::keeper::awayWord : orvane::keeper::backWord));
    });

    orvane::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &orvane::QuitSignals::quitRequested, &app, &QCoreApplication::quit);

    // The control pipe: its end (the application closed it or died) or RELEASE ends the hold.
    QByteArray control;
    QSocketNotifier controlPipe(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&controlPipe, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            controlPipe.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        control.append(buffer, n);
        if (control.split('\n').contains(orvane::keeper::releaseWord)) {
            controlPipe.setEnabled(false);
            QCoreApplication::quit();
        }
        if (control.size() > 1024)
            control = control.right(64);
    });

    QCoreApplication::exec();
    inhibitors.releaseAll();
    return exitCode;
}
