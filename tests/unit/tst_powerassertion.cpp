// SPDX-License-Identifier: MIT
#include "fakes/FakePowerService.h"
#include "fakes/PowerWait.h"
#include "session/PowerAssertion.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace orvane;
using orvane::test::FakePowerService;

// Before the first use: a specialization declared after its instantiation is ill-formed.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)

class TestPowerAssertion : public QObject
{
    Q_OBJECT

    static qsizetype count(const QList<AcquireOutcome> &outcomes, Acquisition acquisition)
    {
        // The ok() test must come first: dereferencing reads the value, which a failed outcome
        // doesn't have. Failed outcomes therefore count towards no acquisition, so a test that
        // wants a total has to check the size of the list as well.
        return std::count_if(outcomes.begin(), outcomes.end(),
                             [acquisition](const AcquireOutcome &o) { return o.ok() && *o == acquisition; });
    }

private Q_SLOTS:
    // Qt Test runs this function first, then the test of the same name once for each row. The
    // column names and types must match the QFETCH lines there, or the fetch fails at run time. An
    // absent timeout is expected to reach the service as 0.0, while 1800 passes through unchanged.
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
        // The test keeps its own shared pointer to the fake, so it can still inspect what the
        // assertion asked of it.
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

    // Infinity and NaN need rows of their own because a plain sign check misses them: infinity is
    // greater than zero, and NaN compares false with every number, so "timeout <= 0" would let
    // both through.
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
        // An empty event log shows that the timeout was refused before any request reached the
        // service, not created and then undone.
        QVERIFY(power->events.isEmpty());
        QVERIFY(!assertion.assertionId());
    }

    // The kind changes from system to display, so a second assertion is needed. The expected log
    // is create, create, release of the first: with the new one in place before the old one goes,
    // there is no gap in which the computer could fall asleep.
    void secondAcquireReplacesFirstAfterCreatingIt()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, false, std::nullopt).ok());
        // The id is copied out now because the next acquire replaces it. Reading it is valid only
        // after the acquire above has succeeded.
        const quint32 first = *assertion.assertionId();
        QVERIFY(orvane::test::acquireAndWait(assertion, true, 60).ok());
        const quint32 second = *assertion.assertionId();
        QVERIFY(first != second);
        // This check also guards the indexing below, since a failed QCOMPARE returns from the test
        // before events[1] and events[2] are read.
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
        QVERIFY(orvane::test::acquireAndWait(assertion, false, std::nullopt).ok());
        // Kept as an optional, not as a bare id, so the later comparison also fails if the
        // assertion has lost its id altogether.
        const auto first = assertion.assertionId();
        // Set only after the first acquire has succeeded. The next one asks for the other kind, so
        // it has to create an assertion and meets this failure.
        power->failWith = -536870199;
        const auto outcome = orvane::test::acquireAndWait(assertion, true, std::nullopt);
        QVERIFY(!outcome.ok());
        // The service's code comes through unchanged as the error code, while the description
        // shows the same number with its digits grouped in threes.
        QCOMPARE(outcome.error().code, -536870199);
        QCOMPARE(outcome.error().description,
                 QStringLiteral("The system could not start the awake session (-536,870,199)."));
        QCOMPARE(assertion.assertionId(), first);
        QCOMPARE(power->releaseCount(), 0);
    }

    // An acquire of the kind already held needs no new assertion: the held one gets the new
    // timeout. Where the service cannot do that, or the held one is gone, a new one is made
    // before the old one goes, as for a change of kind.
    void sameKindChangesTheTimeoutInPlace_data()
    {
        QTest::addColumn<std::optional<int>>("retimeFailure");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("held one takes it") << std::optional<int>() << true;
        // Both failing rows expect the same result: a retime that fails is not reported to the
        // caller but leads to a replacement.
        QTest::newRow("service cannot retime")
            << std::optional<int>(PowerService::retimeUnsupported) << false;
        QTest::newRow("held one is gone") << std::optional<int>(6) << false;
    }
    void sameKindChangesTheTimeoutInPlace()
    {
        QFETCH(std::optional<int>, retimeFailure);
        QFETCH(bool, inPlace);
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, true, 60).ok());
        const quint32 first = *assertion.assertionId();
        power->retimeFailsWith = retimeFailure;

        const auto outcome = orvane::test::acquireAndWait(assertion, true, 900);
        QVERIFY(outcome.ok());
        QCOMPARE(*outcome, Acquisition::Held);
        // True for every row: exactly one assertion is held, and it is the one whose id the object
        // reports.
        QCOMPARE(power->held.size(), size_t(1));
        QCOMPARE(*power->held.begin(), *assertion.assertionId());
        if (inPlace) {
            QCOMPARE(*assertion.assertionId(), first);
            QCOMPARE(power->createCount(), 1);
            QCOMPARE(power->releaseCount(), 0);
            QCOMPARE(power->events.last().kind, FakePowerService::Event::Retime);
            QCOMPARE(power->events.last().request.timeoutSeconds, 900.0);
        } else {
            QVERIFY(*assertion.assertionId() != first);
            QCOMPARE(power->createCount(), 2);
            // The new timeout is read from lastRequest() here, because the last event is the
            // release of the old assertion and not the request that carried 900.
            QCOMPARE(power->lastRequest().timeoutSeconds, 900.0);
            QCOMPARE(power->events.last().kind, FakePowerService::Event::Release);
            QCOMPARE(power->events.last().id, first);
        }
    }

    // A caller who passes 0 is refused, yet an absent timeout is sent to the service as 0.0. Both
    // acquires ask for the system kind, so the 60 second limit is lifted by a retime of the held
    // assertion.
    void untilReleasedIsATimeoutOfZero()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, false, 60).ok());
        QVERIFY(orvane::test::acquireAndWait(assertion, false, std::nullopt).ok());
        QCOMPARE(power->events.last().kind, FakePowerService::Event::Retime);
        QCOMPARE(power->events.last().request.timeoutSeconds, 0.0);
    }

    // A change of kind, then more acquires of the new kind before it arrives (the display switch
    // and the start of one agent call): one assertion is created, and it ends up with the last
    // acquire's timeout.
    void acquiresWaitingForACreateOfTheirKindCreateNothing()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, false, 600).ok());
        const quint32 first = *assertion.assertionId();
        // Switched on only now, since the acquire above needs its answer to finish. From here on
        // answers wait until answerPending() is called.
        power->holdsAnswers = true;

        QList<AcquireOutcome> outcomes;
        const auto record = [&outcomes](const AcquireOutcome &o) { outcomes << o; };
        assertion.acquire(true, 300, record);
        assertion.acquire(true, 3600, record);
        assertion.acquire(true, 1800, record);
        // Each poll calls answerPending() first, because one answer can lead to a further request,
        // here the retime after the create. The wait ends when a poll finds nothing left to answer
        // and all three outcomes are in.
        QVERIFY(orvane::test::spinUntil([&] { return power->answerPending() == 0 && outcomes.size() == 3; }));

        // One create for the 600 second system assertion and one for the three display acquires
        // together.
        QCOMPARE(power->createCount(), 2);
        QVERIFY(*assertion.assertionId() != first);
        QCOMPARE(assertion.holdsDisplay(), true);
        QCOMPARE(power->held, std::set<quint32>{*assertion.assertionId()});
        QCOMPARE(power->events.last().kind, FakePowerService::Event::Retime);
        // The retime goes out only after the create has been answered, so the check allows a
        // difference of less than a second instead of demanding exactly 1800.
        QVERIFY(std::abs(power->events.last().request.timeoutSeconds - 1800.0) < 1.0);
        // Being overtaken is a successful outcome, not an error: count() skips failures, and two
        // of the three acquires are found here.
        QCOMPARE(count(outcomes, Acquisition::Superseded), 2);
        QCOMPARE(count(outcomes, Acquisition::Held), 1);
    }

    // The release comes while the create is still unanswered, so there is no id to let go of yet.
    // Once the answer arrives, nothing may stay held, and the waiting 900 second timeout must not
    // be applied. Both callers still get an answer, Superseded.
    void releaseWhileAnAcquireWaitsKeepsNothing()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        power->holdsAnswers = true;
        QList<AcquireOutcome> outcomes;
        const auto record = [&outcomes](const AcquireOutcome &o) { outcomes << o; };
        assertion.acquire(true, 300, record);
        assertion.acquire(true, 900, record);
        assertion.release();
        QVERIFY(orvane::test::spinUntil([&] { return power->answerPending() == 0 && outcomes.size() == 2; }));
        QVERIFY(power->held.empty());
        QVERIFY(!assertion.assertionId());
        QCOMPARE(power->retimeCount(), 0);
        QCOMPARE(count(outcomes, Acquisition::Superseded), 2);
    }

    void releaseTwiceReleasesOnce()
    {
        auto power = std::make_shared<FakePowerService>();
        PowerAssertion assertion(power);
        QVERIFY(orvane::test::acquireAndWait(assertion, false, 10).ok());
        assertion.release();
        assertion.release();
        // Read without waiting: the release has reached the service by the time release() returns,
        // and the second call finds nothing to let go.
        QCOMPARE(power->releaseCount(), 1);
        QVERIFY(!assertion.assertionId());
    }
};

// Runs the tests under a QCoreApplication, which needs no display. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPowerAssertion)
#include "tst_powerassertion.moc"
