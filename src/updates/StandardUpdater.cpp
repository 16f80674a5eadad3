// SPDX-License-Identifier: MIT
#include "updates/StandardUpdater.h"

#include "common/AppIdentity.h"
#include "common/Clock.h"
#include "common/SettingsStore.h"
#include "session/AppStrings.h"
#include "updates/UpdateBuildSettings.h"
#include "updates/UpdateSignature.h"
#include "updates/UpdateUserDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace orvane {

namespace {

// Carries one update at a time from the feed to the installed package, as a state machine moved by
// setState(). check() fetches the feed, onFeedFetched() picks an item and either downloads it
// silently or asks the user, and onDownloaded() verifies the file. installAndRelaunch() only asks
// the application to quit; the replacement happens in applicationWillTerminate(). endCycle()
// cleans up when a cycle stops before that. Both raise m_cycle, so a choice or handler handed out
// with an older number is ignored. Nothing is checked until start() has succeeded.
const QString automaticallyChecksKey = QStringLiteral("updateAutomaticallyChecks");
const QString automaticallyDownloadsKey = QStringLiteral("updateAutomaticallyDownloads");
const QString skippedVersionKey = QStringLiteral("updateSkippedVersion");
const QString lastCheckTimeKey = QStringLiteral("updateLastCheckTime");
const QString feedUrlKey = QStringLiteral("updateFeedURL");
const QString publicKeyKey = QStringLiteral("updatePublicKey");

UpdateError notConfigured(const QString &text)
{
    return {UpdateErrorCode::NotConfigured, AppStrings::text(text)};
}

} // namespace

UpdaterConfiguration UpdaterConfiguration::standard()
{
    UpdaterConfiguration configuration;
    configuration.feedUrl = QStringLiteral(ORVANE_UPDATE_FEED_URL);
    configuration.publicKey = QStringLiteral(ORVANE_UPDATE_PUBLIC_KEY);
    configuration.currentVersion = AppIdentity::shortVersion();
    configuration.currentDisplayVersion = AppIdentity::shortVersion();
    configuration.architecture = UpdateFeed::currentArchitecture();
    configuration.settings = std::make_shared<SettingsStore>();
    configuration.clock = std::make_shared<SystemClock>();
    // With the usual cache directory ~/.cache this gives ~/.cache/orvane/updates. The directory is
    // made by download(), not here.
    configuration.stagingDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                     QStringLiteral("/orvane/updates");
    configuration.environment = QProcessEnvironment::systemEnvironment();
    configuration.installTarget =
        InstallTarget::current(configuration.environment, QCoreApplication::applicationFilePath());
    configuration.relauncher = std::make_shared<ProcessRelauncher>();
    // The quit is queued, so installAndRelaunch() and its callers return before the application
    // begins to end.
    configuration.requestQuit = [] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return configuration;
}

StandardUpdater::StandardUpdater(UpdaterDelegate &delegate, UpdateUserDriver &userDriver,
                                 UpdaterConfiguration configuration, QObject *parent)
    : Updater(parent), m_delegate(delegate), m_userDriver(userDriver),
      m_configuration(std::move(configuration))
{
    // The timer sets how often scheduledCheck() looks at the clock, not how often the feed is
    // fetched; that is decided there by checkIntervalSeconds. It runs only after start().
    m_scheduleTimer.setInterval(m_configuration.scheduleIntervalMs);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &StandardUpdater::scheduledCheck);
}

StandardUpdater::~StandardUpdater()
{
    // The transfer is a child and would otherwise be deleted by QObject's destructor, after
    // m_network and the other members it was made with are gone.
    if (m_transfer)
        delete m_transfer.data();
}

bool StandardUpdater::automaticallyChecksForUpdates() const
{
    return m_configuration.settings->boolean(automaticallyChecksKey).value_or(true);
}

