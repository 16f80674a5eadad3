// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PowerService.h"

#include <QObject>
#include <QString>

#include <map>

class QProcess;

namespace orvane {

class BootClockTimer;

/// The Linux power service: one awake keeper process (`orvane-keeper`) per assertion. The keeper
/// takes the desktop's inhibitors on its own bus connections and ends the hold by itself at the
/// timeout or when this application goes away; the assertion id is its process id.
///
/// `create` waits a bounded time for the keeper's answer; a keeper still running 2 seconds after
/// its timeout is killed. Failure codes: keeper::FailureCode.
class KeeperPowerService final : public PowerService
{
public:
    /// `keeperPath`: the keeper executable; `answerTimeoutMs`: how long `create` waits for it.
    explicit KeeperPowerService(QString keeperPath, int answerTimeoutMs = defaultAnswerTimeoutMs);
    ~KeeperPowerService() override;

    KeeperPowerService(const KeeperPowerService &) = delete;
    KeeperPowerService &operator=(const KeeperPowerService &) = delete;

    CreateResult create(const PowerAssertionRequest &request) override;
    void release(quint32 assertionId) override;

    /// Keepers started by this service that have not ended yet (held or releasing).
    int runningKeepers() const;

    /// The keeper beside the running executable (build tree), else in ../libexec (installation),
    /// else at the configured installation path.
    static QString locateKeeper();

    static constexpr int defaultAnswerTimeoutMs = 4000;

private:
    struct Keeper
    {
        QProcess *process = nullptr;
        BootClockTimer *watchdog = nullptr;
    };

    void forget(quint32 id);

    QString m_keeperPath;
    int m_answerTimeoutMs;
    QObject m_context; // parent of the processes and timers
    std::map<quint32, Keeper> m_keepers;
};

} // namespace orvane
