// SPDX-License-Identifier: MIT
// The awake keeper: holds the inhibitors of one power assertion in a process of its own, so that
// the hold ends on time even when the application is killed, hangs or is stopped.
#include "common/BootClockTimer.h"
#include "common/KeeperProtocol.h"
#include "common/QuitSignals.h"
#include "keeper/InhibitorSet.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

struct Arguments
{
    orvane::InhibitorSet::Request request;
    double timeoutSeconds = 0;
};

std::optional<double> parseTimeout(const QString &text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

std::optional<Arguments> parseArguments(const QStringList &arguments)
{
    Arguments parsed;
    parsed.request.appId = QStringLiteral(ORVANE_APP_ID);
    bool haveTimeout = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        if (option == QLatin1String("--display")) {
            parsed.request.keepDisplayAwake = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString &value = arguments[++i];
        if (option == QLatin1String("--timeout")) {
            const std::optional<double> timeout = parseTimeout(value);
            if (!timeout)
                return std::nullopt;
            parsed.timeoutSeconds = *timeout;
            haveTimeout = true;
        } else if (option == QLatin1String("--name")) {
            parsed.request.name = value;
        } else if (option == QLatin1String("--reason")) {
            parsed.request.reason = value;
        } else if (option != QLatin1String("--details")) { // no inhibitor API here has a place for it
            return std::nullopt;
        }
    }
    if (!haveTimeout || parsed.request.name.isEmpty())
        return std::nullopt;
    return parsed;
}

// The arguments of a HOLD line: a JSON array of texts, as the command line would have them.
std::optional<Arguments> parseHold(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return std::nullopt;
    QStringList arguments;
    const QJsonArray array = document.array();
    for (const QJsonValue value : array) {
        if (!value.isString())
            return std::nullopt;
        arguments << value.toString();
    }
    return parseArguments(arguments);
}

void answer(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    [[maybe_unused]] const ssize_t written =
        ::write(STDOUT_FILENO, out.constData(), static_cast<size_t>(out.size()));
}

QByteArray codeLine(const char *word, int code)
{
    return QByteArray(word) + ' ' + QByteArray::number(code);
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

    QStringList commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine << QString::fromUtf8(argv[i]);
    const bool standby = commandLine == QStringList{QString::fromLatin1(orvane::keeper::standbyOption)};
    std::optional<Arguments> arguments;
    if (!standby) {
        arguments = parseArguments(commandLine);
        if (!arguments) {
            answer(codeLine(orvane::keeper::failWord, orvane::keeper::CouldNotStart));
            return orvane::keeper::CouldNotStart;
        }
    }

    QCoreApplication app(argc, argv);

    orvane::BootClockTimer deadline;
    QObject::connect(&deadline, &orvane::BootClockTimer::expired, &app, &QCoreApplication::quit);
    orvane::InhibitorSet inhibitors;
    bool holding = false;
    int exitCode = 0;

    // Takes the hold; on failure says so and leaves the exit code to return.
    const auto hold = [&](const Arguments &wanted) {
        // The clock runs from here, so the hold never outlasts the timeout the application asked for.
        if (wanted.timeoutSeconds > 0 && !deadline.start(wanted.timeoutSeconds)) {
            exitCode = orvane::keeper::CouldNotStart;
        } else if (const int failure = inhibitors.take(wanted.request)) {
            exitCode = failure;
        } else {
            holding = true;
            answer(QByteArray(orvane::keeper::readyWord) + ' ' + QByteArray::number(::getpid()));
            return true;
        }
        deadline.stop();
        answer(codeLine(orvane::keeper::failWord, exitCode));
        return false;
    };
    if (arguments && !hold(*arguments))
        return exitCode;

    // Every hold gone for good: the application learns it from us, not from the desktop.
    QObject::connect(&inhibitors, &orvane::InhibitorSet::allLost, &app, [&exitCode](int code) {
        answer(codeLine(orvane::keeper::lostWord, code));
        exitCode = code;
        QCoreApplication::quit();
    });

    QObject::connect(&inhibitors, &orvane::InhibitorSet::waitingChanged, &app, [](bool waiting) {
        answer(QByteArray(waiting ? orvane::keeper::awayWord : orvane::keeper::backWord));
    });

    orvane::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &orvane::QuitSignals::quitRequested, &app, &QCoreApplication::quit);

    // Connected now, the hold later costs only the calls that take it.
    if (standby)
        orvane::InhibitorSet::connectAhead();

    QSocketNotifier controlPipe(STDIN_FILENO, QSocketNotifier::Read);
    // One line of the control pipe; false when the keeper is to end.
    const auto obey = [&](const QByteArray &line) {
        if (line == orvane::keeper::releaseWord)
            return false;
        const qsizetype space = line.indexOf(' ');
        const QByteArray word = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (word == orvane::keeper::holdWord && standby && !holding) {
            orvane::InhibitorSet::dropClosedConnections();
            const std::optional<Arguments> wanted = parseHold(value);
            if (!wanted) {
                exitCode = orvane::keeper::CouldNotStart;
                answer(codeLine(orvane::keeper::failWord, exitCode));
                return false;
            }
            return hold(*wanted);
        }
        if (word == orvane::keeper::timeoutWord && holding) {
            const std::optional<double> timeout = parseTimeout(QString::fromLatin1(value));
            if (!timeout || (*timeout > 0 && !deadline.start(*timeout))) {
                answer(orvane::keeper::refusedWord);
                return true;
            }
            if (*timeout == 0)
                deadline.stop();
            answer(orvane::keeper::retimedWord);
        }
        return true;
    };

    // The control pipe: its end (the application closed it or died) or RELEASE ends the hold.
    QByteArray control;
    bool skipping = false; // the rest of an over-long line
    QObject::connect(&controlPipe, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            controlPipe.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        control.append(buffer, n);
        qsizetype end = 0;
        while ((end = control.indexOf('\n')) >= 0) {
            const QByteArray line = control.left(end);
            control.remove(0, end + 1);
            if (std::exchange(skipping, false))
                continue;
            if (!obey(line)) {
                controlPipe.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
        }
        if (control.size() > orvane::keeper::longestControlLine) {
            control.clear();
            skipping = true;
        }
    });

    QCoreApplication::exec();
    inhibitors.releaseAll();
    return exitCode;
}
