// SPDX-License-Identifier: MIT
#include "agent/AgentControl.h"
#include "agent/AwakeSchedule.h"
#include "agent/AwakeService.h"
#include "agent/Rfc3339.h"
#include "bridge/AgentBridge.h"
#include "bridge/BridgeClient.h"
#include "bridge/ExchangeDirectory.h"
#include "common/Clock.h"
#include "common/JsonReader.h"
#include "common/JsonWriter.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/PowerWait.h"
#include "session/AwakeSession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <QTimer>
#include <QUuid>
#include <cmath>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace orvane;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

namespace {

// Drives a real AgentBridge over a temporary directory: a test drops a "<UUID>.request" file
// there, lets the bridge scan, and looks at which files are left and what the reply says. The
// session behind it runs on a fake clock and a fake power service, so a request that was carried
// out shows as an active session. Most tests call poll() themselves on a bridge without timer or
// watch; those about the watch or the scan interval let the event loop do the work. File times
// stay real, which is why the fake clock has to start at the real time.
const char stem[] = "0E7B3E1A-6C43-4B47-9F3D-2E8C5C7B1A90";
const QString refusal = QStringLiteral("Invalid or expired request; no action taken.");

// The name and arguments go in as they are, so arguments must already be JSON. Seventeen
// significant digits bring a double back unchanged; with the default of six, an expiry such as
// 1700000005 would be written as 1.7e+09 and miss the window.
QByteArray request(const QByteArray &name, double expires, const QByteArray &arguments = "{}")
{
    return R"({"name":")" + name + R"(","arguments":)" + arguments + R"(,"expires":)" +
           QByteArray::number(expires, 'g', 17) + "}";
}

// Uses lutimes so that a link's own time changes and not its target's. Cutting the time to whole
// seconds can make an entry look up to a second older than asked: 55 may read as almost 56, so
// rows need that much room around the age limit.
bool setAge(const QString &path, double secondsAgo)
{
    const double when = SystemClock().now() - secondsAgo;
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_usec = times[1].tv_usec = 0;
    return ::lutimes(QFile::encodeName(path).constData(), times) == 0;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so a row
// starts with its own directory, clock and session and sees nothing of the row before.
class TestAgentBridge : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The objects from here down are built from ones declared above them: the session from the
    // store, the service from the session, the control from the service, the bridge from the
    // control. Anything that replaces one of them has to drop those built on it first, as
    // cleanup() does from the bottom up.
    std::unique_ptr<SettingsStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;
    std::unique_ptr<AwakeSession> m_session;
    std::unique_ptr<AwakeService> m_service;
    std::unique_ptr<AgentControl> m_control;
    std::unique_ptr<AgentBridge> m_bridge;

    // A folder inside the temporary one, so that a test can put files such as link targets outside
    // the exchange and still have them cleared away with m_dir.
    QString exchange() const { return m_dir->filePath("exchange"); }
    QString entry(const QString &name) const { return exchange() + '/' + name; }

    // A failed check in here marks the test as failed but returns only from this helper; the
    // calling test runs on to its next check.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(entry(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // "none" stands for a file that cannot be opened, which keeps it apart from an empty one. It
    // is not JSON either, so a test that parses it gets an empty object and fails on the missing
    // "result".
    QByteArray read(const QString &name) const
    {
        QFile file(entry(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("none");
    }

    // Hidden brings in temporary files with a leading dot, System brings in FIFOs and broken
    // links; without them a leftover of that kind would go unnoticed. Sorting by name lets tests
    // compare with a fixed list.
    QStringList entries() const
    {
        return QDir(exchange())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // With the timer off, and the watch too unless asked for, scans happen when a test calls
    // poll(). The new bridge is made before the assignment destroys the old one, so tests that
    // rebuild it reset m_bridge first and keep two bridges from working on one directory.
    void makeBridge(bool watches = false)
    {
        AgentBridge::Options options;
        options.directory = exchange();
        options.startsTimer = false;
        options.watchesDirectory = watches;
        auto created = AgentBridge::create(*m_control, m_clock, options);
        QVERIFY(created.ok());
        m_bridge = std::move(created.value());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_store = std::make_unique<SettingsStore>(m_dir->filePath("s.ini"));
        // Set before the service is built from this store, so that requests are allowed from the
        // start; rows that need it off call setEnabled() later.
        m_store->setBoolean("agentControlEnabled", true);
        // File times are real, so the fake clock starts at the real time and moves from there.
        m_clock = std::make_shared<FakeClock>(SystemClock().now());
        m_power = std::make_shared<FakePowerService>();
        m_session = std::make_unique<AwakeSession>(*m_store, m_power, m_clock, false);
        m_control.reset();
        m_service = std::make_unique<AwakeService>(*m_session, *m_store,
                                                   AwakeService::Options{.startsTimers = false});
        m_control = std::make_unique<AgentControl>(*m_service);
        makeBridge();
    }
    void cleanup()
    {
        // Users go before what they use: the bridge first, the session last.
        m_bridge.reset();
        m_control.reset();
        m_service.reset();
        m_session.reset();
    }

    void creationPreparesThePrivateDirectory()
    {
        QFileInfo info(exchange());
        QVERIFY(info.isDir());
        // The mask is hexadecimal because Qt's permission flags use one hex digit per class:
        // 0x0070 covers the group and 0x0007 everyone else. An octal 0077 would test other bits.
        QCOMPARE(info.permissions() & 0x0077, QFileDevice::Permissions());
    }

    void creationFailsWithTheDirectoryError()
    {
        // A regular file where a parent directory is needed makes creation fail for root as well,
        // which a directory without write permission would not.
        write("plain", "x");
        AgentBridge::Options options;
        options.directory = entry("plain") + "/AgentBridge";
        const auto created = AgentBridge::create(*m_control, m_clock, options);
        QVERIFY(!created.ok());
        QVERIFY(created.error().message().contains(entry("plain")));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("body"); // "EXP" stands for the expiry given in the row
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("error"); // empty: a result is expected
        const QByteArray getStatus = R"({"name":"get_status","arguments":{},"expires":EXP})";
        QTest::newRow("get_status") << getStatus << 5.0 << true << "";
        // This row and those up to 16 s fix the window: the expiry must lie after now and at most
        // 15 s ahead. Both ends are exact, since the fake clock stands still between writing and
        // polling.
        QTest::newRow("expiry exactly 15 s ahead") << getStatus << 15.0 << true << "";
        // A double near 1.7 billion still resolves well under a microsecond, so the millisecond
        // survives the addition and the text form.
        QTest::newRow("expiry just inside") << getStatus << 0.001 << true << "";
        QTest::newRow("expiry now") << getStatus << 0.0 << true << refusal;
        QTest::newRow("expired") << getStatus << -1.0 << true << refusal;
        QTest::newRow("expiry 16 s ahead") << getStatus << 16.0 << true << refusal;
        // EXP is replaced inside the quotes too, giving a string of digits; it must be refused,
        // not converted to a number.
        QTest::newRow("expiry as string")
            << QByteArray(R"({"name":"get_status","arguments":{},"expires":"EXP"})") << 5.0 << true
            << refusal;
        QTest::newRow("expiry missing")
            << QByteArray(R"({"name":"get_status","arguments":{}})") << 5.0 << true << refusal;
        QTest::newRow("arguments missing")
            << QByteArray(R"({"name":"get_status","expires":EXP})") << 5.0 << true << refusal;
        QTest::newRow("arguments an array")
            << QByteArray(R"({"name":"get_status","arguments":[],"expires":EXP})") << 5.0 << true << refusal;
        QTest::newRow("arguments null")
            << QByteArray(R"({"name":"get_status","arguments":null,"expires":EXP})") << 5.0 << true
            << refusal;
        QTest::newRow("name a number")
            << QByteArray(R"({"name":7,"arguments":{},"expires":EXP})") << 5.0 << true << refusal;
        // An array gets past the reader and is refused by the bridge for its shape, unlike the
        // bare string below, for which the reader's own description is expected.
        QTest::newRow("top level an array") << QByteArray("[1,2]") << 5.0 << true << refusal;
        QTest::newRow("agent control off")
            << getStatus << 5.0 << false << "Enable Allow agent control in Orvane first.";
        // From here the envelope is in order, so the answer names the actual problem and not the
        // general refusal.
        QTest::newRow("unknown tool") << QByteArray(R"({"name":"reboot","arguments":{},"expires":EXP})")
                                      << 5.0 << true << "Unknown tool or unexpected arguments.";
        QTest::newRow("tool's own refusal")
            << QByteArray(R"({"name":"turn_on","arguments":{"duration_minutes":45},"expires":EXP})") << 5.0
            << true
            << "Use duration_minutes 15, 30, 60, 120, 240, or 480; only turn_on also accepts 0 (indefinite).";
        // Not JSON: the reader's own description comes back.
        QTest::newRow("not JSON") << QByteArray("{\"name\":") << 5.0 << true << "READER";
        QTest::newRow("bare string") << QByteArray("\"get_status\"") << 5.0 << true << "READER";
        // JSON wants control characters in strings escaped. In the C++ literal the escape \x01
        // ends at the "s"; a following letter from a to f would be taken into it.
        QTest::newRow("raw control character")
            << QByteArray("{\"name\":\"get\x01status\",\"arguments\":{},\"expires\":EXP}") << 5.0 << true
            << "READER";
        QTest::newRow("empty file") << QByteArray() << 5.0 << true << "READER";
    }
    void replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(double, expiresIn);
        QFETCH(bool, enabled);
        QFETCH(QString, error);
        m_service->setEnabled(enabled);
        body.replace("EXP", QByteArray::number(m_clock->now() + expiresIn, 'g', 17));
        // Asked only after EXP has been replaced, so that the reader's description is of the very
        // bytes the bridge will see.
        if (error == QLatin1String("READER"))
            error = readJson(body).error();
        write(QString(stem) + ".request", body);

        m_bridge->poll();
        // One comparison shows both that the request is gone and that nothing but the reply, no
        // temporary file either, is left.
        QCOMPARE(entries(), QStringList{QString(stem) + ".reply"});
        const QByteArray bytes = read(QString(stem) + ".reply");
        const QJsonObject reply = QJsonDocument::fromJson(bytes).object();
        // A reply carries either "result" or "error", not both.
        QCOMPARE(reply.size(), 1);
        if (error.isEmpty()) {
            QVERIFY(reply["result"].isObject());
            // Comparing with a payload made now works because the clock has not moved since the
            // poll and get_status changes nothing.
            QCOMPARE(reply["result"].toObject(), m_control->statusPayload());
        } else {
            QCOMPARE(reply["error"].toString(), error);
        }
        // Neither a status query nor a refused call, turn_on with 45 minutes included, may reach
        // the power service.
        QCOMPARE(m_power->events.size(), 0);
    }

    // The command line's own keys beside "keep_preferences"; agents, whose MCP server never
    // writes that key, cannot reach them: without it they change nothing of the call.
    void commandLineKeys_data()
    {
        QTest::addColumn<QByteArray>("extra"); // "NOW" stands for the fake clock's time
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("deadline"); // seconds after now; 0: no session
        QTest::newRow("until") << QByteArray(R"("keep_preferences":true,"until":NOW+600)") << "" << 600.0;
        // Without "keep_preferences" the end time is ignored: the session lasts the default hour,
        // 3600 s, and not the 600 s asked for.
        QTest::newRow("until without keep_preferences") << QByteArray(R"("until":NOW+600)") << "" << 3600.0;
        QTest::newRow("until past") << QByteArray(R"("keep_preferences":true,"until":NOW-1)")
                                    << "Use an end time in the future, at most 24 hours ahead." << 0.0;
        QTest::newRow("until a string")
            << QByteArray(R"("keep_preferences":true,"until":"soon")") << refusal << 0.0;
        // This service is built without anything that could watch a process, so a well-formed id
        // gets an explanation, while 1.5 further down counts as a malformed request.
        QTest::newRow("while_pid where nothing watches")
            << QByteArray(R"("keep_preferences":true,"while_pid":1)") << "Processes cannot be watched here."
            << 0.0;
        QTest::newRow("while_pid without keep_preferences") << QByteArray(R"("while_pid":1)") << "" << 3600.0;
        QTest::newRow("while_pid not whole")
            << QByteArray(R"("keep_preferences":true,"while_pid":1.5)") << refusal << 0.0;
    }
    void commandLineKeys()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, error);
        QFETCH(double, deadline);
        const double now = m_clock->now();
        // The sum is replaced as a whole, because JSON has no arithmetic. The text keeps all
        // digits, so the deadline can be compared for equality below.
        extra.replace("NOW+600", QByteArray::number(now + 600, 'g', 17));
        extra.replace("NOW-1", QByteArray::number(now - 1, 'g', 17));
        // The extra keys stand at the top level beside "expires", not within "arguments", where
        // they would be the tool's to judge.
        write(QString(stem) + ".request", R"({"name":"turn_on","arguments":{},"expires":)" +
                                              QByteArray::number(now + 5, 'g', 17) + "," + extra + "}");
        m_bridge->poll();
        // Runs the event loop until the reply is there, so the test also holds when the answer is
        // written after poll() has returned.
        QTRY_COMPARE(entries(), QStringList{QString(stem) + ".reply"});
        const QJsonObject reply = QJsonDocument::fromJson(read(QString(stem) + ".reply")).object();
        // A missing "error" reads as an empty string, which is what the rows that succeed expect.
        QCOMPARE(reply["error"].toString(), error);
        QCOMPARE(m_session->isActive(), deadline > 0);
        if (deadline > 0)
            QCOMPARE(m_session->deadline(), std::optional<double>(now + deadline));
    }

    void replyBytesAreCompact()
    {
        // Valid JSON but no object, so it yields the fixed refusal, whose bytes are known
        // beforehand. The comparison is of raw bytes: added spaces or a final line break would
        // fail it.
        write(QString(stem) + ".request", "[]");
        m_bridge->poll();
        QCOMPARE(read(QString(stem) + ".reply"),
                 QByteArray(R"({"error":"Invalid or expired request; no action taken."})"));
    }

    void toolRunsAndLowerCaseStemIsAnswered()
    {
        // The reply takes over the stem as it was written. A bridge that brought UUIDs into one
        // case would answer under a name the sender is not looking for.
        const QString lower = QString(stem).toLower();
        write(lower + ".request", request("turn_on", m_clock->now() + 5, R"({"keep_display_awake":true})"));
        m_bridge->poll();
        QCOMPARE(entries(), QStringList{lower + ".reply"});
        QVERIFY(m_session->isActive());
        QCOMPARE(m_power->lastRequest().keepDisplayAwake, true);
        const QJsonObject reply = QJsonDocument::fromJson(read(lower + ".reply")).object();
        QCOMPARE(reply["result"].toObject()["active"], QJsonValue(true));
    }

    void allWaitingRequestsAnsweredInOneScan()
    {
        // Given out of order on purpose; the expected names are sorted further down to match
        // entries().
        const QStringList stems{"6F9619FF-8B86-D011-B42D-00C04FC964FF", stem,
                                "A1B2C3D4-0000-4000-8000-000000000001"};
        for (const QString &s : stems)
            write(s + ".request", request("get_status", m_clock->now() + 5));
        m_bridge->poll();
        QStringList replies;
        for (const QString &s : stems)
            replies << s + ".reply";
        replies.sort();
        QCOMPARE(entries(), replies);
    }

    void largestRequestIsRead()
    {
        QByteArray body = request("get_status", m_clock->now() + 5);
        // Spaces after a JSON value mean nothing, so the request stays the same while the file
        // reaches the limit exactly. The next test adds one byte more and expects it to be left
        // unread.
        const QByteArray padded = body + QByteArray(AgentBridge::maxRequestSize - body.size(), ' ');
        write(QString(stem) + ".request", padded);
        m_bridge->poll();
        QVERIFY(QJsonDocument::fromJson(read(QString(stem) + ".reply")).object()["result"].isObject());
    }

    // Entries named like requests that must never be read; the age rule still clears them.
    void untrustedEntriesAreNeverRead()
    {
        // Within its expiry and able to start a session, so if any of the entries below were read
        // and obeyed, isActive() would show it.
        const QString valid = request("turn_on", m_clock->now() + 10);
        const QString ids[] = {"11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222",
                               "33333333-3333-4333-8333-333333333333",
                               "44444444-4444-4444-8444-444444444444"};
        // Too large by one byte.
        write(ids[0] + ".request",
              valid.toUtf8() + QByteArray(AgentBridge::maxRequestSize + 1 - valid.size(), ' '));
        // A FIFO: opening it for reading would block without O_NONBLOCK.
        QCOMPARE(::mkfifo(QFile::encodeName(entry(ids[1] + ".request")).constData(), 0600), 0);
        // A link to a valid request outside the directory.
        const QString outside = m_dir->filePath("outside.json");
        {
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(valid.toUtf8());
        }
        QVERIFY(QFile::link(outside, entry(ids[2] + ".request")));
        // A directory.
        QVERIFY(QDir().mkpath(entry(ids[3] + ".request/inner")));
        // Not a UUID stem.
        write("notes.request", valid.toUtf8());
        // One character short, one too many, and braces around it. QUuid itself accepts the braced
        // form, so a name check that only parsed the stem would let that one through.
        write(QString(stem).chopped(1) + ".request", valid.toUtf8());
        write(QString(stem) + "0.request", valid.toUtf8());
        write("{" + QString(stem) + "}.request", valid.toUtf8());
        QStringList before = entries();

        // What is no regular file goes at once, unread (the link's target stays); the rest waits
        // for the age rule.
        m_bridge->poll();
        // The FIFO, the link and the directory are gone after one scan. The file at index 0 is a
        // regular one, merely too large, so it stays with the misnamed ones.
        for (int i = 1; i <= 3; ++i)
            before.removeOne(ids[i] + ".request");
        QCOMPARE(entries(), before);
        QVERIFY(!m_session->isActive());
        QVERIFY(QFile::exists(outside));

        // The files carry real times and only the fake clock jumps. The extra 1.5 s makes up for
        // the real time that passed between starting the clock and writing the files.
        m_clock->advance(AgentBridge::ageLimit + 1.5);
        m_bridge->poll();
        QCOMPARE(entries(), QStringList());
        QVERIFY(QFile::exists(outside));
        QVERIFY(!m_session->isActive());
    }

    void ageRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("removed");
        QTest::newRow("uncollected reply") << QString(stem) + ".reply" << 61.0 << true;
        // Together with 61 this brackets the age limit, with room for the whole-second rounding in
        // setAge().
        QTest::newRow("young reply") << QString(stem) + ".reply" << 55.0 << false;
        QTest::newRow("stale hidden temporary file") << ".orvane.tmp" << 61.0 << true;
        QTest::newRow("stray file") << "notes.txt" << 120.0 << true;
        QTest::newRow("stale request is removed unread") << QString(stem) + ".request" << 61.0 << true;
    }
    void ageRule()
    {
        QFETCH(QString, name);
        QFETCH(double, age);
        QFETCH(bool, removed);
        // The same valid turn_on goes into every entry, whatever its name. Its expiry still lies 5
        // s ahead, so for the stale request it is the file's age alone that keeps it from being
        // carried out.
        write(name, request("turn_on", m_clock->now() + 5));
        QVERIFY(setAge(entry(name), age));
        m_bridge->poll();
        QCOMPARE(entries(), removed ? QStringList() : QStringList{name});
        QVERIFY(!m_session->isActive());
    }

