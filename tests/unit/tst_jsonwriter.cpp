// SPDX-License-Identifier: MIT
#include "common/JsonReader.h"
#include "common/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace orvane;

// Pins down the exact bytes writeJson produces, compact and pretty-printed, since other code and
// tests compare or copy them. Inputs are mostly parsed with QJsonDocument, so that a mistake in
// readJson cannot hide one in the writer. appendJsonString must agree with writeJson on quoting
// text, and isInWrittenForm must accept only what readJson followed by writeJson would reproduce
// unchanged.
class TestJsonWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compact_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("sorted keys") << QByteArray(R"({"b":1,"a":{"d":true,"c":null}})")
                                     << QByteArray(R"({"a":{"c":null,"d":true},"b":1})");
        QTest::newRow("slash escaped")
            << QByteArray(R"({"p":"/usr/bin/orvane"})") << QByteArray(R"({"p":"\/usr\/bin\/orvane"})");
        QTest::newRow("non-ASCII as is")
            << QByteArray("{\"t\":\"Grüße · →\"}") << QByteArray("{\"t\":\"Grüße · →\"}");
        QTest::newRow("control characters") << QByteArray("{\"t\":\"a\\\"b\\\\c\\n\\t\\u0001\"}")
                                            << QByteArray("{\"t\":\"a\\\"b\\\\c\\n\\t\\u0001\"}");
        QTest::newRow("whole double") << QByteArray(R"([60.0,-0.5,1.25e2])") << QByteArray("[60,-0.5,125]");
        QTest::newRow("fractional time") << QByteArray("[1765889012.125]") << QByteArray("[1765889012.125]");
        // This is 2^53 + 1, which a double cannot hold; it would turn into ...992. The value has
        // to stay an integer all the way through.
        QTest::newRow("big integer kept")
            << QByteArray("[9007199254740993]") << QByteArray("[9007199254740993]");
        QTest::newRow("empty containers")
            << QByteArray(R"({"a":[],"b":{}})") << QByteArray(R"({"a":[],"b":{}})");
        // Order follows character codes, not the alphabet: B is 42, the underscore 5F and a 61 in
        // hexadecimal.
        QTest::newRow("uppercase sorts first")
            << QByteArray(R"({"a":1,"B":2,"_":3})") << QByteArray(R"({"B":2,"_":3,"a":1})");
        QByteArray everyControl = "[\"";
        for (int c = 0; c < 0x20; ++c)
            everyControl += "\\u00" + QByteArray::number(c, 16).rightJustified(2, '0');
        everyControl += "\\u007f\"]";
        QTest::newRow("every control character, and DEL as is")
            << everyControl
            << QByteArray(
                   "[\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e"
                   "\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a"
                   "\\u001b\\u001c\\u001d\\u001e\\u001f\x7f\"]");
        // Keys are escaped like values. The sorting uses the characters before escaping, so ü
        // comes after z.
        QTest::newRow("escapes and non-ASCII in keys")
            << QByteArray("{\"\xc3\xbc\\n\":2,\"a/b\":1,\"z\\\"\":3}")
            << QByteArray("{\"a\\/b\":1,\"z\\\"\":3,\"\xc3\xbc\\n\":2}");
    }
    void compact()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(input, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The parse check above guarantees an array or an object, so whatever is not an object can
        // be read as an array.
        const QJsonValue value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        QCOMPARE(writeJson(value), expected);

        // Written JSON quoted again as a string (an MCP tool result's text), without decoding it.
        QByteArray quoted;
        // The direct path over bytes must equal the detour through QString. A slash already
        // written as \/ is escaped again, backslash and slash separately, and becomes \\\/.
        appendJsonString(quoted, expected);
        QCOMPARE(quoted, writeJson(QJsonValue(QString::fromUtf8(expected))));
        // After what is there already, as the MCP side writes a tool result.
        QByteArray prefixed("{\"text\":");
        // The text present beforehand must stay, with the string placed right after it.
        appendJsonString(prefixed, expected);
        QCOMPARE(prefixed, "{\"text\":" + quoted);
    }

    // Far more than one allocation of the output: nothing lost or doubled where it grows.
    void longOutput()
    {
        QJsonArray entries;
        QByteArray expected = "[";
        // The comma goes before each entry but the first. The finished text has 68891 bytes, so
        // the output has to grow along the way.
        for (int i = 0; i < 5000; ++i) {
            entries.append(QStringLiteral("entry/%1").arg(i));
            expected += (i ? ",\"entry\\/" : "\"entry\\/") + QByteArray::number(i) + '"';
        }
        expected += ']';
        QCOMPARE(writeJson(entries), expected);
    }

    // Texts the MCP side may copy instead of reading and writing them again.
    void writtenForm_data()
    {
        QTest::addColumn<QByteArray>("text");
        // True promises that the text can be copied as it is. False merely means that it must be
        // read and written again, even if the result might be the same.
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a status")
            << QByteArray(R"({"active":false,"deadline":null,"schedules":[{"at":"2026-12-17T10:00:00Z",)"
                          R"("duration_minutes":60,"schedule_id":"0B5E2C9A-0000-4000-8000-000000000001"}],)"
                          R"("wakes_sleeping_mac":false})")
            << true;
        QTest::newRow("every escape the writer uses, DEL as is")
            << QByteArray("[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u0000\\u000b\\u001f\x7f\"]") << true;
        // The empty key sorts before all others, so this order is the written one.
        QTest::newRow("empty containers and key") << QByteArray(R"({"":[],"a":{},"b":[{}]})") << true;
        // Whole numbers of 15 digits lie below 2^53, so they survive even as doubles.
        QTest::newRow("integers up to 15 digits")
            << QByteArray("[0,-1,123456789012345,-123456789012345]") << true;
        QTest::newRow("white space") << QByteArray(R"({"a": 1})") << false;
        QTest::newRow("keys out of order") << QByteArray(R"({"b":1,"a":2})") << false;
        QTest::newRow("upper case after lower case") << QByteArray(R"({"a":1,"B":2})") << false;
        // Keys must strictly rise. An object keeps a single value per key, so writing it again
        // would give a shorter text.
        QTest::newRow("same key twice") << QByteArray(R"({"a":1,"a":1})") << false;
        // The writer turns this into 0.
        QTest::newRow("minus zero") << QByteArray("[-0]") << false;
        // Refused although the writer can keep such integers, as the compact row with
        // 9007199254740993 shows; the check stops at 15 digits.
        QTest::newRow("16 digits") << QByteArray("[1234567890123456]") << false;
        // The writer would give the same text, but fractions are refused without working that out.
        QTest::newRow("fraction") << QByteArray("[1.5]") << false;
        QTest::newRow("exponent") << QByteArray("[1e2]") << false;
        QTest::newRow("leading zero") << QByteArray("[01]") << false;
        QTest::newRow("slash as is") << QByteArray(R"(["a/b"])") << false;
        QTest::newRow("raw tab") << QByteArray("[\"\t\"]") << false;
        // The writer has a short form, \n, for this character, so the long one is not its output.
        QTest::newRow("line feed as \\u000a") << QByteArray("[\"\\u000a\"]") << false;
        QTest::newRow("upper-case hex") << QByteArray("[\"\\u001F\"]") << false;
        QTest::newRow("printable escaped") << QByteArray("[\"\\u0041\"]") << false;
        QTest::newRow("DEL escaped") << QByteArray("[\"\\u007f\"]") << false;
        // Another cautious refusal: the writer leaves such bytes alone, but they are not accepted
        // here.
        QTest::newRow("non-ASCII") << QByteArray("[\"\xc3\xbc\"]") << false;
        // Refused though the writer produces exactly this; an escape is accepted in a value, not
        // in a key.
        QTest::newRow("escape in a key") << QByteArray("{\"a\\/b\":1}") << false;
        QTest::newRow("top-level string") << QByteArray(R"("a")") << false;
        QTest::newRow("two values") << QByteArray("{}{}") << false;
        QTest::newRow("text after the value") << QByteArray("[1]x") << false;
        QTest::newRow("unfinished") << QByteArray(R"({"a":1)") << false;
        QTest::newRow("trailing comma") << QByteArray("[1,]") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // One level beyond this check's own limit of 64, which is far lower than the 512 levels
        // readJson takes.
        QTest::newRow("65 levels") << QByteArray(65, '[') + QByteArray(65, ']') << false;
        QTest::newRow("64 levels") << QByteArray(64, '[') + QByteArray(64, ']') << true;
    }
    void writtenForm()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QCOMPARE(isInWrittenForm(text), accepted);
        // Proves the promise behind true. Refused texts are not held to the reverse, since some of
        // them, such as [1.5], would come back unchanged.
        if (accepted) {
            const Result<QJsonValue, QString> read = readJson(text);
            QVERIFY(read.ok());
            QCOMPARE(writeJson(*read), text);
        }
    }

    void roundTripsDoubles()
    {
        // 0.1 and 1/3 have no exact binary form and need many digits; the last two values are too
        // small and too large to be written sensibly without an exponent.
        for (const double d : {0.1, 1.0 / 3.0, 1765889012.123456, -2.5e-300, 6.02e23}) {
            const QByteArray text = writeJson(QJsonArray{d});
            QCOMPARE(QJsonDocument::fromJson(text).array().at(0).toDouble(), d);
        }
    }

    void prettyPrinted()
    {
        // "command" is given before "args" but must be written after it, because keys are sorted
        // at every depth.
        const QJsonObject config{
            {"mcpServers", QJsonObject{{"orvane", QJsonObject{{"command", "/opt/My Apps/orvane"},
                                                              {"args", QJsonArray{"--mcp"}}}}}}};
        // The layout has two spaces per level, a space on both sides of the colon, slashes escaped
        // as in the compact style and no newline at the end.
        const QByteArray expected = "{\n"
                                    "  \"mcpServers\" : {\n"
                                    "    \"orvane\" : {\n"
                                    "      \"args\" : [\n"
                                    "        \"--mcp\"\n"
                                    "      ],\n"
                                    "      \"command\" : \"\\/opt\\/My Apps\\/orvane\"\n"
                                    "    }\n"
                                    "  }\n"
                                    "}";
        QCOMPARE(writeJson(config, JsonStyle::PrettyPrinted), expected);
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_jsonwriter.moc"
