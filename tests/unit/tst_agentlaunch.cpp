// SPDX-License-Identifier: MIT
#include "agent/AgentControl.h"
#include "agent/AwakeService.h"
#include "app/AppDelegate.h"
#include "bridge/AgentBridge.h"
#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "platform/InstanceLock.h"
#include "platform/WakeObserver.h"
#include "session/AwakeSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using orvane::test::FakeClock;
using orvane::test::FakePowerService;

// The launch steps that create the agent control and the bridge service.
class TestAgentLaunch : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Set anew by init() before each test, so makeDelegate() and the expected paths refer to the
    // same folder.
    QDir m_dir;
    std::shared_ptr<FakePowerService> m_power;

    // Builds a delegate on a settings file in the test's folder. Both settings are written first,
    // because the store is moved into the delegate and the local pointer is empty afterwards.
    std::unique_ptr<AppDelegate> makeDelegate(bool activateAtLaunch)
    {
        auto store = std::make_unique<SettingsStore>(m_dir.filePath("orvane.conf"));
        store->setBoolean("activateAtLaunch", activateAtLaunch);
        store->setBoolean("hasLaunched", true);
        m_power = std::make_shared<FakePowerService>();
        return std::make_unique<AppDelegate>(std::move(store), m_power, std::make_shared<FakeClock>(),
                                             LifecyclePlatform{});
    }

private Q_SLOTS:
    void init()
    {
        // A fresh folder for each test: the plain file that one test leaves at the data path must
        // not block the bridge in another.
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_dir = QDir(m_tmp->path());
        // Has to be set before a delegate launches, since the bridge directory is expected below
        // this folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("data")));
    }

    void bridgeStartsOverTheOneAgentControl()
    {
        const auto delegate = makeDelegate(false);
        delegate->applicationDidFinishLaunching();
        QVERIFY(delegate->agentBridge());
        QCOMPARE(delegate->agentBridge()->directory(), m_dir.filePath("data/app.orvane.Orvane/AgentBridge"));
        QVERIFY(QFileInfo(delegate->agentBridge()->directory()).isDir());
        QVERIFY(!delegate->session().error());
        // Two calls must give the same address, so the accessor hands out one object and not a new
        // one per call.
        QCOMPARE(&delegate->agentControl(), &delegate->agentControl());
    }

    void failedBridgeIsShownAndLaunchGoesOn()
    {
        // The application's data folder is a file: the exchange directory cannot be made.
        QFile blocker(m_dir.filePath("data/app.orvane.Orvane"));
        // The parent folder comes first, as opening a file for writing does not create missing
        // folders.
        QVERIFY(QDir().mkpath(m_dir.filePath("data")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const auto delegate = makeDelegate(true);
        delegate->applicationDidFinishLaunching();
        QVERIFY(!delegate->agentBridge());
        // The bridge is null, yet activateAtLaunch has taken effect: the failure did not cut the
        // launch short.
        QVERIFY(delegate->session().isActive());
        // A missing error becomes an empty string, which then fails the prefix check below.
        const QString error = delegate->session().error().value_or(QString());
        QVERIFY2(error.startsWith(QStringLiteral("Agent control unavailable: ")), qPrintable(error));
        QVERIFY2(error.contains(blocker.fileName()), qPrintable(error));
        // Agent control itself still works for the user.
        delegate->service().setEnabled(true);
        QVERIFY(delegate->service().enabled());
        // Termination has to end the session that the launch started.
        delegate->applicationWillTerminate();
        QVERIFY(!delegate->session().isActive());
    }
};

QTEST_GUILESS_MAIN(TestAgentLaunch)
#include "tst_agentlaunch.moc"
