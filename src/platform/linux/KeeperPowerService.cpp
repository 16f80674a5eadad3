// SPDX-License-Identifier: MIT
#include "platform/linux/KeeperPowerService.h"

#include "common/LogCategories.h"
#include "keeper/BootClockTimer.h"
#include "keeper/KeeperProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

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
    // Released keepers are letting go right now; held ones let go when their control pipe closes.
    for (auto &[id, keeper] : m_keepers) {
        delete keeper.watchdog;
        keeper.process->closeWriteChannel();
    }
    for (auto &[id, keeper] : m_keepers)
        finish(keeper.process, releaseGraceMs);
    m_keepers.clear();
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

PowerService::CreateResult KeeperPowerService::create(const PowerAssertionRequest &request)
{
    const double startedAt = BootClockTimer::now();
    auto *process = new QProcess(&m_context);
    process->setProgram(m_keeperPath);
    process->setArguments(keeperArguments(request));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its own session from the first instruction on (the keeper repeats this itself).
    process->setChildProcessModifier([] { ::setsid(); });
    process->start();

    const QDeadlineTimer deadline(m_answerTimeoutMs);
    if (!process->waitForStarted(static_cast<int>(deadline.remainingTime()))) {
        const bool failedToStart = process->error() == QProcess::FailedToStart;
        qCWarning(lcKeeper).noquote() << "cannot start the keeper" << m_keeperPath << process->errorString();
        finish(process, 0);
        return failedToStart ? keeper::CouldNotStart : keeper::DidNotAnswer;
    }
    while (!process->canReadLine() && process->state() == QProcess::Running && !deadline.hasExpired())
        process->waitForReadyRead(static_cast<int>(deadline.remainingTime()));

    if (!process->canReadLine()) {
        const bool ended = process->state() == QProcess::NotRunning;
        qCWarning(lcKeeper).noquote()
            << "the keeper" << m_keeperPath << (ended ? "ended without answering" : "did not answer in time");
        finish(process, 0);
        return ended ? keeper::CouldNotStart : keeper::DidNotAnswer;
    }
    const QList<QByteArray> answer = process->readLine().trimmed().split(' ');
    bool numeric = false;
    const qint64 value = answer.value(1).toLongLong(&numeric);
    if (answer.size() == 2 && answer.first() == keeper::failWord && numeric && value > 1 && value < 256) {
        qCWarning(lcKeeper) << "the keeper took no inhibitor, code" << value;
        finish(process, m_answerTimeoutMs);
        return static_cast<int>(value);
    }
    if (answer.size() != 2 || answer.first() != keeper::readyWord || !numeric ||
        value != process->processId()) {
        qCWarning(lcKeeper) << "the keeper answered something else than READY or FAIL";
        finish(process, 0);
        return keeper::DidNotAnswer;
    }

    const auto id = static_cast<quint32>(value);
    qCDebug(lcKeeper) << "keeper" << id << "holds"
                      << (request.keepDisplayAwake ? "system and display" : "system") << "awake for"
                      << request.timeoutSeconds << "s (0: no limit)";
    forget(id); // an ended keeper whose pid came round again
    Keeper keeper{process, nullptr};
    if (request.timeoutSeconds > 0) {
        keeper.watchdog = new BootClockTimer(&m_context);
        const double killAt = startedAt + request.timeoutSeconds + keeper::overrunGraceSeconds;
        keeper.watchdog->start(killAt - BootClockTimer::now());
        QObject::connect(keeper.watchdog, &BootClockTimer::expired, process, &QProcess::kill);
    }
    QObject::connect(
        process, &QProcess::finished, &m_context, [this, id] { forget(id); }, Qt::QueuedConnection);
    m_keepers[id] = keeper;
    return id;
}

void KeeperPowerService::release(quint32 assertionId)
{
    const auto it = m_keepers.find(assertionId);
    if (it == m_keepers.end() || it->second.process->state() == QProcess::NotRunning)
        return;
    QProcess *process = it->second.process;
    // Closing the control pipe is the release; the keeper lets go and exits.
    qCDebug(lcKeeper) << "releasing keeper" << assertionId;
    process->closeWriteChannel();
    QTimer::singleShot(releaseGraceMs, process, &QProcess::kill);
}

void KeeperPowerService::forget(quint32 id)
{
    const auto it = m_keepers.find(id);
    if (it == m_keepers.end())
        return;
    delete it->second.watchdog;
    it->second.process->deleteLater();
    m_keepers.erase(it);
}

int KeeperPowerService::runningKeepers() const
{
    int running = 0;
    for (const auto &[id, keeper] : m_keepers)
        running += keeper.process->state() != QProcess::NotRunning ? 1 : 0;
    return running;
}

} // namespace orvane
