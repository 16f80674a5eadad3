// SPDX-License-Identifier: MIT
// The real `orvane --mcp` process, fed through its standard input, checked byte for byte.
#include "agent/ToolCatalogue.h"
#include "common/AppIdentity.h"
#include "common/JsonWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;

namespace {

// The reply for a line that can't be parsed. Replies are compared byte for byte, so the spacing
// and the order of the keys count. The id is null because no id could be read. There is no line
// end here; the rows add it.
const QByteArray parseErrorLine =
    R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

// The id goes in as raw JSON text, so a string id has to bring its own quotes: "0" gives the
// number 0 and "\"0\"" gives the string "0".
QByteArray pingLine(const QByteArray &id)
{
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})";
}

// A ping request padded with spaces inside a string to exactly `size` bytes.
QByteArray paddedPing(int id, qsizetype size)
{
    const QByteArray head =
        R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":"ping","pad":")";
    const QByteArray tail = R"("})";
    // The line end is not part of `size`, and `size` must be at least head plus tail. With id 1
    // the head has 47 bytes and the tail 2, so a size of 65,536 leaves 65,487 spaces.
    return head + QByteArray(size - head.size() - tail.size(), ' ') + tail;
}

// `version` is the protocol version the server is expected to settle on, which may differ from the
// one asked for. The server's own version comes from AppIdentity, so raising the application's
// version needs no change here.
QByteArray initializeLine(const QByteArray &id, const QByteArray &version)
{
    return R"({"id":)" + id +
           R"(,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Local computer control only. )"
           R"(Ask the user before starting or scheduling. App must remain open. Does not wake a sleeping computer.",)"
           R"("protocolVersion":")" +
           version + R"(","serverInfo":{"name":"orvane","version":")" + AppIdentity::shortVersion().toUtf8() +
           R"("}}})";
}

