// SPDX-License-Identifier: MIT
#include "platform/linux/KeeperPowerService.h"

#include "common/BootClockTimer.h"
#include "common/KeeperProtocol.h"
#include "common/LogCategories.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

#include <utility>

namespace orvane {
namespace {

// How long a released keeper may take to let go before it is killed (which also lets go).
constexpr int releaseGraceMs = 2000;

QStringList keeperArguments(const PowerAssertionRequest &request)
{
    QStringList arguments;
    if (request.keepDisplayAwake)
        arguments << QStringLiteral("--display");
    arguments << QStringLiteral("--timeout") << QString::number(request.timeoutSeconds, 'g', 17)
              << QStringLiteral("--name") << request.name << QStringLiteral("--details") << request.details
              << QStringLiteral("--reason") << request.reason;
    return arguments;
}

// Ends a process that is on its way out: a bounded wait, then SIGKILL. Deleting a running QProcess
// would do the same but complain on standard error.
void finish(QProcess *process, int graceMs)
{
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(graceMs)) {
        process->kill();
        process->waitForFinished(5000);
    }
    delete process;
}

} // namespace

KeeperPowerService::KeeperPowerService(QString keeperPath, int answerTimeoutMs)
    : m_keeperPath(std::move(keeperPath)), m_answerTimeoutMs(answerTimeoutMs)
{}

KeeperPowerService::~KeeperPowerService()
{
    // Nothing is reported from here on; released keepers are letting go right now, held ones let
    // go when their control pipe closes.
    for (auto &[process, keeper] : m_keepers) {
        process->disconnect(this);
        delete keeper.watchdog;
        delete keeper.answerTimer;
        process->closeWriteChannel();
    }
    for (auto &[process, keeper] : m_keepers)
        finish(process, releaseGraceMs);
    m_keepers.clear();
    if (QProcess *standby = std::exchange(m_standby, nullptr)) {
        standby->disconnect(this);
        standby->closeWriteChannel(); // a standby keeper leaves at the end of its control pipe
        finish(standby, releaseGraceMs);
    }
}

QString KeeperPowerService::locateKeeper()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QStringList candidates{dir + QStringLiteral("/orvane-keeper"),
                                 dir + QStringLiteral("/../libexec/orvane-keeper"),
                                 QStringLiteral(ORVANE_KEEPER_INSTALL_PATH)};
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return candidates.first();
}

QProcess *KeeperPowerService::newProcess(const QStringList &arguments)
{
    auto *process = new QProcess(this);
    process->setProgram(m_keeperPath);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its own session from the first instruction on (the keeper repeats this itself).
    process->setChildProcessModifier([] { ::setsid(); });
    return process;
}

void KeeperPowerService::prepare()
{
    m_keepsStandby = true;
    if (!m_standby)
        startStandby();
}

void KeeperPowerService::startStandby()
{
    QProcess *process = newProcess({QString::fromLatin1(keeper::standbyOption)});
    m_standby = process;
    const auto gone = [this, process] {
        // A standby keeper that could not start or ended says nothing; the next create starts one.
        if (m_standby != process)
            return;
        m_standby = nullptr;
        process->disconnect(this);
        process->deleteLater();
    };
    connect(process, &QProcess::finished, this, gone);
    connect(process, &QProcess::errorOccurred, this, [gone](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            gone();
    });
    ++m_starts;
    process->start();
}

void KeeperPowerService::replenishStandby()
{
    if (!m_keepsStandby || m_standby)
        return;
    // From the event loop: whoever waited for the answer gets it before a process is started.
    QTimer::singleShot(0, this, [this] {
        if (m_keepsStandby && !m_standby)
            startStandby();
    });
}

qint64 KeeperPowerService::standbyProcessId() const
{
    return m_standby ? m_standby->processId() : 0;
}

