// SPDX-License-Identifier: MIT
#pragma once

#include "session/AwakeSession.h" // QPointer<AwakeSession> needs the complete type
#include "updates/UpdateInstallationGate.h"
#include "updates/Updater.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

/// The application's one updater (the design's name for it, kept): wraps the update engine's
/// controller, answers its delegate calls, mirrors its settings for the preferences view, and holds
/// every installation (which ends the application) back while the awake session is active.
///
/// Each observable property emits its NOTIFY signal on every assignment, also of an equal value,
/// and `changed()` after each of them. The mirrors change only through the engine's reports,
/// delivered on a later turn of the main event loop. Main thread only.
class AppUpdater : public QObject, public UpdaterDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks NOTIFY automaticallyChecksChanged)
    Q_PROPERTY(bool automaticallyInstalls READ automaticallyInstalls NOTIFY automaticallyInstallsChanged)
    Q_PROPERTY(bool waitingForSession READ waitingForSession NOTIFY waitingForSessionChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString updatedElsewhere READ updatedElsewhere NOTIFY updatedElsewhereChanged)

public:
    /// Makes the engine's controller, not started, with the given delegate for its updater and the
    /// application's windows and quit path.
    using ControllerFactory =
        std::function<std::unique_ptr<UpdaterController>(UpdaterDelegate &delegate, const UpdateHost &host)>;

    /// The one instance of the application run, made on first use over the standard engine.
    static AppUpdater &shared();

    /// An updater over the engine that `factory` makes (tests hand in a fake engine).
    explicit AppUpdater(ControllerFactory factory, QObject *parent = nullptr);
    ~AppUpdater() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    bool automaticallyInstalls() const { return m_automaticallyInstalls; }
    bool waitingForSession() const { return m_waitingForSession; }
    QString status() const { return m_status; }
    /// How this copy is updated when it cannot update itself (a build without a feed, a package
    /// manager's installation, a folder that is not an unpacked release archive); empty when it can.
    QString updatedElsewhere() const { return m_updatedElsewhere; }
    /// A package manager (or a build without an update feed) updates this copy, not Orvane.
    bool packageManaged() const { return m_packageManaged; }
    /// The preferences view clears the status before a user-initiated check.
    void setStatus(const QString &status);

    /// The engine's controller, made by `startUpdates`; null before. Through it the preferences
    /// view writes the engine's settings and starts a user-initiated check.
    UpdaterController *controller() const { return m_controller.get(); }
    /// The session whose activity holds installations back; null once it is gone.
    const AwakeSession *session() const { return m_session.data(); }

    /// Sets up the engine with the application's windows and quit path (`host`), subscribes to it
    /// and to the session, and starts it. Once per run: a second call does nothing.
    void startUpdates(const AwakeSession *session, const UpdateHost &host = {});

    /// Lets a held-back installation go if the session is no longer active.
    void resumeInstallationIfIdle();

    /// Asked before the application quits: true means keep running, because the installation that
    /// was let through now waits for the session to end.
    bool deferInstallationOnQuit();

    /// The application ends now whatever waits (a signal): an update that waits is kept for the
    /// next start rather than installed on the way out.
    void applicationWillQuitWithoutInstalling();

    bool updaterShouldPostponeRelaunchForUpdate(Handler installHandler) override;
    bool updaterWillInstallUpdateOnQuit(Handler immediateInstallHandler) override;
    void updaterDidAbortWithError(const UpdateError &error) override;
    QStringList allowedSystemProfileKeys() override;

    /// The engine has been told to go ahead with an installation that has not ended the application.
    bool installationRequested() const { return m_installationRequested; }
    bool hasCurrentInstallation() const { return bool(m_currentInstallation); }
    UpdateInstallationGate &installationGate();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksChanged(bool value);
    void automaticallyInstallsChanged(bool value);
    void waitingForSessionChanged(bool value);
    void statusChanged(const QString &value);
    void updatedElsewhereChanged(const QString &value);
    /// After every assignment of any observable property.
    void changed();

private:
    UpdateInstallationGate::Installation installationStep(Handler handler);
    void assignCanCheckForUpdates(bool value);
    void assignAutomaticallyChecks(bool value);
    void assignAutomaticallyInstalls(bool value);
    void assignWaitingForSession(bool value);

    ControllerFactory m_factory;

    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecks = true;
    bool m_automaticallyInstalls = true;
    bool m_waitingForSession = false;
    bool m_packageManaged = false;
    QString m_status;
    QString m_updatedElsewhere;
    std::unique_ptr<UpdaterController> m_controller;
    QPointer<const AwakeSession> m_session;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_installationRequested = false;
    Handler m_currentInstallation;
    std::unique_ptr<UpdateInstallationGate> m_installationGate;
    std::optional<bool> m_lastSessionActive;
};

} // namespace orvane
