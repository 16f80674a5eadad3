// SPDX-License-Identifier: MIT
// Launching the real `orvane` in environments that went wrong: Qt's own options on the command
// line, displays that cannot be reached, help and version requests, and second instances that see
// the same exchange directory through a different environment.
#include "e2e/AppProcess.h"
#include "support/DBusTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using orvane::test::AppProcess;
using orvane::test::DBusTestEnvironment;
using orvane::test::XvfbServer;
using Service = DBusTestEnvironment::Service;

namespace {

// ORVANE_BINARY_DIR is a string literal macro joined to the suffix at compile time, so the tests
// launch the program of this build and not an installed one found on PATH.
const QString orvanePath = QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane");
// An upper bound, not a delay: the QTRY checks below go on as soon as their condition holds, so a
// generous value costs time only when something fails.
constexpr int waitMs = 30000;

// Has to run before the program starts. The session it asks for shows up as a logind inhibitor,
// which the tests use as proof that a launch got all the way through, or that it did not.
bool startSessionAtLaunch(const DBusTestEnvironment &env)
{
    return env.writeSettings({{QStringLiteral("activateAtLaunch"), true},
                              {QStringLiteral("durationMinutes"), 30},
                              {QStringLiteral("hasLaunched"), true}});
}

} // namespace

