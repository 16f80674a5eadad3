// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PowerService.h"

#include <QString>

#include <map>

class QProcess;
class QTimer;

namespace orvane {

class BootClockTimer;

/// The Linux power service: one awake keeper process (`orvane-keeper`) per assertion. The keeper
/// takes the desktop's inhibitors on its own bus connections and ends the hold by itself at the
/// timeout or when this application goes away; the assertion id is its process id.
///
/// `create` starts the keeper and returns; its answer (or the end of the wait for it) completes the
/// request from the event loop, so a power service that hangs blocks nothing here. A keeper still
/// running 2 seconds after its timeout is killed. A keeper that ends without having been released
/// is reported through `assertionLost`. Failure codes: keeper::FailureCode.
class KeeperPowerService final : public PowerService
{
    Q_OBJECT

public:
    /// `keeperPath`: the keeper executable; `answerTimeoutMs`: how long to wait for its answer.
    explicit KeeperPowerService(QString keeperPath, int answerTimeoutMs = defaultAnswerTimeoutMs);
    ~KeeperPowerService() override;

    KeeperPowerService(const KeeperPowerService &) = delete;
    KeeperPowerService &operator=(const KeeperPowerService &) = delete;

    void create(const PowerAssertionRequest &request, Completion done) override;
    void release(quint32 assertionId) override;

    /// Keepers started by this service that have not ended yet (starting, held or releasing).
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
        QTimer *answerTimer = nullptr;
        Completion done;      ///< set until the keeper has answered
        double startedAt = 0; ///< CLOCK_BOOTTIME
        double timeoutSeconds = 0;
        quint32 id = 0; ///< once READY
        bool released = false;
        int lostCode = 0; ///< from a LOST line
    };

    void readAnswer(QProcess *process);
    void answer(Keeper &keeper, CreateResult result);
    void keeperEnded(QProcess *process);
    Keeper *find(QProcess *process);

    QString m_keeperPath;
    int m_answerTimeoutMs;
    std::map<QProcess *, Keeper> m_keepers;
};

} // namespace orvane
