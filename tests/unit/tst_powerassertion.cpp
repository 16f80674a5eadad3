// SPDX-License-Identifier: MIT
#include "fakes/FakePowerService.h"
#include "fakes/PowerWait.h"
#include "session/PowerAssertion.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orvane;
using orvane::test::FakePowerService;

// Before the first use: a specialization declared after its instantiation is ill-formed.
Q_DECLARE_METATYPE(std::optional<double>)

class TestPowerAssertion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestCarriesKindTimeoutAndTexts_data()
    {
        QTest::addColumn<bool>("display");
        QTest::addColumn<std::optional<double>>("timeout");
        QTest::addColumn<double>("passedTimeout");
        QTest::newRow("system, no timeout") << false << std::optional<double>() << 0.0;
        QTest::newRow("display, 1800 s") << true << std::optional<double>(1800) << 1800.0;
    }
    void requestCarriesKindTimeoutAndTexts()
    {
        QFETCH(bool, display);
        QFETCH(std::optional<double>, timeout);
        QFETCH(double, passedTimeout);
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QCOMPARE(orvane::test::acquireAndWait(assertion, display, timeout).has_value(), false);
        const PowerAssertionRequest request = power->lastRequest();
        QCOMPARE(request.keepDisplayAwake, display);
        QCOMPARE(request.timeoutSeconds, passedTimeout);
        QCOMPARE(request.name, QStringLiteral("Orvane: keep computer awake"));
        QCOMPARE(request.details, QStringLiteral("Owner-requested awake session"));
        QCOMPARE(request.reason, QStringLiteral("Keeping your computer awake for your current task"));
        QVERIFY(assertion.assertionId().has_value());
    }

    void invalidTimeoutFailsWithoutCallingThePlatform_data()
    {
        QTest::addColumn<double>("timeout");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -5.0;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    }
    void invalidTimeoutFailsWithoutCallingThePlatform()
    {
        QFETCH(double, timeout);
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        const auto error = orvane::test::acquireAndWait(assertion, true, timeout);
        QVERIFY(error);
        QCOMPARE(error->domain, QStringLiteral("Orvane.Power"));
        QCOMPARE(error->code, 1);
        QCOMPARE(error->description, QStringLiteral("Choose a positive, finite session duration."));
        QVERIFY(power->events.isEmpty());
        QVERIFY(!assertion.assertionId());
    }

    void secondAcquireReplacesFirstAfterCreatingIt()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(!orvane::test::acquireAndWait(assertion, false, std::nullopt));
        const quint32 first = *assertion.assertionId();
        QVERIFY(!orvane::test::acquireAndWait(assertion, true, 60));
        const quint32 second = *assertion.assertionId();
        QVERIFY(first != second);
        QCOMPARE(power->events.size(), 3);
        QCOMPARE(power->events[1].kind, FakePowerService::Event::Create);
        QCOMPARE(power->events[2].kind, FakePowerService::Event::Release);
        QCOMPARE(power->events[2].id, first);
        QCOMPARE(power->held, std::set<quint32>{second});
    }

    void failingSecondAcquireKeepsFirst()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(!orvane::test::acquireAndWait(assertion, false, std::nullopt));
        const auto first = assertion.assertionId();
        power->failWith = -536870199;
        const auto error = orvane::test::acquireAndWait(assertion, true, std::nullopt);
        QVERIFY(error);
        QCOMPARE(error->code, -536870199);
        QCOMPARE(error->description,
                 QStringLiteral("The system could not start the awake session (-536,870,199)."));
        QCOMPARE(assertion.assertionId(), first);
        QCOMPARE(power->releaseCount(), 0);
    }

    void releaseTwiceReleasesOnce()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(!orvane::test::acquireAndWait(assertion, false, 10));
        assertion.release();
        assertion.release();
        QCOMPARE(power->releaseCount(), 1);
        QVERIFY(!assertion.assertionId());
    }
};

QTEST_GUILESS_MAIN(TestPowerAssertion)
#include "tst_powerassertion.moc"
