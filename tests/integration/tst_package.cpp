// SPDX-License-Identifier: MIT
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace orvane::test;

namespace {

const QString appId = QStringLiteral(ORVANE_APP_ID);

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {},
           int timeoutMs = 300000)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(30000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(30000);
        result.err = "timed out";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString describe(const Result &result)
{
    return QStringLiteral("exit %1\n%2%3")
        .arg(result.exitCode)
        .arg(QString::fromUtf8(result.out), QString::fromUtf8(result.err));
}

bool isPackageInstalled()
{
    const Result status =
        run(QStringLiteral("dpkg-query"),
            {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), QStringLiteral("orvane")});
    return status.exitCode == 0 && status.out.contains("install ok installed");
}

// dpkg, retried while another dpkg or apt run holds its lock.
Result dpkg(const QStringList &arguments)
{
    const QDeadlineTimer deadline(300000);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    for (;;) {
        Result result = run(QStringLiteral("dpkg"), arguments, environment);
        if (result.exitCode == 0 || !result.err.contains("lock") || deadline.hasExpired())
            return result;
        QThread::msleep(500);
    }
}

} // namespace

/// The installed application: the files where a Linux desktop looks for them, the Debian package
/// built from the same install rules, and the installed program started as a user would.
class TestPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void stagedInstallIsWhereTheDesktopLooks();
    void stagedApplicationRunsWithItsKeeper();
    void debianPackageInstallsRunsAndUninstalls();

private:
    void checkInstalledApplication(const QString &root);
    void checkApplicationRuns(const QString &program, const QString &keeper);

    QTemporaryDir m_dir;
    QString m_stage;
    int m_serialLock = -1;
    bool m_installedPackage = false;
};

void TestPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_stage = m_dir.filePath(QStringLiteral("stage"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), m_stage);
    const Result install = run(QStringLiteral(CMAKE_COMMAND),
                               {QStringLiteral("--install"), QStringLiteral(ORVANE_BINARY_DIR),
                                QStringLiteral("--prefix"), QStringLiteral("/usr")},
                               environment);
    QVERIFY2(install.exitCode == 0, qPrintable(describe(install)));
}

void TestPackage::cleanupTestCase()
{
    if (m_installedPackage)
        dpkg({QStringLiteral("--purge"), QStringLiteral("orvane")});
    if (m_serialLock >= 0)
        ::close(m_serialLock);
}

void TestPackage::checkInstalledApplication(const QString &root)
{
    const QString bin = root + QStringLiteral("/usr/bin/orvane");
    const QString keeper = root + QStringLiteral("/usr/libexec/orvane-keeper");
    const QString desktop =
        root + QStringLiteral("/usr/share/applications/") + appId + QStringLiteral(".desktop");
    const QString icon =
        root + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/") + appId + QStringLiteral(".svg");
    const QString metainfo =
        root + QStringLiteral("/usr/share/metainfo/") + appId + QStringLiteral(".metainfo.xml");
    const QString manual = root + QStringLiteral("/usr/share/man/man1/orvane.1.gz");
    const QString completion = root + QStringLiteral("/usr/share/bash-completion/completions/orvane");

    for (const QString &program : {bin, keeper}) {
        QFileInfo info(program);
        QVERIFY2(info.isFile() && info.isExecutable(), qPrintable(program));
    }
    for (const QString &file : {desktop, icon, metainfo, manual, completion})
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));

    // The desktop entry: valid, starts the installed program, names the installed icon.
    const Result validDesktop = run(QStringLiteral("desktop-file-validate"), {desktop});
    QVERIFY2(validDesktop.exitCode == 0 && validDesktop.out.isEmpty(), qPrintable(describe(validDesktop)));
    QSettings entry(desktop, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("orvane"));
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), appId);
    QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    QVERIFY(QSvgRenderer(icon).isValid());

    // AppStream: valid without network, launches the desktop entry, knows this version.
    const Result validMetainfo = run(QStringLiteral("appstreamcli"),
                                     {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    QVERIFY2(validMetainfo.exitCode == 0, qPrintable(describe(validMetainfo)));
    QFile metainfoFile(metainfo);
    QVERIFY(metainfoFile.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&metainfoFile);
    QString launchable;
    QString release;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("launchable"))
            launchable = xml.readElementText();
        else if (xml.name() == QLatin1String("release"))
            release = xml.attributes().value(QLatin1String("version")).toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(launchable, appId + QStringLiteral(".desktop"));
    QCOMPARE(release, QStringLiteral(ORVANE_VERSION));

    // The manual page renders without a warning and covers both run modes and the agent setup.
    const Result page =
        run(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("gzip -dc \"$0\" | groff -man -Tutf8 -ww"), manual});
    QVERIFY2(page.exitCode == 0 && page.err.isEmpty(), qPrintable(describe(page)));
    const QString text = QString::fromUtf8(page.out).remove(QRegularExpression(QStringLiteral(".\b")));
    for (const QString &needle : {QStringLiteral("orvane --mcp"), QStringLiteral("APPLICATION MODE"),
                                  QStringLiteral("MCP SERVER MODE"), QStringLiteral("AGENT SETUP"),
                                  QStringLiteral("\"mcpServers\""), QStringLiteral("\"--mcp\"")})
        QVERIFY2(text.contains(needle), qPrintable(needle));
}

