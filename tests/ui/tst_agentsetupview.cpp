// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"

#include "ui/AgentSetupView.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace orvane;
using namespace orvane::test;

namespace {

// Checks, byte for byte, the configuration texts that AgentSetupView builds for agent clients and
// puts on the clipboard. The function here writes the mcpServers form around a path that the
// caller has already escaped for JSON, with each slash as \/. Tests compare it with the text
// returned for a given path, or with the clipboard after a button, a menu entry or a direct call.
// The path is that of the running executable unless APPIMAGE and APPDIR show that it runs from its
// own AppImage, so both variables are cleared around every test.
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
    void init()
    {
        // A desktop session or editor started from an AppImage can hand these variables down to
        // the test run, where they could change the path that is copied.
        qunsetenv("APPIMAGE");
        qunsetenv("APPDIR");
    }
    // Clears what a test has set, so that the AppImage rows leave nothing behind in the process
    // environment.
    void cleanup() { init(); }

    void configurationText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << "/usr/bin/orvane" << QByteArray("\\/usr\\/bin\\/orvane");
        QTest::newRow("spaces and non-ASCII")
            << "/home/jo/My Apps/Orvané.AppImage"
            << QByteArray("\\/home\\/jo\\/My Apps\\/Orvan\xC3\xA9.AppImage");
        // The quote and the backslash each gain a backslash in front, as the slashes do: a"b\c
        // becomes a\"b\\c.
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
        // The canonical path has symbolic links resolved, so the copied command names the real
        // file even if the test was started through a link.
        const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        // Only slashes are escaped for the expected text, so this comparison relies on a build
        // path without quotes or backslashes.
        QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(),
                 expectedText(executable.toUtf8().replace("/", "\\/")));
        saveScreenshot(&view, QStringLiteral("AgentSetupView-copied"));

        // Pressing again copies again; a new panel starts without "Copied".
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        // The clipboard was overwritten just before, so text left from the first press cannot
        // satisfy the next check.
        QTest::mouseClick(view.copyButton(), Qt::LeftButton);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QLatin1Char('{')));
        // Made while the first panel still exists and shows "Copied", which proves that this state
        // belongs to the single panel.
        AgentSetupView reopened;
        QVERIFY(!reopened.copied());
        QCOMPARE(reopened.copyButton()->text(), QStringLiteral("Copy MCP configuration"));
    }

    // The button keeps the mcpServers form; the menu beside it copies the forms of the clients that
    // read another, each naming this executable and --mcp.
    void otherClientsFromTheMenu()
    {
        AgentSetupView view;
        view.show();
        QMenu *menu = view.formsButton()->menu();
        QVERIFY(menu);
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        const QByteArray escaped = executable.toUtf8().replace("/", "\\/");
        // The order must match the menu, as the loop below pairs texts and actions by index. The
        // two JSON forms take the escaped path, while the TOML form takes it with plain slashes.
        const QList<QByteArray> expected{
            expectedText(escaped),
            "{\n  \"servers\" : {\n    \"orvane\" : {\n      \"args\" : [\n        \"--mcp\"\n      ],\n"
            "      \"command\" : \"" +
                escaped + "\",\n      \"type\" : \"stdio\"\n    }\n  }\n}",
            "[mcp_servers.orvane]\ncommand = \"" + executable.toUtf8() + "\"\nargs = [\"--mcp\"]\n",
        };
        QCOMPARE(actions.at(1)->text(), QStringLiteral("VS Code (.vscode/mcp.json)"));
        QCOMPARE(actions.at(2)->text(), QStringLiteral("Codex (~/.codex/config.toml)"));
        for (qsizetype i = 0; i < actions.size(); ++i) {
            QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
            actions.at(i)->trigger();
            QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), expected.at(i));
            QVERIFY(view.copied());
        }
        saveScreenshot(&view, QStringLiteral("AgentSetupView-forms"));
        // popup() returns at once, whereas exec() would block the test until the menu is closed.
        menu->popup(view.formsButton()->mapToGlobal(QPoint(0, view.formsButton()->height())));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        saveScreenshot(menu, QStringLiteral("AgentSetupView-forms-menu"));
        menu->hide();
    }

    // Our own AppImage's path is what agents start; another AppImage's variables, inherited by a
    // program started from it, are not ours.
    void appImagePathOnlyForOurOwnAppImage_data()
    {
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<bool>("ours");
        // This is the folder of the executable, not the file, because APPDIR names a directory
        // that the program has to lie in.
        const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
        QTest::newRow("running inside APPDIR") << running << true;
        QTest::newRow("APPDIR of another AppImage") << "/tmp/.mount_OtherEditor" << false;
        QTest::newRow("no APPDIR") << "" << false;
    }
    void appImagePathOnlyForOurOwnAppImage()
    {
        QFETCH(QString, appDir);
        QFETCH(bool, ours);
        // Set for every row, so APPDIR alone decides whether this path or that of the running
        // executable is copied.
        qputenv("APPIMAGE", "/home/jo/Apps/Orvane 1.0.AppImage");
        // The "no APPDIR" row leaves the variable unset instead of setting it to an empty value.
        if (!appDir.isEmpty())
            qputenv("APPDIR", appDir.toUtf8());
        // The view is made only after the environment is complete, so it makes no difference
        // whether it reads the variables when built or when copying.
        AgentSetupView view;
        view.copyConfiguration();
        QVERIFY(view.copied());
        const QByteArray running =
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath().toUtf8();
        QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(),
                 expectedText(ours ? QByteArray("\\/home\\/jo\\/Apps\\/Orvane 1.0.AppImage")
                                   : QByteArray(running).replace("/", "\\/")));
    }
};

QTEST_MAIN(TestAgentSetupView)
#include "tst_agentsetupview.moc"
