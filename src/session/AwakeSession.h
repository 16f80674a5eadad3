// SPDX-License-Identifier: MIT
#pragma once

#include "common/SessionDurations.h"
#include "session/PowerAssertion.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <QList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace orvane {

class Clock;
class PowerService;
class SettingsStore;

/// The awake session: whether the machine is kept awake, until when, with which options, and why
/// the last attempt failed. Owns the one power assertion and a 1-second timer that ends timed
/// sessions. Every operation runs on the main thread; failures only ever land in `error`.
///
/// Starting waits for the power service without blocking: the session becomes active once the
/// assertion holds. A hold that is lost while the session runs is taken again for the time that
/// remains; when that fails, or the hold is lost more than three times within a minute, the
/// session ends with the failure in `error`, as a failed start does.
///
/// Each observable property emits its NOTIFY signal on every assignment, also of an equal value,
/// and `changed()` after each of them.
class AwakeSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(QVariant deadline READ deadlineVariant NOTIFY deadlineChanged)
    Q_PROPERTY(double now READ now NOTIFY nowChanged)
    Q_PROPERTY(QVariant error READ errorVariant NOTIFY errorChanged)
    Q_PROPERTY(
        int durationMinutes READ durationMinutes WRITE setDurationMinutes NOTIFY durationMinutesChanged)
    Q_PROPERTY(bool keepDisplayAwake READ keepDisplayAwake NOTIFY keepDisplayAwakeChanged)
    Q_PROPERTY(
        bool activateAtLaunch READ activateAtLaunch WRITE setActivateAtLaunch NOTIFY activateAtLaunchChanged)

public:
    /// The selectable durations in minutes, in the order shown; 0 lasts until turned off.
    static constexpr std::array<int, 7> durationOptions = sessionDurationOptions;

    AwakeSession(SettingsStore &settings, std::shared_ptr<PowerService> powerService,
                 std::shared_ptr<const Clock> clock, bool startsTimer, QObject *parent = nullptr);
    ~AwakeSession() override;

    bool isActive() const { return m_isActive; }
    /// A start was asked for and its outcome is not known yet; `isActiveChanged` follows either way.
    bool isStarting() const { return m_starting; }
    std::optional<double> deadline() const { return m_deadline; }
    double now() const { return m_now; }
    std::optional<QString> error() const { return m_error; }
    int durationMinutes() const { return m_durationMinutes; }
    bool keepDisplayAwake() const { return m_keepDisplayAwake; }
    bool activateAtLaunch() const { return m_activateAtLaunch; }

    /// Stores the duration (0 when it is not one of `durationOptions`) and persists it; a running
    /// session is not touched.
    void setDurationMinutes(int minutes);
    void setActivateAtLaunch(bool value);

    /// How one `start` ended.
    enum class StartOutcome
    {
        Started,  ///< the session runs as asked
        Failed,   ///< nothing changed; `error` says why
        Replaced, ///< a later start or a stop came first; nothing of this one is kept
    };

    /// Starts or restarts a session at `at`, ending at `until`, else after `durationMinutes`
    /// (none: until turned off). A failure only sets `error`. `settled` runs once the outcome is
    /// known, also when a later start or a stop came first. A preference that could not be saved
    /// stays in `error` when the session starts: the session runs, the setting will not last.
    void start(double at, std::optional<double> until = std::nullopt,
               std::function<void(StartOutcome)> settled = {});
    /// Starts like `start`, for `minutes` (0: until turned off) instead of `durationMinutes`, which
    /// stays as it is.
    void startFor(double at, int minutes, std::function<void(StartOutcome)> settled = {});
    /// Starts like `start`, ending at `until` (none: until turned off or released), for holds
    /// that the core keeps beside the session (a process's life): `startedOnItsOwn` is false
    /// for it.
    void startHeld(double at, std::optional<double> until, std::function<void(StartOutcome)> settled = {});
    /// Moves the end of the running session to `until` (none: no end of its own), in force at once
    /// by the wall clock; the hold gets the matching timeout. A hold that cannot be given it is
    /// lost, and the session ends as for a lost hold. Nothing without a running session.
    void retimeTo(std::optional<double> until);
    /// Whether the running session was started for itself (the panel, an agent, a schedule, the
    /// command line) rather than by `startHeld`.
    bool startedOnItsOwn() const { return m_startedOnItsOwn; }
    void stop();
    void tick(double now);
    void toggle();
    void setKeepDisplayAwake(bool value);
    QString remainingText() const;

    /// While one lives, the preferences set on the session are written to the settings file only
    /// once the hold of the start that follows has been asked for (or that start has settled, or
    /// the scope ends): a synchronous write of the file (with its flushes to disk) would otherwise
    /// delay the hold by milliseconds. A start's outcome still comes after its preferences' write,
    /// so what it reports (an unsaved preference in `error`) is as before.
    class DeferredPreferences
    {
    public:
        explicit DeferredPreferences(AwakeSession &session);
        ~DeferredPreferences();
        DeferredPreferences(const DeferredPreferences &) = delete;
        DeferredPreferences &operator=(const DeferredPreferences &) = delete;

    private:
        AwakeSession &m_session;
    };

    /// Sets the error text shown to the user (also used for failures outside the session).
    void setError(const std::optional<QString> &error);

    /// Says whether a start may go ahead now: the reason it may not, or nothing.
    using StartCheck = std::function<std::optional<QString>()>;
    /// Adds a rule that every start asks first, whoever starts (panel, status item, agent,
    /// schedule, command line, launch). A refused start fails with the reason in `error` and
    /// leaves a running session as it is.
    void addStartCheck(StartCheck check);
    /// Ends the session for a reason the user did not give: the hold is released, `error` says
    /// `reason`, and `endedUnasked` follows. Nothing happens while no session runs or starts.
    void endUnasked(const QString &reason);

    const Clock &clock() const { return *m_clock; }
    const PowerAssertion &assertion() const { return m_assertion; }

