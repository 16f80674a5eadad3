// SPDX-License-Identifier: MIT
#include "bridge/BridgeClient.h"
#include "bridge/ExchangeDirectory.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace orvane;

namespace {

// Stands in for the application: watches the directory, takes each request away and answers it
// with the configured bytes (or leaves it unanswered), the way the bridge service does.
class FakeApplication
{
public:
    // Whatever the mode, the request is read and deleted first; the modes differ only in what then
    // appears under the reply name. Tests that need another mode than Bytes pass it as the third
    // constructor argument.
    enum class Answer
    {
        Bytes,        ///< an atomically written reply file holding `reply`
        Nothing,      ///< the request is consumed, nothing is written
        SymbolicLink, ///< the reply name is a link to a file holding `reply`
        Fifo,         ///< the reply name is a FIFO nobody writes to
    };

    // The thread starts polling inside the constructor, usually before the client has made the
    // directory. That is harmless: a missing directory lists no entries, so the loop idles until
    // the first call creates it.
    FakeApplication(QString directory, QByteArray reply, Answer answer = Answer::Bytes)
        : m_directory(std::move(directory)), m_reply(std::move(reply)), m_answer(answer),
          m_thread([this] { run(); })
    {}
    // Sets the flag, then waits for the pass in progress to finish, so the thread is gone before
    // the members it uses are destroyed. Destroying a std::thread that is still joinable would end
    // the process. Tests declare the temporary directory before this object, so the thread also
    // stops before the directory is deleted.
    ~FakeApplication()
    {
        m_stop = true;
        m_thread.join();
    }

    // Returns a copy taken under the lock, because the polling thread may append while the test
    // looks at the list. The same holds for the other getters.
    QStringList requestNames() const
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }
    QByteArrayList requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    double lastReadTime() const
    {
        std::lock_guard lock(m_mutex);
        return m_readTime;
    }

private:
    void run()
    {
        while (!m_stop) {
            // The filter picks up names ending in .request and nothing else, so replies and
            // elsewhere.json are left alone. If the directory is deleted between passes, the list
            // is simply empty and polling goes on.
            const QStringList names = QDir(m_directory).entryList({"*.request"}, QDir::Files);
            for (const QString &name : names)
                answer(name);
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // polling, as the application does
        }
    }

    // The order matters: read, delete, record, then reply. Since the request is recorded before
    // its reply exists, a test whose call has returned with an answer is certain to find that
    // request in requests() and requestNames().
    void answer(const QString &name)
    {
        QFile file(m_directory + '/' + name);
        // A request can vanish between listing and opening, for example when the client withdraws
        // it at its deadline. It is then neither recorded nor answered.
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray request = file.readAll();
        file.remove();
        {
            std::lock_guard lock(m_mutex);
            m_names << name;
            m_requests << request;
            m_readTime = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        }
        // Keeps the dot and swaps the suffix: "ABC.request" loses its last 7 characters and "ABC."
        // becomes "ABC.reply". The client finds its answer by this shared stem.
        const QString reply = m_directory + '/' + name.chopped(int(strlen("request"))) + "reply";
        switch (m_answer) {
        case Answer::Bytes: {
            // QSaveFile writes to a temporary file and renames it on commit, so the reply name
            // appears with its full content. With a plain QFile the client could read half a reply
            // and report it as invalid JSON.
            QSaveFile out(reply);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(m_reply);
                out.commit();
            }
            break;
        }
        case Answer::Nothing:
            break;
        case Answer::SymbolicLink: {
            // The target is complete and closed before the link is made, so a client that did
            // follow the link would find a readable reply. It stays in the directory afterwards,
            // and the test has to allow for it.
            QFile target(m_directory + "/elsewhere.json");
            if (target.open(QIODevice::WriteOnly))
                target.write(m_reply);
            target.close();
            QFile::link(target.fileName(), reply);
            break;
        }
        case Answer::Fifo:
            ::mkfifo(QFile::encodeName(reply).constData(), 0600);
            break;
        }
    }

    QString m_directory;
    QByteArray m_reply;
    Answer m_answer;
    // Guards the recorded names, requests and time, which the polling thread writes and the test
    // thread reads. It is mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    QStringList m_names;
    QByteArrayList m_requests;
    double m_readTime = 0;
    // Atomic because the destructor sets it on the test's thread while run() reads it on the other
    // without taking the mutex.
    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: starts once everything above exists
};

