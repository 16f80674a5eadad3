// SPDX-License-Identifier: MIT
#include "AppProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <csignal>
#include <sys/prctl.h>

namespace orvane::test {

// Drives real child processes for the end-to-end tests: the application, an Xvfb display with its
// tray host and X client tools, and one-shot `--mcp` conversations. AppProcess gathers standard
// error in m_stderr, which both the headless wait and the exit wait feed, so text read by one is
// still there for the other. XvfbServer::start() has to succeed first, since it sets the m_display
// that runTool(), startTray() and visibleWindows() rely on. callTool() puts one request behind
// mcpHandshake() and sends the lot through runMcp(). Failures come back as false, nullopt or an
// empty value.
AppProcess::AppProcess(const DBusTestEnvironment &env, const QString &program)
{
    // Comes first: the lines below read the environment back from m_process and edit it, which
    // keeps what was set up here.
    env.prepare(m_process);
    // The application picks its platform itself (offscreen without a display); the one a test
    // runner sets for its own widgets must not reach it.
    QProcessEnvironment environment = m_process.processEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(program);
}

AppProcess::~AppProcess()
{
    // Killed without a SIGTERM; a test that cares about the exit status calls stop() beforehand.
    // QProcess would otherwise be destroyed with a live child, which it warns about.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
}

void AppProcess::setEnvironment(const QString &name, const QString &value)
{
    QProcessEnvironment environment = m_process.processEnvironment();
    // Null, not empty: QString() removes the variable, while QStringLiteral("") sets it to an
    // empty value.
    if (value.isNull())
        environment.remove(name);
    else
        environment.insert(name, value);
    // processEnvironment() returned a copy, so the edit counts only once it is handed back, and
    // only for a later start.
    m_process.setProcessEnvironment(environment);
}

bool AppProcess::start(const QStringList &arguments)
{
    m_process.setArguments(arguments);
    m_process.start();
    // True says only that the program was launched; waitForHeadlessNotice() tells when its launch
    // sequence is through.
    return m_process.waitForStarted(30000);
}

QByteArray AppProcess::standardError()
{
    // Reading empties QProcess's buffer, so the text is appended here and a second call still
    // returns the earlier part.
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

bool AppProcess::waitForHeadlessNotice(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The text is read before the state is looked at, so a notice from a process that has ended
    // meanwhile still counts.
    while (!standardError().contains("running headless")) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        // waitForReadyRead() reports on the current read channel, which is standard output unless
        // changed. The cap of one second makes the loop look at standard error again even when the
        // call does not return for it.
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    return true;
}

std::optional<int> AppProcess::waitForExit(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended; without the look at
    // the state, an early exit would read as a timeout.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return std::nullopt;
    // Called for its effect: it moves the last output into m_stderr.
    standardError();
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

std::optional<int> AppProcess::stop(int signalNumber, int timeoutMs)
{
    // processId() is 0 once the process has ended, and kill(0, ...) would signal the test's own
    // process group.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), signalNumber);
    return waitForExit(timeoutMs);
}

bool AppProcess::isRunning() const
{
    // A process that is still starting counts as running. The state moves only when QProcess
    // handles events or waits, so a death a moment ago may not show yet.
    return m_process.state() != QProcess::NotRunning;
}

qint64 AppProcess::pid() const
{
    return m_process.processId();
}

XvfbServer::~XvfbServer()
{
    // The tray host is a client of the display, so it goes before the server.
    if (m_tray.state() != QProcess::NotRunning) {
        m_tray.kill();
        m_tray.waitForFinished(30000);
    }
    if (m_process.state() != QProcess::NotRunning) {
        // SIGTERM lets Xvfb remove its lock file and socket; SIGKILL, the fallback, would leave
        // them behind.
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
}

bool XvfbServer::start()
{
    // -displayfd: the server picks a free display and writes its number once it accepts clients.
    // -noreset: by default the server starts over each time its last client leaves (every short
    // xdotool look at an empty display), dropping a client that connects meanwhile: the
    // application or the tray then could not connect or lost the display (Fatal IO error 11),
    // the longer the reset took (it runs xkbcomp) on a loaded machine.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x800x24")});
    if (!m_process.waitForStarted(30000))
        return false;
    const QDeadlineTimer deadline(60000);
    QByteArray out;
    // The number may arrive in pieces and is complete only with its newline: "9" and then "9\n"
    // give 99 and the display ":99".
    while (!out.contains('\n')) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(1000);
        out += m_process.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok)
        return false;
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

// Nothing means that the look failed, an empty array that the tool ran and found nothing. Exit
// status 1 with a silent standard error gives the empty array; with a message there it gives
// nothing.
std::optional<QByteArray> XvfbServer::runTool(const QString &program, const QStringList &arguments) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    // Short: a look that hangs (a busy X server) is given up and the caller looks again.
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit) {
        tool.kill();
        tool.waitForFinished(30000);
        return std::nullopt;
    }
    // xdotool search answers 1 when nothing matched: that is an empty result, not a failure.
    if (tool.exitCode() != 0 && !tool.readAllStandardError().isEmpty())
        return std::nullopt;
    return tool.readAllStandardOutput();
}

bool XvfbServer::startTray()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_tray.setProcessEnvironment(environment);
    // Asks the kernel to kill the tray host when its parent goes, so that a test that crashes
    // before the destructor leaves none behind. It has to be set in the child, between fork and
    // exec.
    m_tray.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_tray.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                  QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                  QStringLiteral("32"), QStringLiteral("--transparent"), QStringLiteral("false")});
    if (!m_tray.waitForStarted(30000))
        return false;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && m_tray.state() == QProcess::Running) {
        // A running trayer may not have mapped its window yet, so readiness is judged by a visible
        // window of its class.
        const auto found =
            runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--class"), QStringLiteral("trayer")});
        if (found && !found->trimmed().isEmpty())
            return true;
        m_tray.waitForFinished(100); // also notices a tray host that gives up
    }
    return false;
}

