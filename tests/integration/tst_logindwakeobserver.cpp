// SPDX-License-Identifier: MIT
#include "platform/linux/LogindWakeObserver.h"

#include "support/DBusTestEnvironment.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using orvane::test::DBusTestEnvironment;

// Every test function gets a fresh environment from init(). Observers are locals of the test
// functions, so they are gone before cleanup() takes the bus away.
class TestLogindWakeObserver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void wakesOnlyOnResume();
    void ignoresTheSignalFromAnyoneButLogind();
    void destroyingStopsObserving();

private:
    std::unique_ptr<DBusTestEnvironment> m_env;
};

void TestLogindWakeObserver::init()
{
    m_env = std::make_unique<DBusTestEnvironment>();
    QVERIFY2(m_env->start({DBusTestEnvironment::Service::Logind}), qPrintable(m_env->errorString()));
}

void TestLogindWakeObserver::cleanup()
{
    m_env.reset();
}

void TestLogindWakeObserver::wakesOnlyOnResume()
{
    LogindWakeObserver observer(m_env->systemBus());
    // Without this check a failed subscription would show only as a timeout further down.
    QVERIFY(observer.isObserving());
    QSignalSpy woke(&observer, &WakeObserver::didWake);

    // logind sends true before the machine sleeps and false after it resumes, so each pair of
    // signals must add exactly one wake.
    QVERIFY(m_env->emitPrepareForSleep(true));
    QVERIFY(m_env->emitPrepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(woke.size(), 1, 30000);
    // Going to sleep again is not a wake; the next resume is.
    QVERIFY(m_env->emitPrepareForSleep(true));
    QVERIFY(m_env->emitPrepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(woke.size(), 2, 30000);
}

void TestLogindWakeObserver::ignoresTheSignalFromAnyoneButLogind()
{
    LogindWakeObserver observer(m_env->systemBus());
    QSignalSpy woke(&observer, &WakeObserver::didWake);

    // A connection of its own has its own unique bus name, so the sender is all that tells the
    // fake signal from a real one.
    QDBusConnection impostor =
        QDBusConnection::connectToBus(m_env->systemBusAddress(), QStringLiteral("impostor"));
    QVERIFY(impostor.isConnected());
    QDBusMessage fake = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
    // false announces a resume, the value that would count as a wake if the sender were not
    // checked.
    fake << false;
    QVERIFY(impostor.send(fake));
    // send() only queues the signal. The bus handles one connection's messages in order, so the
    // blocking round trip ensures the fake is processed before logind's signal is emitted.
    impostor.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                                 QStringLiteral("org.freedesktop.DBus.Peer"),
                                                 QStringLiteral("Ping")));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));

    // logind's own signal, sent after the fake one, marks that the fake one was delivered first.
    QVERIFY(m_env->emitPrepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(woke.size(), 1, 30000);
    // If both signals counted, the wait above could already end at the first one; handling pending
    // events lets a second wake raise the count to 2 before the final comparison.
    QTest::qWait(0);
    QCOMPARE(woke.size(), 1);
}

void TestLogindWakeObserver::destroyingStopsObserving()
{
    // A signal that must not arrive cannot be waited for. This second observer stays alive and
    // shows when the resume has been delivered.
    LogindWakeObserver marker(m_env->systemBus());
    QSignalSpy markerWoke(&marker, &WakeObserver::didWake);
    auto observer = std::make_unique<LogindWakeObserver>(m_env->systemBus());
    // Declared outside the observer's lifetime, so the count can still be read after the reset.
    int wakes = 0;
    connect(observer.get(), &WakeObserver::didWake, this, [&wakes] { ++wakes; });

    observer.reset();
    QVERIFY(m_env->emitPrepareForSleep(false));
    QTRY_COMPARE_WITH_TIMEOUT(markerWoke.size(), 1, 30000);
    QCOMPARE(wakes, 0);
}

QTEST_GUILESS_MAIN(TestLogindWakeObserver)
#include "tst_logindwakeobserver.moc"
