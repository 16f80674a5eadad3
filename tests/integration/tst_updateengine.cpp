// SPDX-License-Identifier: MIT
#include "UpdateTestServer.h"

#include "common/SettingsStore.h"
#include "fakes/FakeClock.h"
#include "fakes/RecordingRelauncher.h"
#include "updates/UpdateEngineController.h"
#include "updates/UpdatePresenter.h"
#include "updates/UpdateSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

namespace {

/// Answers the engine's delegate calls as told and records them.
class RecordingDelegate final : public UpdaterDelegate
{
public:
    // The first three fields are the answers, set by a test before the check starts; the others
    // are the record. Assigning a fresh RecordingDelegate restores the defaults and empties the
    // record in one step.
    bool postpone = false;
    bool takeOverInstallOnQuit = true;
    // Has an effect only together with takeOverInstallOnQuit. When false, the delegate accepts the
    // installation but does not run the handler, so the update stays waiting, as it would during a
    // running session.
    bool runHandlerAtOnce = true;
    // Codes in order of arrival. A check that finds nothing newer is reported here as well, with
    // 1001, so an entry does not always mean a failure.
    QList<int> abortCodes;
    int postponeCalls = 0;
    int installOnQuitCalls = 0;
    Handler lastHandler;

    // Returning true leaves the relaunch to whoever holds the handler. The test then calls
    // lastHandler itself when the postponement is meant to end.
    bool updaterShouldPostponeRelaunchForUpdate(Handler installHandler) override
    {
        ++postponeCalls;
        lastHandler = installHandler;
        return postpone;
    }
    bool updaterWillInstallUpdateOnQuit(Handler immediateInstallHandler) override
    {
        ++installOnQuitCalls;
        lastHandler = immediateInstallHandler;
        // Queued, so the handler runs from the event loop after this method has returned its
        // answer, and not in the middle of the engine's call.
        if (takeOverInstallOnQuit && runHandlerAtOnce)
            QMetaObject::invokeMethod(qApp, immediateInstallHandler, Qt::QueuedConnection);
        return takeOverInstallOnQuit;
    }
    void updaterDidAbortWithError(const UpdateError &error) override { abortCodes << error.code; }
    QStringList allowedSystemProfileKeys() override { return {}; }
};

/// Stands in for the windows: records what would be shown and answers the offer as told.
class RecordingPresenter final : public UpdatePresenter
{
public:
    Choice answer = Choice::Install;
    QStringList shown;
    QList<int> errors;
    QString offeredVersion;
    // Empty until a download starts, so a test can wait for it to become callable as the sign that
    // there is something to cancel.
    std::function<void()> cancel;

    // The answer is captured when the offer is made; changing `answer` afterwards does not affect
    // this offer. The reply is queued, because a person also answers only after the window call
    // has returned.
    void showUpdateFound(const UpdateItem &item, const QString &, std::function<void(Choice)> reply) override
    {
        shown << QStringLiteral("found");
        offeredVersion = item.version;
        QMetaObject::invokeMethod(
            qApp, [reply, choice = answer] { reply(choice); }, Qt::QueuedConnection);
    }
    void showDownloadStarted(const UpdateItem &, std::function<void()> cancelDownload) override
    {
        shown << QStringLiteral("download");
        cancel = std::move(cancelDownload);
    }
    // Not recorded, because the number of progress reports depends on how the data arrives and
    // would make exact comparisons of `shown` unreliable.
    void showDownloadProgress(qint64, qint64) override {}
    void showUpToDate(const QString &) override { shown << QStringLiteral("uptodate"); }
    void showError(const UpdateError &error) override
    {
        shown << QStringLiteral("error");
        errors << error.code;
    }
    void dismiss() override { shown << QStringLiteral("dismiss"); }
};

// A file that is missing or unreadable gives an empty array. The contents compared in these tests
// are not empty, so a lost file shows up as a mismatch.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces existing contents, since WriteOnly truncates. A short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Creates missing parent folders first; mkpath() also succeeds when they exist. The permissions
// come last because the file has to exist before they can be set.
bool writeExecutable(const QString &path, const QByteArray &data)
{
    return QDir().mkpath(QFileInfo(path).path()) && writeFile(path, data) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

/// Writes the release marker that lists everything in `folder`, as the publisher does.
bool markAsRelease(const QString &folder, const QString &version)
{
    // The marker describes the folder as it is at this moment. Call this once all files of the
    // release are written; one added later is not listed and counts as foreign.
    return writeFile(folder + QStringLiteral("/orvane-bundle.json"),
                     UpdateInstaller::releaseMarker(folder, version));
}

/// Every file under `folder` with its contents.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Keyed by path relative to the folder, so two snapshots are equal only if the same files
    // exist with the same contents. Empty folders leave no trace. Hidden entries are included
    // because much of a home directory, such as .local and .ssh, is hidden.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return files;
}

} // namespace

// init() builds a working configuration around a temporary folder, a fake clock and recording
// helpers; a test alters it, calls makeController() and starts the engine. From there the engine
// fetches the feed from m_server, asks m_delegate and the presenter, and ends with a quit request
// and a relaunch that is only recorded. Calling makeController() a second time plays the next run
// of the application, with settings and staging folder carried over.
class TestUpdateEngine : public QObject
{
    Q_OBJECT

