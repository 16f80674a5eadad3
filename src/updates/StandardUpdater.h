// SPDX-License-Identifier: MIT
#pragma once

#include "updates/UpdateFeed.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateTransfer.h"
#include "updates/UpdateUserDriver.h"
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
struct UpdaterConfiguration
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

    static UpdaterConfiguration standard();
};

/// The engine's updater: reads the feed, offers, downloads and verifies an update, hands the
/// installation to its delegate, and installs it when the application quits.
class StandardUpdater final : public Updater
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

    StandardUpdater(UpdaterDelegate &delegate, UpdateUserDriver &userDriver,
                    UpdaterConfiguration configuration, QObject *parent = nullptr);
    ~StandardUpdater() override;

    bool canCheckForUpdates() const override { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool value) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool value) override;
    std::optional<UpdateError> start() override;
    void checkForUpdatesInBackground() override;

    /// A user-initiated check: windows for every outcome.
    void checkForUpdates();

    /// The version the user chose to skip, or empty.
    QString skippedVersion() const;
    State state() const { return m_state; }
    /// The verified download that waits for installation, or empty.
    QString stagedPackage() const { return m_stagedPackage; }

    /// The application is ending: an installation that was asked for happens now.
    void applicationWillTerminate();
    /// The application ends without installing (a signal): a staged update stays for the next
    /// start, which verifies it again and installs it.
    void keepUpdateForNextStart() override;

    /// Run by the schedule timer: a background check when automatic checks are on and the last
    /// check is at least the check interval ago.
    void scheduledCheck();

private:
    void check(bool userInitiated);
    void onFeedFetched(const std::optional<UpdateError> &error);
    void onChoice(quint64 cycle, UpdateUserDriver::Choice choice);
    void download(bool silent);
    void onDownloaded(const std::optional<UpdateError> &error);
    void readyToInstall(bool userChoseToInstall);
    void installAndRelaunch(quint64 cycle);
    bool isTrusted(const UpdateItem &item) const;
    bool isVerifiedPackage(const UpdateItem &item, const QString &path) const;
    static QString stagedItemPath(const QString &package);
    void showLastInstallationError();
    void restoreStagedUpdate();
    void endCycle(const std::optional<UpdateError> &error);
    void setState(State state);
    UpdateTransfer *newTransfer();

    UpdaterDelegate &m_delegate;
    UpdateUserDriver &m_userDriver;
    UpdaterConfiguration m_configuration;
    QNetworkAccessManager m_network;
    QTimer m_scheduleTimer;
    QPointer<UpdateTransfer> m_transfer;

    bool m_started = false;
    bool m_canCheckForUpdates = false;
    QUrl m_feedUrl;
    QByteArray m_publicKey;
    State m_state = State::Idle;
    quint64 m_cycle = 0;
    bool m_userInitiated = false;
    bool m_showsErrors = false;
    std::optional<UpdateItem> m_item;
    QString m_stagedPackage;
    bool m_installOnQuit = false;
    bool m_relaunchAfterInstall = false;
};

} // namespace orvane
