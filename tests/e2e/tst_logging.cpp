// SPDX-License-Identifier: MIT
// What the real processes write: failures a user must diagnose as warnings on standard error,
// routine events only when QT_LOGGING_RULES asks for them, and in MCP mode nothing on standard
// output but protocol messages, whatever is switched on.
#include "AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace orvane::test;

class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mcpStandardOutputCarriesProtocolOnly();
    void launchFailureIsAWarningRoutineIsDebug_data();
    void launchFailureIsAWarningRoutineIsDebug();
};

void TestLogging::mcpStandardOutputCarriesProtocolOnly()
{
    DBusTestEnvironment env;
    QVERIFY2(env.start({}), qPrintable(env.errorString()));
    QProcess mcp;
    env.prepare(mcp);
    QProcessEnvironment environment = mcp.processEnvironment();
    // Every category of Qt and Orvane at every level.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    mcp.setProcessEnvironment(environment);
    mcp.start(QStringLiteral(ORVANE_EXECUTABLE), {QStringLiteral("--mcp")});
    QVERIFY(mcp.waitForStarted(30000));
    // The protocol, a broken line, and a tool call that no application answers.
    mcp.write(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
        R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        "not json\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_status","arguments":{}}})"
        "\n");
    mcp.closeWriteChannel();
    QVERIFY(mcp.waitForFinished(60000));
    QCOMPARE(mcp.exitCode(), 0);

    const QList<QByteArray> lines = mcp.readAllStandardOutput().split('\n');
    const QByteArray err = mcp.readAllStandardError();
    QCOMPARE(lines.size(), 4); // three answers and the end of the last line
    QVERIFY(lines.last().isEmpty());
    for (const QByteArray &line : lines.first(3)) {
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        QVERIFY2(message.value(QStringLiteral("jsonrpc")) == QStringLiteral("2.0"), line.constData());
    }
    // The messages were there, on standard error: the call as debug output, the missing answer as
    // a warning.
    QVERIFY2(err.contains("orvane.bridge: tool call get_status"), err.constData());
    QVERIFY2(err.contains("orvane.bridge: no reply to get_status"), err.constData());
}

void TestLogging::launchFailureIsAWarningRoutineIsDebug_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("routine");
    QTest::addColumn<bool>("keeperDetails");
    QTest::newRow("default") << QString() << false << false;
    QTest::newRow("orvane debug on") << QStringLiteral("orvane.*.debug=true") << true << true;
    QTest::newRow("only the keeper") << QStringLiteral("orvane.keeper.debug=true") << false << true;
}

void TestLogging::launchFailureIsAWarningRoutineIsDebug()
{
    QFETCH(QString, rules);
    QFETCH(bool, routine);
    QFETCH(bool, keeperDetails);
    // Buses without any power service: the session that should start at launch cannot.
    DBusTestEnvironment env;
    QVERIFY2(env.start({}), qPrintable(env.errorString()));
    QVERIFY(env.writeSettings(
        {{QStringLiteral("activateAtLaunch"), true}, {QStringLiteral("hasLaunched"), true}}));
    AppProcess app(env, QStringLiteral(ORVANE_EXECUTABLE));
    app.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), rules.isEmpty() ? QString() : rules);
    QVERIFY(app.start());
    QVERIFY2(app.waitForHeadlessNotice(), app.standardError().constData());
    QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));

    const QByteArray err = app.standardError();
    QVERIFY2(err.contains("orvane.session: the awake session did not start:"), err.constData());
    QVERIFY2(err.contains("(4)"), err.constData()); // the code the panel shows
    QVERIFY2(err.contains("orvane.keeper: no power service on the session or system bus"), err.constData());
    QCOMPARE(err.contains("orvane.launch: launching"), routine);
    // What each service answered, from the keeper's own process.
    QCOMPARE(err.contains("orvane.keeper: org.gnome.SessionManager Inhibit failed:"), keeperDetails);
    QCOMPARE(app.process().readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