QByteArray initializeRequest(const QByteArray &id, const QByteArray &version)
{
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"initialize","params":{"protocolVersion":")" +
           version + R"(","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";
}

// What agents give the server: a home and little else.
QProcessEnvironment strippedEnvironment(const QString &home)
{
    // A default-constructed environment is empty, so the server gets nothing but the three
    // variables set here. In particular no XDG_DATA_HOME of the user can lead it out of the
    // temporary home.
    QProcessEnvironment environment;
    environment.insert("HOME", home);
    environment.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    environment.insert("USER", qEnvironmentVariable("USER", "root"));
    return environment;
}

// Starts the server and makes sure it is gone when the test ends. The constructor doesn't wait:
// QProcess buffers what is written while the program is starting, so a test may write at once.
// Declare the QTemporaryDir before this object; locals are destroyed in reverse order, so the
// server ends before its home is removed.
class McpProcess
{
public:
    explicit McpProcess(const QString &home)
    {
        m_process.setProgram(QStringLiteral(ORVANE_EXECUTABLE));
        m_process.setArguments({"--mcp"});
        m_process.setProcessEnvironment(strippedEnvironment(home));
        m_process.start();
    }
    ~McpProcess()
    {
        // A failed check returns from the test function early, possibly with the server still
        // reading its input. Killing it here and waiting for the end keeps QProcess from being
        // destroyed with a running child.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QProcess &operator*() { return m_process; }
    QProcess *operator->() { return &m_process; }

private:
    QProcess m_process;
};

QString exchangeDirectoryIn(const QString &home)
{
    return home + "/.local/share/" + AppIdentity::applicationId() + "/AgentBridge";
}

} // namespace

// The test functions share no state: each makes its own home and its own server, and ends that
// server by closing its input.
class TestMcpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whole standard input in, whole standard output out, exit status 0 at end of input.
    void transcripts_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");

        QTest::newRow("the two lines of the protocol description")
            << QByteArray("this is not JSON\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n")
            << parseErrorLine + "\n" + initializeLine("1", "2025-11-25") + "\n";

        QTest::newRow("empty input") << QByteArray() << QByteArray();

        // The blank first line is a parse error with a null id. The other three can be read, so
        // their errors carry the request's id: a method that is not a string, an unknown method,
        // and an unknown tool.
        QTest::newRow("each error kind")
            << QByteArray(
                   "\n"
                   R"({"jsonrpc":"2.0","id":"a","method":7})"
                   "\n"
                   R"({"jsonrpc":"2.0","id":"b","method":"prompts/list"})"
                   "\n"
                   R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"format_disk"}})"
                   "\n")
            << parseErrorLine + "\n" +
                   R"({"error":{"code":-32600,"message":"Invalid request"},"id":"a","jsonrpc":"2.0"})"
                   "\n"
                   R"({"error":{"code":-32601,"message":"Method not found"},"id":"b","jsonrpc":"2.0"})"
                   "\n"
                   R"({"error":{"code":-32602,"message":"Invalid tool or arguments"},"id":"c","jsonrpc":"2.0"})"
                   "\n";

        QTest::newRow("version table")
            << initializeRequest("1", "2025-11-25") + "\n" + initializeRequest("2", "2025-06-18") + "\n" +
                   initializeRequest("3", "2025-03-26") + "\n" + initializeRequest("4", "2024-11-05") + "\n" +
                   initializeRequest("5", "2024-10-07") + "\n"
            << initializeLine("1", "2025-11-25") + "\n" + initializeLine("2", "2025-06-18") + "\n" +
                   initializeLine("3", "2025-03-26") + "\n" + initializeLine("4", "2024-11-05") + "\n" +
                   initializeLine("5", "2025-11-25") + "\n";

        // The id must come back with its JSON type and value unchanged. An explicit null still
        // counts as an id and gets a reply; a valid request with no id member, as in the next row,
        // does not.
        QTest::newRow("id types") << QByteArray(R"({"jsonrpc":"2.0","id":0,"method":"ping"})"
                                                "\n"
                                                R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
                                                "\n"
                                                R"({"jsonrpc":"2.0","id":"0","method":"ping"})"
                                                "\n"
                                                R"({"jsonrpc":"2.0","id":-2.5,"method":"ping"})"
                                                "\n"
                                                R"({"jsonrpc":"2.0","id":[1,{"k":"v"}],"method":"ping"})"
                                                "\n")
                                  << pingLine("0") + "\n" + pingLine("null") + "\n" + pingLine("\"0\"") +
                                         "\n" + pingLine("-2.5") + "\n" + pingLine(R"([1,{"k":"v"}])") + "\n";

        // Five lines go in and two replies come out. The first three have no id and stay silent,
        // even the tool call. The fourth has no id either, but its method is a number, so it is an
        // invalid request and is answered with a null id.
        QTest::newRow("notifications")
            << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                          "\n"
                          R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"turn_on"}})"
                          "\n"
                          R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
                          "\n"
                          R"({"jsonrpc":"2.0","method":5})"
                          "\n"
                          R"({"jsonrpc":"2.0","id":9,"method":"ping"})"
                          "\n")
            << R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"
               "\n" +
                   pingLine("9") + "\n";

        // The limit counts the bytes before the line end, and a CR belongs to the line end:
        // request 3 has 65,536 bytes plus CRLF and is answered. An over-long line gets no reply at
        // all, not even an error.
        QTest::newRow("65,536 bytes handled, 65,537 dropped, next line handled")
            << paddedPing(1, 65536) + "\n" + paddedPing(2, 65537) + "\n" + paddedPing(3, 65536) + "\r\n" +
                   paddedPing(4, 65537) + "\r\n" + R"({"jsonrpc":"2.0","id":5,"method":"ping"})" + "\n"
            << pingLine("1") + "\n" + pingLine("3") + "\n" + pingLine("5") + "\n";

        QTest::newRow("over-long last line without line end")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                          "\n") +
                   paddedPing(2, 65537)
            << pingLine("1") + "\n";

        // 3,145,728 bytes are 48 times the limit. The length decides before the content does, so
        // there is no parse error for this line, and the server must find its way to the next one.
        QTest::newRow("megabytes of garbage in one line")
            << QByteArray(3 * 1024 * 1024, '\x01') + "\n" + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" +
                   "\n"
            << pingLine("1") + "\n";

        // Both lines are exactly as long as the limit allows, so they do reach the parser, which
        // must report an error for 65,536 open brackets rather than run out of stack.
        QTest::newRow("deep nesting") << QByteArray(65536, '[') + "\n" + QByteArray(65536, '{') + "\n"
                                      << parseErrorLine + "\n" + parseErrorLine + "\n";

        QTest::newRow("CRLF and a last line without line end")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                          "\r\n"
                          "\r\n"
                          R"({"jsonrpc":"2.0","id":2,"method":"ping"})")
            << pingLine("1") + "\n" + parseErrorLine + "\n" + pingLine("2") + "\n";

        QTest::newRow("invalid UTF-8 becomes U+FFFD")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\xc3\",\"method\":\"ping\"}\n")
            << pingLine("\"a\xEF\xBF\xBD\xEF\xBF\xBD\"") + "\n";

        // U+FFFD takes three bytes: the limit applies to the line after the replacement.
        QByteArray grown = paddedPing(1, 65536);
        // The last three bytes are a space, the quote and the brace, so this replaces the last
        // space of the padding. One byte becomes three: 65,536 - 1 + 3 = 65,538, over the limit,
        // and the line is dropped.
        grown[grown.size() - 3] = '\xff';
        QTest::newRow("replacement pushes a line over the limit")
            << grown + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n"
            << pingLine("2") + "\n";

        QTest::newRow("binary garbage")
            << QByteArray("\x00\xff\xfe{\x80}\n", 7) + R"({"jsonrpc":"2.0","id":3,"method":"ping"})" + "\n"
            << parseErrorLine + "\n" + pingLine("3") + "\n";
    }
    void transcripts()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QTemporaryDir home;
        McpProcess server(home.path());
        QVERIFY(server->waitForStarted());
        server->write(input);
        // The end of input is what makes the server exit. QProcess closes the channel after the
        // buffered bytes are written, so nothing of `input` is lost.
        server->closeWriteChannel();
        QVERIFY(server->waitForFinished(60000));
        QCOMPARE(server->exitStatus(), QProcess::NormalExit);
        QCOMPARE(server->exitCode(), 0);
        const QByteArray written = server->readAllStandardOutput();
        if (written != output) {
            qWarning() << "written:" << written.left(600);
            qWarning() << "expected:" << output.left(600);
        }
        QCOMPARE(written.size(), output.size());
        QVERIFY(written == output);
        QCOMPARE(server->readAllStandardError(), QByteArray());
    }

    void toolsListStartsWithTheFirstTool()
    {
        QTemporaryDir home;
        McpProcess server(home.path());
        server->write(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                      "\n");
        server->closeWriteChannel();
        QVERIFY(server->waitForFinished(60000));
        const QByteArray written = server->readAllStandardOutput();
        QVERIFY(written.startsWith(
            R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"annotations":{"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true},"description":"Read live awake state and upcoming schedules. App must be running with agent control enabled.","inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},"name":"get_status"},)"));
        // The expected text is built by toolCatalogue() and writeJson() in the test process. The
        // literal above doesn't depend on them, so for the first tool it also catches a change
        // that alters both sides alike.
        QCOMPARE(written,
                 R"({"id":2,"jsonrpc":"2.0","result":{"tools":)" + writeJson(toolCatalogue()) + "}}\n");
    }

    // Each reply is on the output while the input is still open: nothing waits for more input.
    void repliesArriveBeforeTheNextLine()
    {
        QTemporaryDir home;
        McpProcess server(home.path());
        QVERIFY(server->waitForStarted());
        for (int id = 1; id <= 3; ++id) {
            server->write(R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":"ping"})" +
                          "\n");
            QTRY_VERIFY_WITH_TIMEOUT(server->canReadLine(), 30000);
            QCOMPARE(server->readLine(), pingLine(QByteArray::number(id)) + "\n");
        }
        QCOMPARE(server->state(), QProcess::Running);
        server->closeWriteChannel();
        QVERIFY(server->waitForFinished(30000));
        QCOMPARE(server->exitCode(), 0);
    }

    void unknownToolWritesNoFile()
    {
        QTemporaryDir home;
        McpProcess server(home.path());
        server->write(
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"turn_onn","arguments":{}}})"
            "\n");
        server->closeWriteChannel();
        QVERIFY(server->waitForFinished(30000));
        QCOMPARE(
            server->readAllStandardOutput(),
            QByteArray(
                R"({"error":{"code":-32602,"message":"Invalid tool or arguments"},"id":1,"jsonrpc":"2.0"})"
                "\n"));
        // The unknown name has to be refused before the exchange directory is created.
        // toolCallWithoutTheApplication() shows the opposite: a known tool does create it.
        QVERIFY(!QDir(home.path() + "/.local").exists());
    }

    // Without the application the call gives up after five seconds with an error result, leaves
    // nothing behind, and the server goes on serving.
    void toolCallWithoutTheApplication()
    {
        QTemporaryDir home;
        McpProcess server(home.path());
        QElapsedTimer elapsed;
        elapsed.start();
        // Both requests are sent together. The expected output has the ping's reply after the
        // tool's, so requests are handled in order and the ping waits out the five seconds.
        server->write(R"({"jsonrpc":"2.0","id":"t","method":"tools/call","params":{"name":"get_status"}})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":"p","method":"ping"})"
                      "\n");
        server->closeWriteChannel();
        QVERIFY(server->waitForFinished(60000));
        // The timer started before the request was written, so a server that waits its full five
        // seconds can't come out below 5000 ms.
        QVERIFY(elapsed.elapsed() >= 5000);
        QCOMPARE(
            server->readAllStandardOutput(),
            QByteArray(
                R"({"id":"t","jsonrpc":"2.0","result":{"content":[{"text":"Orvane did not respond. Open )"
                R"(this app edition and enable Allow agent control. Request expired; check status before )"
                R"(retrying.","type":"text"}],"isError":true}})"
                "\n") +
                pingLine("\"p\"") + "\n");
        const QString directory = exchangeDirectoryIn(home.path());
        QVERIFY(QDir(directory).exists());
        QCOMPARE(QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestMcpServer)
#include "tst_mcpserver.moc"
