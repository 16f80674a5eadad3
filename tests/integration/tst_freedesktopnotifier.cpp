// SPDX-License-Identifier: MIT
// Notifications through python3-dbusmock's notification_daemon template on a private session
// bus: what is sent, replaced and closed, the buttons, and a desktop without a server.
#include "platform/linux/FreedesktopNotifier.h"

#include "support/DBusTestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using orvane::test::DBusTestEnvironment;

namespace {

constexpr int wait = 30000;
const QList<Notifier::Action> buttons{{QStringLiteral("extend"), QStringLiteral("Extend 30 minutes")},
                                      {QStringLiteral("end"), QStringLiteral("End now")}};

} // namespace

class TestFreedesktopNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<DBusTestEnvironment> m_env;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<DBusTestEnvironment>();
        QVERIFY2(m_env->start({}), qPrintable(m_env->errorString()));
    }

    void cleanup() { m_env.reset(); }

    void showsReplacesAndReportsButtonsPerSlot()
    {
        QVERIFY2(m_env->startService(DBusTestEnvironment::Service::Notifications),
                 qPrintable(m_env->errorString()));
        FreedesktopNotifier notifier(m_env->sessionBus());
        QSignalSpy pressed(&notifier, &Notifier::actionInvoked);

        notifier.show("ending", "Your computer may sleep in a minute.", QString(), buttons);
        QTRY_COMPARE_WITH_TIMEOUT(m_env->notifications().size(), 1, wait);
        const auto first = m_env->notifications().first();
        QCOMPARE(first.appName, QStringLiteral("Orvane"));
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.actions, QStringList({"extend", "Extend 30 minutes", "end", "End now"}));

        notifier.show("ended", "Ended: the battery fell below 20 %.", QString(), {});
        QTRY_COMPARE_WITH_TIMEOUT(m_env->notifications().size(), 2, wait);
        const auto ended = m_env->notifications().last();
        QVERIFY(ended.id != first.id);
        QVERIFY(ended.actions.isEmpty());

        // A button press reaches the slot whose notice it belongs to; an unknown id, nobody.
        QVERIFY(m_env->invokeNotificationAction(first.id, "extend"));
        QVERIFY(m_env->invokeNotificationAction(999, "end"));
        QVERIFY(m_env->invokeNotificationAction(first.id, "end"));
        QTRY_COMPARE_WITH_TIMEOUT(pressed.size(), 2, wait);
        QCOMPARE(pressed.at(0), QVariantList({"ending", "extend"}));
        QCOMPARE(pressed.at(1), QVariantList({"ending", "end"}));

        // Shown again in its slot, a notice replaces the one there.
        notifier.show("ending", "Your computer may sleep in a minute.", QString(), buttons);
        QTRY_COMPARE_WITH_TIMEOUT(m_env->notifications().size(), 3, wait);
        QCOMPARE(m_env->notifications().last().replacesId, first.id);

        notifier.withdraw("ending");
        QTRY_COMPARE_WITH_TIMEOUT(m_env->closedNotifications(), QList<quint32>({first.id}), wait);
        // Nothing to withdraw: nothing is sent.
        notifier.withdraw("ending");
        notifier.show("ended", "again", QString(), {});
        QTRY_COMPARE_WITH_TIMEOUT(m_env->notifications().size(), 4, wait);
        QCOMPARE(m_env->closedNotifications(), QList<quint32>({first.id}));
    }

    void withoutAServerNothingBreaksAndNothingIsTriedAgain()
    {
        FreedesktopNotifier notifier(m_env->sessionBus());
        notifier.show("ended", "nobody hears this", QString(), {});
        notifier.withdraw("ending");
        // The bus answers in order: once a later call is answered, the failed one's answer is in
        // and is dropped. Then a server appears.
        QVERIFY(m_env->sessionBus().interface()->isServiceRegistered("org.freedesktop.DBus").value());
        QCoreApplication::processEvents();
        QVERIFY2(m_env->startService(DBusTestEnvironment::Service::Notifications),
                 qPrintable(m_env->errorString()));
        notifier.show("ended", "the next one", QString(), {});
        QTRY_COMPARE_WITH_TIMEOUT(m_env->notifications().size(), 1, wait);
        QCOMPARE(m_env->notifications().first().summary, QStringLiteral("the next one"));
        // It was shown as new: the failed one left no id behind to replace.
        QCOMPARE(m_env->notifications().first().replacesId, 0u);
    }
};

QTEST_GUILESS_MAIN(TestFreedesktopNotifier)
#include "tst_freedesktopnotifier.moc"
