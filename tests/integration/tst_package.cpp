// SPDX-License-Identifier: MIT
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>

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

Result shell(const QString &script, const QStringList &arguments = {})
{
    return run(QStringLiteral("sh"),
               QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
}

QString describe(const Result &result)
{
    return QStringLiteral("exit %1\n%2%3")
        .arg(result.exitCode)
        .arg(QString::fromUtf8(result.out), QString::fromUtf8(result.err));
}

// The files dpkg would leave behind, relative to `root`, without the folders.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size());
    files.sort();
    return files;
}

} // namespace

/// The installed application: the files where a Linux desktop looks for them, the Debian package
/// built from the same install rules as a Debian reviewer sees it, installed into a throwaway root
/// (never onto this machine) and started from there as its menu entry starts it.
class TestPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void stagedInstallIsWhereTheDesktopLooks();
    void packageFields();
    void packageBinariesAreHardened();
    void packageHasNoLintianWarnings();
    void packageInstallsRunsAndPurgesInAThrowawayRoot();

private:
    void checkInstalledApplication(const QString &root);
    void skipWithoutPackage();
    QString field(const char *name) const;

    QTemporaryDir m_dir;
    QString m_stage;
    QString m_deb;
    QString m_unpacked;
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

    // A package is what the release preset builds: for /usr, where the package puts the files.
    // A build for another prefix would compile in paths the package does not have.
    if (QStringLiteral(ORVANE_INSTALL_PREFIX) != QStringLiteral("/usr"))
        return;
    const QString output = m_dir.filePath(QStringLiteral("package"));
    const Result cpack =
        run(QStringLiteral(CPACK_COMMAND),
            {QStringLiteral("--config"), QStringLiteral(ORVANE_BINARY_DIR "/CPackConfig.cmake"),
             QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), output});
    QVERIFY2(cpack.exitCode == 0, qPrintable(describe(cpack)));
    const QStringList debs = QDir(output).entryList({QStringLiteral("orvane_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_deb = output + QLatin1Char('/') + debs.first();

    m_unpacked = m_dir.filePath(QStringLiteral("unpacked"));
    const Result extract = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), m_deb, m_unpacked});
    QVERIFY2(extract.exitCode == 0, qPrintable(describe(extract)));
}

