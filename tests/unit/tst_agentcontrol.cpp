// SPDX-License-Identifier: MIT
#include "agent/AgentControl.h"
#include "agent/AwakeService.h"
#include "agent/UuidText.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/PowerWait.h"
#include "session/AwakeSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

namespace {

// Fixed "now" that ties the tests together: init starts the fake clock here, most tests place
// their schedules a few seconds or hours from it, and the same value is passed to the control as
// the current time. No test reads the real clock, so the ISO texts in the expectations can be
// written out by hand; an offset of 3600, for example, is 13:00:00Z.
constexpr double june1Noon = 1748779200.0; // 2025-06-01T12:00:00Z
const QString storedKey = QString::fromLatin1(schedulesKey);

// Turns a literal into tool arguments. A typing mistake in a literal stops a debug build at the
// assertion; where assertions are compiled out it would yield an empty object, and a row could
// then be testing "{}" instead of its text.
QJsonObject json(const char *text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    Q_ASSERT(error.error == QJsonParseError::NoError);
    return document.object();
}

// Each call draws a new random id, so two calls with equal arguments still give different
// schedules. A test that compares lists must therefore keep the object it stored. The default of
// 15 minutes differs from the 60 that the schedule tool fills in, which keeps the two sources
// apart in the expectations.
AwakeSchedule schedule(const char *action, double date, qint64 minutes = 15, bool display = false)
{
    return AwakeSchedule{QUuid::createUuid(), QString::fromLatin1(action), date, minutes, display};
}

} // namespace

class TestAgentControl : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_run = 0;
    std::unique_ptr<SettingsStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakePowerService> m_power;
    std::unique_ptr<AwakeSession> m_session;
    std::unique_ptr<AwakeService> m_service;

    std::unique_ptr<AgentControl> makeControl(bool enabled, const QList<AwakeSchedule> &stored = {})
    {
        m_store->setBoolean("agentControlEnabled", enabled);
        saveSchedules(*m_store, stored);
        m_service = std::make_unique<AwakeService>(*m_session, *m_store,
                                                   AwakeService::Options{.startsTimers = false});
        return std::make_unique<AgentControl>(*m_service);
    }

    // Returns the raw stored list. The fallback "absent" keeps a missing key apart from an emptied
    // list, which is stored as "[]".
    QByteArray storedBytes() const { return m_store->data(storedKey).value_or("absent"); }

