// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvane {

/// SIGTERM, SIGINT and SIGHUP as `quitRequested` on the main thread: the handler only writes the
/// signal's number into a pipe, which is read from the event loop. The application and the keeper
/// both quit through it.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    /// Installs the handlers, before the event loop exists if need be: a signal that comes before
    /// a `QuitSignals` object waits in the pipe. False when the pipe cannot be made.
    static bool install();

    /// Installs the handlers if that has not happened yet, and reads the pipe from now on.
    explicit QuitSignals(QObject *parent = nullptr);
    /// Puts the default handlers back.
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace orvane
