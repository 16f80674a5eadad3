// SPDX-License-Identifier: MIT
// The call `orvane on` makes before Qt is loaded: against a real dbus-daemon with a stand-in for
// the application on it, and against a canned bus for what a real one does not show here (a
// refusal of the authentication, a big-endian answer, a bus that goes away).
#include "app/EarlyCall.h"
#include "support/DBusTestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using orvane::early::Answer;
using orvane::test::DBusTestEnvironment;

namespace {

// Serves both as the timeout given to calls that are not meant to run out and as the longest wait
// for their end: 30 seconds, so that a slow machine does not fail a test.
constexpr int waitMs = 30000;

// The application's object as far as this call goes: answers TurnOnAsChosen as told.
class StandIn : public QDBusVirtualObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Reply,
        Refuse,
        // Takes the call and sends nothing back, so the caller can only run into its own timeout.
        Silent
    };
    Mode mode = Mode::Reply;
    int calls = 0;
    QString lastMember;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Counted before the mode is looked at, so a call that gets no answer counts too.
        ++calls;
        lastMember = message.member();
        if (mode == Mode::Reply)
            connection.send(message.createReply());
        else if (mode == Mode::Refuse)
            connection.send(
                message.createErrorReply(QStringLiteral("app.orvane.Orvane1.Error.AgentControlOff"),
                                         QStringLiteral("Enable Allow agent control in Orvane first.")));
        // True tells Qt that the message is dealt with, in Silent mode as well. With false Qt
        // would answer with an error of its own, and the caller's timeout would not be reached.
        return true;
    }
};

// Runs the blocking call on a thread of its own while this one serves the stand-in.
Answer callWhileServing(const QByteArray &address, int timeoutMs)
{
    Answer answer;
    std::atomic<bool> done = false;
    // The lambda captures by reference and reads the bytes of `address`, so this function must not
    // return before the join.
    std::thread caller([&] {
        answer = orvane::early::callSessionApiAt(address.constData(), "TurnOnAsChosen", timeoutMs);
        done = true;
    });
    // The call ends at its own timeout; the wait only keeps the stand-in served meanwhile.
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return done.load(); }, waitMs);
    // Joined even when the wait above ran out: destroying a joinable std::thread ends the process,
    // and `answer` may be read here only once the thread is over.
    caller.join();
    return answer;
}

// A message as a bus of the other byte order would send it: a method return or an error answering
// `replySerial`, the error with its text.
QByteArray wireMessage(bool bigEndian, bool error, quint32 replySerial, const QByteArray &errorName = {},
                       const QByteArray &text = {})
{
    QByteArray bytes;
    // D-Bus aligns from the start of a message, and that is the start of `bytes` here: each
    // message is built in a buffer of its own and joined to others afterwards.
    const auto pad = [&](int alignment) {
        while (bytes.size() % alignment != 0)
            bytes.append('\0');
    };
    const auto u32 = [&](quint32 value) {
        pad(4);
        // The shifts give the order asked for whatever the host's own is: 7 becomes 00 00 00 07
        // big-endian and 07 00 00 00 little-endian.
        for (int i = 0; i < 4; ++i)
            bytes.append(char(bigEndian ? value >> (8 * (3 - i)) : value >> (8 * i)));
    };
    // The length leaves out the closing NUL, which is still written: ":1.0" takes 4 + 4 + 1 = 9
    // bytes.
    const auto string = [&](const QByteArray &value) {
        u32(quint32(value.size()));
        bytes.append(value);
        bytes.append('\0');
    };
    // Built before the header, which has to state the length of the body.
    QByteArray body;
    if (error && !text.isEmpty()) {
        // The helpers write to `bytes`, so the empty body takes its place for a moment and is
        // aligned from its own start. The second swap puts the header's buffer back.
        std::swap(bytes, body);
        string(text);
        std::swap(bytes, body);
    }
    bytes.append(bigEndian ? 'B' : 'l');
    // The message type in D-Bus: 3 is an error, 2 a method return.
    bytes.append(char(error ? 3 : 2));
    bytes.append('\1'); // no reply expected
    bytes.append('\1');
    u32(quint32(body.size()));
    u32(7); // serial
    // The length of the header fields is known only once they are written. A zero holds the place
    // at offset 12 and is overwritten below.
    const qsizetype lengthAt = bytes.size();
    u32(0);
    const qsizetype start = bytes.size();
    pad(8);
    // Field code, length of the signature, signature, NUL. The explicit size keeps that NUL, which
    // a plain C string would lose. Code 5 is the serial this message answers.
    bytes.append(QByteArray("\x05\x01u\0", 4));
    u32(replySerial);
    pad(8);
    bytes.append(QByteArray("\x07\x01s\0", 4)); // sender
    string(":1.0");
    if (error) {
        pad(8);
        bytes.append(QByteArray("\x04\x01s\0", 4));
        string(errorName);
        // An error without text has no body and so gets no signature field for one.
        if (!body.isEmpty()) {
            pad(8);
            bytes.append(QByteArray("\x08\x01g\0", 4));
            bytes.append('\1');
            bytes.append("s");
            bytes.append('\0');
        }
    }
    // Taken before the final padding, which D-Bus does not count. In a success the fields run from
    // byte 16 to 37, so the length is 21, and the header is then padded to 40.
    const quint32 fields = quint32(bytes.size() - start);
    for (int i = 0; i < 4; ++i)
        bytes[lengthAt + i] = char(bigEndian ? fields >> (8 * (3 - i)) : fields >> (8 * i));
    pad(8);
    return bytes + body;
}

} // namespace

