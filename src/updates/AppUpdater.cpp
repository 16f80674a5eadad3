// SPDX-License-Identifier: MIT
#include "updates/AppUpdater.h"

#include "common/AppStrings.h"
#include "session/AwakeSession.h"
#include "updates/UpdateEngineController.h"
#include "updates/UpdateError.h"

#include <utility>

namespace orvane {

// Sits between the update engine and the awake session and decides when an installation may go
// ahead. startUpdates builds the controller through the factory, subscribes to engine and session,
// and starts the engine last. The engine then calls back through the delegate methods, which wrap
// its install handlers with installationStep and park them in the gate while the session is active
// or starting. Session changes queue resumeInstallationIfIdle, which lets a parked step go.
// m_currentInstallation and m_installationRequested remember the handler let through, so that
// deferInstallationOnQuit can park it again.
AppUpdater &AppUpdater::shared()
{
    // Deliberately never destroyed: the engine's network objects must not outlive the application
    // object during static destruction, and the process ends right after.
    static AppUpdater *const instance = new AppUpdater([](UpdaterDelegate &delegate, const UpdateHost &host) {
        return std::make_unique<UpdateEngineController>(delegate, host);
    });
    return *instance;
}

AppUpdater::AppUpdater(ControllerFactory factory, QObject *parent)
    : QObject(parent), m_factory(std::move(factory))
{}

AppUpdater::~AppUpdater()
{
    // QObject's own disconnect runs only after the members are destroyed, and the session's slot
    // uses `this` unguarded, so the connections are cut here first.
    for (const QMetaObject::Connection &subscription : std::as_const(m_subscriptions))
        QObject::disconnect(subscription);
}

UpdateInstallationGate &AppUpdater::installationGate()
{
    // The predicate reads m_session at each call, so a gate made before startUpdates still sees
    // the session set later.
    if (!m_installationGate) {
        QPointer<AppUpdater> weakSelf(this);
        m_installationGate = std::make_unique<UpdateInstallationGate>([weakSelf] {
            // A gone updater or session never holds anything back.
            return weakSelf && weakSelf->m_session &&
                   (weakSelf->m_session->isActive() || weakSelf->m_session->isStarting());
        });
    }
    return *m_installationGate;
}

void AppUpdater::setStatus(const QString &status)
{
    // Stored before the signals, so a directly connected slot that reads the property gets the new
    // value; the assign methods keep the same order.
    m_status = status;
    Q_EMIT statusChanged(m_status);
    Q_EMIT changed();
}

void AppUpdater::assignCanCheckForUpdates(bool value)
{
    m_canCheckForUpdates = value;
    Q_EMIT canCheckForUpdatesChanged(value);
    Q_EMIT changed();
}

void AppUpdater::assignAutomaticallyChecks(bool value)
{
    m_automaticallyChecks = value;
    Q_EMIT automaticallyChecksChanged(value);
    Q_EMIT changed();
}

void AppUpdater::assignAutomaticallyInstalls(bool value)
{
    m_automaticallyInstalls = value;
    Q_EMIT automaticallyInstallsChanged(value);
    Q_EMIT changed();
}

void AppUpdater::assignWaitingForSession(bool value)
{
    m_waitingForSession = value;
    Q_EMIT waitingForSessionChanged(value);
    Q_EMIT changed();
}

void AppUpdater::startUpdates(const AwakeSession *session, const UpdateHost &host)
{
    if (m_controller)
        return;
    m_session = session;
    m_controller = m_factory(*this, host);
    // With no controller stored, a later startUpdates call passes the guard above and asks the
    // factory again.
    if (!m_controller)
        return;
    Updater &updater = m_controller->updater();
    QPointer<AppUpdater> weakSelf(this);

    // Each setting is delivered first with its current value, then at every change, always on a
    // later turn of the event loop.
    auto observe = [&](void (Updater::*signal)(bool), bool current, void (AppUpdater::*assign)(bool)) {
        auto deliver = [weakSelf, assign](bool value) {
            if (weakSelf)
                (weakSelf.data()->*assign)(value);
        };
        // Posted before the connection exists and before the engine starts, so the older value
        // lands first: with false now and true during start(), the mirror gets false, then true.
        QMetaObject::invokeMethod(
            this, [deliver, current] { deliver(current); }, Qt::QueuedConnection);
        m_subscriptions.append(QObject::connect(&updater, signal, this, deliver, Qt::QueuedConnection));
    };
    observe(&Updater::canCheckForUpdatesChanged, updater.canCheckForUpdates(),
            &AppUpdater::assignCanCheckForUpdates);
    observe(&Updater::automaticallyChecksForUpdatesChanged, updater.automaticallyChecksForUpdates(),
            &AppUpdater::assignAutomaticallyChecks);
    // The engine's automatic download setting is what feeds automaticallyInstalls.
    observe(&Updater::automaticallyDownloadsUpdatesChanged, updater.automaticallyDownloadsUpdates(),
            &AppUpdater::assignAutomaticallyInstalls);

    if (session) {
        auto resume = [weakSelf] {
            if (weakSelf)
                weakSelf->resumeInstallationIfIdle();
        };
        // Equal consecutive values are suppressed where they arise; the call itself waits for a
        // later turn, so that the session has settled.
        // A session that is still starting holds back as one that runs.
        auto deliverActive = [this, resume, session](bool) {
            // The signal's argument is ignored, because it says nothing of a session that is still
            // starting. Going from starting to active leaves this true and queues nothing; ending
            // turns it false and queues a resume.
            const bool active = session->isActive() || session->isStarting();
            if (m_lastSessionActive == active)
                return;
            m_lastSessionActive = active;
            QMetaObject::invokeMethod(this, resume, Qt::QueuedConnection);
        };
        // m_lastSessionActive is still empty and so equals neither value: this first call always
        // queues one resume, whatever the session's state.
        deliverActive(false);
        m_subscriptions.append(
            QObject::connect(session, &AwakeSession::isActiveChanged, this, deliverActive));
    }

    if (const Result<void, UpdateError> started = updater.start(); !started.ok()) {
        const UpdateError &failure = started.error();
        // Not a fault of this copy: it is updated another way, which is said once, calmly.
        if (failure.code == int(UpdateErrorCode::PackageManaged) ||
            failure.code == int(UpdateErrorCode::NotReleaseArchive)) {
            // Both fields are set before the signals, so a slot can read packageManaged() along
            // with the text. For NotReleaseArchive it stays false.
            m_updatedElsewhere = failure.description;
            m_packageManaged = failure.code == int(UpdateErrorCode::PackageManaged);
            Q_EMIT updatedElsewhereChanged(m_updatedElsewhere);
            Q_EMIT changed();
            return;
        }
        setStatus(AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Updates couldn\u2019t start: %@"),
                                     {failure.description}));
        // The controller stays in place after a failed start, so calling startUpdates again does
        // not retry.
        return;
    }
    // Asks the engine rather than the mirror, which may still hold its initial true while the
    // first delivery is queued.
    if (updater.automaticallyChecksForUpdates())
        updater.checkForUpdatesInBackground();
}