private Q_SLOTS:
    void init()
    {
        m_service.reset();
        QVERIFY(m_dir.isValid());
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QString::number(++m_run) + ".ini"));
        m_clock = std::make_shared<FakeClock>(june1Noon);
        m_power = std::make_shared<FakePowerService>();
        m_session = std::make_unique<AwakeSession>(*m_store, m_power, m_clock, false);
    }

    void constructionHonoursTheSwitch()
    {
        const QList<AwakeSchedule> stored{schedule("on", june1Noon + 600), schedule("off", june1Noon + 60)};
        const auto on = makeControl(true, stored);
        QCOMPARE(m_service->schedules(), (QList<AwakeSchedule>{stored[1], stored[0]}));

        // Disabled: nothing pending in memory, the stored copy untouched.
        const QByteArray bytes = storedBytes();
        const auto off = makeControl(false, stored);
        QVERIFY(m_service->schedules().isEmpty());
        QCOMPARE(storedBytes(), bytes);
    }

    void switchingOffDropsSchedulesButNotTheSession()
    {
        const auto control = makeControl(true, {schedule("on", june1Noon + 600)});
        m_session->start(june1Noon);
        QVERIFY(m_session->isActive());
        QSignalSpy enabledSpy(m_service.get(), &AwakeService::enabledChanged);
        QSignalSpy schedulesSpy(m_service.get(), &AwakeService::schedulesChanged);
        QSignalSpy changedSpy(m_service.get(), &AwakeService::changed);

        m_service->setEnabled(false);
        QCOMPARE(m_store->boolean("agentControlEnabled"), std::optional<bool>(false));
        QVERIFY(m_service->schedules().isEmpty());
        QCOMPARE(storedBytes(), QByteArray("[]"));
        QVERIFY(m_session->isActive());
        QCOMPARE(enabledSpy.count(), 1);
        QCOMPARE(schedulesSpy.count(), 1);
        QCOMPARE(changedSpy.count(), 2);

        // Every write notifies, also one that changes nothing.
        m_service->setEnabled(true);
        m_service->setEnabled(true);
        QCOMPARE(enabledSpy.count(), 3);
        QCOMPARE(m_store->boolean("agentControlEnabled"), std::optional<bool>(true));
    }

    // Each row: one schedule due at "now" = its date + lateness.
    void runner_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("lateness");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("sessionRunsBefore");
        QTest::addColumn<bool>("activeAfter");
        QTest::addColumn<double>("deadlineFromNow"); // -1: none
        QTest::newRow("off just due") << "off" << 0.0 << 15 << true << false << -1.0;
        QTest::newRow("off 59 s late stops") << "off" << 59.0 << 15 << true << false << -1.0;
        QTest::newRow("off 60 s late is skipped") << "off" << 60.0 << 15 << true << true << 3600.0;
        QTest::newRow("on runs to the end of its window") << "on" << 600.0 << 15 << false << true << 300.0;
        QTest::newRow("on exactly due") << "on" << 0.0 << 30 << false << true << 1800.0;
        QTest::newRow("on whose window just ended is skipped")
            << "on" << 900.0 << 15 << false << false << -1.0;
        QTest::newRow("on whose window ended long ago is skipped")
            << "on" << 86400.0 << 15 << false << false << -1.0;
        QTest::newRow("on replaces a running session") << "on" << 1.0 << 60 << true << true << 3599.0;
    }
    void runner()
    {
        QFETCH(QString, action);
        QFETCH(double, lateness);
        QFETCH(int, minutes);
        QFETCH(bool, sessionRunsBefore);
        QFETCH(bool, activeAfter);
        QFETCH(double, deadlineFromNow);

        const double date = june1Noon + 3600;
        const AwakeSchedule later = schedule("off", date + 86400 * 2);
        AwakeSchedule due = schedule(action.toLatin1().constData(), date, minutes, true);
        const auto control = makeControl(true, {due, later});
        m_session->setDurationMinutes(60);
        const double now = date + lateness;
        m_clock->set(now);
        if (sessionRunsBefore)
            m_session->start(now);

        m_service->runDueSchedules(now);
        QCOMPARE(m_service->schedules(), QList<AwakeSchedule>{later});
        QCOMPARE(loadSchedules(*m_store), QList<AwakeSchedule>{later});
        QCOMPARE(m_session->isActive(), activeAfter);
        const auto deadline = m_session->deadline();
        QCOMPARE(deadline.has_value(), deadlineFromNow >= 0);
        if (deadline)
            QCOMPARE(*deadline - now, deadlineFromNow);
        if (action == QLatin1String("on") && activeAfter) {
            QCOMPARE(m_session->durationMinutes(), minutes);
            QCOMPARE(m_session->keepDisplayAwake(), true);
            QCOMPARE(m_power->lastRequest().keepDisplayAwake, true);
        }
    }

    void dueOnAndOffRunInOrder()
    {
        const auto control =
            makeControl(true, {schedule("off", june1Noon + 20), schedule("on", june1Noon + 10)});
        m_clock->set(june1Noon + 30);
        m_service->runDueSchedules(june1Noon + 30);
        QVERIFY(m_service->schedules().isEmpty());
        QVERIFY(!m_session->isActive());
        QCOMPARE(m_power->createCount(), 1);
        QCOMPARE(m_power->releaseCount(), 1);
        QCOMPARE(m_power->events.last().kind, FakePowerService::Event::Release);
    }

    void failedStartIsNotRetried()
    {
        const auto control = makeControl(true, {schedule("on", june1Noon)});
        m_power->failWith = 7;
        m_service->runDueSchedules(june1Noon + 1);
        QVERIFY(m_service->schedules().isEmpty());
        QCOMPARE(storedBytes(), QByteArray("[]"));
        QVERIFY(m_session->error().has_value());
        QVERIFY(!m_session->isActive());
    }

    void runnerLeavesStoreAloneWhenNothingIsDueOrDisabled()
    {
        const auto control = makeControl(true, {schedule("on", june1Noon + 60)});
        m_store->setData(storedKey, "sentinel");
        m_service->runDueSchedules(june1Noon + 59.999);
        QCOMPARE(storedBytes(), QByteArray("sentinel"));
        QCOMPARE(m_service->schedules().size(), 1);

        m_service->setEnabled(false);
        m_store->setData(storedKey, "sentinel");
        m_service->runDueSchedules(june1Noon + 3600);
        QCOMPARE(storedBytes(), QByteArray("sentinel"));
        QVERIFY(!m_session->isActive());
    }

    void cancelRewritesEvenWithoutMatch()
    {
        const AwakeSchedule a = schedule("on", june1Noon + 60);
        const AwakeSchedule b = schedule("off", june1Noon + 120);
        const AwakeSchedule c = schedule("on", june1Noon + 180);
        const auto control = makeControl(true, {a, b, c});
        m_store->setData(storedKey, "sentinel");
        m_service->cancelSchedule(QUuid::createUuid());
        QCOMPARE(m_service->schedules(), (QList<AwakeSchedule>{a, b, c}));
        QCOMPARE(loadSchedules(*m_store), (QList<AwakeSchedule>{a, b, c}));
        m_service->cancelSchedule(b.id);
        QCOMPARE(m_service->schedules(), (QList<AwakeSchedule>{a, c}));
        QCOMPARE(loadSchedules(*m_store), (QList<AwakeSchedule>{a, c}));
    }

    // Refusals change nothing: no power request, no schedule, the stored list as it was.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("message");
        const QString unknown = QStringLiteral("Unknown tool or unexpected arguments.");
        const QString duration = QStringLiteral(
            "Use duration_minutes 15, 30, 60, 120, 240, or 480; only turn_on also accepts 0 (indefinite).");
        const QString display = QStringLiteral("keep_display_awake must be a boolean.");
        const QString when =
            QStringLiteral("Provide action on/off and a future ISO 8601 at timestamp with timezone.");
        const QString notFound = QStringLiteral("Schedule not found.");
        const QByteArray future = R"("at":"2025-06-01T12:00:01Z")";

        QTest::newRow("unknown tool") << "sleep_now" << QByteArray("{}") << unknown;
        QTest::newRow("tool name in other case") << "Get_Status" << QByteArray("{}") << unknown;
        QTest::newRow("get_status with an argument")
            << "get_status" << QByteArray(R"({"verbose":true})") << unknown;
        QTest::newRow("turn_off with duration")
            << "turn_off" << QByteArray(R"({"duration_minutes":60})") << unknown;
        QTest::newRow("unknown name before bad value")
            << "turn_on" << QByteArray(R"({"duration_minutes":45,"extra":1})") << unknown;
        QTest::newRow("turn_on 45") << "turn_on" << QByteArray(R"({"duration_minutes":45})") << duration;
        QTest::newRow("turn_on as string")
            << "turn_on" << QByteArray(R"({"duration_minutes":"60"})") << duration;
        QTest::newRow("turn_on 60.5") << "turn_on" << QByteArray(R"({"duration_minutes":60.5})") << duration;
        QTest::newRow("turn_on boolean")
            << "turn_on" << QByteArray(R"({"duration_minutes":true})") << duration;
        QTest::newRow("turn_on null") << "turn_on" << QByteArray(R"({"duration_minutes":null})") << duration;
        QTest::newRow("turn_on negative")
            << "turn_on" << QByteArray(R"({"duration_minutes":-15})") << duration;
        QTest::newRow("turn_on huge") << "turn_on" << QByteArray(R"({"duration_minutes":1e300})") << duration;
        QTest::newRow("display 1") << "turn_on" << QByteArray(R"({"keep_display_awake":1})") << display;
        QTest::newRow("display string")
            << "turn_on" << QByteArray(R"({"keep_display_awake":"true"})") << display;
        QTest::newRow("display null") << "turn_on" << QByteArray(R"({"keep_display_awake":null})") << display;
        QTest::newRow("duration checked before display")
            << "turn_on" << QByteArray(R"({"duration_minutes":1,"keep_display_awake":1})") << duration;
        QTest::newRow("schedule without action") << "schedule"
                                                 << "{" + future + "}" << when;
        QTest::newRow("schedule action On") << "schedule"
                                            << R"({"action":"On",)" + future + "}" << when;
        QTest::newRow("schedule action boolean") << "schedule"
                                                 << R"({"action":true,)" + future + "}" << when;
        QTest::newRow("schedule without at") << "schedule" << QByteArray(R"({"action":"on"})") << when;
        QTest::newRow("schedule at number")
            << "schedule" << QByteArray(R"({"action":"on","at":1748779300})") << when;
        QTest::newRow("schedule at now")
            << "schedule" << QByteArray(R"({"action":"on","at":"2025-06-01T12:00:00Z"})") << when;
        QTest::newRow("schedule at now with offset")
            << "schedule" << QByteArray(R"({"action":"off","at":"2025-06-01T14:00:00+02:00"})") << when;
        QTest::newRow("schedule without zone")
            << "schedule" << QByteArray(R"({"action":"on","at":"2025-06-02T12:00:00"})") << when;
        QTest::newRow("schedule date alone")
            << "schedule" << QByteArray(R"({"action":"on","at":"2025-06-02"})") << when;
        QTest::newRow("schedule at checked before duration")
            << "schedule" << QByteArray(R"({"action":"on","at":"yesterday","duration_minutes":0})") << when;
        QTest::newRow("schedule duration 0")
            << "schedule"
            << R"({"action":"on","duration_minutes":0,)" + future + "}" << duration;
        QTest::newRow("schedule off duration 0")
            << "schedule"
            << R"({"action":"off","duration_minutes":0,)" + future + "}" << duration;
        QTest::newRow("schedule display number")
            << "schedule"
            << R"({"action":"on","keep_display_awake":0,)" + future + "}" << display;
        QTest::newRow("cancel without id") << "cancel_schedule" << QByteArray("{}") << notFound;
        QTest::newRow("cancel id not a UUID")
            << "cancel_schedule" << QByteArray(R"({"schedule_id":"abc"})") << notFound;
        QTest::newRow("cancel id in braces")
            << "cancel_schedule" << QByteArray(R"({"schedule_id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"})")
            << notFound;
        QTest::newRow("cancel id number")
            << "cancel_schedule" << QByteArray(R"({"schedule_id":5})") << notFound;
        QTest::newRow("cancel unknown id")
            << "cancel_schedule" << QByteArray(R"({"schedule_id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})")
            << notFound;
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, message);
        const AwakeSchedule pending = schedule("on", june1Noon + 7200);
        const auto control = makeControl(true, {pending});
        const QByteArray before = storedBytes();
        const auto result = orvane::test::callNow(*control, name, json(arguments.constData()), june1Noon);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().message(), message);
        QCOMPARE(m_service->schedules(), QList<AwakeSchedule>{pending});
        QCOMPARE(storedBytes(), before);
        QCOMPARE(m_power->events.size(), 0);
        QVERIFY(!m_session->isActive());
    }

    // The switch is checked before anything else. The rows all send an argument that no tool here
    // knows, and one names no tool at all, yet the answer is the hint to enable control and not
    // the one about unknown tools.
    void disabledRefusesEverything_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("get_status") << "get_status";
        QTest::newRow("turn_on") << "turn_on";
        QTest::newRow("not a tool") << "sleep_now";
    }
    void disabledRefusesEverything()
    {
        QFETCH(QString, name);
        const auto control = makeControl(false);
        const auto result = orvane::test::callNow(*control, name, json(R"({"bogus":1})"), june1Noon);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().message(), QStringLiteral("Enable Allow agent control in Orvane first."));
        QVERIFY(!m_session->isActive());
    }

    void turnOn_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("display");
        // A QVariant, so that a row can express "no deadline": the empty one becomes JSON null in
        // the comparison.
        QTest::addColumn<QVariant>("deadline");
        QTest::newRow("defaults") << QByteArray("{}") << 60 << false << QVariant("2025-06-01T13:00:00Z");
        // A number written with a decimal point is accepted if its value is whole, unlike the 60.5
        // in the refusals.
        QTest::newRow("60.0") << QByteArray(R"({"duration_minutes":60.0})") << 60 << false
                              << QVariant("2025-06-01T13:00:00Z");
        QTest::newRow("indefinite") << QByteArray(R"({"duration_minutes":0,"keep_display_awake":true})") << 0
                                    << true << QVariant();
        QTest::newRow("eight hours") << QByteArray(R"({"duration_minutes":480})") << 480 << false
                                     << QVariant("2025-06-01T20:00:00Z");
    }
    void turnOn()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(int, minutes);
        QFETCH(bool, display);
        QFETCH(QVariant, deadline);
        // Settings opposite to the defaults of the tool, 15 against 60 minutes and true against
        // false. If an omitted argument fell back to the session's current settings, the
        // "defaults" row would fail.
        m_session->setDurationMinutes(15);
        m_session->setKeepDisplayAwake(true);
        const auto control = makeControl(true);
        const auto result =
            orvane::test::callNow(*control, "turn_on", json(arguments.constData()), june1Noon);
        QVERIFY(result.ok());
        const QJsonObject status = *result;
        // QJsonObject keeps its keys sorted, so this compares the complete set of fields; an added
        // or dropped field fails here.
        QCOMPARE(status.keys(),
                 (QStringList{"active", "app_must_remain_open", "deadline", "keep_display_awake",
                              "last_error", "schedules", "wakes_sleeping_mac"}));
        QCOMPARE(status["active"], QJsonValue(true));
        QCOMPARE(status["keep_display_awake"], QJsonValue(display));
        QCOMPARE(status["last_error"], QJsonValue(QJsonValue::Null));
        QCOMPARE(status["deadline"], QJsonValue::fromVariant(deadline));
        QCOMPARE(status["schedules"], QJsonValue(QJsonArray()));
        QCOMPARE(status["app_must_remain_open"], QJsonValue(true));
        QCOMPARE(status["wakes_sleeping_mac"], QJsonValue(false));
        // The omitted arguments are the user's settings from now on.
        QCOMPARE(m_session->durationMinutes(), minutes);
        QCOMPARE(m_session->keepDisplayAwake(), display);
        // The new duration is written to the store too, so it outlasts this session object.
        QCOMPARE(m_store->integer("durationMinutes"), std::optional<qint64>(minutes));
    }

    // A person's call from the command line: the session takes the switch's display choice when
    // the call names none, and the saved duration and display choice stay, unless the call names a
    // display choice (then the switch follows it).
    void keepingPreferences_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QVariant>("deadline");
        QTest::addColumn<bool>("savedDisplay");
        QTest::newRow("turn_on defaults")
            << "turn_on" << QByteArray("{}") << true << QVariant("2025-06-01T13:00:00Z") << true;
        QTest::newRow("turn_on until turned off, whatever the saved duration")
            << "turn_on" << QByteArray(R"({"duration_minutes":0})") << true << QVariant() << true;
        QTest::newRow("turn_on with a display choice")
            << "turn_on" << QByteArray(R"({"duration_minutes":15,"keep_display_awake":false})") << false
            << QVariant("2025-06-01T12:15:00Z") << false;
        QTest::newRow("schedule defaults")
            << "schedule" << QByteArray(R"({"action":"on","at":"2025-06-01T22:00:00Z"})") << true
            << QVariant() << true;
        QTest::newRow("schedule with a display choice")
            << "schedule"
            << QByteArray(R"({"action":"on","at":"2025-06-01T22:00:00Z","keep_display_awake":false})")
            << false << QVariant() << true;
    }
    void keepingPreferences()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        QFETCH(bool, display);
        QFETCH(QVariant, deadline);
        QFETCH(bool, savedDisplay);
        m_session->setDurationMinutes(120);
        m_session->setKeepDisplayAwake(true);
        const auto control = makeControl(true);
        const auto result = orvane::test::callNow(*control, tool, json(arguments.constData()), june1Noon,
                                                  30000, ToolCallOptions{true});
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().message()));
        if (tool == QLatin1String("turn_on")) {
            QCOMPARE((*result)["active"], QJsonValue(true));
            QCOMPARE((*result)["keep_display_awake"], QJsonValue(display));
            QCOMPARE((*result)["deadline"], QJsonValue::fromVariant(deadline));
            QCOMPARE(m_power->lastRequest().keepDisplayAwake, display);
        } else {
            QCOMPARE((*result)["schedules"].toArray().at(0).toObject()["keep_display_awake"],
                     QJsonValue(display));
        }
        QCOMPARE(m_session->durationMinutes(), 120);
        QCOMPARE(m_store->integer("durationMinutes"), std::optional<qint64>(120));
        QCOMPARE(m_session->keepDisplayAwake(), savedDisplay);
        QCOMPARE(m_store->boolean("keepDisplayAwake"), std::optional<bool>(savedDisplay));
    }

    // A failed start is reported in the reply with the very text the session keeps as its error,
    // so the caller and the session do not tell different stories.
    void turnOnFailureCarriesTheSessionError()
    {
        const auto control = makeControl(true);
        m_power->failWith = 3;
        const auto result = orvane::test::callNow(*control, "turn_on", {}, june1Noon);
        QVERIFY(!result.ok());
        QVERIFY(m_session->error().has_value());
        QCOMPARE(result.error().message(), *m_session->error());
    }

    // turn_on on a running session: the same display choice only moves the deadline; another one
    // creates one assertion. The power service answers later, as the keeper does.
    void turnOnOnARunningSessionCreatesAtMostOneAssertion_data()
    {
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("creates");
        QTest::newRow("same display") << false << 0;
        QTest::newRow("other display") << true << 1;
    }
    void turnOnOnARunningSessionCreatesAtMostOneAssertion()
    {
        QFETCH(bool, display);
        QFETCH(int, creates);
        const auto control = makeControl(true);
        QVERIFY(
            orvane::test::callNow(*control, "turn_on", json(R"({"duration_minutes":15})"), june1Noon).ok());
        QCOMPARE(m_power->createCount(), 1);
        m_power->holdsAnswers = true;

        std::optional<ToolCallResult> reply;
        const QJsonObject arguments{{"duration_minutes", 120}, {"keep_display_awake", display}};
        control->callTool("turn_on", arguments, june1Noon + 60,
                          [&reply](const ToolCallResult &r) { reply = r; });
        QVERIFY(orvane::test::spinUntil([&] { return m_power->answerPending() == 0 && reply.has_value(); }));
        QVERIFY(reply->ok());
        QCOMPARE(reply->value()["deadline"], QJsonValue("2025-06-01T14:01:00Z"));
        QCOMPARE(reply->value()["keep_display_awake"], QJsonValue(display));
        QCOMPARE(m_power->createCount(), 1 + creates);
        QCOMPARE(m_power->held.size(), size_t(1));
        QCOMPARE(m_session->assertion().holdsDisplay(), display);
    }

    // The reply to turn_on tells the session's real outcome, however long the power service takes;
    // other agents' calls are answered meanwhile.
    void turnOnRepliesOnceThePowerServiceAnswered_data()
    {
        QTest::addColumn<std::optional<int>>("failure");
        QTest::newRow("held") << std::optional<int>();
        QTest::newRow("refused") << std::optional<int>(5);
    }
    // Holds back the power service's answer to see what happens between request and result.
    // turn_on must stay unanswered until then, while a get_status in between gets its reply at
    // once and still reports an inactive session.
    void turnOnRepliesOnceThePowerServiceAnswered()
    {
        QFETCH(std::optional<int>, failure);
        const auto control = makeControl(true);
        m_power->holdsAnswers = true;
        m_power->failWith = failure;
        std::optional<ToolCallResult> reply;
        control->callTool("turn_on", {}, june1Noon, [&reply](const ToolCallResult &r) { reply = r; });
        QVERIFY(!reply);

        const auto status = orvane::test::callNow(*control, "get_status", {}, june1Noon);
        QVERIFY(status.ok());
        QCOMPARE((*status)["active"], QJsonValue(false));
        QVERIFY(!reply);

        // No event loop runs between this line and the next check, so the reply has to arrive from
        // within this call.
        QCOMPARE(m_power->answerPending(), 1);
        QVERIFY(reply);
        if (failure) {
            QVERIFY(!reply->ok());
            QCOMPARE(reply->error().message(),
                     QStringLiteral("The system could not start the awake session (5)."));
        } else {
            QVERIFY(reply->ok());
            QCOMPARE(reply->value()["active"], QJsonValue(true));
            // Noon plus the default of 60 minutes.
            QCOMPARE(reply->value()["deadline"], QJsonValue("2025-06-01T13:00:00Z"));
        }
    }

    // A turn_on that a later call overtook while the power service was still answering: a later
    // turn_on's outcome is its outcome too; a turn_off that came first is said, never a success
    // for a session that is not running.
    void turnOnOvertakenWhileStartingSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("later");
        QTest::addColumn<bool>("active");
        QTest::newRow("turn_off") << "turn_off" << false;
        QTest::newRow("another turn_on") << "turn_on" << true;
    }
    void turnOnOvertakenWhileStartingSaysWhatHappened()
    {
        QFETCH(QString, later);
        QFETCH(bool, active);
        const auto control = makeControl(true);
        m_power->holdsAnswers = true;
        std::optional<ToolCallResult> first;
        control->callTool("turn_on", json(R"({"duration_minutes":15})"), june1Noon,
                          [&first](const ToolCallResult &r) { first = r; });
        std::optional<ToolCallResult> second;
        control->callTool(later, active ? json(R"({"duration_minutes":30})") : QJsonObject(), june1Noon,
                          [&second](const ToolCallResult &r) { second = r; });
        // A later start with the same display choice waits for the first keeper and then moves
        // its deadline: that takes a second answer of the power service.
        while (!(first && second) && m_power->answerPending() > 0) {
        }
        QVERIFY(first && second);
        QVERIFY(second->ok());
        QCOMPARE(m_session->isActive(), active);
        QCOMPARE(second->value()["active"], QJsonValue(active));
        if (active) {
            QVERIFY(first->ok());
            QCOMPARE(first->value(), second->value());
            QCOMPARE(first->value()["deadline"], QJsonValue("2025-06-01T12:30:00Z"));
        } else {
            QVERIFY(!first->ok());
            QCOMPARE(first->error().message(),
                     QStringLiteral(
                         "A later request replaced this one while the session was starting; check status."));
        }
    }

    // The session runs although its preferences could not be stored: the answer is a success,
    // and the error line says what was not saved, also after the start.
    void turnOnWithUnwritableSettingsRunsAndSaysSo()
    {
        const auto control = makeControl(true);
        const QString path = m_store->filePath();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        const auto result =
            orvane::test::callNow(*control, "turn_on", json(R"({"duration_minutes":30})"), june1Noon);
        QVERIFY(result.ok());
        QCOMPARE((*result)["active"], QJsonValue(true));
        QVERIFY(m_session->isActive());
        QVERIFY(m_session->error().has_value());
        QVERIFY2(m_session->error()->contains(path), qPrintable(*m_session->error()));
    }

    // A schedule that could not be stored would silently be gone at the next start.
    void scheduleThatCannotBeStoredIsRefused()
    {
        const AwakeSchedule pending = schedule("on", june1Noon + 7200);
        const auto control = makeControl(true, {pending});
        // Unwritable for everyone, root included: a folder stands where the file was.
        const QString path = m_store->filePath();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));

        const auto added = orvane::test::callNow(
            *control, "schedule", json(R"({"action":"on","at":"2025-06-02T00:00:00Z"})"), june1Noon);
        QVERIFY(!added.ok());
        QVERIFY2(added.error().message().contains(path), qPrintable(added.error().message()));
        QCOMPARE(m_service->schedules(), QList<AwakeSchedule>{pending});

        const auto cancelled = orvane::test::callNow(
            *control, "cancel_schedule", QJsonObject{{"schedule_id", uuidText(pending.id)}}, june1Noon);
        QVERIFY(!cancelled.ok());
        QCOMPARE(m_service->schedules(), QList<AwakeSchedule>{pending});
    }

    void turnOffKeepsSchedules()
    {
        const AwakeSchedule pending = schedule("on", june1Noon + 7200);
        const auto control = makeControl(true, {pending});
        m_session->start(june1Noon);
        const auto result = orvane::test::callNow(*control, "turn_off", {}, june1Noon);
        QVERIFY(result.ok());
        QCOMPARE((*result)["active"], QJsonValue(false));
        QCOMPARE((*result)["deadline"], QJsonValue(QJsonValue::Null));
        QCOMPARE((*result)["schedules"].toArray().size(), 1);
        QCOMPARE(m_service->schedules(), QList<AwakeSchedule>{pending});
    }

    void scheduleAddsSortedAndPersists()
    {
        const auto control = makeControl(true, {schedule("off", june1Noon + 7200)});
        const auto result = orvane::test::callNow(
            *control, "schedule",
            json(
                R"({"action":"on","at":"2025-06-01T14:30:00.250+02:00","duration_minutes":30,"keep_display_awake":true})"),
            june1Noon + 1800);
        QVERIFY(result.ok());
        const QString id = (*result)["schedule_id"].toString();
        QVERIFY(parseUuidText(id));
        QCOMPARE(id, id.toUpper());
        const QJsonArray listed = (*result)["schedules"].toArray();
        QCOMPARE(listed.size(), 2);
        const QJsonObject first = listed[0].toObject();
        QCOMPARE(first["schedule_id"].toString(), id);
        QCOMPARE(first["at"].toString(), QStringLiteral("2025-06-01T12:30:00Z"));
        QCOMPARE(first["action"].toString(), QStringLiteral("on"));
        QCOMPARE(first["duration_minutes"], QJsonValue(30));
        QCOMPARE(first["keep_display_awake"], QJsonValue(true));
        QCOMPARE(first.keys(),
                 (QStringList{"action", "at", "duration_minutes", "keep_display_awake", "schedule_id"}));
        QCOMPARE(m_service->schedules().first().date, june1Noon + 1800.25);
        QCOMPARE(loadSchedules(*m_store), m_service->schedules());
        QVERIFY(!m_session->isActive());

        // An "off" schedule keeps its validated defaults.
        const auto off = orvane::test::callNow(
            *control, "schedule", json(R"({"action":"off","at":"2025-06-01T12:30:01Z"})"), june1Noon + 1800);
        QVERIFY(off.ok());
        QCOMPARE(m_service->schedules()[1].durationMinutes, 60);
        QCOMPARE(m_service->schedules()[1].keepDisplayAwake, false);
    }

    void scheduleLimitComesFirst()
    {
        QList<AwakeSchedule> full;
        for (int i = 0; i < 100; ++i)
            full.append(schedule("on", june1Noon + 3600 + i));
        const auto control = makeControl(true, full);
        const auto result =
            orvane::test::callNow(*control, "schedule", json(R"({"action":"sideways"})"), june1Noon);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().message(),
                 QStringLiteral("Cancel a schedule before adding more (limit 100)."));

        m_service->cancelSchedule(full[50].id);
        QVERIFY(orvane::test::callNow(*control, "schedule",
                                      json(R"({"action":"on","at":"2025-06-02T00:00:00Z"})"), june1Noon)
                    .ok());
        QCOMPARE(m_service->schedules().size(), 100);
    }

    void cancelAcceptsLowerCase()
    {
        const AwakeSchedule pending = schedule("on", june1Noon + 7200);
        const auto control = makeControl(true, {pending});
        const QString lower = uuidText(pending.id).toLower();
        const auto result = orvane::test::callNow(*control, "cancel_schedule",
                                                  QJsonObject{{"schedule_id", lower}}, june1Noon);
        QVERIFY(result.ok());
        QVERIFY(m_service->schedules().isEmpty());
        QCOMPARE(storedBytes(), QByteArray("[]"));
    }

    void callsRunDueSchedulesFirst()
    {
        const AwakeSchedule due = schedule("on", june1Noon - 10, 15, false);
        const AwakeSchedule later = schedule("off", june1Noon + 600);
        const auto control = makeControl(true, {due, later});
        const auto result = orvane::test::callNow(*control, "list_schedules", {}, june1Noon);
        QVERIFY(result.ok());
        const QJsonArray listed = (*result)["schedules"].toArray();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].toObject()["schedule_id"].toString(), uuidText(later.id));
        QCOMPARE((*result)["active"], QJsonValue(true));
        QCOMPARE((*result)["deadline"].toString(), QStringLiteral("2025-06-01T12:14:50Z"));
        // get_status and list_schedules give the same object.
        QCOMPARE(orvane::test::callNow(*control, "get_status", {}, june1Noon).value(), *result);

        // A call refused by its own checks does not run the schedules.
        const auto refused =
            orvane::test::callNow(*control, "get_status", json(R"({"x":1})"), june1Noon + 700);
        QVERIFY(!refused.ok());
        QCOMPARE(m_service->schedules().size(), 1);
    }

    // An error set on the session from outside shows up in the payload, so last_error is not
    // limited to failed starts.
    void statusReportsTheLastError()
    {
        const auto control = makeControl(true);
        m_session->setError(QStringLiteral("Agent control unavailable: disk"));
        QCOMPARE(control->statusPayload()["last_error"].toString(),
                 QStringLiteral("Agent control unavailable: disk"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestAgentControl)
#include "tst_agentcontrol.moc"
