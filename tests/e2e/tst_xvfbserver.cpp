// SPDX-License-Identifier: MIT
// The private X server that the end-to-end tests run the application and its tray hosts on.
#include "AppProcess.h"

#include <QTest>

using namespace orvane::test;

class TestXvfbServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The tests look at the display with short-lived clients (xdotool) while their programs
    // connect. A server that starts over whenever its last client leaves dropped a program that
    // connected meanwhile; here what one client leaves on the root window outlives it.
    void keepsItsStateWhenItsLastClientLeaves()
    {
        XvfbServer xvfb;
        QVERIFY(xvfb.start());
        QVERIFY(xvfb.runTool(QStringLiteral("xprop"),
                             {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_ORVANE_TEST"),
                              QStringLiteral("8s"), QStringLiteral("-set"), QStringLiteral("_ORVANE_TEST"),
                              QStringLiteral("kept")}));
        const auto value =
            xvfb.runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_ORVANE_TEST")});
        QVERIFY(value);
        QVERIFY2(value->contains("\"kept\""), value->constData());
    }
};

QTEST_GUILESS_MAIN(TestXvfbServer)
#include "tst_xvfbserver.moc"
