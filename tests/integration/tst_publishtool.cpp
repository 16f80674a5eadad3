// SPDX-License-Identifier: MIT
#include "updates/UpdateFeed.h"
#include "updates/UpdateSignature.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run publish(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ORVANE_PUBLISH_EXECUTABLE), arguments);
    Run run;
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestPublishTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signedItemIsAcceptedByTheEngine()
    {
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("update.key"));
        const Run keys =
            publish({QStringLiteral("generate-keys"), QStringLiteral("--secret-key-file"), keyFile});
        QCOMPARE(keys.exitCode, 0);
        const auto publicKey = UpdateSignature::decodePublicKey(QString::fromLatin1(keys.out.trimmed()));
        QVERIFY(publicKey);
        QCOMPARE(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
                 QFile::Permissions());
        // An existing key is never overwritten.
        QCOMPARE(
            publish({QStringLiteral("generate-keys"), QStringLiteral("--secret-key-file"), keyFile}).exitCode,
            1);

        const QString package = dir.filePath(QStringLiteral("Orvane-1.2.0-x86_64.AppImage"));
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("package bytes ").repeated(1000));
        file.close();
        const Run signedItem = publish(
            {QStringLiteral("sign"), QStringLiteral("--secret-key-file"), keyFile,
             QStringLiteral("--version"), QStringLiteral("1.2.0"), QStringLiteral("--display-version"),
             QStringLiteral("1.2 <beta>"), QStringLiteral("--url"),
             QStringLiteral("https://dl.orvane.invalid/Orvane-1.2.0-x86_64.AppImage"), QStringLiteral("--os"),
             QStringLiteral("linux-x86_64"), QStringLiteral("--critical"), package});
        QCOMPARE(signedItem.exitCode, 0);

        const QByteArray feed = "<rss version=\"2.0\" xmlns:orvane=\"urn:orvane:update\"><channel>" +
                                signedItem.out + "</channel></rss>";
        const auto parsed = UpdateFeed::parse(feed, QStringLiteral("x86_64"));
        QVERIFY(std::holds_alternative<QList<UpdateItem>>(parsed));
        const QList<UpdateItem> items = std::get<QList<UpdateItem>>(parsed);
        QCOMPARE(items.size(), 1);
        const UpdateItem item = items.first();
        QCOMPARE(item.version, QStringLiteral("1.2.0"));
        QCOMPARE(item.displayVersion, QStringLiteral("1.2 <beta>"));
        QCOMPARE(item.length, QFileInfo(package).size());
        QVERIFY(item.critical);
        QVERIFY(UpdateSignature::verifyFile(package, item.signature, *publicKey));

        const QString signature = QString::fromLatin1(item.signature.toBase64());
        const QString key = QString::fromLatin1(publicKey->toBase64());
        const QStringList verify{QStringLiteral("verify"),
                                 QStringLiteral("--public-key"),
                                 key,
                                 QStringLiteral("--signature"),
                                 signature,
                                 package};
        QCOMPARE(publish(verify).exitCode, 0);
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
        file.close();
        QCOMPARE(publish(verify).exitCode, 2);
    }

    void refusesWhatTheUpdaterWouldRefuse_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("plain http download") << QStringList{"--url", "http://dl.orvane.invalid/a.AppImage"};
        QTest::newRow("other system")
            << QStringList{"--url", "https://dl.orvane.invalid/a.AppImage", "--os", "macos"};
        QTest::newRow("no version") << QStringList{"--url", "https://dl.orvane.invalid/a.AppImage",
                                                   "--version", ""};
    }

    void refusesWhatTheUpdaterWouldRefuse()
    {
        QFETCH(QStringList, extra);
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("k"));
        QCOMPARE(
            publish({QStringLiteral("generate-keys"), QStringLiteral("--secret-key-file"), keyFile}).exitCode,
            0);
        const QString package = dir.filePath(QStringLiteral("a.AppImage"));
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QStringList arguments{QStringLiteral("sign"), QStringLiteral("--secret-key-file"), keyFile,
                              QStringLiteral("--version"), QStringLiteral("1.2.0")};
        arguments << extra << package;
        const Run run = publish(arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPublishTool)
#include "tst_publishtool.moc"