QList<QRect> XvfbServer::visibleWindows(qint64 pid) const
{
    QList<QRect> windows;
    // xdotool gives up with an X error when any window on the display goes away while it walks
    // the tree: that look says nothing, and is made again.
    std::optional<QByteArray> ids;
    // An empty answer is an answer and ends the loop; only a failed look is repeated, up to 20
    // times.
    for (int attempt = 0; attempt < 20 && !ids; ++attempt)
        ids = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), QString::number(pid)});
    if (!ids)
        return windows;
    for (const QByteArray &id : ids->split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        const auto shell = runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                    QString::fromLatin1(id.trimmed())});
        // A window that closed between the search and this look is left out.
        if (!shell)
            continue;
        QMap<QByteArray, int> values;
        for (const QByteArray &line : shell->split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            if (pair.size() == 2)
                values.insert(pair[0], pair[1].toInt());
        }
        windows << QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }
    return windows;
}

std::optional<QList<QJsonObject>> runMcp(const DBusTestEnvironment &env, const QString &program,
                                         const QList<QByteArray> &requests, int timeoutMs)
{
    QProcess mcp;
    env.prepare(mcp);
    mcp.start(program, {QStringLiteral("--mcp")});
    if (!mcp.waitForStarted(30000))
        return std::nullopt;
    for (const QByteArray &request : requests)
        mcp.write(request + '\n');
    // QProcess closes the channel once the queued requests are written. The end of input tells the
    // server that no more will come, so that it can end.
    mcp.closeWriteChannel();
    if (!mcp.waitForFinished(timeoutMs)) {
        mcp.kill();
        mcp.waitForFinished(30000);
        return std::nullopt;
    }
    if (mcp.exitStatus() != QProcess::NormalExit || mcp.exitCode() != 0)
        return std::nullopt;
    QList<QJsonObject> answers;
    for (const QByteArray &line : mcp.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // One line that is not a JSON object makes the whole conversation count as failed.
        if (!document.isObject())
            return std::nullopt;
        answers << document.object();
    }
    return answers;
}

QList<QByteArray> mcpHandshake()
{
    return {
        QByteArrayLiteral(
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"),
        QByteArrayLiteral(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
    };
}

std::optional<QJsonObject> callTool(const DBusTestEnvironment &env, const QString &program,
                                    const QString &tool, const QJsonObject &arguments)
{
    const QJsonObject call{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), 2},
        {QStringLiteral("method"), QStringLiteral("tools/call")},
        {QStringLiteral("params"),
         QJsonObject{{QStringLiteral("name"), tool}, {QStringLiteral("arguments"), arguments}}},
    };
    // Compact form keeps the request on one line, as runMcp() ends each message with a newline.
    const auto answers =
        runMcp(env, program, mcpHandshake() << QJsonDocument(call).toJson(QJsonDocument::Compact));
    // Three messages bring two answers, as a notification has no id and gets none; index 1
    // therefore answers request 2. A JSON-RPC error carries no `result` and gives nothing.
    if (!answers || answers->size() != 2 || !answers->at(1).value(QStringLiteral("result")).isObject())
        return std::nullopt;
    return answers->at(1).value(QStringLiteral("result")).toObject();
}

QJsonObject toolPayload(const QJsonObject &result)
{
    if (result.contains(QStringLiteral("structuredContent")))
        return result.value(QStringLiteral("structuredContent")).toObject();
    const QString text = result.value(QStringLiteral("content"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("text"))
                             .toString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QList<QByteArray> processArguments(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "sh\0-c\0exit 0\0" splits into "sh", "-c", "exit 0" and an empty last piece. Only that piece
    // is dropped, so an empty last argument of the process stays.
    QList<QByteArray> arguments = file.readAll().split('\0');
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast(); // the text ends with a NUL
    return arguments;
}

} // namespace orvane::test