class TestEarlyCall : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;
    // Null in rows without the application and throughout cannedBus.
    std::unique_ptr<StandIn> m_standIn;
    QTemporaryDir m_dir;

    bool startBus(bool withStandIn, StandIn::Mode mode = StandIn::Mode::Reply)
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        if (!m_env->start({}))
            return false;
        if (!withStandIn)
            return true;
        m_standIn = std::make_unique<StandIn>();
        m_standIn->mode = mode;
        QDBusConnection bus = m_env->sessionBus();
        // The object is registered before the name, so a call that reaches the name finds the
        // object there.
        return bus.registerVirtualObject(QStringLiteral("/app/orvane/Orvane"), m_standIn.get()) &&
               bus.registerService(QStringLiteral("app.orvane.Orvane"));
    }

private Q_SLOTS:
    // Runs after each row, also after one that failed halfway, so either pointer may be null here.
    void cleanup()
    {
        if (m_env && m_standIn) {
            // Both are taken back while the connection and the object still exist; the resets
            // below end that.
            m_env->sessionBus().unregisterService(QStringLiteral("app.orvane.Orvane"));
            m_env->sessionBus().unregisterObject(QStringLiteral("/app/orvane/Orvane"));
        }
        m_standIn.reset();
        m_env.reset();
    }

    void answersOfTheApplication_data()
    {
        QTest::addColumn<bool>("standIn");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<QString>("errorMessage");
        QTest::newRow("success") << true << int(StandIn::Mode::Reply) << waitMs << int(Answer::State::Replied)
                                 << QString() << QString();
        QTest::newRow("refusal, with its text")
            << true << int(StandIn::Mode::Refuse) << waitMs << int(Answer::State::Failed)
            << "app.orvane.Orvane1.Error.AgentControlOff"
            << "Enable Allow agent control in Orvane first.";
        // The bus answers for an application that is not there, and starts nobody for the call.
        QTest::newRow("nobody on the bus") << false << 0 << waitMs << int(Answer::State::Failed)
                                           << "org.freedesktop.DBus.Error.NameHasNoOwner" << QString();
        // 300 ms instead of waitMs, because this row has to sit out its timeout.
        QTest::newRow("no answer in time")
            << true << int(StandIn::Mode::Silent) << 300 << int(Answer::State::Failed)
            << "org.freedesktop.DBus.Error.NoReply" << QString();
    }

    void answersOfTheApplication()
    {
        QFETCH(bool, standIn);
        QFETCH(int, mode);
        QFETCH(int, timeoutMs);
        QFETCH(int, state);
        QFETCH(QString, errorName);
        QFETCH(QString, errorMessage);
        QVERIFY(startBus(standIn, StandIn::Mode(mode)));
        const Answer answer = callWhileServing(m_env->sessionBusAddress().toUtf8(), timeoutMs);
        QCOMPARE(int(answer.state), state);
        QCOMPARE(QString::fromUtf8(answer.errorName), errorName);
        // An empty column leaves the wording open, but a failure must still carry some text.
        if (!errorMessage.isEmpty())
            QCOMPARE(QString::fromUtf8(answer.errorMessage), errorMessage);
        else if (answer.state == Answer::State::Failed)
            QVERIFY(answer.errorMessage[0] != '\0');
        if (standIn) {
            QCOMPARE(m_standIn->calls, 1);
            QCOMPARE(m_standIn->lastMember, QStringLiteral("TurnOnAsChosen"));
        }
    }

    // Addresses in libdbus's order; one this code cannot use leaves the whole call to libdbus.
    void addresses_data()
    {
        QTest::addColumn<QString>("address"); // %1: the bus's socket; %2: a link to it, escaped
        QTest::addColumn<int>("state");
        QTest::newRow("the bus") << "unix:path=%1" << int(Answer::State::Replied);
        QTest::newRow("a path that needs escapes") << "unix:path=%2,guid=0123" << int(Answer::State::Replied);
        QTest::newRow("the first does not connect")
            << "unix:path=/nonexistent/bus;unix:path=%1" << int(Answer::State::Replied);
        QTest::newRow("nothing connects") << "unix:path=/nonexistent/bus" << int(Answer::State::NotSent);
        QTest::newRow("tcp") << "tcp:host=127.0.0.1,port=9" << int(Answer::State::NotSent);
        // The second address would connect, but the call does not skip a kind it cannot use to get
        // there.
        QTest::newRow("autolaunch first") << "autolaunch:;unix:path=%1" << int(Answer::State::NotSent);
        // The path is that of the running bus; only the extra key rules the address out.
        QTest::newRow("unknown key") << "unix:path=%1,noncefile=/x" << int(Answer::State::NotSent);
        QTest::newRow("empty") << "" << int(Answer::State::NotSent);
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(int, state);
        QVERIFY(startBus(true));
        const QString busAddress = m_env->sessionBusAddress();
        QVERIFY2(busAddress.startsWith(QLatin1String("unix:path=")), qPrintable(busAddress));
        // Drops the 10 characters checked above and whatever follows the first comma:
        // unix:path=/tmp/b,guid=1 gives /tmp/b.
        const QString socket = busAddress.section(QLatin1Char(','), 0, 0).mid(10);
        // In a D-Bus address a bare comma would end the path, so this name works only if the
        // escapes are decoded.
        const QString link = m_dir.filePath(QStringLiteral("bus socket,ä"));
        QFile::remove(link);
        QVERIFY(QFile::link(socket, link));
        // Each byte is escaped, whether it needs it or not: the comma becomes %2c and the ä its
        // two UTF-8 bytes, %c3%a4. The cast to uchar keeps bytes from 0x80 up from being taken as
        // negative numbers.
        QByteArray escaped;
        for (const char c : link.toUtf8())
            escaped += QByteArray("%") + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        // The form of arg with two arguments fills both markers in one pass, so the percent signs
        // in the escaped path are not taken for markers.
        const Answer answer =
            callWhileServing(address.arg(socket, QString::fromLatin1(escaped)).toUtf8(), waitMs);
        QCOMPARE(int(answer.state), state);
        // After NotSent the application must not have seen the call, or leaving it to libdbus
        // would make it twice.
        QCOMPARE(m_standIn->calls, state == int(Answer::State::Replied) ? 1 : 0);
    }

    // A bus of our own that answers the whole conversation with `reply` and then closes.
    void cannedBus_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<QString>("errorMessage");
        const QByteArray ok = "OK 0123456789abcdef0123456789abcdef\r\n";
        // The bytes of the call are in by then, but a bus that refuses the authentication does not
        // act on them, hence NotSent.
        QTest::newRow("authentication refused")
            << QByteArray("REJECTED EXTERNAL\r\n") << int(Answer::State::NotSent) << QString() << QString();
        // In these rows serial 1 is Hello and serial 2 the call itself.
        QTest::newRow("Hello refused")
            << ok + wireMessage(false, true, 1, "org.freedesktop.DBus.Error.AccessDenied")
            << int(Answer::State::NotSent) << QString() << QString();
        // Having let the caller in and not refused Hello, the bus may have passed the call on
        // before it went, so this is Failed and not NotSent.
        QTest::newRow("gone after letting us in")
            << ok << int(Answer::State::Failed) << "org.freedesktop.DBus.Error.Disconnected" << QString();
        QTest::newRow("big-endian success") << ok + wireMessage(true, false, 1) + wireMessage(true, false, 2)
                                            << int(Answer::State::Replied) << QString() << QString();
        QTest::newRow("big-endian refusal")
            << ok + wireMessage(true, false, 1) +
                   wireMessage(true, true, 2, "app.orvane.Orvane1.Error.SessionFailed", "no power service")
            << int(Answer::State::Failed) << "app.orvane.Orvane1.Error.SessionFailed"
            << "no power service";
        QTest::newRow("little-endian refusal")
            << ok + wireMessage(false, false, 1) +
                   wireMessage(false, true, 2, "app.orvane.Orvane1.Error.InvalidLength", "too long")
            << int(Answer::State::Failed) << "app.orvane.Orvane1.Error.InvalidLength"
            << "too long";
        // An x is neither of the byte order marks, l and B; the outcome is the same as for a lost
        // connection.
        QTest::newRow("not a message") << ok + QByteArray(32, 'x') << int(Answer::State::Failed)
                                       << "org.freedesktop.DBus.Error.Disconnected" << QString();
    }

    void cannedBus()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, state);
        QFETCH(QString, errorName);
        QFETCH(QString, errorMessage);
        QLocalServer server;
        const QString path = m_dir.filePath(QStringLiteral("canned"));
        // The rows share this path, and listen fails where a socket file is left over.
        QLocalServer::removeServer(path);
        QVERIFY(server.listen(path));
        QByteArray received;
        connect(&server, &QLocalServer::newConnection, this, [&] {
            QLocalSocket *client = server.nextPendingConnection();
            // Captured by value because `client` is a local of the outer lambda, which has
            // returned by the time data arrives. These signals are delivered while
            // callWhileServing runs the event loop.
            connect(client, &QLocalSocket::readyRead, client, [&received, client, reply] {
                // The conversation may come in pieces, so they are collected until the method's
                // name is among them.
                received += client->readAll();
                // Everything comes in one write: the answer goes once the call is in.
                if (!received.contains("TurnOnAsChosen"))
                    return;
                client->write(reply);
                client->flush();
                client->disconnectFromServer();
            });
        });
        const Answer answer = callWhileServing("unix:path=" + QFile::encodeName(path), waitMs);
        QCOMPARE(int(answer.state), state);
        QCOMPARE(QString::fromUtf8(answer.errorName), errorName);
        if (!errorMessage.isEmpty())
            QCOMPARE(QString::fromUtf8(answer.errorMessage), errorMessage);
        // What the bus got: the authentication as libdbus sends it, then BEGIN.
        QVERIFY2(received.startsWith(QByteArray("\0AUTH EXTERNAL ", 15) +
                                     QByteArray::number(::geteuid()).toHex() + "\r\nBEGIN\r\n"),
                 received.toHex().constData());
    }
};

QTEST_GUILESS_MAIN(TestEarlyCall)
#include "tst_earlycall.moc"