QString TestPackage::field(const char *name) const
{
    return QString::fromUtf8(
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), m_deb, QString::fromLatin1(name)})
            .out.trimmed());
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
    const QString keeperManual = root + QStringLiteral("/usr/share/man/man8/orvane-keeper.8.gz");
    const QString doc = root + QStringLiteral("/usr/share/doc/orvane/");
    const QString busInterface = root + QStringLiteral("/usr/share/dbus-1/interfaces/app.orvane.Orvane1.xml");

    for (const QString &program : {bin, keeper}) {
        QFileInfo info(program);
        QVERIFY2(info.isFile() && info.isExecutable(), qPrintable(program));
    }
    // `orvane` answers from the program library it loads: found where the package put it.
    const Result version = run(bin, {QStringLiteral("--version")});
    QVERIFY2(version.exitCode == 0, version.err.constData());
    QCOMPARE(version.out.trimmed(), QByteArray("orvane " ORVANE_VERSION));
    for (const QString &file : {desktop, icon, metainfo, manual, completion, keeperManual, busInterface})
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));

    // The session-bus interface as tools read it: well-formed, naming the interface it describes.
    QFile busFile(busInterface);
    QVERIFY(busFile.open(QIODevice::ReadOnly));
    QXmlStreamReader busXml(&busFile);
    QStringList interfaces;
    while (!busXml.atEnd()) {
        if (busXml.readNext() == QXmlStreamReader::StartElement &&
            busXml.name() == QLatin1String("interface"))
            interfaces << busXml.attributes().value(QLatin1String("name")).toString();
    }
    QVERIFY2(!busXml.hasError(), qPrintable(busXml.errorString()));
    QCOMPARE(interfaces, QStringList{QStringLiteral("app.orvane.Orvane1")});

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

    // The manual pages: mandoc finds nothing to warn about (it also parses the date), groff
    // renders them without a warning, and they cover what a user looks them up for.
    for (const QString &page : {manual, keeperManual}) {
        const Result lint = shell(QStringLiteral("gzip -dc \"$1\" | mandoc -Tlint -W warning"), {page});
        QVERIFY2(lint.exitCode == 0 && lint.out.isEmpty() && lint.err.isEmpty(),
                 qPrintable(page + QLatin1Char('\n') + describe(lint)));
    }
    const Result page = shell(QStringLiteral("gzip -dc \"$1\" | groff -man -Tutf8 -ww"), {manual});
    QVERIFY2(page.exitCode == 0 && page.err.isEmpty(), qPrintable(describe(page)));
    const QString text = QString::fromUtf8(page.out).remove(QRegularExpression(QStringLiteral(".\b")));
    for (const QString &needle :
         {QStringLiteral("orvane --mcp"), QStringLiteral("APPLICATION MODE"),
          QStringLiteral("MCP SERVER MODE"), QStringLiteral("AGENT SETUP"), QStringLiteral("\"mcpServers\""),
          QStringLiteral("\"--mcp\""), QStringLiteral("EXIT STATUS"), QStringLiteral("ENVIRONMENT"),
          QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("WAYLAND_DISPLAY"),
          QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("APPIMAGE"), QStringLiteral("orvane-keeper(8)")})
        QVERIFY2(text.contains(needle), qPrintable(needle));

    // Copyright in the machine-readable format, and a changelog whose latest entry is this version.
    QFile copyright(doc + QStringLiteral("copyright"));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    QVERIFY(copyright.readLine().startsWith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    const Result changelog = shell(
        QStringLiteral("gzip -dc \"$1\" > \"$1.txt\" && dpkg-parsechangelog -l \"$1.txt\" -S Version && "
                       "rm \"$1.txt\""),
        {doc + QStringLiteral("changelog.gz")});
    QVERIFY2(changelog.exitCode == 0, qPrintable(describe(changelog)));
    QCOMPARE(changelog.out.trimmed(), QByteArray(ORVANE_VERSION));
}

void TestPackage::stagedInstallIsWhereTheDesktopLooks()
{
    checkInstalledApplication(m_stage);
}

void TestPackage::skipWithoutPackage()
{
    if (m_deb.isEmpty())
        QSKIP("Packages are built from the release preset (prefix /usr); this build's prefix "
              "is " ORVANE_INSTALL_PREFIX);
}

void TestPackage::packageFields()
{
    skipWithoutPackage();
    QCOMPARE(field("Package"), QStringLiteral("orvane"));
    QCOMPARE(field("Version"), QStringLiteral(ORVANE_VERSION));
    QCOMPARE(field("Architecture"),
             QString::fromUtf8(
                 run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed()));
    for (const QString &line : field("Description").split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));

    // Only what the libraries the programs link need, each package once; Wayland and xdg-open as
    // recommendations.
    QStringList depends;
    for (const QString &dependency : field("Depends").split(QLatin1Char(',')))
        depends << dependency.trimmed().section(QLatin1Char(' '), 0, 0);
    for (const QString &needed : {QStringLiteral("libqt6widgets6"), QStringLiteral("libqt6dbus6"),
                                  QStringLiteral("libqt6gui6"), QStringLiteral("libqt6svg6")})
        QVERIFY2(depends.contains(needed), qPrintable(depends.join(QLatin1Char(','))));
    QVERIFY2(!depends.contains(QStringLiteral("qt6-qpa-plugins")),
             qPrintable(depends.join(QLatin1Char(','))));
    QCOMPARE(depends.removeDuplicates(), 0);
    QCOMPARE(field("Recommends"), QStringLiteral("qt6-wayland, xdg-utils"));

    // No maintainer scripts: nothing in the package needs ldconfig, and a package without scripts
    // cannot be left half-installed or half-removed.
    const Result control = shell(QStringLiteral("dpkg-deb --ctrl-tarfile \"$1\" | tar -t"), {m_deb});
    QVERIFY2(control.exitCode == 0, qPrintable(describe(control)));
    QStringList members = QString::fromUtf8(control.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    members.removeAll(QStringLiteral("./"));
    members.sort();
    QCOMPARE(members, (QStringList{QStringLiteral("./control"), QStringLiteral("./md5sums")}));

    // The archive holds the same tree as the staged install, and nothing outside /usr.
    checkInstalledApplication(m_unpacked);
    QCOMPARE(QDir(m_unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("usr")});
    QCOMPARE(filesUnder(m_unpacked), filesUnder(m_stage));
}