void KeeperPowerService::create(const PowerAssertionRequest &request, Completion done)
{
    // A keeper waiting in standby is handed the request; otherwise one starts with it.
    QProcess *process = nullptr;
    if (m_standby && m_standby->state() == QProcess::Running) {
        process = std::exchange(m_standby, nullptr);
        process->disconnect(this);
    } else {
        process = newProcess(keeperArguments(request));
    }

    Keeper &keeper = m_keepers[process];
    keeper.process = process;
    keeper.done = std::move(done);
    keeper.startedAt = BootClockTimer::now();
    keeper.timeoutSeconds = request.timeoutSeconds;
    if (process->state() == QProcess::Running)
        keeper.standbyRequest = request;
    keeper.answerTimer = new QTimer(this);
    keeper.answerTimer->setSingleShot(true);
    connect(keeper.answerTimer, &QTimer::timeout, this, [this, process] {
        Keeper *waiting = find(process);
        if (!waiting || !waiting->done)
            return;
        qCWarning(lcKeeper).noquote() << "the keeper" << m_keeperPath << "did not answer in time";
        // Killing it also lets go of whatever it may have taken meanwhile.
        process->kill();
        answer(*waiting, Failure(keeper::DidNotAnswer));
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { readAnswer(process); });
    connect(process, &QProcess::finished, this, [this, process] { keeperEnded(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            keeperEnded(process);
    });
    keeper.answerTimer->start(m_answerTimeoutMs);
    if (process->state() == QProcess::Running) {
        const QByteArray arguments = QJsonDocument(QJsonArray::fromStringList(keeperArguments(request)))
                                         .toJson(QJsonDocument::Compact);
        process->write(QByteArray(keeper::holdWord) + ' ' + arguments + '\n');
        return;
    }
    ++m_starts;
    // Nothing of `keeper` is used after this: a keeper that cannot start at all may end right here.
    process->start();
}

KeeperPowerService::Keeper *KeeperPowerService::find(QProcess *process)
{
    const auto it = m_keepers.find(process);
    return it == m_keepers.end() ? nullptr : &it->second;
}

void KeeperPowerService::answer(Keeper &keeper, CreateResult result)
{
    delete keeper.answerTimer;
    keeper.answerTimer = nullptr;
    const Completion done = std::move(keeper.done);
    keeper.done = nullptr;
    replenishStandby();
    // Last: the completion may start or release assertions itself.
    if (done)
        done(result);
}

void KeeperPowerService::readAnswer(QProcess *process)
{
    while (process->canReadLine()) {
        Keeper *keeper = find(process);
        if (!keeper)
            return;
        const QList<QByteArray> words = process->readLine().trimmed().split(' ');
        bool numeric = false;
        const qint64 value = words.value(1).toLongLong(&numeric);
        const bool codeLine = words.size() == 2 && numeric && value > 1 && value < 256;

        if (!keeper->done) {
            // After READY the keeper answers new timeouts, in order, says when it waits for a service to
            // come back, and why it gives up.
            if (codeLine && words.first() == keeper::lostWord) {
                keeper->lostCode = static_cast<int>(value);
            } else if (words.size() == 1 && !keeper->retimes.empty() &&
                       (words.first() == keeper::retimedWord || words.first() == keeper::refusedWord)) {
                const Completion done = std::move(keeper->retimes.front());
                keeper->retimes.pop_front();
                ++keeper->retimesAnswered;
                const quint32 id = keeper->id;
                if (words.first() == keeper::retimedWord)
                    done(id);
                else
                    done(Failure(int(keeper::CouldNotStart)));
            } else if (words.size() == 1 &&
                       (words.first() == keeper::awayWord || words.first() == keeper::backWord)) {
                // It waits for a service to come back, or has it again.
                Q_EMIT assertionInterrupted(keeper->id, words.first() == keeper::awayWord);
            }
            // The completion may have changed the keepers: the next line looks its keeper up anew.
            continue;
        }
        if (codeLine && words.first() == keeper::failWord) {
            qCWarning(lcKeeper) << "the keeper took no inhibitor, code" << value;
            // It exits by itself; a keeper that lingers is ended.
            QTimer::singleShot(releaseGraceMs, process, &QProcess::kill);
            answer(*keeper, Failure(static_cast<int>(value)));
            return;
        }
        if (words.size() != 2 || words.first() != keeper::readyWord || !numeric ||
            value != process->processId()) {
            qCWarning(lcKeeper) << "the keeper answered something else than READY or FAIL";
            process->kill();
            answer(*keeper, Failure(keeper::DidNotAnswer));
            return;
        }
        keeper->id = static_cast<quint32>(value);
        qCDebug(lcKeeper) << "keeper" << keeper->id << "holds awake for" << keeper->timeoutSeconds
                          << "s (0: no limit)";
        if (keeper->timeoutSeconds > 0) {
            keeper->watchdog = new BootClockTimer(this);
            const double killAt = keeper->startedAt + keeper->timeoutSeconds + keeper::overrunGraceSeconds;
            keeper->watchdog->start(killAt - BootClockTimer::now());
            connect(keeper->watchdog, &BootClockTimer::expired, process, &QProcess::kill);
        }
        answer(*keeper, keeper->id);
    }
}

void KeeperPowerService::keeperEnded(QProcess *process)
{
    const auto it = m_keepers.find(process);
    if (it == m_keepers.end())
        return;
    Keeper keeper = std::move(it->second);
    m_keepers.erase(it);
    delete keeper.watchdog;
    process->disconnect(this);
    process->deleteLater();

    if (keeper.done && keeper.standbyRequest) {
        // The standby keeper was gone before it read the request: a fresh one gets it.
        qCDebug(lcKeeper) << "the standby keeper had ended; starting one for the request";
        delete keeper.answerTimer;
        create(*keeper.standbyRequest, std::move(keeper.done));
        return;
    }
    if (keeper.done) {
        qCWarning(lcKeeper).noquote()
            << "the keeper" << m_keeperPath
            << "could not start or ended without answering:" << process->errorString();
        answer(keeper, Failure(keeper::CouldNotStart));
        return;
    }
    // Also a keeper that ended at its own timeout: whether that was the session's end is for the
    // session to judge by its clock.
    const int lostCode = keeper.lostCode != 0 ? keeper.lostCode : int(keeper::HoldLost);
    if (keeper.id != 0 && !keeper.released) {
        qCWarning(lcKeeper) << "keeper" << keeper.id << "ended while holding, code" << keeper.lostCode;
        Q_EMIT assertionLost(keeper.id, lostCode);
    }
    // After the loss, so that whoever waited for a new timeout already knows the hold is gone.
    for (const Completion &done : keeper.retimes)
        done(Failure(lostCode));
}

void KeeperPowerService::release(quint32 assertionId)
{
    for (auto &[process, keeper] : m_keepers) {
        if (keeper.id != assertionId || keeper.released || process->state() == QProcess::NotRunning)
            continue;
        keeper.released = true;
        // Closing the control pipe is the release; the keeper lets go and exits.
        qCDebug(lcKeeper) << "releasing keeper" << assertionId;
        process->closeWriteChannel();
        QTimer::singleShot(releaseGraceMs, process, &QProcess::kill);
        return;
    }
}

void KeeperPowerService::retime(quint32 assertionId, double timeoutSeconds, Completion done)
{
    for (auto &[process, keeper] : m_keepers) {
        if (keeper.id != assertionId || keeper.done || keeper.released ||
            process->state() != QProcess::Running)
            continue;
        // The keeper counts from when it reads the line, a moment after this clock: the watchdog
        // stays behind the keeper's own end.
        const double now = BootClockTimer::now();
        process->write(QByteArray(keeper::timeoutWord) + ' ' + QByteArray::number(timeoutSeconds, 'g', 17) +
                       '\n');
        keeper.startedAt = now;
        keeper.timeoutSeconds = timeoutSeconds;
        delete keeper.watchdog;
        keeper.watchdog = nullptr;
        if (timeoutSeconds > 0) {
            keeper.watchdog = new BootClockTimer(this);
            keeper.watchdog->start(timeoutSeconds + keeper::overrunGraceSeconds);
            connect(keeper.watchdog, &BootClockTimer::expired, process, &QProcess::kill);
        }
        keeper.retimes.push_back(std::move(done));
        const quint64 serial = ++keeper.retimesSent;
        // A keeper that does not answer is hung: ended, it counts as lost, and the wait ends.
        QProcess *const held = process;
        QTimer::singleShot(m_answerTimeoutMs, held, [this, held, serial] {
            const Keeper *waiting = find(held);
            if (waiting && waiting->retimesAnswered < serial) {
                qCWarning(lcKeeper) << "keeper" << waiting->id << "did not take its new timeout in time";
                held->kill();
            }
        });
        qCDebug(lcKeeper) << "keeper" << assertionId << "now holds for" << timeoutSeconds
                          << "s (0: no limit)";
        return;
    }
    done(Failure(int(keeper::HoldLost)));
}

int KeeperPowerService::runningKeepers() const
{
    int running = 0;
    for (const auto &[process, keeper] : m_keepers)
        running += process->state() != QProcess::NotRunning ? 1 : 0;
    return running;
}

} // namespace orvane
