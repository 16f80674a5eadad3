// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PowerService.h"

#include <QString>

#include <deque>
#include <map>
#include <optional>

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
///
/// `retime` tells a held keeper its new timeout over its control pipe; no process starts. After
/// `prepare`, one keeper waits in standby, holding nothing, and the next `create` hands it the
/// request instead of starting a process; a new standby keeper starts once that one has answered.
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
    void retime(quint32 assertionId, double timeoutSeconds, Completion done) override;
    void prepare() override;

    /// Keepers started by this service that have not ended yet (starting, held or releasing).
    int runningKeepers() const;
    /// Keeper processes started so far, standby keepers included.
    int keeperStarts() const { return m_starts; }
    /// The process id of the keeper waiting in standby, 0 when none waits.
    qint64 standbyProcessId() const;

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
        int lostCode = 0;                                    ///< from a LOST line
        std::optional<PowerAssertionRequest> standbyRequest; ///< handed to a standby keeper
        std::deque<Completion> retimes;                      ///< sent, not answered yet, oldest first
        quint64 retimesSent = 0;
        quint64 retimesAnswered = 0;
    };

    void readAnswer(QProcess *process);
    void answer(Keeper &keeper, CreateResult result);
    void keeperEnded(QProcess *process);
    Keeper *find(QProcess *process);
    QProcess *newProcess(const QStringList &arguments);
    void startStandby();
    void replenishStandby();

    QString m_keeperPath;
    int m_answerTimeoutMs;
    std::map<QProcess *, Keeper> m_keepers;
    QProcess *m_standby = nullptr;
    bool m_keepsStandby = false;
    int m_starts = 0;
};

} // namespace orvane
