// SPDX-License-Identifier: MIT
#include "agent/ToolCatalogue.h"
#include "common/AppIdentity.h"
#include "common/JsonWriter.h"
#include "mcp/McpProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

// Records what reaches the tool and answers with a fixed outcome.
struct RecordingToolCall
{
    // Read when the tool is called, so a test may set it before or after asking for function(), as
    // long as handle() has not run.
    ToolCallResult outcome = QJsonObject{{"ok", true}};
    // Counts the calls, while name and arguments keep just the latest one. A test that reads those
    // two should check this count as well.
    int calls = 0;
    QString name;
    QJsonObject arguments;

    // The returned function captures this object by address, so the object must outlive it and
    // stay in place. A copy would not receive the records.
    MCPProtocol::ToolCall function()
    {
        return [this](const QString &toolName, const QJsonObject &toolArguments) {
            ++calls;
            name = toolName;
            arguments = toolArguments;
            // The protocol expects the result already in written form, so the outcome is converted
            // here instead of being passed on as an object.
            return writtenToolResult(outcome);
        };
    }
};

// Builds the expected line in sorted key order. The id goes in as raw JSON, so a string id needs
// its own quotes: 7 for a number, "x" with quotes for a string, null when there is none. The
// message is not escaped and must therefore contain nothing that needs it.
QByteArray errorLine(int code, const char *message, const QByteArray &id)
{
    return "{\"error\":{\"code\":" + QByteArray::number(code) + ",\"message\":\"" + message +
           "\"},\"id\":" + id + ",\"jsonrpc\":\"2.0\"}";
}

// Full reply to initialize, keys sorted. The id is raw JSON as in errorLine, while the version is
// bare text that gets its quotes here. The application's version is taken from AppIdentity, so a
// new release does not break the comparison.
QByteArray initializeLine(const QByteArray &id, const QByteArray &version)
{
    return "{\"id\":" + id +
           ",\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{}},\"instructions\":\"Local "
           "computer "
           "control only. Ask the user before starting or scheduling. App must remain open. Does not wake a "
           "sleeping computer.\",\"protocolVersion\":\"" +
           version + "\",\"serverInfo\":{\"name\":\"orvane\",\"version\":\"" +
           AppIdentity::shortVersion().toUtf8() + "\"}}}";
}

} // namespace