void StandardUpdater::setAutomaticallyChecksForUpdates(bool value)
{
    // The old value is read before the write, through the getter, so that a missing setting counts
    // as true. Storing true for the first time therefore emits nothing.
    const bool old = automaticallyChecksForUpdates();
    m_configuration.settings->setBoolean(automaticallyChecksKey, value);
    if (old != value)
        Q_EMIT automaticallyChecksForUpdatesChanged(value);
}

bool StandardUpdater::automaticallyDownloadsUpdates() const
{
    return m_configuration.settings->boolean(automaticallyDownloadsKey).value_or(true);
}

void StandardUpdater::setAutomaticallyDownloadsUpdates(bool value)
{
    const bool old = automaticallyDownloadsUpdates();
    m_configuration.settings->setBoolean(automaticallyDownloadsKey, value);
    if (old != value)
        Q_EMIT automaticallyDownloadsUpdatesChanged(value);
}

QString StandardUpdater::skippedVersion() const
{
    return QString::fromUtf8(m_configuration.settings->data(skippedVersionKey).value_or(QByteArray()));
}

std::optional<UpdateError> StandardUpdater::start()
{
    if (m_started)
        return std::nullopt;
    const SettingsStore &settings = *m_configuration.settings;
    // A stored setting takes precedence over the value built into the configuration, for the feed
    // and for the key alike. Surrounding spaces are cut off before either is examined.
    const QString feed = settings.string(feedUrlKey).value_or(m_configuration.feedUrl).trimmed();
    const QString key = settings.string(publicKeyKey).value_or(m_configuration.publicKey).trimmed();
    if (feed.isEmpty())
        return notConfigured(QStringLiteral("No update feed is configured."));
    const QUrl url(feed, QUrl::StrictMode);
    // The scheme test is on the parsed address, so an http feed or a text without a host ends here
    // and no request is ever made to it.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return UpdateError{UpdateErrorCode::InsecureTransport,
                           AppStrings::text(QStringLiteral("The update feed must be an HTTPS address."))};
    if (key.isEmpty())
        return notConfigured(QStringLiteral("No key for verifying updates is configured."));
    const std::optional<QByteArray> publicKey = UpdateSignature::decodePublicKey(key);
    if (!publicKey)
        return notConfigured(QStringLiteral("The key for verifying updates is not valid."));

    // Members are written only after both values have passed, so a failed start changes nothing
    // and can be repeated with other settings.
    m_feedUrl = url;
    m_publicKey = *publicKey;
    m_started = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &StandardUpdater::applicationWillTerminate);
    m_scheduleTimer.start();
    // m_started must already be true here. The state may have been Idle before, but setState()
    // works out the permission to check anew, and this call is what turns it on and announces it.
    setState(State::Idle);
    return std::nullopt;
}

void StandardUpdater::checkForUpdatesInBackground()
{
    check(false);
}

void StandardUpdater::checkForUpdates()
{
    check(true);
}

void StandardUpdater::scheduledCheck()
{
    if (!m_started || m_state != State::Idle || !automaticallyChecksForUpdates())
        return;
    // A missing time counts as 0, the oldest possible check. With an interval of 86,400 seconds
    // and a last check 90,000 seconds ago a new one is due; after 80,000 seconds the timer tick
    // passes without one.
    const double last = double(m_configuration.settings->integer(lastCheckTimeKey).value_or(0));
    if (m_configuration.clock->now() - last >= m_configuration.checkIntervalSeconds)
        check(false);
}

void StandardUpdater::setState(State state)
{
    m_state = state;
    // Checking is allowed only in Idle after a successful start. The signal goes out when that
    // answer changes, so moving from Checking to Downloading emits nothing.
    const bool canCheck = m_started && state == State::Idle;
    if (canCheck != m_canCheckForUpdates) {
        m_canCheckForUpdates = canCheck;
        Q_EMIT canCheckForUpdatesChanged(canCheck);
    }
}

