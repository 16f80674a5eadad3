// SPDX-License-Identifier: MIT
#include "AppProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

#include <csignal>

namespace orvane::test {

AppProcess::AppProcess(const DBusTestEnvironment &env, const QString &program)
{
    env.prepare(m_process);
    m_process.setProgram(program);
}

AppProcess::~AppProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
}

void AppProcess::setEnvironment(const QString &name, const QString &value)
{
    QProcessEnvironment environment = m_process.processEnvironment();
    if (value.isNull())
        environment.remove(name);
    else
        environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

bool AppProcess::start(const QStringList &arguments)
{
    m_process.setArguments(arguments);
    m_process.start();
    return m_process.waitForStarted(30000);
}

QByteArray AppProcess::standardError()
{
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

bool AppProcess::waitForHeadlessNotice(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!standardError().contains("running headless")) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    return true;
}

std::optional<int> AppProcess::waitForExit(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return std::nullopt;
    standardError();
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

std::optional<int> AppProcess::stop(int signalNumber, int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), signalNumber);
    return waitForExit(timeoutMs);
}

bool AppProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

qint64 AppProcess::pid() const
{
    return m_process.processId();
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
        if (!document.isObject())
            return std::nullopt;
        answers << document.object();
    }
    return answers;
}

} // namespace orvane::test