void TestPackage::checkApplicationRuns(const QString &program, const QString &keeper)
{
    DBusTestEnvironment env;
    QVERIFY2(env.start({DBusTestEnvironment::Service::Logind}), qPrintable(env.errorString()));
    QVERIFY(env.writeSettings(
        {{QStringLiteral("activateAtLaunch"), true}, {QStringLiteral("durationMinutes"), 30}}));

    // The agent's side first: the protocol answers without the application.
    const auto answers =
        runMcp(env, program, {QByteArrayLiteral(R"({"jsonrpc":"2.0","id":7,"method":"ping"})")});
    QVERIFY(answers);
    QCOMPARE(answers->size(), 1);
    QCOMPARE(answers->first().value(QStringLiteral("id")).toInt(), 7);
    QVERIFY(answers->first().value(QStringLiteral("result")).isObject());

    // The application started headless holds the session through the keeper installed beside it.
    AppProcess app(env, program);
    QVERIFY(app.start());
    QVERIFY2(app.waitForHeadlessNotice(), app.standardError().constData());
    QTRY_COMPARE_WITH_TIMEOUT(env.logindInhibitors().size(), 1, 60000);
    const quint32 holder = env.logindInhibitors().first().pid;
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(holder)).canonicalFilePath(),
             QFileInfo(keeper).canonicalFilePath());

    QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    QTRY_VERIFY_WITH_TIMEOUT(env.logindInhibitors().isEmpty(), 60000);
}

void TestPackage::stagedInstallIsWhereTheDesktopLooks()
{
    checkInstalledApplication(m_stage);
}

void TestPackage::stagedApplicationRunsWithItsKeeper()
{
    checkApplicationRuns(m_stage + QStringLiteral("/usr/bin/orvane"),
                         m_stage + QStringLiteral("/usr/libexec/orvane-keeper"));
}

void TestPackage::debianPackageInstallsRunsAndUninstalls()
{
    const QString output = m_dir.filePath(QStringLiteral("package"));
    const Result cpack =
        run(QStringLiteral(CPACK_COMMAND),
            {QStringLiteral("--config"), QStringLiteral(ORVANE_BINARY_DIR "/CPackConfig.cmake"),
             QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), output});
    QVERIFY2(cpack.exitCode == 0, qPrintable(describe(cpack)));
    const QStringList debs = QDir(output).entryList({QStringLiteral("orvane_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = output + QLatin1Char('/') + debs.first();

    auto field = [&deb](const char *name) {
        return QString::fromUtf8(
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, QString::fromLatin1(name)})
                .out.trimmed());
    };
    QCOMPARE(field("Package"), QStringLiteral("orvane"));
    QCOMPARE(field("Version"), QStringLiteral(ORVANE_VERSION));
    QCOMPARE(field("Architecture"),
             QString::fromUtf8(
                 run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed()));
    const QString depends = field("Depends");
    for (const QString &needed : {QStringLiteral("libqt6widgets6"), QStringLiteral("libqt6dbus6"),
                                  QStringLiteral("libqt6svg6"), QStringLiteral("qt6-qpa-plugins")})
        QVERIFY2(depends.contains(needed), qPrintable(depends));

    // The archive itself holds the same tree as the staged install, and nothing outside /usr.
    const QString unpacked = m_dir.filePath(QStringLiteral("unpacked"));
    const Result extract = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), deb, unpacked});
    QVERIFY2(extract.exitCode == 0, qPrintable(describe(extract)));
    checkInstalledApplication(unpacked);
    QCOMPARE(QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("usr")});

    if (::geteuid() != 0)
        QSKIP("Installing the package needs root (CI runs as root)");
    // Several checkouts on one machine may run this at once: one installation at a time.
    m_serialLock =
        ::open(QFile::encodeName(QDir::tempPath() + QStringLiteral("/orvane-package-test.lock")).constData(),
               O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(m_serialLock >= 0);
    QVERIFY(::flock(m_serialLock, LOCK_EX) == 0);
    if (isPackageInstalled())
        QSKIP("An orvane package is installed on this machine; it is left alone");

    m_installedPackage = true;
    const Result install = dpkg({QStringLiteral("--install"), deb});
    QVERIFY2(install.exitCode == 0, qPrintable(describe(install)));
    QVERIFY(isPackageInstalled());
    checkInstalledApplication(QString());
    checkApplicationRuns(QStringLiteral("/usr/bin/orvane"), QStringLiteral("/usr/libexec/orvane-keeper"));

    const Result remove = dpkg({QStringLiteral("--remove"), QStringLiteral("orvane")});
    QVERIFY2(remove.exitCode == 0, qPrintable(describe(remove)));
    m_installedPackage = false;
    QVERIFY(!isPackageInstalled());
    for (const char *path :
         {"/usr/bin/orvane", "/usr/libexec/orvane-keeper",
          "/usr/share/applications/app.orvane.Orvane.desktop",
          "/usr/share/metainfo/app.orvane.Orvane.metainfo.xml", "/usr/share/man/man1/orvane.1.gz"})
        QVERIFY2(!QFileInfo::exists(QString::fromLatin1(path)), path);
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
