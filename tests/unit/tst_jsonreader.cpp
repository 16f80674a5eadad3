// SPDX-License-Identifier: MIT
#include "common/JsonReader.h"
#include "common/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace orvane;

// Feeds whole texts to readJson and checks both sides of its contract. Accepted texts are compared
// after writeJson has written the value back, so these rows rely on the writer's sorted keys and
// escaping too. Refused texts must give an error with a fixed opening and a fragment naming the
// reason. Each data function supplies rows for the test of the same name.
class TestJsonReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Accepted texts, shown by writing back what was read.
    void accepts_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("written");
        // Keys come back sorted, -0 is written as 0 and 1e2 as 100, so the expected text differs
        // from the input though the values match.
        QTest::newRow("object") << QByteArray(R"({"b":[1,2.5,-0,1e2,true,false,null],"a":"x"})")
                                << QByteArray(R"({"a":"x","b":[1,2.5,0,100,true,false,null]})");
        QTest::newRow("array at top") << QByteArray("[]") << QByteArray("[]");
        QTest::newRow("white space around")
            << QByteArray(" \t\r\n{ \"a\" : [ ] }\r\n ") << QByteArray(R"({"a":[]})");
        QTest::newRow("escapes") << QByteArray("[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u20AC\"]")
                                 << QByteArray("[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xE2\x82\xAC\"]");
        // The halves join to one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes
        // four bytes in UTF-8.
        QTest::newRow("surrogate pair")
            << QByteArray(R"(["\ud83d\ude00"])") << QByteArray("[\"\xF0\x9F\x98\x80\"]");
        // The letter e is spelled \x65, because a plain e after \x9F would be read as another hex
        // digit of that escape.
        QTest::newRow("raw UTF-8") << QByteArray("[\"Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80\"]")
                                   << QByteArray("[\"Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80\"]");
        QTest::newRow("exponent forms") << QByteArray("[1E+2,1e-1,-0.5E0]") << QByteArray("[100,0.1,-0.5]");
        // The deepest nesting accepted; the row with 513 levels below is its counterpart.
        QTest::newRow("512 levels") << QByteArray(512, '[') + QByteArray(512, ']')
                                    << QByteArray(512, '[') + QByteArray(512, ']');
    }
    void accepts()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, written);
        const Result<QJsonValue, QString> result = readJson(input);
        // error() is asked for only on failure, since the description may be evaluated for a
        // passing check too.
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error()));
        QCOMPARE(writeJson(*result), written);
    }

    // Refused texts, with a word of the description that says why.
    void refuses_data()
    {
        QTest::addColumn<QByteArray>("input");
        // A fragment is compared, not the whole message, so the surrounding wording may change.
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "empty";
        QTest::newRow("only white space") << QByteArray(" \n") << "empty";
        QTest::newRow("string at top") << QByteArray(R"("a")") << "top level";
        QTest::newRow("number at top") << QByteArray("5") << "top level";
        QTest::newRow("true at top") << QByteArray("true") << "top level";
        QTest::newRow("null at top") << QByteArray("null") << "top level";
        QTest::newRow("raw tab in string") << QByteArray("[\"a\tb\"]") << "control character";
        // The length is given because the constructor would otherwise stop at the NUL. The seven
        // bytes are two brackets, two quotes, a, NUL and b.
        QTest::newRow("raw NUL in string") << QByteArray("[\"a\0b\"]", 7) << "control character";
        QTest::newRow("raw line feed in key") << QByteArray("{\"a\nb\":1}") << "control character";
        QTest::newRow("lone high surrogate") << QByteArray(R"(["\ud83d"])") << "high surrogate";
        QTest::newRow("high then letter") << QByteArray(R"(["\ud83dx"])") << "high surrogate";
        // The second escape is no low half, so the error concerns the first one, which stays
        // unpaired.
        QTest::newRow("two high surrogates") << QByteArray(R"(["\ud83d\ud83d"])") << "high surrogate";
        QTest::newRow("lone low surrogate") << QByteArray(R"(["\ude00"])") << "low surrogate";
        QTest::newRow("short unicode escape") << QByteArray(R"(["\u12"])") << "four hexadecimal";
        QTest::newRow("unknown escape") << QByteArray(R"(["\x41"])") << "escape";
        // C3 opens a two-byte sequence, but 28 is no continuation byte, which would lie between 80
        // and BF.
        QTest::newRow("invalid UTF-8") << QByteArray("[\"\xC3\x28\"]") << "UTF-8";
        // These two bytes would decode to 2F, a slash, which must be written as one byte.
        QTest::newRow("overlong UTF-8") << QByteArray("[\"\xC0\xAF\"]") << "UTF-8";
        // Would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xED\xA0\x80\"]") << "UTF-8";
        // The string is unclosed as well, yet the broken encoding has to be the reported reason.
        QTest::newRow("truncated UTF-8") << QByteArray("[\"\xE2\x82") << "UTF-8";
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[]") << "byte order mark";
        QTest::newRow("leading zero") << QByteArray("[01]") << "leading zeros";
        QTest::newRow("plus sign") << QByteArray("[+1]") << "unexpected character";
        QTest::newRow("bare fraction") << QByteArray("[.5]") << "unexpected character";
        QTest::newRow("fraction without digit") << QByteArray("[1.]") << "fraction";
        QTest::newRow("exponent without digit") << QByteArray("[1e]") << "exponent";
        QTest::newRow("NaN") << QByteArray("[NaN]") << "unexpected character";
        // A minus sign does begin a number, so the complaint is about the missing digit; NaN
        // already fails at its first letter.
        QTest::newRow("Infinity") << QByteArray("[-Infinity]") << "digit";
        QTest::newRow("trailing comma in array") << QByteArray("[1,]") << "unexpected character";
        // After a comma an object needs a name, while an array needs a value. The same slip
        // therefore gives different reasons.
        QTest::newRow("trailing comma in object") << QByteArray(R"({"a":1,})") << "member name";
        QTest::newRow("single quotes") << QByteArray("{'a':1}") << "member name";
        QTest::newRow("missing colon") << QByteArray(R"({"a" 1})") << "':'";
        QTest::newRow("unquoted key") << QByteArray("{a:1}") << "member name";
        QTest::newRow("comment") << QByteArray("[1]//") << "after the end";
        QTest::newRow("two values") << QByteArray("{}{}") << "after the end";
        QTest::newRow("unclosed array") << QByteArray("[1,2") << "unclosed";
        QTest::newRow("unclosed string") << QByteArray("[\"abc") << "not closed";
        // JSON knows four white space characters, and form feed is not among them, so it is taken
        // as the start of the value.
        QTest::newRow("form feed as white space") << QByteArray("\f[]") << "top level";
        QTest::newRow("capital literal") << QByteArray("[True]") << "unexpected character";
        // The syntax is right, but the largest double is about 1.8e308.
        QTest::newRow("number out of range") << QByteArray("[1e400]") << "illegal number";
        QTest::newRow("513 levels") << QByteArray(513, '[') + QByteArray(513, ']') << "nested";
        // Nothing is closed here, yet the reason must be the depth: reading has to stop at the
        // limit. Unlimited recursion over a million brackets could exhaust the stack.
        QTest::newRow("deep garbage") << QByteArray(1000000, '[') << "nested";
        // Each brace becomes {"a": with five bytes, which makes 500000 bytes of nested objects
        // that never close.
        QTest::newRow("deep objects") << QByteArray(100000, '{').replace("{", "{\"a\":") << "nested";
    }
    void refuses()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, reason);
        const Result<QJsonValue, QString> result = readJson(input);
        QVERIFY(!result.ok());
        QVERIFY2(result.error().contains(reason), qPrintable(result.error()));
        QVERIFY(result.error().startsWith("The data is not valid JSON"));
    }
};

QTEST_APPLESS_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"
