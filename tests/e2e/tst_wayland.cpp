// SPDX-License-Identifier: MIT
// The real application in a Wayland session: Debian's weston with its headless backend as the
// compositor, no X server, no tray host; an agent drives it through the real `orvane --mcp`.
#include "AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace orvane::test;

namespace {

/// weston on its headless backend, listening in the test environment's runtime directory.
class WestonServer
{
public:
    ~WestonServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000)) {
                m_process.kill();
                m_process.waitForFinished(30000);
            }
        }
    }

    bool start(const DBusTestEnvironment &env)
    {
        env.prepare(m_process);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_log = env.logDirectory() + QStringLiteral("/weston.log");
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_log);
        m_process.start(QStringLiteral("weston"),
                        {QStringLiteral("--backend=headless-backend.so"),
                         QStringLiteral("--socket=") + socketName, QStringLiteral("--idle-time=0"),
                         QStringLiteral("--no-config")});
        if (!m_process.waitForStarted(30000))
            return false;
        // Listening once its socket is there.
        const QString socket = env.runtimeDir() + QLatin1Char('/') + socketName;
        const QDeadlineTimer deadline(60000);
        while (!QFileInfo(socket).exists()) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QByteArray output() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    static inline const QString socketName = QStringLiteral("wayland-orvane-test");

private:
    QProcess m_process;
    QString m_log;
};

QByteArray request(int id, const char *method, const char *params = "{}")
{
    return QByteArrayLiteral(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) + R"(,"method":")" +
           method + R"(","params":)" + params + '}';
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsServesToolsAndQuitsOnAHeadlessCompositor();
};

void TestWayland::startsServesToolsAndQuitsOnAHeadlessCompositor()
{
    DBusTestEnvironment env;
    QVERIFY2(env.start({DBusTestEnvironment::Service::Logind}), qPrintable(env.errorString()));
    QVERIFY(env.writeSettings(
        {{QStringLiteral("agentControlEnabled"), true}, {QStringLiteral("hasLaunched"), true}}));
    WestonServer weston;
    QVERIFY2(weston.start(env), weston.output().constData());

    // What a Wayland session gives its programs; no X server at all.
    AppProcess app(env, QStringLiteral(ORVANE_EXECUTABLE));
    app.setEnvironment(QStringLiteral("DISPLAY"), QString());
    app.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QString());
    app.setEnvironment(QStringLiteral("WAYLAND_DISPLAY"), WestonServer::socketName);
    app.setEnvironment(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // libwayland's own trace shows that the application speaks to the compositor.
    app.setEnvironment(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    // Into a file: nothing drains a pipe while the test waits for the agent's process.
    const QString errorLog = env.logDirectory() + QStringLiteral("/orvane.log");
    app.process().setStandardErrorFile(errorLog);
    QVERIFY(app.start());
    const auto errorOutput = [&errorLog] {
        QFile log(errorLog);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };

    // Running once the launch has made the exchange directory.
    const QString exchange = env.dataHome() + QStringLiteral("/app.orvane.Orvane/AgentBridge");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(exchange).isDir() || !app.isRunning(), 60000);
    QVERIFY2(app.isRunning(), errorOutput().right(4000).constData());

    const auto answers = runMcp(
        env, QStringLiteral(ORVANE_EXECUTABLE),
        {request(
             1, "initialize",
             R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"test","version":"1"}})"),
         QByteArrayLiteral(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
         request(2, "tools/list"), request(3, "tools/call", R"({"name":"get_status","arguments":{}})")},
        90000);
    QVERIFY(answers);
    QCOMPARE(answers->size(), 3);
    QCOMPARE(answers->at(1)
                 .value(QStringLiteral("result"))
                 .toObject()
                 .value(QStringLiteral("tools"))
                 .toArray()
                 .size(),
             6);
    const QJsonObject status = answers->at(2).value(QStringLiteral("result")).toObject();
    QVERIFY2(status.value(QStringLiteral("isError")) == QJsonValue(false),
             qPrintable(QJsonDocument(status).toJson()));
    QCOMPARE(status.value(QStringLiteral("structuredContent")).toObject().value(QStringLiteral("active")),
             QJsonValue(false));

    QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    QVERIFY(weston.isRunning());
    const QByteArray err = errorOutput();
    // It ran on the compositor: bound its globals, and never fell back to running headless or
    // missed Qt's Wayland plugin.
    QVERIFY2(err.contains("wl_registry@") && err.contains("wl_compositor"), err.left(4000).constData());
    QVERIFY2(!err.contains("running headless"), err.left(4000).constData());
    QVERIFY2(!err.contains("Could not find the Qt platform plugin"), err.left(4000).constData());
    // A clean start: Qt's X tray icon, which Wayland cannot host, is not made at all.
    QVERIFY2(!err.contains("systemTrayWindowChanged"), err.left(4000).constData());
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