Q_SIGNALS:
    void isActiveChanged(bool isActive);
    void deadlineChanged();
    void nowChanged(double now);
    void errorChanged();
    void durationMinutesChanged(int durationMinutes);
    void keepDisplayAwakeChanged(bool keepDisplayAwake);
    void activateAtLaunchChanged(bool activateAtLaunch);
    /// After every assignment of any observable property.
    void changed();
    /// A start has taken effect (after `isActiveChanged`); `startedOnItsOwn` says which kind.
    void started();
    /// The session ended for a reason the user did not give (a rule, a hold lost for good);
    /// `reason` is what `error` says.
    void endedUnasked(const QString &reason);

private:
    /// A preference write's outcome: a failure is shown and remembered until one succeeds.
    void notePreferenceStored(const Result<void, QString> &stored);
    /// Writes a preference now, or later while a `DeferredPreferences` lives.
    void storePreference(std::function<Result<void, QString>()> store);
    void flushPreferences();
    static int validDuration(qint64 minutes);
    void startWithTimeout(double at, std::optional<double> timeout, std::function<void(StartOutcome)> settled,
                          bool onItsOwn = true);
    void holdLost();
    void holdInterrupted(bool interrupted);
    /// Hands `outcome` to the starts that a later one took over.
    void settleTakenOver(StartOutcome outcome);
    void storeKeepDisplayAwake(bool value);
    void endWithError(const QString &error);
    void assignIsActive(bool value);
    void assignDeadline(std::optional<double> value);
    void assignNow(double value);
    void assignKeepDisplayAwake(bool value);
    QVariant deadlineVariant() const;
    QVariant errorVariant() const;

    SettingsStore &m_settings;
    std::shared_ptr<const Clock> m_clock;
    PowerAssertion m_assertion;
    QTimer *m_timer = nullptr;

    bool m_isActive = false;
    std::optional<double> m_deadline;
    double m_now = 0;
    std::optional<QString> m_error;
    int m_durationMinutes = 0;
    bool m_keepDisplayAwake = true;
    bool m_activateAtLaunch = false;
    QList<double> m_losses; ///< when the hold was lost lately
    bool m_starting = false;
    bool m_startedOnItsOwn = true;
    /// Completions of starts that a later start (still under way) took over.
    std::vector<std::function<void(StartOutcome)>> m_takenOver;
    /// Why the last preference write failed; cleared by the next one that succeeds.
    std::optional<QString> m_unsavedPreference;
    int m_deferringPreferences = 0;
    std::vector<std::function<Result<void, QString>()>> m_pendingPreferences;
    std::vector<StartCheck> m_startChecks;
};

} // namespace orvane