UpdateTransfer *StandardUpdater::newTransfer()
{
    auto *transfer = new UpdateTransfer(m_network, m_configuration.transfer, this);
    m_transfer = transfer;
    return transfer;
}

void StandardUpdater::check(bool userInitiated)
{
    // A request made while a cycle is under way is dropped, not queued. This also holds for a
    // user's request during a background download.
    if (!m_started || m_state != State::Idle)
        return;
    ++m_cycle;
    m_userInitiated = userInitiated;
    // Starts out equal to m_userInitiated but can change later: onChoice() turns it on when the
    // user accepts an update that a background check found.
    m_showsErrors = userInitiated;
    setState(State::Checking);
    // The time is stored when the check begins, so a check that fails also counts and the next
    // scheduled one waits the full interval.
    m_configuration.settings->setInteger(lastCheckTimeKey, qint64(m_configuration.clock->now()));
    UpdateTransfer *transfer = newTransfer();
    connect(transfer, &UpdateTransfer::finished, this, &StandardUpdater::onFeedFetched);
    transfer->fetchToMemory(m_feedUrl, UpdateFeed::maximumFeedSize);
}

void StandardUpdater::onFeedFetched(const std::optional<UpdateError> &error)
{
    QByteArray feed;
    if (m_transfer) {
        // The data is copied out before the transfer is given up. deleteLater() is needed because
        // this slot runs inside a signal of that same transfer, which must survive until the
        // signal has returned.
        feed = m_transfer->data();
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    if (error) {
        endCycle(error);
        return;
    }
    auto parsed = UpdateFeed::parse(feed, m_configuration.architecture);
    if (auto *invalid = std::get_if<UpdateError>(&parsed)) {
        endCycle(*invalid);
        return;
    }
    // A user who asks is shown even a version skipped earlier.
    const std::optional<UpdateItem> item = UpdateFeed::select(
        std::get<QList<UpdateItem>>(parsed), m_configuration.currentVersion, m_configuration.architecture,
        m_configuration.installTarget.kind, m_userInitiated ? QString() : skippedVersion());
    if (!item) {
        // The window is shown before endCycle(), which neither dismisses it nor shows an error for
        // NoUpdateFound. A background check that finds nothing opens no window.
        if (m_userInitiated)
            m_userDriver.showUpToDate(m_configuration.currentDisplayVersion);
        endCycle(UpdateError{UpdateErrorCode::NoUpdateFound,
                             AppStrings::text(QStringLiteral("You’re up to date."))});
        return;
    }
    m_item = item;
    // checkInstallable() returns the reason against installing, so an empty result means that it
    // can go ahead. A copy that cannot be replaced is not downloaded silently; the user is shown
    // the version instead.
    const bool installable =
        !UpdateInstaller::checkInstallable(m_configuration.installTarget, m_configuration.environment);
    if (!m_userInitiated && automaticallyDownloadsUpdates() && installable) {
        download(true);
        return;
    }
    setState(State::AwaitingChoice);
    // The number is captured with the callback. The window can stay open for a long time, and an
    // answer that arrives after the cycle has ended no longer matches m_cycle.
    const quint64 cycle = m_cycle;
    QPointer<StandardUpdater> weakSelf(this);
    m_userDriver.showUpdateFound(*item, m_configuration.currentDisplayVersion,
                                 [weakSelf, cycle](auto choice) {
                                     if (weakSelf)
                                         weakSelf->onChoice(cycle, choice);
                                 });
}

void StandardUpdater::onChoice(quint64 cycle, UpdateUserDriver::Choice choice)
{
    // Three things must hold: the answer belongs to this cycle, it is still awaited, and the item
    // is still there, since the cases below use it.
    if (cycle != m_cycle || m_state != State::AwaitingChoice || !m_item)
        return;
    switch (choice) {
    case UpdateUserDriver::Choice::Install:
        // From here on the user expects to hear about failures, even if a background check began
        // the cycle. The flag also sends onDownloaded() down the path that relaunches instead of
        // the quiet one.
        m_showsErrors = true;
        if (auto refused = UpdateInstaller::checkInstallable(m_configuration.installTarget,
                                                             m_configuration.environment)) {
            endCycle(refused);
            return;
        }
        download(false);
        return;
    case UpdateUserDriver::Choice::Skip:
        // Only the version is stored, so a different one is offered again. Later stores nothing,
        // and the same version comes back at the next check.
        m_configuration.settings->setData(skippedVersionKey, m_item->version.toUtf8());
        endCycle(std::nullopt);
        return;
    case UpdateUserDriver::Choice::Later:
        endCycle(std::nullopt);
        return;
    }
}

void StandardUpdater::download(bool silent)
{
    setState(State::Downloading);
    QDir().mkpath(m_configuration.stagingDirectory);
    QString name = m_item->version;
    // Each character outside the set becomes one underscore, so a version "2.1 beta/3" gives the
    // file "update-2.1_beta_3.AppImage" for that package kind. A slash in the version can
    // therefore not turn the name into another directory.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QString path = m_configuration.stagingDirectory + QStringLiteral("/update-") + name +
                         (m_item->packageKind() == UpdatePackageKind::AppImage ? QStringLiteral(".AppImage")
                                                                               : QStringLiteral(".package"));
    // Stays empty until the signature has been verified, since a path in this member means that
    // the package may be installed.
    m_stagedPackage.clear();
    UpdateTransfer *transfer = newTransfer();
    connect(transfer, &UpdateTransfer::finished, this, &StandardUpdater::onDownloaded);
    if (!silent) {
        QPointer<UpdateTransfer> weakTransfer(transfer);
        // The callback holds the transfer weakly, because the window that keeps it can outlive the
        // transfer.
        m_userDriver.showDownloadStarted(*m_item, [weakTransfer] {
            if (weakTransfer)
                weakTransfer->cancel();
        });
        connect(transfer, &UpdateTransfer::progress, this, [this](qint64 received, qint64 total) {
            m_userDriver.showDownloadProgress(received, total);
        });
    }
    // The path travels with the transfer as a dynamic property, so onDownloaded() can read it back
    // without using m_stagedPackage for an unverified file.
    transfer->setProperty("path", path);
    transfer->fetchToFile(m_item->url, path, m_item->length);
}

void StandardUpdater::onDownloaded(const std::optional<UpdateError> &error)
{
    QString path;
    if (m_transfer) {
        // Read before the transfer is let go, because the property disappears with it.
        path = m_transfer->property("path").toString();
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    if (error) {
        endCycle(error);
        return;
    }
    // The whole file is checked before anything else looks at it.
    if (!UpdateSignature::verifyFile(path, m_item->signature, m_publicKey)) {
        QFile::remove(path);
        endCycle(UpdateError{UpdateErrorCode::SignatureInvalid,
                             AppStrings::text(QStringLiteral("The update’s signature is not valid, so it was "
                                                             "deleted."))});
        return;
    }
    m_stagedPackage = path;
    // installAndRelaunch() accepts only this state, so it must be set before the handler is given
    // to the delegate, which may call it at once.
    setState(State::ReadyToInstall);
    const quint64 cycle = m_cycle;
    QPointer<StandardUpdater> weakSelf(this);
    auto handler = [weakSelf, cycle] {
        if (weakSelf)
            weakSelf->installAndRelaunch(cycle);
    };
    if (!m_showsErrors) {
        // Downloaded in the background: the delegate may take the installation over.
        if (!m_delegate.updaterWillInstallUpdateOnQuit(handler))
            m_installOnQuit = true;
        // Without a taker the package waits and is installed whenever the application quits,
        // without a relaunch. With one, nothing happens until the delegate runs the handler.
        return;
    }
    // The progress window goes first. The delegate then either keeps the handler for later or
    // returns false, in which case the installation goes on right here.
    m_userDriver.dismiss();
    if (!m_delegate.updaterShouldPostponeRelaunchForUpdate(handler))
        installAndRelaunch(cycle);
}

void StandardUpdater::installAndRelaunch(quint64 cycle)
{
    // The handler may be held for hours while a session runs. By then the cycle may have ended and
    // its package been removed, and the call must do nothing.
    if (cycle != m_cycle || m_state != State::ReadyToInstall || m_stagedPackage.isEmpty())
        return;
    m_installOnQuit = true;
    m_relaunchAfterInstall = true;
    // The replacement happens as the application ends, after its own quit path has agreed.
    if (m_configuration.requestQuit)
        m_configuration.requestQuit();
}

void StandardUpdater::applicationWillTerminate()
{
    if (!m_installOnQuit || m_stagedPackage.isEmpty() || !m_item)
        return;
    // Cleared before the work begins, so a second call cannot install the same package again.
    m_installOnQuit = false;
    const QString package = m_stagedPackage;
    std::optional<UpdateError> error;
    // The file may have lain on disk for a long time since onDownloaded() checked it, so the
    // signature is verified again right before use. Each later step runs only while there is no
    // error, so a failed check keeps the package from being installed and the application from
    // being relaunched.
    if (!UpdateSignature::verifyFile(package, m_item->signature, m_publicKey))
        error = UpdateError{
            UpdateErrorCode::SignatureInvalid,
            AppStrings::text(QStringLiteral("The update’s signature is not valid, so it was deleted."))};
    if (!error)
        error = UpdateInstaller::checkInstallable(m_configuration.installTarget, m_configuration.environment);
    if (!error)
        error = UpdateInstaller::install(m_configuration.installTarget, package);
    if (!error && m_relaunchAfterInstall && m_configuration.relauncher &&
        !m_configuration.relauncher->relaunch(m_configuration.installTarget.executable))
        error =
            UpdateError{UpdateErrorCode::RelaunchFailed,
                        AppStrings::text(QStringLiteral("The update was installed, but Orvane could not be "
                                                        "started again."))};
    m_relaunchAfterInstall = false;
    // The package is removed whether or not the installation worked. The rest is reset as in
    // endCycle(), and the new cycle number makes handlers still held by the delegate useless.
    QFile::remove(package);
    m_stagedPackage.clear();
    m_item.reset();
    ++m_cycle;
    setState(State::Idle);
    if (error)
        m_delegate.updaterDidAbortWithError(*error);
}

void StandardUpdater::endCycle(const std::optional<UpdateError> &error)
{
    if (m_transfer) {
        // Disconnected first, so that a transfer which finishes while it waits for deletion cannot
        // report into the next cycle.
        m_transfer->disconnect(this);
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    if (!m_stagedPackage.isEmpty()) {
        QFile::remove(m_stagedPackage);
        m_stagedPackage.clear();
    }
    m_item.reset();
    m_installOnQuit = false;
    m_relaunchAfterInstall = false;
    ++m_cycle;
    // Copied because the flags must be back at their defaults before setState() announces Idle,
    // when a listener may begin a new check, while the end of this method still needs the old
    // value.
    const bool showsErrors = m_showsErrors;
    m_showsErrors = false;
    m_userInitiated = false;
    setState(State::Idle);
    // A cancel counts as an ordinary end: open windows are dismissed if the user was involved, and
    // the delegate hears nothing.
    if (!error || error->code == int(UpdateErrorCode::Cancelled)) {
        if (showsErrors)
            m_userDriver.dismiss();
        return;
    }
    if (showsErrors && error->code != int(UpdateErrorCode::NoUpdateFound))
        m_userDriver.showError(*error);
    // The delegate is told about background failures too, which show no window, and about
    // NoUpdateFound, which it sorts out by its code.
    m_delegate.updaterDidAbortWithError(*error);
}

} // namespace orvane