// QDir::System is needed to list FIFOs and dangling links; without it a FIFO left behind would go
// unnoticed. A directory that does not exist gives an empty list as well, so an empty result alone
// does not prove that the directory was created.
QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Tests that exchange files each use a fresh temporary directory and pass a path below it to the
// client, so they share no state and may run in any order. The decoding tests work on bytes alone
// and need neither a directory nor a FakeApplication.
class TestBridgeClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        // The succeeds column decides how expected is read: as the compact JSON of the result, or
        // as the exact error message. Both result rows expect the same text, since "a/b" and
        // "a\/b" decode to the same string.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("expected"); // the result written compactly, or the failure's text
        QTest::newRow("result") << QByteArray(R"({"result":{"active":true,"path":"a/b"}})") << true
                                << QString::fromUtf8(
                                       writeJson(QJsonObject{{"active", true}, {"path", "a/b"}}));
        QTest::newRow("result as the application writes it")
            << QByteArray(R"({"result":{"active":true,"path":"a\/b"}})") << true
            << QString::fromUtf8(writeJson(QJsonObject{{"active", true}, {"path", "a/b"}}));
        QTest::newRow("string error")
            << QByteArray(R"({"error":"Invalid or expired request; no action taken."})") << false
            << "Invalid or expired request; no action taken.";
        QTest::newRow("error wins over result")
            << QByteArray(
                   R"({"result":{"active":true},"error":"Enable Allow agent control in Orvane first."})")
            << false << "Enable Allow agent control in Orvane first.";
        // These messages count bytes from zero. The text {"result": is 10 bytes long, so it ends
        // at byte 10; in the next row the raw line feed follows {"error":"a, which fills bytes 0
        // to 10, and so sits at byte 11.
        QTest::newRow("invalid JSON")
            << QByteArray(R"({"result":)") << false
            << "The data is not valid JSON: the text ends inside a value (at byte 10).";
        QTest::newRow("raw control character")
            << QByteArray("{\"error\":\"a\nb\"}") << false
            << "The data is not valid JSON: a control character in a string "
               "must be escaped (at byte 11).";
    }
    void answers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, succeeds);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString directory = root.path() + "/AgentBridge";
        FakeApplication application(directory, reply);

        const QJsonObject arguments{{"duration_minutes", 30}, {"note", "x/y"}};
        // The clock is read on both sides of the call, so the expiry written somewhere in between
        // can be checked against a range instead of an exact value.
        const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const ToolCallResult outcome = BridgeClient::callIn(directory, "turn_on", arguments);
        const double after = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;

        QCOMPARE(outcome.ok(), succeeds);
        // The conditional keeps the result from being dereferenced on a failed call, and the error
        // from being read on a successful one.
        QCOMPARE(succeeds ? QString::fromUtf8(writeJson(*outcome)) : outcome.error().message(), expected);
        // The application has deleted the request, so an empty directory here means that the
        // client removed the reply, for errors as much as for results.
        QCOMPARE(entriesOf(directory), QStringList());

        // One request, named after an upper-case UUID, holding name, arguments and a wall-clock expiry.
        QCOMPARE(application.requestNames().size(), 1);
        static const QRegularExpression upperUuid(
            "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.request$");
        QVERIFY2(upperUuid.match(application.requestNames().first()).hasMatch(),
                 qPrintable(application.requestNames().first()));
        const QByteArray requestBytes = application.requests().first();
        QVERIFY2(requestBytes.contains("\"x\\/y\""), requestBytes.constData()); // slash written escaped
        const Result<QJsonValue, QString> request = readJson(requestBytes);
        QVERIFY(request.ok());
        const QJsonObject object = request->toObject();
        // QJsonObject returns its keys sorted, so this checks which members exist and not the
        // order in which they were written.
        QCOMPARE(object.keys(), QStringList({"arguments", "expires", "name"}));
        QCOMPARE(object["name"].toString(), "turn_on");
        QCOMPARE(object["arguments"].toObject(), arguments);
        const double expires = object["expires"].toDouble();
        // Without a limit argument the request expires five seconds after the call. If before is
        // 100.000 and after is 100.020, expires must lie between 104.999 and 105.021; the extra
        // millisecond at each end absorbs rounding.
        QVERIFY2(expires >= before + 5.0 - 0.001 && expires <= after + 5.0 + 0.001,
                 qPrintable(QString::number(expires - before, 'f', 3)));

        // The MCP server's call gives the same answer, its result already written.
        const WrittenToolResult written = BridgeClient::callWrittenIn(directory, "turn_on", arguments);
        QCOMPARE(written.ok(), succeeds);
        QCOMPARE(succeeds ? QString::fromUtf8(*written) : written.error().message(), expected);
        QCOMPARE(entriesOf(directory), QStringList());
    }

    // Replies that are JSON but hold no usable member, and replies that cannot be read safely, are
    // never taken: the call runs into its deadline and leaves nothing behind.
    void unusableRepliesRunIntoTheDeadline_data()
    {
        // The answer column holds an int because the enum is not registered as a metatype for
        // QFETCH; the test casts it back. The symbolic link row carries a reply that would succeed
        // as a regular file, so being a link is the one thing that disqualifies it.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("answer");
        QTest::newRow("error not a string")
            << QByteArray(R"({"error":5})") << int(FakeApplication::Answer::Bytes);
        QTest::newRow("result an array")
            << QByteArray(R"({"result":[1]})") << int(FakeApplication::Answer::Bytes);
        QTest::newRow("top-level array")
            << QByteArray(R"([{"result":{}}])") << int(FakeApplication::Answer::Bytes);
        QTest::newRow("neither member")
            << QByteArray(R"({"status":{}})") << int(FakeApplication::Answer::Bytes);
        QTest::newRow("symbolic link")
            << QByteArray(R"({"result":{}})") << int(FakeApplication::Answer::SymbolicLink);
        QTest::newRow("FIFO") << QByteArray() << int(FakeApplication::Answer::Fifo);
    }
    void unusableRepliesRunIntoTheDeadline()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, answer);
        QTemporaryDir root;
        const QString directory = root.path() + "/AgentBridge";
        FakeApplication application(directory, reply, FakeApplication::Answer(answer));

        // A shorter limit keeps these rows quicker; it still leaves a loaded machine ample time to answer.
        const ToolCallResult outcome = BridgeClient::callIn(directory, "get_status", {}, 3.0);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().message(), BridgeClient::timeoutMessage());
        // One request for the whole wait: the client does not send again when it meets a reply it
        // cannot use, so an action could not be carried out twice.
        QCOMPARE(application.requestNames().size(), 1);
        QStringList left = entriesOf(directory);
        left.removeAll("elsewhere.json"); // the link's target is not the client's file
        QCOMPARE(left, QStringList());
    }

    // A reply over the cap is never read, but the call does not wait for its deadline either.
    void overLargeReplyIsAnError()
    {
        QTemporaryDir root;
        const QString directory = root.path() + "/AgentBridge";
        // The padding alone equals the cap, and the 18 bytes before it and 3 after it bring the
        // reply to 21 bytes over. It is otherwise a valid result, so its size must be what gets it
        // refused.
        FakeApplication application(directory, QByteArray(R"({"result":{"pad":")") +
                                                   QByteArray(BridgeClient::maxReplyBytes, 'x') + "\"}}");
        // With a limit of 60 seconds, a client that ignored the oversized reply would return the
        // timeout message after a minute, and the message comparison below would fail.
        const ToolCallResult outcome = BridgeClient::callIn(directory, "get_status", {}, 60.0);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().message(), BridgeClient::replyTooLargeMessage());
        QCOMPARE(entriesOf(directory), QStringList());
    }

    // No FakeApplication runs here, so nobody takes the request away. The empty directory at the
    // end therefore shows that the client withdraws its own request, which an application started
    // later could otherwise still find.
    void noAnswerTimesOutAfterFiveSeconds()
    {
        QTemporaryDir root;
        const QString directory = root.path() + "/AgentBridge";
        QElapsedTimer elapsed;
        elapsed.start();
        const ToolCallResult outcome = BridgeClient::callIn(directory, "turn_off", {});
        QVERIFY(elapsed.elapsed() >= 4990); // never gives up early
        QVERIFY(!outcome.ok());
        // The sentence is spelled out here, while the deadline rows above compare with
        // timeoutMessage(). A change of wording therefore has to be made in this test too.
        QCOMPARE(
            outcome.error().message(),
            "Orvane did not respond. Open this app edition and enable Allow agent control. Request expired; "
            "check status before retrying.");
        QCOMPARE(entriesOf(directory), QStringList());
    }

    void recreatesADeletedDirectory()
    {
        QTemporaryDir root;
        const QString directory = root.path() + "/app.orvane.Orvane/AgentBridge";
        FakeApplication application(directory, R"({"result":{"n":1}})");
        QVERIFY(BridgeClient::callIn(directory, "get_status", {}).ok());

        // Removes the parent as well, so the second call has to create two levels again. The
        // FakeApplication polls by path and picks up the new directory without being restarted.
        QVERIFY(QDir(root.path() + "/app.orvane.Orvane").removeRecursively());
        const ToolCallResult outcome = BridgeClient::callIn(directory, "get_status", {});
        QVERIFY(outcome.ok());
        QCOMPARE(outcome->value("n").toInt(), 1);
        // The keyword struct is required because stat is also the name of a function; the empty
        // braces set all fields to zero.
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(directory).constData(), &info), 0);
        // The mask drops the file type bits and leaves the permissions, which must give access to
        // the owner alone. QCOMPARE wants both sides to have the same type, hence the mode_t
        // around 0700.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(application.requestNames().size(), 2);
    }

    void refusesAnUnsafeDirectoryWithoutWriting()
    {
        QTemporaryDir root;
        // The link leads to an existing, writable directory, so a client that followed it would
        // succeed in writing. The last check looks into that target to show that no request went
        // through the link.
        QVERIFY(QDir().mkdir(root.path() + "/real"));
        const QString directory = root.path() + "/AgentBridge";
        QVERIFY(QFile::link(root.path() + "/real", directory));
        const ToolCallResult outcome = BridgeClient::callIn(directory, "get_status", {});
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error().message().contains("symbolic link"), qPrintable(outcome.error().message()));
        QCOMPARE(entriesOf(root.path() + "/real"), QStringList());
    }

    void decodesReplies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        using Kind = BridgeClient::ReplyDecoding::Kind;
        QTest::newRow("result") << QByteArray(R"({"result":{}})") << int(Kind::Result) << QString();
        QTest::newRow("error") << QByteArray(R"({"error":"no"})") << int(Kind::Error) << "no";
        QTest::newRow("error null") << QByteArray(R"({"error":null,"result":{}})") << int(Kind::Result)
                                    << QString();
        QTest::newRow("result null") << QByteArray(R"({"result":null})") << int(Kind::KeepWaiting)
                                     << QString();
        QTest::newRow("empty file") << QByteArray() << int(Kind::Error)
                                    << "The data is not valid JSON: the text is empty (at byte 0).";
        QTest::newRow("lone surrogate")
            << QByteArray(R"({"error":"\ud800"})") << int(Kind::Error)
            << "The data is not valid JSON: a high surrogate without a low surrogate "
               "(at byte 10).";
    }
    void decodesReplies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QString, message);
        const BridgeClient::ReplyDecoding decoding = BridgeClient::decodeReply(bytes);
        QCOMPARE(int(decoding.kind), kind);
        QCOMPARE(decoding.message, message);
    }

    // In the written form a reply says the same, and its result, copied from the reply where it
    // can be or decoded and written again, has the bytes of writing the decoded object.
    void writtenResults_data()
    {
        // The copied column says whether the result may be cut straight out of the reply. False
        // does not mean failure: {"a": 1} is a good result, but its space differs from the compact
        // form, so it has to be decoded and written again.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("copied");
        QTest::newRow("as the application writes it")
            << QByteArray(R"({"result":{"active":true,"deadline":"2026-12-17T10:00:00Z","schedules":[]}})")
            << true;
        QTest::newRow("empty result") << QByteArray(R"({"result":{}})") << true;
        QTest::newRow("white space") << QByteArray(R"({"result":{"a": 1}})") << false;
        QTest::newRow("white space after it") << QByteArray("{\"result\":{\"a\":1}}\n") << false;
        QTest::newRow("a fraction") << QByteArray(R"({"result":{"a":0.5}})") << false;
        QTest::newRow("slash as is") << QByteArray(R"({"result":{"a":"b/c"}})") << false;
        QTest::newRow("another member after it") << QByteArray(R"({"result":{},"x":1})") << false;
        QTest::newRow("an error after it") << QByteArray(R"({"result":{},"error":"no"})") << false;
        QTest::newRow("an error before it") << QByteArray(R"({"error":"no","result":{}})") << false;
        // These rows guard against cutting by position alone. Taking {"result": off the front and
        // one brace off the end would leave {"a":1 here and {}} in the last row, neither of which
        // is an object.
        QTest::newRow("unfinished") << QByteArray(R"({"result":{"a":1})") << false;
        QTest::newRow("result not an object") << QByteArray(R"({"result":[]})") << false;
        QTest::newRow("a brace too many") << QByteArray(R"({"result":{}}})") << false;
    }
    void writtenResults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, copied);
        // The slice is a view into bytes, not a copy, so bytes must stay alive and unchanged until
        // the last comparison.
        const std::optional<QByteArrayView> slice = BridgeClient::writtenResultSlice(bytes);
        QCOMPARE(slice.has_value(), copied);

        const auto decoded = BridgeClient::decodeReply(bytes);
        const auto written = BridgeClient::decodeReply(bytes, BridgeClient::ResultForm::Written);
        QCOMPARE(int(written.kind), int(decoded.kind));
        QCOMPARE(written.message, decoded.message);
        // In the written form the result travels in writtenResult alone; the decoded object stays
        // empty even for a successful reply, so a caller must read the member that fits the form
        // it asked for.
        QVERIFY(written.result.isEmpty());
        if (decoded.kind == BridgeClient::ReplyDecoding::Kind::Result)
            QCOMPARE(written.writtenResult, writeJson(decoded.result));
        else
            QCOMPARE(written.writtenResult, QByteArray());
        if (copied)
            QCOMPARE(QByteArrayView(written.writtenResult), *slice);
    }
};

QTEST_GUILESS_MAIN(TestBridgeClient)
#include "tst_bridgeclient.moc"