void AppUpdater::resumeInstallationIfIdle()
{
    installationGate().resumeIfIdle();
    // Read after the attempt, so the flag reports what the gate still holds.
    assignWaitingForSession(installationGate().hasPendingInstallation());
}

UpdateInstallationGate::Installation AppUpdater::installationStep(Handler handler)
{
    QPointer<AppUpdater> weakSelf(this);
    return [weakSelf, handler = std::move(handler)] {
        if (!weakSelf)
            return;
        // Both fields are set before the handler runs, since it may lead to a quit that asks
        // deferInstallationOnQuit. The copy kept here allows the same handler to be parked again.
        weakSelf->m_currentInstallation = handler;
        weakSelf->m_installationRequested = true;
        weakSelf->assignWaitingForSession(false);
        if (handler)
            handler();
    };
}

bool AppUpdater::updaterShouldPostponeRelaunchForUpdate(Handler installHandler)
{
    // The handler is copied into the step because the idle path below still needs it. There the
    // step does not run, so that path records the same two fields itself and returns false for the
    // engine to carry on.
    const bool busy = installationGate().deferIfBusy(installationStep(installHandler));
    assignWaitingForSession(busy);
    if (busy)
        return true;
    m_currentInstallation = std::move(installHandler);
    m_installationRequested = true;
    return false;
}

bool AppUpdater::updaterWillInstallUpdateOnQuit(Handler immediateInstallHandler)
{
    // Parked even when the session is idle; the queued resume below then releases it on a later
    // turn, outside the engine's delegate call.
    installationGate().setPendingInstallation(installationStep(std::move(immediateInstallHandler)));
    // Taken from the session, not from the gate: with an idle session a step is pending for a
    // moment, yet nothing waits for the session.
    assignWaitingForSession(m_session && (m_session->isActive() || m_session->isStarting()));
    QPointer<AppUpdater> weakSelf(this);
    QMetaObject::invokeMethod(
        this,
        [weakSelf] {
            if (weakSelf)
                weakSelf->resumeInstallationIfIdle();
        },
        Qt::QueuedConnection);
    return true;
}

void AppUpdater::updaterDidAbortWithError(const UpdateError &error)
{
    installationGate().clearPendingInstallation();
    m_currentInstallation = nullptr;
    m_installationRequested = false;
    assignWaitingForSession(false);
    // The pending state is dropped for this code too; only the status message is skipped.
    if (error.code == static_cast<int>(UpdateErrorCode::NoUpdateFound))
        return;
    setStatus(AppStrings::text(
        QT_TRANSLATE_NOOP("Localizable", "Update check failed. Your current version will keep working.")));
}

QStringList AppUpdater::allowedSystemProfileKeys()
{
    return {};
}

void AppUpdater::applicationWillQuitWithoutInstalling()
{
    // Clearing the request also makes a later deferInstallationOnQuit return false, so it cannot
    // hold up this exit.
    installationGate().clearPendingInstallation();
    m_currentInstallation = nullptr;
    m_installationRequested = false;
    if (m_controller)
        m_controller->updater().keepUpdateForNextStart();
}

bool AppUpdater::deferInstallationOnQuit()
{
    if (!m_installationRequested)
        return false;
    // Covers a session that began after the installation was let through: requested while idle,
    // then active by the time of the quit, so the quit is held.
    if (!m_session || !(m_session->isActive() || m_session->isStarting()))
        return false;
    if (!m_currentInstallation)
        return false;
    // Reset so that one request holds the quit once: asked again before the parked step has run,
    // this returns false. The step sets the flag anew when it runs.
    m_installationRequested = false;
    installationGate().setPendingInstallation(installationStep(m_currentInstallation));
    assignWaitingForSession(true);
    return true;
}

} // namespace orvane