void TestPackage::packageBinariesAreHardened()
{
#ifndef ORVANE_HARDENING
    QSKIP("Built without ORVANE_HARDENING: the release preset builds the package that is checked here");
#else
    skipWithoutPackage();
    QStringList elfFiles;
    QDirIterator it(m_unpacked, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f"
                                                                   "ELF"))
            elfFiles << file;
    }
    QVERIFY(elfFiles.size() >= 2);
    bool fortified = false;
    for (const QString &file : elfFiles) {
        const Result dynamic =
            run(QStringLiteral("readelf"), {QStringLiteral("--wide"), QStringLiteral("--dynamic"), file});
        const Result headers = run(QStringLiteral("readelf"),
                                   {QStringLiteral("--wide"), QStringLiteral("--program-headers"), file});
        const Result symbols =
            run(QStringLiteral("readelf"), {QStringLiteral("--wide"), QStringLiteral("--dyn-syms"), file});
        QVERIFY2(dynamic.exitCode == 0 && headers.exitCode == 0 && symbols.exitCode == 0, qPrintable(file));
        QVERIFY2(dynamic.out.contains("BIND_NOW") || dynamic.out.contains("Flags: NOW"), qPrintable(file));
        QVERIFY2(headers.out.contains("GNU_RELRO"), qPrintable(file));
        // Nothing of ours needs a library search path; $ORIGIN would search /usr/bin.
        QVERIFY2(!dynamic.out.contains("RUNPATH") && !dynamic.out.contains("RPATH"), qPrintable(file));
        QVERIFY2(headers.out.contains("DYN ("), qPrintable(file)); // PIE or shared object
        QVERIFY2(symbols.out.contains("__stack_chk_fail"), qPrintable(file));
        fortified |= QRegularExpression(QStringLiteral("__\\w+_chk@"))
                         .match(QString::fromUtf8(symbols.out))
                         .hasMatch();
    }
    // _FORTIFY_SOURCE in effect: where the compiler could not prove a call safe, it linked the
    // checking variant (lintian's overrides name the files where it proved every call safe).
    QVERIFY(fortified);

    // The fallback path of the keeper compiled into the application (a UTF-16 literal) is the one
    // the package installs.
    const QString keeperPath = QStringLiteral("/usr/libexec/orvane-keeper");
    const QByteArray keeperPathText(reinterpret_cast<const char *>(keeperPath.utf16()),
                                    keeperPath.size() * 2);
    bool keeperPathCompiledIn = false;
    for (const QString &file : elfFiles) {
        QFile binary(file);
        QVERIFY(binary.open(QIODevice::ReadOnly));
        keeperPathCompiledIn |= binary.readAll().contains(keeperPathText);
    }
    QVERIFY(keeperPathCompiledIn);
#endif
}

void TestPackage::packageHasNoLintianWarnings()
{
#ifndef ORVANE_HARDENING
    QSKIP("Built without ORVANE_HARDENING: lintian judges the package of the release preset");
#else
    skipWithoutPackage();
    // Every tag kept would need an override with its reason; there are none.
    const Result lintian =
        run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                        QStringLiteral("--display-info"), m_deb});
    qInfo("lintian:\n%s%s", lintian.out.constData(), lintian.err.constData());
    QVERIFY2(lintian.exitCode == 0, qPrintable(describe(lintian)));
    QVERIFY2(
        !QRegularExpression(QStringLiteral("(?m)^[EW]: ")).match(QString::fromUtf8(lintian.out)).hasMatch(),
        lintian.out.constData());
    // Hardening tags are only informational to lintian, but each one is a protection missing.
    QVERIFY2(!lintian.out.contains("hardening-"), lintian.out.constData());