    void staleLinkIsRemovedNotItsTarget()
    {
        const QString outside = m_dir->filePath("keep.txt");
        {
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(outside, entry("old-link")));
        // Only the link is made old; its target keeps its fresh time. If setAge() followed links,
        // the link would still look new and stay.
        QVERIFY(setAge(entry("old-link"), 300));
        m_bridge->poll();
        QCOMPARE(entries(), QStringList());
        QVERIFY(QFile::exists(outside));
    }

    // Schedules run from the service's own timer, not from the scan; a request still sees them
    // carried out, because the call runs what is due before it looks at the state.
    void requestSeesDueSchedulesCarriedOut()
    {
        // Near the files' real times, which the age rule compares with the clock.
        const double at = std::floor(m_clock->now()) + 2;
        // The time must be ahead when it is scheduled. Rounding down and adding 2 leaves more than
        // one second: at 1000.7 it gives 1002, and the clock is later set to 1002.2.
        const auto scheduled = orvane::test::callNow(
            *m_control, "schedule",
            QJsonObject{{"action", "on"}, {"at", formatRfc3339Utc(at)}, {"duration_minutes", 15}},
            m_clock->now());
        QVERIFY(scheduled.ok());
        m_clock->set(at + 0.2);
        // A scan with no request waiting leaves the overdue schedule alone, and the service's own
        // timers are off.
        m_bridge->poll();
        QVERIFY(!m_session->isActive());

        write(QString(stem) + ".request", "{\"name\":\"get_status\",\"arguments\":{},\"expires\":" +
                                              QByteArray::number(m_clock->now() + 5, 'g', 17) + "}");
        m_bridge->poll();
        const QJsonObject reply = QJsonDocument::fromJson(read(QString(stem) + ".reply")).object();
        QCOMPARE(reply["result"].toObject()["active"], QJsonValue(true));
        // A schedule that has been carried out leaves the list, so the status shows the session it
        // started and no schedule.
        QCOMPARE(reply["result"].toObject()["schedules"], QJsonValue(QJsonArray()));
        QVERIFY(m_service->schedules().isEmpty());
    }