// Each data row builds its own environment on the stack, so settings and inhibitors do not carry
// over between rows. The environment is declared before the processes that use it and is therefore
// destroyed after them, also when a failed check returns early.
class TestLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When this check fails, Qt Test runs none of the test functions, so a missing binary is
    // reported once with its path.
    void initTestCase() { QVERIFY2(QFile::exists(orvanePath), qPrintable(orvanePath)); }

    void helpAndVersionAnswerWithoutStartingAnything_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("--help") << QStringLiteral("--help") << QByteArray("Usage: orvane");
        QTest::newRow("-h") << QStringLiteral("-h") << QByteArray("Usage: orvane");
        // The newline belongs to the expectation: with a version of 1.2, output of "orvane 1.2.1"
        // would still start with "orvane 1.2", but not with "orvane 1.2" and a line end.
        QTest::newRow("--version") << QStringLiteral("--version")
                                   << QByteArray("orvane " ORVANE_VERSION "\n");
        QTest::newRow("-v") << QStringLiteral("-v") << QByteArray("orvane " ORVANE_VERSION "\n");
    }
    void helpAndVersionAnswerWithoutStartingAnything()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, expected);
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        // With these settings an ordinary launch would begin a session, so the empty history below
        // means that the option ended the program before that.
        QVERIFY(startSessionAtLaunch(env));

        AppProcess app(env, orvanePath);
        QVERIFY(app.start({option}));
        // Comparing optionals lets a missing exit code fail just like a nonzero one.
        QCOMPARE(app.waitForExit(waitMs), std::optional<int>(0));
        const QByteArray out = app.process().readAllStandardOutput();
        QVERIFY2(out.startsWith(expected), out.constData());
        // Only the two help rows get here. The paths belong to this row's environment, so the help
        // text must work them out at run time; encodeName turns them into the bytes to look for in
        // the raw output.
        if (expected.startsWith("Usage")) {
            QVERIFY(out.contains("--mcp"));
            QVERIFY2(out.contains(QFile::encodeName(env.settingsPath())), out.constData());
            QVERIFY(out.contains(QFile::encodeName(env.dataHome() + "/app.orvane.Orvane/AgentBridge")));
        }
        QCOMPARE(app.standardError(), QByteArray());
        // The history is checked because an inhibitor taken and released again would no longer be
        // held once the process has ended.
        QCOMPARE(env.heldCountHistory(Service::Logind), QList<int>());
        QVERIFY(!QFile::exists(env.dataHome() + "/app.orvane.Orvane/app.orvane.Orvane.lock"));
    }

    // Every argument but --mcp is ignored, Qt's own included.
    void qtOptionsAreNotActedOn_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // QGuiApplication would take -platform from its arguments and abort for want of such a
        // plugin, so a program that keeps running was not affected by it.
        QTest::newRow("-platform bogus") << QStringList{"-platform", "bogus"};
        QTest::newRow("-platform=bogus") << QStringList{"-platform=bogus"};
        QTest::newRow("-style bogus -reverse") << QStringList{"-style", "bogus", "-reverse"};
        QTest::newRow("-session") << QStringList{"-session", "x_1"};
        QTest::newRow("-plugin") << QStringList{"-plugin", "bogus"};
    }
    void qtOptionsAreNotActedOn()
    {
        QFETCH(QStringList, arguments);
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        QVERIFY(startSessionAtLaunch(env));
        AppProcess app(env, orvanePath);
        QVERIFY(app.start(arguments));
        QVERIFY2(app.waitForHeadlessNotice(waitMs), app.standardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(env.logindInhibitors().size(), 1, waitMs);
        // Exit code 0 means that the program handled SIGTERM and quit in order; the signal's
        // default action would have killed it without a normal exit.
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    }

    // A stale DISPLAY (ssh, tmux), autostart before the display is up, a Wayland session without
    // Qt's Wayland plugin: Wayland, then X11, then headless, with one line that says why.
    void unreachableDisplaysFallBack_data()
    {
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("x11"); // false: a DISPLAY with no server behind it
        QTest::addColumn<QByteArray>("notice");
        // The display number must match the one the test sets when no X server is wanted.
        QTest::newRow("stale DISPLAY")
            << QString() << false << QByteArray("DISPLAY :4077 could not be reached; running headless");
        QTest::newRow("WAYLAND_DISPLAY without server")
            << QStringLiteral("wayland-77") << false << QByteArray("; running headless");
        // This table is filled before the row's X server starts, so the expected text stops where
        // the display number would follow.
        QTest::newRow("WAYLAND_DISPLAY without server, X11 there")
            << QStringLiteral("wayland-77") << true << QByteArray("; using X11 (DISPLAY :");
    }
    void unreachableDisplaysFallBack()
    {
        QFETCH(QString, wayland);
        QFETCH(bool, x11);
        QFETCH(QByteArray, notice);
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        QVERIFY(startSessionAtLaunch(env));
        // Declared before the application so that the display outlives it on every way out of the
        // function.
        XvfbServer xvfb;
        if (x11)
            QVERIFY(xvfb.start());

        AppProcess app(env, orvanePath);
        app.setEnvironment(QStringLiteral("DISPLAY"), x11 ? xvfb.display() : QStringLiteral(":4077"));
        if (!wayland.isEmpty())
            app.setEnvironment(QStringLiteral("WAYLAND_DISPLAY"), wayland);
        QVERIFY(app.start());
        // An exit also ends the wait, so a crash is reported at once by the next check, together
        // with the error output, and not after the full 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!app.isRunning() || app.standardError().contains(notice), waitMs);
        QVERIFY2(app.isRunning(), app.standardError().constData());
        const QByteArray err = app.standardError();
        QCOMPARE(err.count("Orvane:"), 1);
        if (!wayland.isEmpty())
            QVERIFY2(err.contains("WAYLAND_DISPLAY"), err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(env.logindInhibitors().size(), 1, waitMs);
        QCOMPARE(app.stop(SIGTERM), std::optional<int>(0));
    }

    // At most one application serves one exchange directory, however the environments of two
    // launches differ.
    void oneInstancePerExchangeDirectory_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::newRow("no runtime folder") << QStringLiteral("no runtime");
        QTest::newRow("another runtime folder") << QStringLiteral("other runtime");
        QTest::newRow("data folder through a symbolic link") << QStringLiteral("symlink");
    }
    void oneInstancePerExchangeDirectory()
    {
        QFETCH(QString, variant);
        DBusTestEnvironment env;
        QVERIFY2(env.start({Service::Logind}), qPrintable(env.errorString()));
        QVERIFY(startSessionAtLaunch(env));
        AppProcess first(env, orvanePath);
        QVERIFY(first.start());
        // The second launch must meet an instance that is already up; started side by side, either
        // one could be the one to give way.
        QVERIFY2(first.waitForHeadlessNotice(waitMs), first.standardError().constData());

        QTemporaryDir otherRuntime;
        QVERIFY(otherRuntime.isValid());
        // The XDG base directory specification wants a runtime folder that only its owner can
        // access, so this one differs from a proper one in its path alone.
        QVERIFY(QFile::setPermissions(otherRuntime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        AppProcess second(env, orvanePath);
        if (variant == QLatin1String("no runtime")) {
            second.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), QString());
        } else if (variant == QLatin1String("other runtime")) {
            second.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
        } else {
            // Both paths lead to the same folder, but their text differs: an instance check that
            // compared unresolved paths would let both programs run.
            const QString link = env.homePath() + QStringLiteral("/data-link");
            QVERIFY(QFile::link(env.dataHome(), link));
            second.setEnvironment(QStringLiteral("XDG_DATA_HOME"), link);
        }
        QVERIFY(second.start());
        // Giving way to the running instance counts as success, and the next check makes sure that
        // it happens without a headless notice.
        QCOMPARE(second.waitForExit(waitMs), std::optional<int>(0));
        QVERIFY2(!second.standardError().contains("headless"), second.standardError().constData());
        QVERIFY(first.isRunning());
        QCOMPARE(env.logindInhibitors().size(), 1);
        QCOMPARE(first.stop(SIGTERM), std::optional<int>(0));
    }
};

// The test process gets a QCoreApplication and needs no display itself; only the programs it
// launches deal with one.
QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
