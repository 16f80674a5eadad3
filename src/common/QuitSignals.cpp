// SPDX-License-Identifier: MIT
#include "common/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

// Carries a quit signal from the handler to Qt through a non-blocking pipe held in file-level
// state. The handler writes one byte, a notifier in the event loop drains the pipe, and each byte
// becomes one `quitRequested`. The pipe has to exist before the handlers go in, because `onSignal`
// writes to it without checking.
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    // `write` may change errno, and the interrupted code may be about to read its own.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : quitSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

bool QuitSignals::install()
{
    if (signalPipe[0] >= 0)
        return true;
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the read loop ends once
    // the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    setHandler(onSignal);
    return true;
}

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (!install())
        return;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1)
            Q_EMIT quitRequested(byte);
    });
}

QuitSignals::~QuitSignals()
{
    // Handlers go first, so that none writes to a descriptor closed below.
    setHandler(SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace orvane
