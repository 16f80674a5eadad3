// SPDX-License-Identifier: MIT
// A signed update served on loopback, through the real engine, the real AppUpdater and a real
// session: it installs at once while no session runs and waits for a running one to end.
#include "UpdateTestServer.h"

#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePowerService.h"
#include "fakes/RecordingRelauncher.h"
#include "session/AwakeSession.h"
#include "updates/AppUpdater.h"
#include "updates/UpdateEngineController.h"
#include "updates/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

namespace {

// An unreadable file yields an empty array, so a missing app image shows up as a failed byte
// comparison in the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The server, key pair and new package are shared by both data rows, while each row builds its own
// temporary directory, session and updater, so an install in one row cannot affect the next.
class TestUpdateEndToEnd : public QObject
{
    Q_OBJECT

    UpdateTestServer m_server;
    UpdateSignature::KeyPair m_keys;
    // Eleven bytes repeated 50000 times gives 550,000 bytes, easily told apart from the ten-byte
    // "Orvane 1.0" it replaces.
    const QByteArray m_newApp = QByteArray("Orvane 1.1 ").repeated(50000);

private Q_SLOTS:
    // The keys must exist before the feed entry is built, because the entry is signed with the
    // secret half. The entry's URL must name the same path as the package route.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_keys = *UpdateSignature::generateKeyPair();
        m_server.route(QStringLiteral("/Orvane-1.1.0-x86_64.AppImage"), {200, m_newApp, {}, -1, false, -1});
        const FeedEntry entry = signedFeedEntry(QStringLiteral("1.1.0"), QStringLiteral("linux-x86_64"),
                                                m_server.url(QStringLiteral("/Orvane-1.1.0-x86_64.AppImage")),
                                                m_newApp, m_keys.secretKey);
        m_server.route(QStringLiteral("/feed.xml"), {200, makeFeed({entry}), {}, -1, false, -1});
    }

    void installsWhenNoSessionRunsAndWaitsForOne_data()
    {
        QTest::addColumn<bool>("sessionRunning");
        QTest::newRow("no session") << false;
        QTest::newRow("session running") << true;
    }

    void installsWhenNoSessionRunsAndWaitsForOne()
    {
        QFETCH(bool, sessionRunning);
        QTemporaryDir dir;
        // QFile does not create parent directories, so Applications has to exist before the old
        // image is written.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Applications"))));
        const QString appImage = dir.filePath(QStringLiteral("Applications/Orvane.AppImage"));
        {
            // The inner scope closes the file, which flushes the old bytes to disk before the
            // updater starts.
            QFile file(appImage);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Orvane 1.0");
        }
        SettingsStore defaults(dir.filePath(QStringLiteral("orvane.conf")));
        auto clock = std::make_shared<FakeClock>();
        auto power = std::make_shared<FakePowerService>();
        AwakeSession session(defaults, power, clock, false);
        if (sessionRunning)
            session.start(clock->now());
        QCOMPARE(session.isActive(), sessionRunning);

        auto relauncher = std::make_shared<RecordingRelauncher>();
        // Filled in by the factory below. The updater receives ownership, so this pointer only
        // observes the controller.
        UpdateEngineController *controller = nullptr;
        // Declared before it is assigned because the quit callback captures it by reference and
        // uses it once updates are under way.
        std::unique_ptr<AppUpdater> updater;
        int quits = 0;
        updater = std::make_unique<AppUpdater>([&](UpdaterDelegate &delegate, const UpdateHost &) {
            UpdateEngineConfiguration configuration;
            configuration.feedUrl = m_server.url(QStringLiteral("/feed.xml")).toString();
            configuration.publicKey = QString::fromLatin1(m_keys.publicKey.toBase64());
            // Older than the 1.1.0 offered by the feed, so the entry counts as an update.
            configuration.currentVersion = QStringLiteral("1.0.0");
            configuration.currentDisplayVersion = QStringLiteral("1.0");
            configuration.architecture = QStringLiteral("x86_64");
            configuration.settings =
                std::make_shared<SettingsStore>(dir.filePath(QStringLiteral("orvane.conf")));
            configuration.clock = clock;
            configuration.stagingDirectory = dir.filePath(QStringLiteral("cache"));
            configuration.installTarget = {UpdatePackageKind::AppImage, appImage, appImage};
            configuration.relauncher = relauncher;
            configuration.transfer.sslConfiguration = m_server.clientConfiguration();
            // The application's quit path: the delegate asks the updater, then the application ends.
            configuration.requestQuit = [&] {
                ++quits;
                // A true result means the updater has put off the installation, so the engine is
                // not told of termination. Otherwise termination is reported here, as no real
                // application exits in this test.
                if (!updater->deferInstallationOnQuit())
                    controller->engine().applicationWillTerminate();
            };
            auto made = std::make_unique<UpdateEngineController>(delegate, configuration, nullptr);
            // Taken before the return, which moves the unique_ptr out and leaves it empty.
            controller = made.get();
            return made;
        });

        updater->startUpdates(&session);
        QCOMPARE(updater->status(), QString());
        if (sessionRunning) {
            // The wait keeps processing events for up to 30 seconds. The checks after it prove
            // that the update is ready yet nothing was replaced, relaunched or asked to quit, and
            // stopping the session then releases it.
            QTRY_VERIFY_WITH_TIMEOUT(updater->waitingForSession(), 30'000);
            QCOMPARE(controller->engine().state(), UpdateEngine::State::ReadyToInstall);
            QCOMPARE(readAll(appImage), QByteArray("Orvane 1.0"));
            QVERIFY(relauncher->relaunched.isEmpty());
            QCOMPARE(quits, 0);
            session.stop();
        }
        QTRY_COMPARE_WITH_TIMEOUT(relauncher->relaunched, QStringList{appImage}, 30'000);
        QCOMPARE(readAll(appImage), m_newApp);
        // One quit in both rows: with a running session the count was still 0 before the stop, so
        // the request came afterwards.
        QCOMPARE(quits, 1);
        QCOMPARE(updater->waitingForSession(), false);
        QCOMPARE(updater->status(), QString());
        // No visible staged files may remain after installing.
        QVERIFY(QDir(dir.filePath(QStringLiteral("cache"))).isEmpty());
    }
};

// Runs on a QCoreApplication, which supplies the event loop without needing a display.
QTEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "tst_updateendtoend.moc"
