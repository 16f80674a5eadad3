// SPDX-License-Identifier: MIT
// The real application carries a stored schedule out at its time from its own timer, also when the
// file bridge cannot serve: schedules do not depend on the exchange directory.
#include "agent/AwakeSchedule.h"
#include "common/SettingsStore.h"
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using Service = DBusTestEnvironment::Service;

namespace {

const QString orvanePath = QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane");
constexpr int waitMs = 30000;

double wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

class TestScheduleTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(orvanePath), qPrintable(orvanePath)); }

    void dueScheduleRunsWhileTheExchangeDirectoryIsRefused()
    {
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        QVERIFY(env.writeSettings({{QStringLiteral("hasLaunched"), true}}));
        // A link where the exchange directory belongs: the bridge refuses it and never serves.
        const QString appData = env.dataHome() + QStringLiteral("/app.orvane.Orvane");
        QVERIFY(QDir().mkpath(appData + QStringLiteral("/elsewhere")));
        QVERIFY(
            QFile::link(appData + QStringLiteral("/elsewhere"), appData + QStringLiteral("/AgentBridge")));

        const double at = wallClock() + 4.0;
        {
            orvane::SettingsStore store(env.settingsPath());
            QVERIFY(store.setBoolean(QStringLiteral("agentControlEnabled"), true).ok());
            QVERIFY(orvane::saveSchedules(store, {orvane::AwakeSchedule{QUuid::createUuid(),
                                                                        QStringLiteral("on"), at, 15, false}})
                        .ok());
        }

        AppProcess app(env, orvanePath);
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(app.standardError().contains("agent control unavailable"),
                                  app.standardError().constData(), waitMs);

        QList<DBusTestEnvironment::Inhibitor> held;
        QTRY_VERIFY2_WITH_TIMEOUT((held = env.logindInhibitors()).size() == 1,
                                  app.standardError().constData(), waitMs);
        // Taken for the schedule, not at launch.
        QVERIFY2(wallClock() >= at, qPrintable(QString::number(at - wallClock())));
        // The schedule is gone from the stored list once carried out.
        QTRY_COMPARE_WITH_TIMEOUT(orvane::loadSchedules(orvane::SettingsStore(env.settingsPath())).size(), 0,
                                  waitMs);

        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
        QTRY_VERIFY_WITH_TIMEOUT(env.logindInhibitors().isEmpty(), waitMs);
    }
};

QTEST_GUILESS_MAIN(TestScheduleTimer)
#include "tst_scheduletimer.moc"
