// SPDX-License-Identifier: MIT
#include "updates/UpdateInstallationGate.h"

#include <QTest>

#include <memory>

using namespace orvane;

// Checks the gate that holds back an installation step while the application is busy. The gate
// keeps at most one step, asks a callback whether it is busy, and runs the step on resumeIfIdle()
// once the answer is no. Most cases are short scripts that one interpreter plays against a real
// gate, noting what deferIfBusy() answered and which steps ran; the last test covers a gate
// destroyed with a step still waiting.
class TestUpdateInstallationGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each script is a list of operations: "busy"/"idle" set the busy test's answer, "defer X"
    // records what deferIfBusy answered, "set X" writes the pending step, "resume", "clear".
    // Step "R" answers busy again and defers step "S" from inside its own run.
    void scripts_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("deferAnswers");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<bool>("pendingAtEnd");

        // B is answered with 0, so the caller keeps it, and A stays pending: an idle defer neither
        // stores, runs nor drops anything.
        QTest::newRow("defer when idle changes nothing")
            << QStringList{"busy", "defer A", "idle", "defer B"} << "A=1 B=0"
            << "" << true;
        QTest::newRow("idle defer leaves the pending step to run later")
            << QStringList{"busy", "defer A", "idle", "defer B", "resume"} << "A=1 B=0"
            << "A" << false;
        // B takes the place of A, which never runs. The second resume finds nothing left.
        QTest::newRow("second defer replaces the first, runs once")
            << QStringList{"busy", "defer A", "defer B", "idle", "resume", "resume"} << "A=1 B=1"
            << "B" << false;
        QTest::newRow("resume while busy waits")
            << QStringList{"busy", "defer A", "resume", "idle", "resume", "resume"} << "A=1"
            << "A" << false;
        // While R runs it defers S, which has to survive the end of that run. The gate must
        // therefore empty its slot before it calls the step; emptying it afterwards would lose S.
        QTest::newRow("step deferring itself stays pending")
            << QStringList{"busy", "defer R", "idle", "resume"} << "R=1"
            << "R" << true;
        QTest::newRow("step deferred from inside runs when idle again")
            << QStringList{"busy", "defer R", "idle", "resume", "idle", "resume"} << "R=1"
            << "R S" << false;
        QTest::newRow("clear drops the step unrun")
            << QStringList{"busy", "defer A", "clear", "idle", "resume"} << "A=1"
            << "" << false;
        QTest::newRow("direct write replaces without asking")
            << QStringList{"idle", "set A", "set B", "resume"} << ""
            << "B" << false;
        QTest::newRow("direct write while busy waits")
            << QStringList{"busy", "set A", "resume", "idle", "resume"} << ""
            << "A" << false;
        QTest::newRow("resume without a step does nothing") << QStringList{"idle", "resume"} << ""
                                                            << "" << false;
    }

    void scripts()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, deferAnswers);
        QFETCH(QString, runs);
        QFETCH(bool, pendingAtEnd);

        // Declared before the gate, because its callback refers to both variables.
        bool busy = false;
        int busyQuestions = 0;
        UpdateInstallationGate gate([&] {
            ++busyQuestions;
            return busy;
        });
        QStringList ran;
        QStringList answers;
        // A std::function, since the step for "R" has to create another step by calling this one.
        // Steps refer to local variables that are destroyed before the gate, so one still pending
        // at the end must not be run by the gate's destructor.
        std::function<UpdateInstallationGate::Installation(const QString &)> step = [&](const QString &name) {
            // The name is copied, as the string it came from is gone by the time a deferred step
            // runs.
            return UpdateInstallationGate::Installation([&, name] {
                ran << name;
                if (name == QLatin1String("R")) {
                    busy = true;
                    gate.deferIfBusy(step(QStringLiteral("S")));
                }
            });
        };
        for (const QString &operation : script) {
            // The second word is the step's name. Only "defer" and "set" read it, so both need
            // one.
            const QStringList parts = operation.split(QLatin1Char(' '));
            if (parts[0] == QLatin1String("busy"))
                busy = true;
            else if (parts[0] == QLatin1String("idle"))
                busy = false;
            else if (parts[0] == QLatin1String("defer"))
                answers << parts[1] + QLatin1Char('=') +
                               QString::number(gate.deferIfBusy(step(parts[1])) ? 1 : 0);
            else if (parts[0] == QLatin1String("set"))
                gate.setPendingInstallation(step(parts[1]));
            else if (parts[0] == QLatin1String("resume"))
                gate.resumeIfIdle();
            else if (parts[0] == QLatin1String("clear"))
                gate.clearPendingInstallation();
        }
        QCOMPARE(answers.join(QLatin1Char(' ')), deferAnswers);
        QCOMPARE(ran.join(QLatin1Char(' ')), runs);
        QCOMPARE(gate.hasPendingInstallation(), pendingAtEnd);
        // A resume has to ask the busy test, even when no step is waiting, as in the last row.
        QVERIFY(busyQuestions > 0 || !script.contains(QStringLiteral("resume")));
    }

    // The captured token shows how long the gate keeps the step: it lives exactly as long as the
    // stored function.
    void destroyedGateDropsPendingStepUnrun()
    {
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        bool ran = false;
        {
            UpdateInstallationGate gate([] { return true; });
            // Moving the token in leaves the step as its only owner, so watch expires as soon as
            // the gate lets the step go.
            QVERIFY(gate.deferIfBusy([token = std::move(token), &ran] { ran = true; }));
            QVERIFY(!watch.expired());
        }
        // The end of the scope destroyed the gate, which must release the step without calling it.
        QVERIFY(watch.expired());
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(TestUpdateInstallationGate)
#include "tst_updateinstallationgate.moc"