    UpdateTestServer m_server;
    // The public half goes into the configuration and the secret half signs the feed entries.
    // m_otherKeys makes signatures that are well formed but come from a key the engine does not
    // accept.
    UpdateSignature::KeyPair m_keys;
    UpdateSignature::KeyPair m_otherKeys;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with each controller through the configuration. It outlives them, which is what lets
    // a test check what the engine remembers from one run to the next.
    std::shared_ptr<SettingsStore> m_settings;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<RecordingRelauncher> m_relauncher;
    RecordingDelegate m_delegate;
    // Owned by the controller and replaced by each makeController(). It must not be used after
    // m_controller has been reset, and what it recorded is lost with it.
    RecordingPresenter *m_presenter = nullptr;
    std::unique_ptr<UpdateEngineController> m_controller;
    UpdateEngineConfiguration m_configuration;
    int m_quitRequests = 0;
    const QByteArray m_oldApp = "old application";
    // 16 bytes repeated 4096 times make 65536 bytes, enough to cut the transfer after the first
    // 1000 and have it clearly incomplete.
    const QByteArray m_newApp = QByteArray("new application ").repeated(4096);

    QString appImagePath() const { return m_dir->filePath(QStringLiteral("apps/Orvane.AppImage")); }
    QString stagingPath() const { return m_dir->filePath(QStringLiteral("staging")); }
    UpdateEngine &updater() { return m_controller->engine(); }

    // Replaces the feed that was served before, so a test can change what the next check finds. An
    // empty list is a valid feed without any update.
    void serveFeed(const QList<FeedEntry> &entries)
    {
        m_server.route(QStringLiteral("/feed.xml"), {200, makeFeed(entries), {}, -1, false, -1});
    }

    // Also makes the payload available at `path`, so the returned entry can be downloaded as it
    // stands. A test that wants a faulty transfer sets the route again afterwards. The entry still
    // has to be handed to serveFeed().
    FeedEntry signedEntry(const QString &version, const QByteArray &payload, const QString &path)
    {
        m_server.route(path, {200, payload, {}, -1, false, -1});
        return signedFeedEntry(version, QStringLiteral("linux"), m_server.url(path), payload,
                               m_keys.secretKey);
    }

    void makeController()
    {
        // The old controller goes first, so that two engines never work on the same settings and
        // staging folder. m_delegate is not reset here: its record goes on across controllers
        // unless the test replaces it.
        m_controller.reset();
        auto driver = std::make_unique<RecordingPresenter>();
        // The pointer is taken before the presenter is moved into the controller, after which
        // `driver` is empty.
        m_presenter = driver.get();
        m_controller =
            std::make_unique<UpdateEngineController>(m_delegate, m_configuration, std::move(driver));
    }

    // Looks at files only, hidden ones included. A staging folder that was never created counts as
    // empty, because entryList() returns nothing for it.
    bool stagingIsEmpty() const
    {
        return QDir(stagingPath()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
    }

private Q_SLOTS:
    // The server and the keys serve all tests of the run. Several tests therefore compare a
    // request count with one taken beforehand instead of with a fixed number.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_keys = *UpdateSignature::generateKeyPair();
        m_otherKeys = *UpdateSignature::generateKeyPair();
    }

    // Runs before each test and each data row, so no files, settings or recorded calls carry over.
    // A test that changes m_configuration afterwards has to call makeController() again, since the
    // controller made here was built from the values set below.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("apps"))));
        QVERIFY(writeFile(appImagePath(), m_oldApp));
        m_settings = std::make_shared<SettingsStore>(m_dir->filePath(QStringLiteral("engine.ini")));
        m_clock = std::make_shared<FakeClock>();
        m_relauncher = std::make_shared<RecordingRelauncher>();
        m_delegate = RecordingDelegate{};
        m_quitRequests = 0;

