// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"

#include "ui/AgentSetupView.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>

using namespace orvane;
using namespace orvane::test;

namespace {

QByteArray expectedText(const QByteArray &pathBody)
{
    return "{\n"
           "  \"mcpServers\" : {\n"
           "    \"orvane\" : {\n"
           "      \"args\" : [\n"
           "        \"--mcp\"\n"
           "      ],\n"
           "      \"command\" : \"" +
           pathBody +
           "\"\n"
           "    }\n"
           "  }\n"
           "}";
}

} // namespace

class TestAgentSetupView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv("APPIMAGE"); }
    void cleanup() { qunsetenv("APPIMAGE"); }

    void configurationText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << "/usr/bin/orvane" << QByteArray("\\/usr\\/bin\\/orvane");
        QTest::newRow("spaces and non-ASCII")
            << "/home/jo/My Apps/Orvané.AppImage"
            << QByteArray("\\/home\\/jo\\/My Apps\\/Orvan\xC3\xA9.AppImage");
        QTest::newRow("quote and backslash") << "/opt/a\"b\\c" << QByteArray("\\/opt\\/a\\\"b\\\\c");
    }
    void configurationText()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QCOMPARE(AgentSetupView::configurationText(path), expectedText(body));
    }

    void copyPutsTheRunningExecutableOnTheClipboard()
    {
        AgentSetupView view;
        view.show();
        QCOMPARE(view.copyButton()->text(), QStringLiteral("Copy MCP configuration"));
        QCOMPARE(view.copySymbol(), QStringLiteral("doc.on.doc"));
        QCOMPARE(view.width(), 290);
        saveScreenshot(&view, QStringLiteral("AgentSetupView"));

        QTest::mouseClick(view.copyButton(), Qt::LeftButton);
        QVERIFY(view.copied());
        QCOMPARE(view.copyButton()->text(), QStringLiteral("Copied"));
        QCOMPARE(view.copySymbol(), QStringLiteral("checkmark"));
        const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(),
                 expectedText(executable.toUtf8().replace("/", "\\/")));
        saveScreenshot(&view, QStringLiteral("AgentSetupView-copied"));

        // Pressing again copies again; a new panel starts without "Copied".
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        QTest::mouseClick(view.copyButton(), Qt::LeftButton);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QLatin1Char('{')));
        AgentSetupView reopened;
        QVERIFY(!reopened.copied());
        QCOMPARE(reopened.copyButton()->text(), QStringLiteral("Copy MCP configuration"));
    }

    void appImagePathWins()
    {
        qputenv("APPIMAGE", "/home/jo/Apps/Orvane 1.0.AppImage");
        AgentSetupView view;
        view.copyConfiguration();
        QVERIFY(view.copied());
        QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(),
                 expectedText("\\/home\\/jo\\/Apps\\/Orvane 1.0.AppImage"));
    }
};

QTEST_MAIN(TestAgentSetupView)
#include "tst_agentsetupview.moc"
