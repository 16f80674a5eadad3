// SPDX-License-Identifier: MIT
// The real application installed as an unpacked release archive in a temporary home, with a
// verified update staged while a session runs: a signal ends it at once (exit 0, inhibitor
// released) and leaves the update staged; the next start installs it and starts the new version.
#include "AppProcess.h"

#include "updates/UpdateFeed.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int longWait = 60000;
const QString program = QStringLiteral(ORVANE_EXECUTABLE);
const QString keeperProgram = QStringLiteral(ORVANE_KEEPER_EXECUTABLE);

// An unreadable or missing file gives an empty array, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(data) == data.size();
}

// QFile::copy() doesn't overwrite, so this fails when `to` already exists.
bool copyExecutable(const QString &from, const QString &to)
{
    return QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to) &&
           QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Signal 0 sends nothing and just checks that the process exists. A pid of 0 would mean the test's
// own process group, so it is ruled out first.
bool isProcessAlive(quint32 pid)
{
    return pid != 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestStagedUpdate : public QObject
{
    Q_OBJECT

    // Orvane at ~/Apps/Orvane as a user has it after unpacking a release archive, with version 99
    // downloaded, verified and staged; `settings` are the ones written, with no session at launch.
    static void installWithStagedUpdate(const DBusTestEnvironment &env, QVariantMap &settings)
    {
        const QString home = env.homePath();

        // Orvane as a user has it after unpacking a release archive: the program and what it
        // loads beside it, with the release marker.
        const QString folder = home + QStringLiteral("/Apps/Orvane");
        const QDir built = QFileInfo(program).dir();
        for (const QFileInfo &file : built.entryInfoList(QDir::Files | QDir::Executable)) {
            if (file.fileName().startsWith(QLatin1String("orvane")) ||
                file.fileName().endsWith(QLatin1String(".so")))
                QVERIFY(copyExecutable(file.filePath(), folder + QStringLiteral("/bin/") + file.fileName()));
        }
        if (!QFileInfo::exists(folder + QStringLiteral("/bin/orvane-keeper")))
            QVERIFY(copyExecutable(keeperProgram, folder + QStringLiteral("/bin/orvane-keeper")));
        QVERIFY(writeFile(folder + QStringLiteral("/orvane-bundle.json"),
                          UpdateInstaller::releaseMarker(folder, QStringLiteral("0.1.0"))));

        // Version 99 is a program that says it was started.
        const QString release = home + QStringLiteral("/release");
        QVERIFY(writeFile(release + QStringLiteral("/bin/orvane"),
                          "#!/bin/sh\necho \"$0\" > \"$HOME/started-99\"\n"));
        QVERIFY(QFile::setPermissions(release + QStringLiteral("/bin/orvane"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(release + QStringLiteral("/orvane-bundle.json"),
                          UpdateInstaller::releaseMarker(release, QStringLiteral("99.0.0"))));
        const QString staging = home + QStringLiteral("/.cache/orvane/updates");
        QVERIFY(QDir().mkpath(staging));
        const QString package = staging + QStringLiteral("/update-99.0.0.package");
        QCOMPARE(
            QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), package, QStringLiteral("-C"),
                                                      release, QStringLiteral(".")}),
            0);

        // What the engine kept of the signed feed item when it downloaded and verified it.
        const auto keys = UpdateSignature::generateKeyPair();
        QVERIFY(keys);
        UpdateItem item;
        item.version = QStringLiteral("99.0.0");
        item.os = QStringLiteral("linux");
        item.url = QUrl(QStringLiteral("https://127.0.0.1:9/Orvane-99.0.0.tar.gz"));
        item.length = QFileInfo(package).size();
        item.sha256 = QCryptographicHash::hash(readAll(package), QCryptographicHash::Sha256);
        item.signature = UpdateSignature::sign(UpdateFeed::signedText(item), keys->secretKey);
        const QJsonObject record{
            {QStringLiteral("version"), item.version},
            {QStringLiteral("displayVersion"), QStringLiteral("99")},
            {QStringLiteral("url"), item.url.toString()},
            {QStringLiteral("length"), QString::number(item.length)},
            {QStringLiteral("os"), item.os},
            {QStringLiteral("sha256"), QString::fromLatin1(item.sha256.toHex())},
            {QStringLiteral("signature"), QString::fromLatin1(item.signature.toBase64())}};
        QVERIFY(writeFile(package + QStringLiteral(".item.json"), QJsonDocument(record).toJson()));

        settings =
            QVariantMap{{QStringLiteral("activateAtLaunch"), false},
                        {QStringLiteral("durationMinutes"), 0},
                        {QStringLiteral("hasLaunched"), true},
                        {QStringLiteral("updateAutomaticallyChecks"), false},
                        {QStringLiteral("updateFeedURL"), QStringLiteral("https://127.0.0.1:9/feed.xml")},
                        {QStringLiteral("updatePublicKey"), QString::fromLatin1(keys->publicKey.toBase64())}};
        QVERIFY(env.writeSettings(settings));
    }

private Q_SLOTS:
    void signalKeepsTheUpdateForTheNextStart_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signalKeepsTheUpdateForTheNextStart()
    {
        QFETCH(int, signalNumber);
        DBusTestEnvironment env;
        QVERIFY2(env.start({DBusTestEnvironment::Service::Logind}), qPrintable(env.errorString()));
        const QString home = env.homePath();
        const QString folder = home + QStringLiteral("/Apps/Orvane");
        const QString staging = home + QStringLiteral("/.cache/orvane/updates");
        QVariantMap settings;
        installWithStagedUpdate(env, settings);
        if (QTest::currentTestFailed())
            return;
        const QByteArray installedProgram = readAll(folder + QStringLiteral("/bin/orvane"));
        QVERIFY(writeFile(staging + QStringLiteral("/update-98.0.0.package"), "left over from a crash"));
        settings.insert(QStringLiteral("activateAtLaunch"), true);
        QVERIFY(env.writeSettings(settings));

        // A session starts at launch: the staged update waits for it. The signal ends the
        // application all the same, and the update stays staged.
        {
            AppProcess app(env, folder + QStringLiteral("/bin/orvane"));
            QVERIFY(app.start());
            QVERIFY2(app.waitForHeadlessNotice(), app.standardError().constData());
            const auto held = env.waitForSingleInhibitor(DBusTestEnvironment::Service::Logind, longWait);
            QVERIFY2(held, app.standardError().constData());
            const quint32 keeper = held->pid;
            QTest::qWait(500); // the update is restored and now waits for the session
            QCOMPARE(app.stop(signalNumber), std::optional<int>(0));
            QTRY_VERIFY_WITH_TIMEOUT(env.logindInhibitors().isEmpty(), longWait);
            QTRY_VERIFY_WITH_TIMEOUT(!isProcessAlive(keeper), longWait);
        }
        QCOMPARE(readAll(folder + QStringLiteral("/bin/orvane")), installedProgram);
        QCOMPARE(QDir(staging).entryList(QDir::Files),
                 (QStringList{QStringLiteral("update-99.0.0.package"),
                              QStringLiteral("update-99.0.0.package.item.json")}));
        QVERIFY(!QFile::exists(home + QStringLiteral("/started-99")));

        // The next start without a session installs it before anything else and starts 99.
        settings.insert(QStringLiteral("activateAtLaunch"), false);
        QVERIFY(env.writeSettings(settings));
        AppProcess again(env, folder + QStringLiteral("/bin/orvane"));
        QVERIFY(again.start());
        QCOMPARE(again.waitForExit(longWait), std::optional<int>(0));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/started-99")), longWait);
        QCOMPARE(readAll(home + QStringLiteral("/started-99")).trimmed(),
                 (folder + QStringLiteral("/bin/orvane")).toUtf8());
        QVERIFY(readAll(folder + QStringLiteral("/bin/orvane")).startsWith("#!/bin/sh"));
        QVERIFY(QFile::exists(folder + QStringLiteral("/orvane-bundle.json")));
        QVERIFY(QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // The installation fails at its last step: the folder cannot be swapped because it is a mount
    // point (root cannot rename one either). The copy that was there starts again at once and
    // shows the error; agents find Orvane running.
    void failedInstallationStartsTheInstalledCopyAgain()
    {
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
            QSKIP("needs a private mount namespace (unshare -m) to make the folder a mount point");
        DBusTestEnvironment env;
        QVERIFY2(env.start({DBusTestEnvironment::Service::Logind}), qPrintable(env.errorString()));
        const QString home = env.homePath();
        const QString folder = home + QStringLiteral("/Apps/Orvane");
        QVariantMap settings;
        installWithStagedUpdate(env, settings);
        if (QTest::currentTestFailed())
            return;
        const QByteArray installedProgram = readAll(folder + QStringLiteral("/bin/orvane"));
        settings.insert(QStringLiteral("agentControlEnabled"), true);
        QVERIFY(env.writeSettings(settings));

        // Standard error goes where journald would keep it, for both copies: a pipe that nobody
        // reads once the first copy has ended would end the second at its first word.
        const QString log = home + QStringLiteral("/orvane.log");
        AppProcess app(env, QStringLiteral("unshare"));
        QVERIFY(app.start({QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                           QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("mount --bind \"$1\" \"$1\" && exec \"$1/bin/orvane\" 2>>\"$2\""),
                           QStringLiteral("sh"), folder, log}));
        QCOMPARE(app.waitForExit(longWait), std::optional<int>(0));
        QCOMPARE(readAll(folder + QStringLiteral("/bin/orvane")), installedProgram);
        QVERIFY(!QFile::exists(home + QStringLiteral("/started-99")));

        // The installed copy runs again: it holds the instance lock and answers.
        const QString lock = env.dataHome() + QStringLiteral("/app.orvane.Orvane/app.orvane.Orvane.lock");
        const auto relaunched = [&] {
            QFile file(lock);
            if (!file.open(QIODevice::ReadOnly))
                return quint32(0);
            const quint32 pid = file.readLine().trimmed().toUInt();
            return pid != quint32(app.pid()) && isProcessAlive(pid) ? pid : quint32(0);
        };
        QTRY_VERIFY_WITH_TIMEOUT(relaunched() != 0, longWait);
        const quint32 again = relaunched();
        // The first copy said why it went, and the second started.
        QVERIFY2(readAll(log).contains("the update could not be installed ( 1010 )"),
                 readAll(log).constData());
        QVERIFY2(!readAll(log).contains("could not be started again"), readAll(log).constData());
        QProcess status;
        env.prepare(status);
        status.start(program, {QStringLiteral("status"), QStringLiteral("--json")});
        QVERIFY(status.waitForFinished(longWait));
        QVERIFY2(status.exitCode() == 0, status.readAllStandardError().constData());
        QVERIFY(QJsonDocument::fromJson(status.readAllStandardOutput()).isObject());
        // It has shown the installation error, which is stored only until then.
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(env.settingsPath()).contains("updateInstallErrorCode"), longWait);
        QCOMPARE(::kill(pid_t(again), SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!isProcessAlive(again), longWait);
    }
};

QTEST_GUILESS_MAIN(TestStagedUpdate)
#include "tst_stagedupdate_e2e.moc"
