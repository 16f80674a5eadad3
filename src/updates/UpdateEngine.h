// SPDX-License-Identifier: MIT
#pragma once

#include "updates/UpdateFeed.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdatePresenter.h"
#include "updates/UpdateTransfer.h"
#include "updates/Updater.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

#include <functional>
#include <memory>

namespace orvane {

class Clock;
class SettingsStore;

/// Everything the engine takes from its surroundings; `standard()` gives the real ones, tests
/// replace what they must.
struct UpdateEngineConfiguration
{
    /// Build-time feed and key (base64 Ed25519 public key); the settings keys "updateFeedURL" and
    /// "updatePublicKey" override them.
    QString feedUrl;
    QString publicKey;
    QString currentVersion;
    QString currentDisplayVersion;
    QString architecture;
    /// The engine's own settings (its keys all start with "update").
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<const Clock> clock;
    /// Where downloads wait until they are installed.
    QString stagingDirectory;
    InstallTarget installTarget;
    QProcessEnvironment environment;
    std::shared_ptr<Relauncher> relauncher;
    /// Asks the application to quit through its own quit path (which may refuse).
    std::function<void()> requestQuit;
    UpdateTransferOptions transfer;
    /// How often the engine looks whether a background check is due, and how far apart they are.
    int scheduleIntervalMs = 60 * 60 * 1000;
    double checkIntervalSeconds = 24 * 60 * 60;

    static UpdateEngineConfiguration standard();
};

/// The engine's updater: reads the feed, offers, downloads and verifies an update, hands the
/// installation to its delegate, and installs it when the application quits.
class UpdateEngine final : public Updater
{
    Q_OBJECT

public:
    enum class State
    {
        Idle,
        Checking,
        AwaitingChoice,
        Downloading,
        ReadyToInstall
    };

    UpdateEngine(UpdaterDelegate &delegate, UpdatePresenter &presenter,
                 UpdateEngineConfiguration configuration, QObject *parent = nullptr);
    ~UpdateEngine() override;

    bool canCheckForUpdates() const override { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool value) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool value) override;
    Result<void, UpdateError> start() override;
    void checkForUpdatesInBackground() override;

    /// A user-initiated check: windows for every outcome.
    void checkForUpdates();

    /// The version the user chose to skip, or empty.
    QString skippedVersion() const;
    State state() const { return m_cycle ? m_cycle->phase : State::Idle; }
    /// The verified download that waits for installation, or empty.
    QString stagedPackage() const;

    /// The application is ending: an installation that was asked for happens now.
    void applicationWillTerminate();
    /// The application ends without installing (a signal): a staged update stays for the next
    /// start, which verifies it again and installs it.
    void keepUpdateForNextStart() override;

    /// Run by the schedule timer: a background check when automatic checks are on and the last
    /// check is at least the check interval ago.
    void scheduledCheck();

private:
    /// One update cycle, from the check (or the restored download) until it ends; none while idle.
    struct Cycle
    {
        /// What happens to the verified download when the application ends.
        enum class OnQuit
        {
            Keep,
            Install,
            InstallAndRelaunch
        };

        quint64 id = 0;
        State phase = State::Checking;
        /// A user asked: "up to date" is said and a skipped version is offered again.
        bool userInitiated = false;
        /// Every outcome is shown in a window: a user asked, or chose to install.
        bool showsErrors = false;
        std::optional<UpdateItem> item;
        /// Where the download goes; once verified, the staged package.
        QString package;
        OnQuit onQuit = OnQuit::Keep;
    };

    void check(bool userInitiated);
    void beginCycle(State phase, bool userInitiated);
    /// The running cycle if it is `id` (handlers outlive their cycle), else null.
    Cycle *cycle(quint64 id);
    void onFeedFetched(const Result<void, UpdateError> &fetched);
    void onChoice(quint64 id, UpdatePresenter::Choice choice);
    void download(bool silent);
    void onDownloaded(const Result<void, UpdateError> &downloaded);
    void readyToInstall(bool userChoseToInstall);
    void installAndRelaunch(quint64 id);
    bool isTrusted(const UpdateItem &item) const;
    bool isVerifiedPackage(const UpdateItem &item, const QString &path) const;
    static QString stagedItemPath(const QString &package);
    void showLastInstallationError();
    void restoreStagedUpdate();
    /// Ends the running cycle: without error (declined, skipped, installed on quit) or with one,
    /// which may be routine (NoUpdateFound, Cancelled).
    void endCycle(const Result<void, UpdateError> &outcome);
    void setPhase(State phase);
    void publishCanCheck();
    UpdateTransfer *newTransfer();

    UpdaterDelegate &m_delegate;
    UpdatePresenter &m_presenter;
    UpdateEngineConfiguration m_configuration;
    QNetworkAccessManager m_network;
    QTimer m_scheduleTimer;
    QPointer<UpdateTransfer> m_transfer;

    bool m_started = false;
    bool m_canCheckForUpdates = false;
    QUrl m_feedUrl;
    QByteArray m_publicKey;
    std::optional<Cycle> m_cycle;
    quint64 m_lastCycleId = 0;
};

} // namespace orvane
