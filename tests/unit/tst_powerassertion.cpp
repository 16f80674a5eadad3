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
    // The column of type std::optional<double> is why the metatype is declared ahead of the class.
    // The passedTimeout column is what the platform request must carry: an absent timeout arrives
    // as 0.0, while 1800 arrives unchanged.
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
        // Held as a shared pointer so that the test can still inspect the fake after handing it to
        // the assertion.
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, display, timeout).ok());
        const PowerAssertionRequest request = power->lastRequest();
        QCOMPARE(request.keepDisplayAwake, display);
        QCOMPARE(request.timeoutSeconds, passedTimeout);
        QCOMPARE(request.name, QStringLiteral("Orvane: keep computer awake"));
        QCOMPARE(request.details, QStringLiteral("Owner-requested awake session"));
        QCOMPARE(request.reason, QStringLiteral("Keeping your computer awake for your current task"));
        QVERIFY(assertion.assertionId().has_value());
    }

    // NaN needs a row of its own: it compares false with everything, so a check such as `timeout
    // <= 0` would let it through. Infinity passes the same check.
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
        const auto outcome = orvane::test::acquireAndWait(assertion, true, timeout);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().domain, QStringLiteral("Orvane.Power"));
        QCOMPARE(outcome.error().code, 1);
        QCOMPARE(outcome.error().description, QStringLiteral("Choose a positive, finite session duration."));
        // An empty event list shows that the refusal came before any create or release reached the
        // service.
        QVERIFY(power->events.isEmpty());
        QVERIFY(!assertion.assertionId());
    }

    // The order matters: the events must be create, create, release. Releasing the first one
    // before the second exists would leave a gap in which nothing keeps the computer awake.
    void secondAcquireReplacesFirstAfterCreatingIt()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, false, std::nullopt).ok());
        // Copied now, because after the next acquire assertionId() gives the new id and the old
        // one is still needed to check the release.
        const quint32 first = *assertion.assertionId();
        QVERIFY(orvane::test::acquireAndWait(assertion, true, 60).ok());
        const quint32 second = *assertion.assertionId();
        QVERIFY(first != second);
        QCOMPARE(power->events.size(), 3);
        QCOMPARE(power->events[1].kind, FakePowerService::Event::Create);
        QCOMPARE(power->events[2].kind, FakePowerService::Event::Release);
        QCOMPARE(power->events[2].id, first);
        QCOMPARE(power->held, std::set<quint32>{second});
    }

    // A refused replacement must cost nothing: the id stays the first one and no release is
    // recorded. The platform's code comes back unchanged in the error, and the description repeats
    // it with thousands separators.
    void failingSecondAcquireKeepsFirst()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, false, std::nullopt).ok());
        const auto first = assertion.assertionId();
        power->failWith = -536870199;
        const auto outcome = orvane::test::acquireAndWait(assertion, true, std::nullopt);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().code, -536870199);
        QCOMPARE(outcome.error().description,
                 QStringLiteral("The system could not start the awake session (-536,870,199)."));
        QCOMPARE(assertion.assertionId(), first);
        QCOMPARE(power->releaseCount(), 0);
    }

    // Release may be repeated: the second call must not reach the service, since that would
    // release an id that is no longer held.
    void releaseTwiceReleasesOnce()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, false, 10).ok());
        assertion.release();
        assertion.release();
        QCOMPARE(power->releaseCount(), 1);
        QVERIFY(!assertion.assertionId());
    }
};

// Creates a QCoreApplication, so the tests have an application object without needing a display.
QTEST_GUILESS_MAIN(TestPowerAssertion)
#include "tst_powerassertion.moc"