// Hands single messages to MCPProtocol::handle and compares the reply byte for byte, so key order
// and escaping count as well as content. RecordingToolCall stands in for the real tool and shows
// whether a message got that far. The tests separate three outcomes: a reply without a tool call,
// no reply at all, and a reply built from the tool's result.
class TestMcpProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whole reply lines for messages that never reach a tool.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("reply");

        // An id that cannot be relied on is answered with null, and this one line serves all the
        // rows that follow it.
        const QByteArray parseError = errorLine(-32700, "Parse error", "null");
        QTest::newRow("not JSON") << QByteArray("hello") << parseError;
        QTest::newRow("empty line") << QByteArray() << parseError;
        // The text is valid JSON with a proper request inside, but anything other than an object
        // at the top gets the parse error.
        QTest::newRow("batch array") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])")
                                     << parseError;
        QTest::newRow("number at top") << QByteArray("1") << parseError;
        QTest::newRow("string at top") << QByteArray(R"("ping")") << parseError;
        // The id is visible in the broken text, yet the reply carries null, because nothing is
        // taken from a message that failed to parse.
        QTest::newRow("truncated object") << QByteArray(R"({"jsonrpc":"2.0","id":1)") << parseError;
        // C++ turns \t into a real tab here, which JSON forbids inside a string.
        QTest::newRow("raw tab in a string")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"pi\tng\"}") << parseError;
        // The doubled backslash leaves an escape for the JSON reader, and that escape is half of a
        // surrogate pair.
        QTest::newRow("lone surrogate escape")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":\"\\ud800\",\"method\":\"ping\"}") << parseError;
        QTest::newRow("nested too deep") << QByteArray(600, '[') + QByteArray(600, ']') << parseError;

        // From here on the message is a readable object, so the reply repeats its id.
        const QByteArray invalid = "Invalid request";
        QTest::newRow("jsonrpc missing")
            << QByteArray(R"({"id":7,"method":"ping"})") << errorLine(-32600, invalid, "7");
        QTest::newRow("jsonrpc 1.0") << QByteArray(R"({"jsonrpc":"1.0","id":7,"method":"ping"})")
                                     << errorLine(-32600, invalid, "7");
        // The number 2.0 is no substitute for the string "2.0". The row also shows a string id
        // coming back with its quotes.
        QTest::newRow("jsonrpc as number") << QByteArray(R"({"jsonrpc":2.0,"id":"x","method":"ping"})")
                                           << errorLine(-32600, invalid, "\"x\"");
        QTest::newRow("method missing")
            << QByteArray(R"({"jsonrpc":"2.0","id":7})") << errorLine(-32600, invalid, "7");
        QTest::newRow("method not a string")
            << QByteArray(R"({"jsonrpc":"2.0","id":7,"method":["ping"]})") << errorLine(-32600, invalid, "7");
        // Having no id does not silence the error: silence is for well-formed notifications, and
        // this one has the wrong jsonrpc value. With no id to repeat, null is sent.
        QTest::newRow("malformed notification")
            << QByteArray(R"({"jsonrpc":"2.1","method":"ping"})") << errorLine(-32600, invalid, "null");

        QTest::newRow("unknown method") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})")
                                        << errorLine(-32601, "Method not found", "3");
        // Method names are compared exactly, including case.
        QTest::newRow("method in other case") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"Ping"})")
                                              << errorLine(-32601, "Method not found", "3");

        // Zero is a real id. Testing its value for truth instead of its presence would turn the
        // request into a notification.
        QTest::newRow("ping id 0") << QByteArray(R"({"jsonrpc":"2.0","id":0,"method":"ping"})")
                                   << QByteArray(R"({"id":0,"jsonrpc":"2.0","result":{}})");
        // An explicit null counts as an id and is answered, unlike a message that lacks the
        // member.
        QTest::newRow("ping id null") << QByteArray(R"({"jsonrpc":"2.0","id":null,"method":"ping"})")
                                      << QByteArray(R"({"id":null,"jsonrpc":"2.0","result":{}})");
        // The id passes through the JSON writer, so its slash comes back escaped; it is the same
        // string to a JSON reader.
        QTest::newRow("ping id string")
            << QByteArray(R"({"jsonrpc":"2.0","id":"req-1/a","method":"ping"})")
            << QByteArray("{\"id\":\"req-1\\/a\",\"jsonrpc\":\"2.0\",\"result\":{}}");
        QTest::newRow("ping id negative") << QByteArray(R"({"jsonrpc":"2.0","id":-12,"method":"ping"})")
                                          << QByteArray(R"({"id":-12,"jsonrpc":"2.0","result":{}})");
        QTest::newRow("ping id fraction") << QByteArray(R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})")
                                          << QByteArray(R"({"id":1.5,"jsonrpc":"2.0","result":{}})");
        // 2^53 + 1 again: going through a double would return ...992, and the client could not
        // match the reply to its request.
        QTest::newRow("ping id large")
            << QByteArray(R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})")
            << QByteArray(R"({"id":9007199254740993,"jsonrpc":"2.0","result":{}})");
        // The type of the id is not judged; whatever value is there is sent back.
        QTest::newRow("ping id boolean") << QByteArray(R"({"jsonrpc":"2.0","id":true,"method":"ping"})")
                                         << QByteArray(R"({"id":true,"jsonrpc":"2.0","result":{}})");
        // Even an object is repeated, with its keys sorted by the writer.
        QTest::newRow("ping id object")
            << QByteArray(R"({"jsonrpc":"2.0","id":{"b":1,"a":[2]},"method":"ping"})")
            << QByteArray(R"({"id":{"a":[2],"b":1},"jsonrpc":"2.0","result":{}})");
        // Ping ignores its params, and the order of the members in the message does not matter.
        QTest::newRow("ping with params array")
            << QByteArray(R"({"params":[1],"method":"ping","id":2,"jsonrpc":"2.0"})")
            << QByteArray(R"({"id":2,"jsonrpc":"2.0","result":{}})");

        QTest::newRow("initialize without version")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})")
            << initializeLine("1", "2025-11-25");
        // Rows are made from the supported list itself, so a version added there is tested without
        // a change here. Each of them must be echoed, not replaced by the default.
        for (const QString &version : MCPProtocol::supportedProtocolVersions()) {
            QTest::addRow("initialize %s", qPrintable(version))
                << ("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
                    "\"" +
                    version.toUtf8() + "\"}}")
                << initializeLine("1", version.toUtf8());
        }
        // An unknown version is no error. The server offers its default, and the client decides
        // whether to go on.
        QTest::newRow("initialize unknown version")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})")
            << initializeLine("1", "2025-11-25");
        QTest::newRow("initialize version not a string")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":20251125}})")
            << initializeLine("1", "2025-11-25");
        // The array does contain a version, but params that are no object count as having none, so
        // the default is offered.
        QTest::newRow("initialize params array")
            << QByteArray(R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":["2025-03-26"]})")
            << initializeLine("\"i\"", "2025-11-25");

        // The rows below fail before the tool is run, and they share one error text, so the reply
        // does not tell which part was wrong.
        const QByteArray invalidParams = "Invalid tool or arguments";
        QTest::newRow("call without name") << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"tools/call"})")
                                           << errorLine(-32602, invalidParams, "4");
        QTest::newRow("call name not a string")
            << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":1}})")
            << errorLine(-32602, invalidParams, "4");
        QTest::newRow("call unknown tool")
            << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"reboot"}})")
            << errorLine(-32602, invalidParams, "4");
        // Tool names are matched exactly, just like method names.
        QTest::newRow("call tool name in other case")
            << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"Get_Status"}})")
            << errorLine(-32602, invalidParams, "4");
        // A null is not the same as leaving arguments out: the "failure" row in toolResults_data
        // omits them, and its tool receives an empty object.
        QTest::newRow("call arguments null")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"turn_on","arguments":null}})")
            << errorLine(-32602, invalidParams, "4");
        QTest::newRow("call arguments array")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"turn_on","arguments":[]}})")
            << errorLine(-32602, invalidParams, "4");
        // A tool name inside an array is not looked for; params has to be an object.
        QTest::newRow("call params array")
            << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":["get_status"]})")
            << errorLine(-32602, invalidParams, "4");
    }
    void replies()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reply);
        RecordingToolCall tool;
        const std::optional<QByteArray> answer = MCPProtocol::handle(message, tool.function());
        // Checked first, because reading an empty optional in the next line would be undefined.
        QVERIFY(answer.has_value());
        QCOMPARE(*answer, reply);
        // Guards against a correct-looking error reply that is sent after the tool has already
        // acted.
        QCOMPARE(tool.calls, 0);
    }

    void notificationsGetNoReply_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("initialized") << QByteArray(
            R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        QTest::newRow("unknown method") << QByteArray(R"({"jsonrpc":"2.0","method":"no/such"})");
        // A valid call without an id is not merely left unanswered, it is not carried out either:
        // the tool's count stays at 0.
        QTest::newRow("tools/call") << QByteArray(
            R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"turn_on","arguments":{}}})");
        // Bad params would bring error -32602 in a request; in a notification even that is
        // suppressed.
        QTest::newRow("invalid tools/call")
            << QByteArray(R"({"jsonrpc":"2.0","method":"tools/call","params":5})");
    }
    void notificationsGetNoReply()
    {
        QFETCH(QByteArray, message);
        RecordingToolCall tool;
        // The result must be no value at all, which differs from an empty reply that would still
        // be sent as a line.
        QCOMPARE(MCPProtocol::handle(message, tool.function()), std::nullopt);
        QCOMPARE(tool.calls, 0);
    }

    void toolsListSendsTheWholeCatalogue()
    {
        RecordingToolCall tool;
        // The cursor is unknown to the server and is ignored: the full list comes back with no
        // further page announced.
        const auto answer = MCPProtocol::handle(
            R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{"cursor":"abc"}})", tool.function());
        QVERIFY(answer);
        // The expected text is built from the catalogue in use, so new tools need no change here.
        // This shows that nothing is lost or reordered on the way, not that the entries themselves
        // are right.
        QCOMPARE(*answer,
                 "{\"id\":5,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":" + writeJson(toolCatalogue()) + "}}");
        // The schedule tool's "on/off" reaches the wire with its slash escaped.
        QVERIFY(answer->contains("Schedule one on\\/off action"));
    }

    void toolResults_data()
    {
        QTest::addColumn<QByteArray>("message");
        // Chooses which of two fixed outcomes the recording tool returns, a small object or a
        // failure.
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("expectedName");
        // Compared in written form, so the keys are sorted here whatever their order in the
        // message.
        QTest::addColumn<QByteArray>("expectedArguments");
        QTest::addColumn<QByteArray>("reply");

        // The result a/b is sent twice. In structuredContent it is a\/b; in text, that written
        // JSON is quoted once more, so the backslash is doubled and the slash escaped again,
        // giving a\\\/b.
        QTest::newRow("success, slash escaped twice")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"turn_on","arguments":{"keep_display_awake":true,"duration_minutes":30}}})")
            << true << "turn_on" << QByteArray(R"({"duration_minutes":30,"keep_display_awake":true})")
            << QByteArray("{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\\"path\\\":"
                          "\\\"a\\\\\\/b\\\",\\\"z\\\":1}\",\"type\":\"text\"}],\"isError\":false,"
                          "\"structuredContent\":{\"path\":\"a\\/b\",\"z\":1}}}");
        // A tool that fails still produces a result, not a JSON-RPC error: isError is true, the
        // text is the bare message, and structuredContent is absent.
        QTest::newRow("failure")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"get_status"}})")
            << false << "get_status" << QByteArray("{}")
            << QByteArray("{\"id\":\"c\",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Enable "
                          "Allow agent "
                          "control in Orvane first.\",\"type\":\"text\"}],\"isError\":true}}");
        // The protocol layer checks the tool's name and that arguments is an object. Unknown
        // argument names pass through untouched, so judging them is left to the tool.
        QTest::newRow("extra argument names reach the tool")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"turn_off","arguments":{"x":[null]}}})")
            << false << "turn_off" << QByteArray(R"({"x":[null]})")
            << QByteArray(
                   "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Enable Allow agent "
                   "control in Orvane first.\",\"type\":\"text\"}],\"isError\":true}}");
    }
    void toolResults()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, succeeds);
        QFETCH(QString, expectedName);
        QFETCH(QByteArray, expectedArguments);
        QFETCH(QByteArray, reply);
        RecordingToolCall tool;
        // Has to be set before handle() runs. The object lists z before path to show that the
        // reply sorts them.
        tool.outcome =
            succeeds ? ToolCallResult(QJsonObject{{"z", 1}, {"path", "a/b"}})
                     : ToolCallResult(Failure(AgentError{"Enable Allow agent control in Orvane first."}));
        QCOMPARE(MCPProtocol::handle(message, tool.function()), std::optional<QByteArray>(reply));
        // One message must lead to exactly one call, as a repeated one would carry out the action
        // twice.
        QCOMPARE(tool.calls, 1);
        QCOMPARE(tool.name, expectedName);
        QCOMPARE(writeJson(tool.arguments), expectedArguments);
    }
};

// Runs without an application object, so code reached from these tests must not depend on one.
QTEST_APPLESS_MAIN(TestMcpProtocol)
#include "tst_mcpprotocol.moc"
