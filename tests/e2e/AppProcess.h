// SPDX-License-Identifier: MIT
#pragma once

#include "support/DBusTestEnvironment.h"

#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane::test {

/// One real `orvane` application process in a test environment: started with the environment's
/// private buses and temporary HOME, stopped (killed if need be) when the object goes.
class AppProcess
{
public:
    AppProcess(const DBusTestEnvironment &env, const QString &program);
    ~AppProcess();

    AppProcess(const AppProcess &) = delete;
    AppProcess &operator=(const AppProcess &) = delete;

    /// Sets or (with a null value) removes one variable of the process environment; before start.
    void setEnvironment(const QString &name, const QString &value);

    bool start(const QStringList &arguments = {});
    /// Waits until the process has said on standard error that it runs headless: its launch
    /// sequence has then completed.
    bool waitForHeadlessNotice(int timeoutMs = 60000);
    /// Waits for the process to end on its own; its exit status, or nothing on a crash or timeout.
    std::optional<int> waitForExit(int timeoutMs = 60000);
    /// Sends `signalNumber` and waits for the end.
    std::optional<int> stop(int signalNumber, int timeoutMs = 60000);
    bool isRunning() const;
    qint64 pid() const;
    /// Everything the process wrote to standard error so far.
    QByteArray standardError();

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_stderr;
};

/// A private X server (Xvfb) on a display number it picks itself; stopped with the object.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();

    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool start();
    /// ":N", once started.
    QString display() const { return m_display; }
    /// Runs an X client tool (xdotool, xwininfo) against this display; its standard output, or
    /// nothing when it failed.
    std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments) const;
    /// Starts a tray host (trayer, an XEmbed system tray) and waits until it shows.
    bool startTray();
    /// The visible windows of the process `pid`, with their geometry.
    QList<QRect> visibleWindows(qint64 pid) const;

private:
    QProcess m_process;
    QProcess m_tray;
    QString m_display;
};

/// Runs `program --mcp` in the environment, sends `requests` (one JSON-RPC message each, a line
/// apiece), closes its input and returns the answers it printed, one JSON object per line.
/// Empty on failure (the process did not end with status 0, or printed something else).
std::optional<QList<QJsonObject>> runMcp(const DBusTestEnvironment &env, const QString &program,
                                         const QList<QByteArray> &requests, int timeoutMs = 60000);

/// How every conversation with `orvane --mcp` begins: `initialize` as request 1, then
/// `notifications/initialized`.
QList<QByteArray> mcpHandshake();

/// One `tools/call` (request 2) after the handshake: the call's `result` object, or nothing when
/// the conversation failed.
std::optional<QJsonObject> callTool(const DBusTestEnvironment &env, const QString &program,
                                    const QString &tool, const QJsonObject &arguments = {});

/// A tool result's payload: its `structuredContent`, or the JSON object in its first text item.
QJsonObject toolPayload(const QJsonObject &result);

/// A running process's arguments, the program first (empty once it has ended).
QList<QByteArray> processArguments(qint64 pid);

} // namespace orvane::test