        m_configuration = UpdateEngineConfiguration{};
        m_configuration.feedUrl = m_server.url(QStringLiteral("/feed.xml")).toString();
        m_configuration.publicKey = QString::fromLatin1(m_keys.publicKey.toBase64());
        m_configuration.currentVersion = QStringLiteral("1.0.0");
        m_configuration.currentDisplayVersion = QStringLiteral("1.0");
        m_configuration.architecture = QStringLiteral("x86_64");
        m_configuration.settings = m_settings;
        m_configuration.clock = m_clock;
        m_configuration.stagingDirectory = stagingPath();
        m_configuration.installTarget = {UpdatePackageKind::AppImage, appImagePath(), appImagePath()};
        m_configuration.relauncher = m_relauncher;
        // Stands in for the application's quit path: it agrees, and the application ends.
        m_configuration.requestQuit = [this] {
            // The end of the application is queued, so that the quit request returns to the engine
            // first. updater() is resolved only when the queued call runs, so it addresses the
            // controller that exists then.
            ++m_quitRequests;
            QMetaObject::invokeMethod(
                qApp, [this] { updater().applicationWillTerminate(); }, Qt::QueuedConnection);
        };
        // Makes the engine trust the certificate of the test server. transportFailures() removes
        // it to see an unknown server refused.
        m_configuration.transfer.sslConfiguration = m_server.clientConfiguration();
        // Long enough that a slow machine is not taken for a stalled connection.
        // stalledDownloadFails() lowers it.
        m_configuration.transfer.stallTimeoutMs = 20'000;
        makeController();
    }

    // The engine goes before the folder that holds its settings file, staging area and install
    // target.
    void cleanup()
    {
        m_controller.reset();
        m_dir.reset();
    }

    void startNeedsConfiguration_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("code");
        // Nothing answers at this address and nothing needs to: these rows only call start(),
        // which judges the configuration.
        const QString good = QStringLiteral("https://127.0.0.1/feed.xml");
        // 32 bytes is the accepted key length; the row for the wrong size is one byte short. The
        // refused keys fail already at start, not at the first signature.
        const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
        // A build without a feed is updated by whoever packaged it.
        QTest::newRow("nothing configured") << ""
                                            << "" << 1008;
        QTest::newRow("no key") << good << "" << 1000;
        QTest::newRow("key of the wrong size")
            << good << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << 1000;
        QTest::newRow("key not base64") << good << "not base64!" << 1000;
        QTest::newRow("plain http feed") << "http://127.0.0.1/feed.xml" << key << 1003;
        QTest::newRow("configured") << good << key << 0;
    }

    void startNeedsConfiguration()
    {
        QFETCH(QString, feed);
        QFETCH(QString, key);
        QFETCH(int, code);
        m_configuration.feedUrl = feed;
        m_configuration.publicKey = key;
        makeController();
        // Connected before start(), because the signal is expected during that call. A successful
        // start announces the change once, and a refused one not at all.
        QSignalSpy canCheck(&updater(), &Updater::canCheckForUpdatesChanged);
        const Result<void, UpdateError> started = updater().start();
        QCOMPARE(started.ok() ? 0 : started.error().code, code);
        if (!started.ok())
            QVERIFY(!started.error().description.isEmpty());
        QCOMPARE(updater().canCheckForUpdates(), code == 0);
        QCOMPARE(canCheck.count(), code == 0 ? 1 : 0);
    }

    // The build's feed and key are emptied, so a start that succeeds and a check that completes
    // can have taken both only from the settings.
    void userSettingsOverrideBuildSettings()
    {
        m_configuration.feedUrl.clear();
        m_configuration.publicKey.clear();
        m_settings->setString(QStringLiteral("updateFeedURL"),
                              m_server.url(QStringLiteral("/feed.xml")).toString());
        m_settings->setString(QStringLiteral("updatePublicKey"),
                              QString::fromLatin1(m_keys.publicKey.toBase64()));
        makeController();
        QVERIFY(updater().start().ok());
        serveFeed({});
        updater().checkForUpdates();
        // The feed lists nothing, so the check ends as up to date. That it gets this far shows
        // that the address from the settings was really used.
        QTRY_COMPARE(m_delegate.abortCodes, QList<int>{1001});
        QCOMPARE(m_presenter->shown, QStringList{QStringLiteral("uptodate")});
    }

    void settingsArePersistedAndReported()
    {
        QCOMPARE(updater().automaticallyChecksForUpdates(), true);
        QCOMPARE(updater().automaticallyDownloadsUpdates(), true);
        QSignalSpy checks(&updater(), &Updater::automaticallyChecksForUpdatesChanged);
        QSignalSpy downloads(&updater(), &Updater::automaticallyDownloadsUpdatesChanged);
        updater().setAutomaticallyChecksForUpdates(false);
        updater().setAutomaticallyDownloadsUpdates(false);
        QCOMPARE(checks.count(), 1);
        QCOMPARE(checks.first().first().toBool(), false);
        QCOMPARE(downloads.count(), 1);
        // The new controller shares nothing with the old one but the settings store, so the values
        // read below must have been stored by the setters.
        makeController();
        QCOMPARE(updater().automaticallyChecksForUpdates(), false);
        QCOMPARE(updater().automaticallyDownloadsUpdates(), false);
    }

    void backgroundUpdateInstallsAndRelaunches()
    {
        serveFeed({signedEntry(QStringLiteral("1.1.0"), m_newApp, QStringLiteral("/Orvane-1.1.0.AppImage"))});
        QVERIFY(updater().start().ok());
        QSignalSpy canCheck(&updater(), &Updater::canCheckForUpdatesChanged);
        updater().checkForUpdatesInBackground();
        // Checked before the event loop runs again: the engine has to report itself busy as soon
        // as the call returns, otherwise a second check could be started.
        QCOMPARE(updater().canCheckForUpdates(), false);
        // The relaunch is the last step, after download, verification, the delegate's handler, the
        // quit request and the end of the application. Once it is recorded, the checks below need
        // no waiting.
        QTRY_COMPARE(m_relauncher->relaunched, QStringList{appImagePath()});
        QCOMPARE(m_delegate.installOnQuitCalls, 1);
        QCOMPARE(m_quitRequests, 1);
        QCOMPARE(readAll(appImagePath()), m_newApp);
        // init() wrote the old file without execute permission, so the installation itself has to
        // set it.
        QVERIFY(QFileInfo(appImagePath()).isExecutable());
        // Nothing is left beside the target or in the staging folder.
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("apps"))).entryList(QDir::Files | QDir::Hidden).size(),
                 1);
        QVERIFY(stagingIsEmpty());
        QVERIFY(m_delegate.abortCodes.isEmpty());
        QVERIFY(m_presenter->shown.isEmpty()); // a background update shows no window
        QCOMPARE(updater().canCheckForUpdates(), true);
    }

    void userChoosesInstallAndRelaunch_data()
    {
        QTest::addColumn<bool>("postpone");
        QTest::newRow("relaunch now") << false;
        QTest::newRow("postponed until the handler runs") << true;
    }

    // The delegate is asked about postponing only after the update was accepted and downloaded,
    // which is why the three window calls are complete by then. With postponement, neither a quit
    // request nor a changed file may appear until the stored handler is called.
    void userChoosesInstallAndRelaunch()
    {
        QFETCH(bool, postpone);
        serveFeed({signedEntry(QStringLiteral("1.1.0"), m_newApp, QStringLiteral("/Orvane-1.1.0.AppImage"))});
        m_delegate.postpone = postpone;
        QVERIFY(updater().start().ok());
        updater().checkForUpdates();
        QTRY_COMPARE(m_delegate.postponeCalls, 1);
        QCOMPARE(m_presenter->shown, (QStringList{"found", "download", "dismiss"}));
        if (postpone) {
            QTest::qWait(0);
            QCOMPARE(m_quitRequests, 0);
            QCOMPARE(readAll(appImagePath()), m_oldApp);
            m_delegate.lastHandler();
        }
        QTRY_COMPARE(m_relauncher->relaunched.size(), 1);
        QCOMPARE(readAll(appImagePath()), m_newApp);
    }

    // `served` is what the server sends and `signedPayload` the file whose hash the entry carries.
    // announcedLength is written into the entry, and sendBytes cuts the transfer after that many
    // bytes, with -1 for no cut. Each row breaks one of these and leaves the rest consistent.
    void badDownloadsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("signedPayload");
        QTest::addColumn<bool>("wrongKey");
        QTest::addColumn<qint64>("announcedLength");
        QTest::addColumn<qint64>("sendBytes");
        QTest::addColumn<int>("code");
        const QByteArray good = QByteArray("new application ").repeated(4096);
        // One byte differs and the size stays the same, so only the hash can tell the two files
        // apart.
        QByteArray tampered = good;
        tampered[100] = 'X';
        QTest::newRow("tampered") << tampered << good << false << qint64(good.size()) << qint64(-1) << 1007;
        QTest::newRow("wrong key") << good << good << true << qint64(good.size()) << qint64(-1) << 1007;
        // 65526 bytes are both announced and sent, so the length agrees. The hash still belongs to
        // the full 65536 bytes, and the download is refused for that.
        QTest::newRow("truncated file, length to match")
            << good.left(good.size() - 10) << good << false << qint64(good.size() - 10) << qint64(-1) << 1007;
        // Half of the file, 32768 bytes, arrives before the connection closes. This is a transfer
        // error, 1006, and not a signature error.
        QTest::newRow("connection ends early")
            << good << good << false << qint64(good.size()) << qint64(good.size() / 2) << 1006;
        // The feed announces 65535 bytes and the server sends one more. The announced length is an
        // upper limit for the download.
        QTest::newRow("larger than announced")
            << good << good << false << qint64(good.size() - 1) << qint64(-1) << 1006;
    }

    void badDownloadsAreRefused()
    {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, signedPayload);
        QFETCH(bool, wrongKey);
        QFETCH(qint64, announcedLength);
        QFETCH(qint64, sendBytes);
        QFETCH(int, code);
        const QString path = QStringLiteral("/Orvane-bad.AppImage");
        UpdateTestServer::Response response{200, served, {}, sendBytes, false, -1};
        if (sendBytes >= 0)
            response.contentLength = -2; // the connection's end is the only sign
        m_server.route(path, response);
        FeedEntry entry = signedFeedEntry(QStringLiteral("1.1.0"), QStringLiteral("linux"),
                                          m_server.url(path), signedPayload, m_keys.secretKey);
        entry.length = announcedLength;
        // Signed again after the length was changed, because the signature covers it. Otherwise
        // rows with an altered length would be refused for their metadata and never reach the
        // check they are meant for.
        signFeedEntry(entry, wrongKey ? m_otherKeys.secretKey : m_keys.secretKey);
        serveFeed({entry});
        QVERIFY(updater().start().ok());
        updater().checkForUpdates();
        QTRY_COMPARE(m_delegate.abortCodes, QList<int>{code});
        QCOMPARE(m_presenter->errors, QList<int>{code});
        // Neither way to an installation may be offered for a refused file, so the sum of both
        // counters has to stay zero.
        QCOMPARE(m_delegate.installOnQuitCalls + m_delegate.postponeCalls, 0);
        QVERIFY(stagingIsEmpty());
        QCOMPARE(readAll(appImagePath()), m_oldApp);
        QVERIFY(m_relauncher->relaunched.isEmpty());
        QCOMPARE(updater().canCheckForUpdates(), true);
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("feedPath");
        QTest::addColumn<bool>("trustTestAuthority");
        QTest::addColumn<int>("code");
        QTest::newRow("redirect to plain http") << "/to-http" << true << 1003;
        QTest::newRow("redirect loop") << "/loop" << true << 1002;
        // The target of this redirect is the empty feed, so 1001, up to date, is the sign that it
        // was followed to its end.
        QTest::newRow("redirect to https is followed") << "/to-https" << true << 1001;
        // Same feed as in the working case; only the trust in the server's authority is taken
        // away.
        QTest::newRow("server not trusted") << "/feed.xml" << false << 1002;
        QTest::newRow("http error") << "/missing" << true << 1002;
        QTest::newRow("malformed feed") << "/broken.xml" << true << 1004;
        QTest::newRow("oversized feed") << "/huge.xml" << true << 1006;
        // Not "You're up to date": an item without an OS tag may well be the one for this system.
        QTest::newRow("enclosure without an OS tag") << "/no-os.xml" << true << 1004;
    }

    void transportFailures()
    {
        QFETCH(QString, feedPath);
        QFETCH(bool, trustTestAuthority);
        QFETCH(int, code);
        serveFeed({});
        const QByteArray plain = "http://127.0.0.1:" + QByteArray::number(m_server.port()) + "/feed.xml";
        m_server.route(QStringLiteral("/to-http"), {302, {}, {{"Location", plain}}, -1, false, -1});
        m_server.route(QStringLiteral("/loop"), {302, {}, {{"Location", "/loop"}}, -1, false, -1});
        m_server.route(QStringLiteral("/to-https"), {301, {}, {{"Location", "/feed.xml"}}, -1, false, -1});
        m_server.route(QStringLiteral("/broken.xml"),
                       {200, "<rss version=\"2.0\"><channel><item>", {}, -1, false, -1});
        FeedEntry untagged =
            signedEntry(QStringLiteral("1.1.0"), m_newApp, QStringLiteral("/untagged.AppImage"));
        // Cleared after signing. The engine has to report the feed as faulty and not pass over the
        // entry, which would look as if there were no update.
        untagged.os.clear();
        m_server.route(QStringLiteral("/no-os.xml"), {200, makeFeed({untagged}), {}, -1, false, -1});
        // Five mebibytes sent so that only the end of the connection shows the size. The engine
        // has to count what it receives, since there is no announced length to refuse.
        m_server.route(QStringLiteral("/huge.xml"),
                       {200, QByteArray(5 * 1024 * 1024, ' '), {}, -1, false, -2});
        m_configuration.feedUrl = m_server.url(feedPath).toString();
        if (!trustTestAuthority)
            m_configuration.transfer.sslConfiguration.reset();
        makeController();
        QVERIFY(updater().start().ok());
        // Compared only in the rows that expect 1003, where a refused redirect must not lead to a
        // request for its target.
        const int plainRequestsBefore = m_server.requestCount(QStringLiteral("/feed.xml"));
        updater().checkForUpdates();
        QTRY_COMPARE(m_delegate.abortCodes, QList<int>{code});
        if (code == 1003)
            QCOMPARE(m_server.requestCount(QStringLiteral("/feed.xml")), plainRequestsBefore);
        QCOMPARE(m_presenter->errors.isEmpty(), code == 1001);
        QCOMPARE(updater().canCheckForUpdates(), true);
    }

    void stalledDownloadFails()
    {
        const QString path = QStringLiteral("/stall.AppImage");
        FeedEntry entry = signedEntry(QStringLiteral("1.1.0"), m_newApp, path);
        // Replaces the route that signedEntry() made: the server sends 1000 of the 65536 bytes and
        // then holds the connection open. The entry itself stays valid, so only the missing data
        // can end the download.
        m_server.route(path, {200, m_newApp, {}, 1000, true, -1});
        serveFeed({entry});
        m_configuration.transfer.stallTimeoutMs = 500;
        makeController();
        QVERIFY(updater().start().ok());
        updater().checkForUpdates();
        // Waits longer than the QTRY default, to leave room for a loaded machine beyond the 500 ms
        // limit set above.
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.abortCodes, QList<int>{1005}, 30'000);
        QVERIFY(stagingIsEmpty());
        QCOMPARE(readAll(appImagePath()), m_oldApp);
    }

    void cancelledDownloadEndsQuietly()
    {
        const QString path = QStringLiteral("/slow.AppImage");
        FeedEntry entry = signedEntry(QStringLiteral("1.1.0"), m_newApp, path);
        m_server.route(path, {200, m_newApp, {}, 1000, true, -1});
        serveFeed({entry});
        QVERIFY(updater().start().ok());
        updater().checkForUpdates();
        QTRY_VERIFY(m_presenter->cancel);
        // Cancelling only after the staging folder exists means that the download has begun to
        // write there, so the final check for leftovers has something to prove. The stall limit of
        // 20 seconds keeps the halted transfer from failing first.
        QTRY_VERIFY(QDir(stagingPath()).exists());
        m_presenter->cancel();
        QTRY_COMPARE(updater().canCheckForUpdates(), true);
        // Cancelling is the user's own decision and is treated as neither an abort nor an error;
        // the engine just becomes ready for the next check.
        QVERIFY(m_delegate.abortCodes.isEmpty());
        QVERIFY(m_presenter->errors.isEmpty());
        QVERIFY(stagingIsEmpty());
    }

    void packageManagedTargetIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("environment");
        QTest::newRow("under /usr") << "/usr/lib/orvane/Orvane.AppImage"
                                    << "";
        QTest::newRow("flatpak") << ""
                                 << "FLATPAK_ID";
        QTest::newRow("snap") << "/snap/orvane/12/Orvane.AppImage"
                              << "";
    }

    // An empty target keeps the writable AppImage from init(), so in the flatpak row the
    // environment variable alone has to cause the refusal. The other rows use a path alone.
    void packageManagedTargetIsRefused()
    {
        QFETCH(QString, target);
        QFETCH(QString, environment);
        const QString path = QStringLiteral("/Orvane-pm.AppImage");
        serveFeed({signedEntry(QStringLiteral("1.1.0"), m_newApp, path)});
        if (!target.isEmpty())
            m_configuration.installTarget = {UpdatePackageKind::AppImage, target, target};
        if (!environment.isEmpty())
            m_configuration.environment.insert(environment, QStringLiteral("app.orvane.Orvane"));
        makeController();
        // Nothing is checked or fetched for a copy that a package manager updates; the settings
        // panel says so.
        const Result<void, UpdateError> started = updater().start();
        QVERIFY(!started.ok());
        QCOMPARE(started.error().code, 1008);
        QCOMPARE(started.error().description, QStringLiteral("Updates come from your package manager."));
        // A background check after a refused start must do nothing. The short wait gives a wrongly
        // started request time to reach the server before the count is read.
        updater().checkForUpdatesInBackground();
        QTest::qWait(100);
        QCOMPARE(m_server.requestCount(path), 0);
        QCOMPARE(readAll(appImagePath()), m_oldApp);
    }

    // The signature covers the version, the OS tag, the length and the file's hash: a feed that
    // relabels a signed release (an old one as newer, for another system, with another file) is
    // refused before anything is downloaded.
    // A folder installation is replaced only when it is an unpacked release archive: never the
    // home directory or ~/.local that the executable happens to sit in, never a folder holding
    // the user's own files.
    void onlyOrvanesOwnFolderIsReplaced_data()
    {
        // The executable is given relative to a made-up home directory. `marked` puts a release
        // marker into the folder derived from it, and foreignInside adds a file which that marker
        // does not list.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("foreignInside");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("installed into ~/.local") << ".local/bin/orvane" << false << "" << false;
        QTest::newRow("run as ~/bin/orvane") << "bin/orvane" << false << "" << false;
        // A valid marker is not enough by itself: for ~/bin/orvane the installation folder would
        // be the whole home directory.
        QTest::newRow("marker in the home directory") << "bin/orvane" << true << "" << false;
        QTest::newRow("release folder holding the user's file")
            << "Apps/Orvane/bin/orvane" << true << "Apps/Orvane/notes.txt" << false;
        QTest::newRow("release folder") << "Apps/Orvane/bin/orvane" << true << "" << true;
    }

    void onlyOrvanesOwnFolderIsReplaced()
    {
        QFETCH(QString, executable);
        QFETCH(bool, marked);
        QFETCH(QString, foreignInside);
        QFETCH(bool, replaced);
        const QString home = m_dir->filePath(QStringLiteral("home"));
        // What a user's home holds besides Orvane.
        const QStringList userFiles{".local/share/other-app/data.db",
                                    ".local/share/app.orvane.Orvane/AgentBridge/keep",
                                    ".local/lib/python3.11/site-packages/module.py",
                                    ".local/state/editor/history",
                                    "Documents/letter.txt",
                                    ".ssh/id_ed25519",
                                    "Apps/Other/tool"};
        // The contents of each file are its own path, so the check at the end also notices files
        // that were swapped or overwritten by one another.
        for (const QString &file : userFiles)
            QVERIFY(QDir().mkpath(QFileInfo(home + QLatin1Char('/') + file).path()) &&
                    writeFile(home + QLatin1Char('/') + file, file.toUtf8()));
        const QString program = home + QLatin1Char('/') + executable;
        QVERIFY(writeExecutable(program, m_oldApp));
        // Puts a library next to bin, as a release archive does. Even the rows that must be
        // refused thus look like an unpacked release by their layout.
        QVERIFY(QDir().mkpath(QFileInfo(program).path() + QStringLiteral("/../lib")));
        QVERIFY(writeFile(QFileInfo(program).path() + QStringLiteral("/../lib/libcore.so"), "old library"));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home);
        // The target is derived from the executable and HOME, the way it is for a real start, so
        // this test covers that step as well and not only the installer.
        const InstallTarget target = InstallTarget::current(environment, program);
        // The order matters: the marker is written after the program and its library, so that it
        // lists them, and before the foreign file, so that it does not.
        if (marked)
            QVERIFY(markAsRelease(target.path, QStringLiteral("1.0.0")));
        if (!foreignInside.isEmpty())
            QVERIFY(writeFile(home + QLatin1Char('/') + foreignInside, "the user's own"));
        const QMap<QString, QByteArray> before = snapshot(home);

        // A signed release archive of 1.1.0 with its own marker.
        const QString source = m_dir->filePath(QStringLiteral("release"));
        QVERIFY(writeExecutable(source + QStringLiteral("/bin/orvane"), m_newApp));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/lib")));
        QVERIFY(writeFile(source + QStringLiteral("/lib/libcore.so"), "new library"));
        QVERIFY(markAsRelease(source, QStringLiteral("1.1.0")));
        const QString archive = m_dir->filePath(QStringLiteral("Orvane-1.1.0.tar.gz"));
        // With -C the paths in the archive start at the release folder itself, so bin and lib are
        // at the top level.
        QCOMPARE(
            QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"),
                                                      source, QStringLiteral(".")}),
            0);
        const QString path = QStringLiteral("/Orvane-1.1.0.tar.gz");
        serveFeed({signedEntry(QStringLiteral("1.1.0"), readAll(archive), path)});
        const int feedRequests = m_server.requestCount(QStringLiteral("/feed.xml"));

        m_configuration.environment = environment;
        m_configuration.installTarget = target;
        makeController();
        const Result<void, UpdateError> started = updater().start();
        if (replaced) {
            QVERIFY(started.ok());
            updater().checkForUpdatesInBackground();
            QTRY_COMPARE(m_relauncher->relaunched, QStringList{program});
        } else {
            // Refused before anything is fetched, with the message the settings panel shows.
            QVERIFY(!started.ok());
            QCOMPARE(started.error().code, 1013);
            QCOMPARE(started.error().description,
                     QStringLiteral("This copy of Orvane was not installed from a release archive; update it "
                                    "the way you installed it."));
            updater().checkForUpdatesInBackground();
            QTest::qWait(200);
        }
        // Counts the difference, because other tests request the same feed path. A refused copy
        // must not even fetch the feed.
        QCOMPARE(m_server.requestCount(QStringLiteral("/feed.xml")) - feedRequests, replaced ? 1 : 0);
        QCOMPARE(m_server.requestCount(path), replaced ? 1 : 0);

        const QMap<QString, QByteArray> after = snapshot(home);
        for (const QString &file : userFiles)
            QCOMPARE(after.value(file), file.toUtf8());
        // For a refused copy the whole home directory has to be unchanged, including the program
        // and any marker, so nothing further needs a look.
        if (!replaced) {
            QCOMPARE(after, before);
            return;
        }
        const QString folder = QDir(home).relativeFilePath(target.path) + QLatin1Char('/');
        QCOMPARE(after.value(folder + QStringLiteral("bin/orvane")), m_newApp);
        QCOMPARE(after.value(folder + QStringLiteral("lib/libcore.so")), QByteArray("new library"));
        QVERIFY(QFileInfo(program).isExecutable());
        // The folder was swapped whole; nothing half-made is left beside it.
        QCOMPARE(QDir(QFileInfo(target.path).path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("Orvane"), QStringLiteral("Other")}));
    }

    // In the rows that expect 1007, one signed field is changed after signing. The running version
    // is 1.0.0.
    void onlySignedMetadataCounts_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("code");
        QTest::newRow("old release relabelled as newer") << "version" << 1007;
        QTest::newRow("OS tag changed") << "os" << 1007;
        QTest::newRow("length changed") << "length" << 1007;
        QTest::newRow("hash of another file") << "sha256" << 1007;
        QTest::newRow("signature over the file alone") << "file signature" << 1004;
        // This entry is left as signed. Its version 1.0.0 equals the running one, so it ends as up
        // to date, which shows that equal does not count as newer.
        QTest::newRow("signed version not newer") << "not newer" << 1001;
    }

    void onlySignedMetadataCounts()
    {
        QFETCH(QString, change);
        QFETCH(int, code);
        const QString path = QStringLiteral("/Orvane-0.9.0.AppImage");
        const QByteArray oldRelease = QByteArray("a release with a known fault ").repeated(100);
        m_server.route(path, {200, oldRelease, {}, -1, false, -1});
        // The rows for OS tag, length and hash keep version 0.9.0, older than the running 1.0.0,
        // and still expect 1007 and not 1001. The signature therefore has to be checked before the
        // version is compared.
        FeedEntry entry = signedFeedEntry(
            change == QLatin1String("not newer") ? QStringLiteral("1.0.0") : QStringLiteral("0.9.0"),
            change == QLatin1String("os") ? QStringLiteral("linux-aarch64") : QStringLiteral("linux-x86_64"),
            m_server.url(path), oldRelease, m_keys.secretKey);
        // Changed after signing, as a compromised feed would.
        if (change == QLatin1String("version")) {
            entry.version = QStringLiteral("1.1.0");
        } else if (change == QLatin1String("os")) {
            entry.os = QStringLiteral("linux-x86_64");
        } else if (change == QLatin1String("length")) {
            entry.length += 1;
        } else if (change == QLatin1String("sha256")) {
            // A real hash, but of a different file, so the field is well formed and only the
            // signature can reveal the change.
            entry.sha256 = QCryptographicHash::hash(m_newApp, QCryptographicHash::Sha256);
        } else if (change == QLatin1String("file signature")) {
            // What feeds carried before their metadata was signed: a signature of the file alone.
            entry.version = QStringLiteral("1.1.0");
            entry.sha256.clear();
            entry.signature = UpdateSignature::sign(oldRelease, m_keys.secretKey);
        }
        serveFeed({entry});
        QVERIFY(updater().start().ok());
        updater().checkForUpdates();
        QTRY_COMPARE(m_delegate.abortCodes, QList<int>{code});
        // The request count shows that the refusal rests on the feed alone, before the package is
        // fetched.
        QCOMPARE(m_server.requestCount(path), 0);
        QCOMPARE(readAll(appImagePath()), m_oldApp);
        QVERIFY(m_relauncher->relaunched.isEmpty());
        QVERIFY(stagingIsEmpty());
    }

    // A downloaded update that waits (for the session, or because the application was ended by a
    // signal) stays staged across the quit and is installed at the next start, verified again;
    // the staging folder keeps nothing else.
    void stagedUpdateIsInstalledAtTheNextStart_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("installs");
        QTest::newRow("untouched") << "" << true;
        QTest::newRow("package changed on disk") << "tamper" << false;
        QTest::newRow("no longer newer than the running version") << "upgraded" << false;
        QTest::newRow("item record lost") << "no item" << false;
    }

    // Plays two runs of the application on one staging folder: the first downloads and is ended
    // before installing, the second starts with what it finds there, after `meanwhile` has changed
    // the conditions.
    void stagedUpdateIsInstalledAtTheNextStart()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, installs);
        const QString path = QStringLiteral("/Orvane-1.1.0.AppImage");
        serveFeed({signedEntry(QStringLiteral("1.1.0"), m_newApp, path)});
        // Other tests download from the same path, so only the growth from here on counts.
        const int downloads = m_server.requestCount(path);
        m_delegate.runHandlerAtOnce = false; // a session runs: the installation waits
        QVERIFY(updater().start().ok());
        updater().checkForUpdatesInBackground();
        QTRY_COMPARE(m_delegate.installOnQuitCalls, 1);
        // The application ends without installing (a signal, a logout).
        updater().keepUpdateForNextStart();
        // keepUpdateForNextStart() comes first, because applicationWillTerminate() ends the run
        // and by then has to know that the update is to wait.
        updater().applicationWillTerminate();
        QCOMPARE(readAll(appImagePath()), m_oldApp);
        m_controller.reset();
        const QStringList staged = QDir(stagingPath()).entryList(QDir::Files);
        // The package and the .item.json record beside it. The record is what lets the next start
        // verify the package without fetching the feed again; without it the package is discarded.
        QCOMPARE(staged.size(), 2);

        const QString package = stagingPath() + QStringLiteral("/update-1.1.0.AppImage");
        QCOMPARE(readAll(package), m_newApp);
        // "bad" is as long as "new", so the file keeps its size and the change shows only in its
        // contents.
        if (meanwhile == QLatin1String("tamper"))
            QVERIFY(writeFile(package, QByteArray(m_newApp).replace("new", "bad")));
        else if (meanwhile == QLatin1String("upgraded"))
            m_configuration.currentVersion = QStringLiteral("1.1.0");
        else if (meanwhile == QLatin1String("no item"))
            QVERIFY(QFile::remove(package + QStringLiteral(".item.json")));
        // Leftovers of earlier runs: a partial download, a package without its item.
        QVERIFY(writeFile(stagingPath() + QStringLiteral("/update-1.0.5.AppImage"), "partial"));
        QVERIFY(QDir().mkpath(stagingPath() + QStringLiteral("/stray")));

        // The next start.
        m_delegate = RecordingDelegate{};
        makeController();
        // No check is requested in this run; starting the engine is enough to pick up a staged
        // update. The fresh delegate runs the handler at once, so the installation goes through.
        QVERIFY(updater().start().ok());
        if (installs) {
            QTRY_COMPARE(m_relauncher->relaunched, QStringList{appImagePath()});
            QCOMPARE(readAll(appImagePath()), m_newApp);
            QCOMPARE(m_delegate.installOnQuitCalls, 1);
        } else {
            // Nothing is expected to happen in these rows, so there is no condition to wait for,
            // only a short time in which a wrong installation could show.
            QTest::qWait(100);
            QCOMPARE(m_delegate.installOnQuitCalls, 0);
            QCOMPARE(readAll(appImagePath()), m_oldApp);
            QCOMPARE(updater().canCheckForUpdates(), true);
        }
        QCOMPARE(m_server.requestCount(path) - downloads, 1); // never downloaded twice
        // Unlike stagingIsEmpty(), this also counts folders, so the stray one has to be gone too,
        // whether or not the update was installed.
        QVERIFY(
            QDir(stagingPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // An installation that fails while the application ends is reported at the next start, in
    // the update error window.
    void failedInstallationIsShownAtTheNextStart()
    {
        serveFeed({signedEntry(QStringLiteral("1.1.0"), m_newApp, QStringLiteral("/Orvane-1.1.0.AppImage"))});
        // The relaunch is still recorded but reports failure, which turns the last step of the
        // installation into error 1012.
        m_relauncher->succeeds = false;
        QVERIFY(updater().start().ok());
        updater().checkForUpdatesInBackground();
        QTRY_COMPARE(m_relauncher->relaunched.size(), 1);
        QCOMPARE(m_delegate.abortCodes, QList<int>{1012});
        QVERIFY(m_presenter->errors.isEmpty()); // nobody looks while the application ends

        // Empties the record of the first run, so that the 1012 below can come only from the
        // second start. The settings are kept, as they would be between two runs.
        m_delegate = RecordingDelegate{};
        makeController();
        QVERIFY(updater().start().ok());
        // Compared without waiting: the stored failure has to be shown within start() itself. The
        // delegate hears of it as well.
        QCOMPARE(m_presenter->errors, QList<int>{1012});
        QCOMPARE(m_delegate.abortCodes, QList<int>{1012});
        // Shown once.
        makeController();
        QVERIFY(updater().start().ok());
        QVERIFY(m_presenter->errors.isEmpty());
    }

    void skippedVersionIsRemembered()
    {
        // With automatic downloads on, a background check would install without a window. Switched
        // off, it has to offer the update, and the presenter can answer with Skip.
        m_settings->setBoolean(QStringLiteral("updateAutomaticallyDownloads"), false);
        serveFeed({signedEntry(QStringLiteral("1.1.0"), m_newApp, QStringLiteral("/a.AppImage"))});
        m_presenter->answer = UpdatePresenter::Choice::Skip;
        QVERIFY(updater().start().ok());
        updater().checkForUpdatesInBackground();
        QTRY_COMPARE(updater().skippedVersion(), QStringLiteral("1.1.0"));
        QTRY_COMPARE(updater().canCheckForUpdates(), true);

        // A new run: the skipped version is not offered again in the background...
        makeController();
        QVERIFY(updater().start().ok());
        updater().checkForUpdatesInBackground();
        // The delegate was not replaced, so the list also covers the first run. A single entry
        // shows that skipping itself is not reported as an abort.
        QTRY_COMPARE(m_delegate.abortCodes, QList<int>{1001});
        QVERIFY(m_presenter->shown.isEmpty());

        // ...a newer one is.
        serveFeed({signedEntry(QStringLiteral("1.1.0"), m_newApp, QStringLiteral("/a.AppImage")),
                   signedEntry(QStringLiteral("1.2.0"), m_newApp, QStringLiteral("/b.AppImage"))});
        // The presenter is new since makeController() and would answer Install by default.
        m_presenter->answer = UpdatePresenter::Choice::Later;
        updater().checkForUpdatesInBackground();
        // The feed now holds both the skipped 1.1.0 and 1.2.0. Skipping one version does not hide
        // later ones, and answering Later leaves the remembered version as it was.
        QTRY_COMPARE(m_presenter->offeredVersion, QStringLiteral("1.2.0"));
        QTRY_COMPARE(updater().canCheckForUpdates(), true);
        QCOMPARE(updater().skippedVersion(), QStringLiteral("1.1.0"));
    }

    void dailyCheckWhenAllowed()
    {
        serveFeed({});
        QVERIFY(updater().start().ok());
        // This check sets the time from which the next one is counted.
        updater().checkForUpdatesInBackground();
        QTRY_COMPARE(m_delegate.abortCodes.size(), 1);
        // 23 hours after the last check it is too early. One more hour makes 24, or 86400 seconds,
        // and the check is due, so the limit itself is included.
        m_clock->advance(23 * 3600);
        updater().scheduledCheck();
        // A check makes canCheckForUpdates() false as soon as it starts, so reading it right after
        // scheduledCheck() shows whether one began.
        QVERIFY(updater().canCheckForUpdates()); // not due: no check started
        m_clock->advance(3600);
        updater().scheduledCheck();
        QVERIFY(!updater().canCheckForUpdates());
        QTRY_COMPARE(m_delegate.abortCodes.size(), 2);
        updater().setAutomaticallyChecksForUpdates(false);
        // Two days are well past due, so only the setting can hold the check back.
        m_clock->advance(48 * 3600);
        updater().scheduledCheck();
        QVERIFY(updater().canCheckForUpdates()); // not allowed

        // The timer drives it in a running engine.
        updater().setAutomaticallyChecksForUpdates(true);
        // The timer interval says how often the engine looks whether a check is due, not how often
        // it checks. At 20 ms the test soon sees it act on the fake clock.
        m_configuration.scheduleIntervalMs = 20;
        makeController();
        QVERIFY(updater().start().ok());
        const int before = m_server.requestCount(QStringLiteral("/feed.xml"));
        m_clock->advance(25 * 3600);
        QTRY_COMPARE(m_server.requestCount(QStringLiteral("/feed.xml")), before + 1);
        // The third entry belongs to the check started by the timer. The first two were made by
        // the earlier controller and are still in m_delegate.
        QTRY_COMPARE(m_delegate.abortCodes.size(), 3);
    }
};

// Provides the QCoreApplication that qApp refers to. Network transfers, timers and the queued
// replies in this test all depend on its event loop, but no display is needed.
QTEST_GUILESS_MAIN(TestUpdateEngine)
#include "tst_updateengine.moc"