#endif
}

void TestPackage::packageInstallsRunsAndPurgesInAThrowawayRoot()
{
    skipWithoutPackage();
    // An empty dpkg database in a folder of our own: dpkg installs there as it would into /, with
    // none of the dependencies (they are this machine's), and this machine stays as it was.
    const QString root = m_dir.filePath(QStringLiteral("root"));
    for (const char *dir : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
        QVERIFY(QDir(root).mkpath(QString::fromLatin1(dir)));
    QFile status(root + QStringLiteral("/var/lib/dpkg/status"));
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    auto dpkg = [&](const QStringList &arguments) {
        return run(QStringLiteral("dpkg"),
                   QStringList{QStringLiteral("--root=") + root, QStringLiteral("--log=/dev/null"),
                               QStringLiteral("--force-depends"), QStringLiteral("--force-not-root")} +
                       arguments,
                   environment);
    };

    const Result install = dpkg({QStringLiteral("--install"), m_deb});
    QVERIFY2(install.exitCode == 0, qPrintable(describe(install)));
    const Result listed = dpkg({QStringLiteral("--status"), QStringLiteral("orvane")});
    QVERIFY2(listed.out.contains("Status: install ok installed"), qPrintable(describe(listed)));
    checkInstalledApplication(root);

    // Started as the menu entry starts it: its Exec found on PATH, which holds only the package's bin.
    DBusTestEnvironment env;
    QVERIFY2(env.start({DBusTestEnvironment::Service::Logind}), qPrintable(env.errorString()));
    QVERIFY(env.writeSettings(
        {{QStringLiteral("activateAtLaunch"), true}, {QStringLiteral("durationMinutes"), 30}}));
    QSettings entry(root + QStringLiteral("/usr/share/applications/") + appId + QStringLiteral(".desktop"),
                    QSettings::IniFormat);
    const QString exec =
        entry.value(QStringLiteral("Desktop Entry/Exec")).toString().section(QLatin1Char(' '), 0, 0);
    const QString program = QStandardPaths::findExecutable(exec, {root + QStringLiteral("/usr/bin")});
    QVERIFY2(!program.isEmpty(), qPrintable(exec));

    const auto answers =
        runMcp(env, program, {QByteArrayLiteral(R"({"jsonrpc":"2.0","id":7,"method":"ping"})")});
    QVERIFY(answers);
    QCOMPARE(answers->size(), 1);
    QCOMPARE(answers->first().value(QStringLiteral("id")).toInt(), 7);

    // The application, headless here, holds its session through the keeper the package installed.
    {
        AppProcess app(env, program);
        QVERIFY(app.start());
        QVERIFY2(app.waitForHeadlessNotice(), app.standardError().constData());
        const auto held = env.waitForSingleInhibitor(DBusTestEnvironment::Service::Logind, 60000);
        QVERIFY2(held, app.standardError().constData());
        const quint32 holder = held->pid;
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(holder)).canonicalFilePath(),
                 QFileInfo(root + QStringLiteral("/usr/libexec/orvane-keeper")).canonicalFilePath());
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
        QTRY_VERIFY_WITH_TIMEOUT(env.logindInhibitors().isEmpty(), 60000);
    }

    // Removing leaves nothing of the package behind, and dpkg knows it is gone.
    const Result purge = dpkg({QStringLiteral("--purge"), QStringLiteral("orvane")});
    QVERIFY2(purge.exitCode == 0, qPrintable(describe(purge)));
    QVERIFY(!dpkg({QStringLiteral("--status"), QStringLiteral("orvane")}).out.contains("installed"));
    QCOMPARE(filesUnder(root + QStringLiteral("/usr")), QStringList());
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