    void missingDirectoryIsAnEmptyListing()
    {
        // The bridge lives on while its directory is gone: this scan must do no harm, and the same
        // bridge must serve the new directory afterwards.
        QVERIFY(QDir(exchange()).removeRecursively());
        m_bridge->poll();
        QVERIFY(prepareExchangeDirectory(exchange()).ok()); // as the MCP side makes it anew
        write(QString(stem) + ".request", request("get_status", m_clock->now() + 5));
        m_bridge->poll();
        QCOMPARE(entries(), QStringList{QString(stem) + ".reply"});
    }

    // Its mode is checked at every scan, not only when the bridge starts.
    void directoryOpenedToOthersIsNotServed_data()
    {
        QTest::addColumn<bool>("givenAway");
        QTest::newRow("group and others may read") << false;
        QTest::newRow("owned by another user") << true;
    }
    void directoryOpenedToOthersIsNotServed()
    {
        QFETCH(bool, givenAway);
        m_bridge.reset();
        // Watching is needed for the end of the test, where the bridge has to notice by itself
        // that the folder is private again.
        makeBridge(true);
        const QByteArray path = QFile::encodeName(exchange());
        if (givenAway) {
            // Giving a folder away needs root, which is how the tests run in CI.
            if (::chown(path.constData(), 65534, 65534) != 0)
                QSKIP("only root can hand a folder to nobody");
        } else {
            // Read and search permission for others is enough to stop service; nobody else needs
            // to be able to write.
            QCOMPARE(::chmod(path.constData(), 0755), 0);
        }
        // Expiry follows the fake clock, which stands still here, so the request is still valid
        // after the long wait below.
        write(QString(stem) + ".request", request("turn_on", m_clock->now() + 5));
        m_bridge->poll();
        QVERIFY(!m_bridge->isServing());
        // The request is neither answered nor removed while the folder is not served.
        QCOMPARE(entries(), QStringList{QString(stem) + ".request"});
        QVERIFY(!m_session->isActive());

        if (givenAway)
            QCOMPARE(::chown(path.constData(), ::geteuid(), ::getegid()), 0);
        else
            QCOMPARE(::chmod(path.constData(), 0700), 0);
        // No poll() before this: the bridge must pick the waiting request up on its own once owner
        // and mode are right.
        QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{QString(stem) + ".reply"}, 20000);
        QVERIFY(m_bridge->isServing());
        QVERIFY(m_session->isActive());
    }

    // Another account plants a request while the folder stands open; the owner's next command
    // makes the folder private again. The planted request is removed unread, never carried out.
    void requestOfAnotherUserIsRemovedUnread_data()
    {
        QTest::addColumn<bool>("plantedWhileOpen");
        QTest::newRow("planted while the folder was open") << true;
        QTest::newRow("found in the private folder") << false;
    }
    void requestOfAnotherUserIsRemovedUnread()
    {
        QFETCH(bool, plantedWhileOpen);
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        const QByteArray path = QFile::encodeName(exchange());
        if (plantedWhileOpen)
            QCOMPARE(::chmod(path.constData(), 0777), 0);
        const QString foreign = "11111111-1111-4111-8111-111111111111.request";
        // A valid turn_on under a proper name, so the file's owner is the only thing against it.
        write(foreign, request("turn_on", m_clock->now() + 5));
        QCOMPARE(::chown(QFile::encodeName(entry(foreign)).constData(), 65534, 65534), 0);
        // The user's own request beside it is answered as ever.
        write(QString(stem) + ".request", request("get_status", m_clock->now() + 5));
        m_bridge->poll();
        // The first scan serves nothing because of the folder's mode, and both requests stay.
        // Closing the folder does not make the planted file acceptable: the second scan still
        // looks at who owns it.
        if (plantedWhileOpen) {
            QVERIFY(!m_bridge->isServing());
            QCOMPARE(::chmod(path.constData(), 0700), 0);
            m_bridge->poll();
        }
        QVERIFY(m_bridge->isServing());
        // The foreign request gets no reply, not even an error; the one file left answers the
        // user's own.
        QCOMPARE(entries(), QStringList{QString(stem) + ".reply"});
        QVERIFY(!m_session->isActive());
        QCOMPARE(m_power->createCount(), 0);
    }

    // Left behind by an earlier process that had this process id.
    void leftoverTemporaryNamesDoNotBlockAReply()
    {
        QStringList leftovers;
        // Takes the names for attempts 0 to 7 under this process id, which is also the bridge's,
        // as it runs within the test. The reply must still come out whole.
        for (int attempt = 0; attempt < 8; ++attempt) {
            leftovers
                << QStringLiteral(".%1.reply.tmp-%2-%3").arg(QString(stem)).arg(::getpid()).arg(attempt);
            write(leftovers.last(), "{}");
        }
        write(QString(stem) + ".request", request("get_status", m_clock->now() + 5));
        m_bridge->poll();
        QVERIFY(QJsonDocument::fromJson(read(QString(stem) + ".reply")).object()["result"].isObject());
        QVERIFY(!entries().contains(QString(stem) + ".request"));
    }

    // The client reads no reply over its cap: a larger one becomes an error the client does read.
    void replyOverTheClientCapIsAnError()
    {
        QList<AwakeSchedule> many;
        // Written straight to the store instead of through 10000 calls. The times start an hour
        // ahead and differ by a second, so none falls due during the test.
        for (int i = 0; i < 10000; ++i)
            many.append({QUuid::createUuid(), "on", m_clock->now() + 3600 + i, 60, false});
        saveSchedules(*m_store, many);
        m_bridge.reset();
        m_control.reset();
        // A new service is needed to load the saved schedules. The bridge and the control are
        // dropped first because they were built on the old one.
        m_service = std::make_unique<AwakeService>(*m_session, *m_store,
                                                   AwakeService::Options{.startsTimers = false});
        m_control = std::make_unique<AgentControl>(*m_service);
        makeBridge();
        QCOMPARE(m_service->schedules().size(), 10000);
        // Makes sure the status really is over the cap; otherwise the error checked below would
        // not be tested at all.
        QVERIFY(writeJson(m_control->statusPayload()).size() > BridgeClient::maxReplyBytes);

        write(QString(stem) + ".request", request("get_status", m_clock->now() + 5));
        m_bridge->poll();
        const QByteArray reply = read(QString(stem) + ".reply");
        QVERIFY(reply.size() <= BridgeClient::maxReplyBytes);
        QCOMPARE(QJsonDocument::fromJson(reply).object(),
                 QJsonObject({{"error", BridgeClient::replyTooLargeMessage()}}));
    }

    // A burst is answered in slices with other events in between, and every request is answered.
    void burstIsAnsweredInSlices()
    {
        m_bridge.reset();
        makeBridge(true);
        const int burst = 5000;
        // The loop never goes back to the event loop, so the bridge finds the whole burst waiting.
        // The fake clock stands still, so the last request answered is as valid as the first.
        for (int i = 0; i < burst; ++i) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            write(id + ".request", request("get_status", m_clock->now() + 5));
        }
        const auto count = [this] {
            QPair<int, int> requestsAndReplies;
            for (const QString &name : entries()) {
                if (name.endsWith(".request"))
                    ++requestsAndReplies.first;
                else if (name.endsWith(".reply"))
                    ++requestsAndReplies.second;
            }
            return requestsAndReplies;
        };
        // Another task of the event loop, looking between the bridge's slices.
        bool sawBurstHalfDone = false;
        QTimer probe;
        // An interval of 0 fires on each pass of the event loop. It can see requests and replies
        // side by side only if the bridge gives control back before it is done.
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, this, [&] {
            const auto [requests, replies] = count();
            // Once true it stays true, since later looks find only replies.
            sawBurstHalfDone = sawBurstHalfDone || (requests > 0 && replies > 0);
        });
        probe.start();
        // No request left and exactly as many replies as requests, so none was dropped between
        // slices.
        QTRY_COMPARE_WITH_TIMEOUT(count(), qMakePair(0, burst), 120000);
        probe.stop();
        QVERIFY(sawBurstHalfDone);
    }

    void scanCadenceFollowsAgentControlAndTheWatch()
    {
        AgentBridge::Options options;
        options.directory = exchange();
        auto created = AgentBridge::create(*m_control, m_clock, options);
        QVERIFY(created.ok());
        // A reference to the pointer held in `created`, so it must not be used once that is reset
        // further down. The bridge from init() still exists but has neither timer nor watch, and
        // does not scan unless polled.
        const auto &bridge = created.value();
        QCOMPARE(bridge->scanInterval(), AgentBridge::scanIntervalMs);
        m_service->setEnabled(false);
        // With control off there is little to look for, and the watch reports new files, so the
        // timer may run at its slower watched rate.
        QCOMPARE(bridge->scanInterval(), AgentBridge::watchedIdleScanIntervalMs);
        // Still refused at once: the watch reports the request.
        const auto refusedAtOnce = [&] {
            // Uses one stem again and again, so the reply has to be removed at the end; a leftover
            // would satisfy the next call's wait before the bridge had done anything.
            write(QString(stem) + ".request", request("get_status", m_clock->now() + 5));
            QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{QString(stem) + ".reply"}, 20000);
            QVERIFY(read(QString(stem) + ".reply").contains("Enable Allow agent control"));
            QVERIFY(QFile::remove(entry(QString(stem) + ".reply")));
        };
        refusedAtOnce();

        // The directory goes away with its watch: the timer looks once a second until it is back,
        // and watched again.
        QVERIFY(QDir(exchange()).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(bridge->scanInterval(), AgentBridge::idleScanIntervalMs, 20000);
        QVERIFY(QDir().mkdir(exchange()));
        // What mkdir() leaves open depends on the umask, and a folder others can enter is not
        // served, so the mode is set to the owner alone.
        QVERIFY(QFile::setPermissions(exchange(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QTRY_COMPARE_WITH_TIMEOUT(bridge->scanInterval(), AgentBridge::watchedIdleScanIntervalMs, 20000);
        refusedAtOnce();

        m_service->setEnabled(true);
        QCOMPARE(bridge->scanInterval(), AgentBridge::scanIntervalMs);

        // Without a watch, nothing reports a request: the timer looks once a second.
        created.value().reset();
        // The other options stay as they were, so the difference in the interval comes from the
        // watch alone.
        options.watchesDirectory = false;
        auto unwatched = AgentBridge::create(*m_control, m_clock, options);
        QVERIFY(unwatched.ok());
        m_service->setEnabled(false);
        QCOMPARE(unwatched.value()->scanInterval(), AgentBridge::idleScanIntervalMs);
        // Here it is the timer that finds the request, within the time the lambda allows.
        refusedAtOnce();
    }

    void watcherScansAsSoonAsARequestArrives()
    {
        m_bridge.reset();
        makeBridge(true);
        // This bridge has no timer and poll() is not called, so a higher count can only come from
        // the watch.
        const quint64 scansBefore = m_bridge->scanCount();
        write(QString(stem) + ".request", request("get_status", m_clock->now() + 5));
        QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{QString(stem) + ".reply"}, 20000);
        QVERIFY(m_bridge->scanCount() > scansBefore);

        // The watch follows a directory that was removed and made anew.
        QVERIFY(QDir(exchange()).removeRecursively());
        QVERIFY(prepareExchangeDirectory(exchange()).ok()); // as the MCP side makes it anew
        // This scan lets the bridge find the new directory. The request after it is written
        // without a poll, so its reply shows that the watch has moved along; the old reply went
        // with the old directory.
        m_bridge->poll();
        write(QString(stem) + ".request", request("get_status", m_clock->now() + 5));
        QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{QString(stem) + ".reply"}, 20000);
    }
};

// Needs an event loop for timers and the watch but no display, so it runs on a plain
// QCoreApplication.
QTEST_GUILESS_MAIN(TestAgentBridge)
#include "tst_agentbridge.moc"
