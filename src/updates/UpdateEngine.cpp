// SPDX-License-Identifier: MIT
#include "updates/UpdateEngine.h"

#include "platform/ExecutablePath.h"

#include "common/AppIdentity.h"
#include "common/AppStrings.h"
#include "common/Clock.h"
#include "common/LogCategories.h"
#include "common/SettingsKeys.h"
#include "common/SettingsStore.h"
#include "updates/UpdateBuildSettings.h"
#include "updates/UpdatePresenter.h"
#include "updates/UpdateSignature.h"
#include "updates/UpdateVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvane {

namespace {

// Takes an update from feed to installed program, one cycle at a time, with `m_cycle` as the
// shared state: while it holds a value, no new check begins. After `start()` has accepted the feed
// address and the key, a check fetches the feed, verifies its items and selects one, which is
// either downloaded silently or offered through the presenter. A download that passes verification
// waits in the ReadyToInstall phase, and the replacement itself runs in
// `applicationWillTerminate()`. Cycles that stop earlier go through `endCycle()`, which deletes
// their files and reports the outcome. Callbacks given to the presenter and the delegate carry the
// cycle's id, so an answer that arrives after its cycle has ended does nothing.
Q_LOGGING_CATEGORY(updateLog, "orvane.update")

const QString automaticallyChecksKey = SettingsKey::updateAutomaticallyChecks;
const QString automaticallyDownloadsKey = SettingsKey::updateAutomaticallyDownloads;
const QString skippedVersionKey = SettingsKey::updateSkippedVersion;
const QString lastCheckTimeKey = SettingsKey::updateLastCheckTime;
const QString feedUrlKey = SettingsKey::updateFeedUrl;
const QString publicKeyKey = SettingsKey::updatePublicKey;
const QString installErrorCodeKey = SettingsKey::updateInstallErrorCode;
const QString installErrorTextKey = SettingsKey::updateInstallErrorText;
// Appended to the whole package name: `update-2.1.0.AppImage` is described by
// `update-2.1.0.AppImage.item.json`. `restoreStagedUpdate()` finds the package by cutting this
// suffix off again.
const QString stagedItemSuffix = QStringLiteral(".item.json");

UpdateError signatureInvalid()
{
    return {UpdateErrorCode::SignatureInvalid,
            AppStrings::text(
                QT_TRANSLATE_NOOP("Localizable", "The update’s signature is not valid, so it was deleted."))};
}

// What a staged update keeps of its feed item beside the package, so that it can be verified and
// installed at a later start.
QByteArray encodeItem(const UpdateItem &item)
{
    // The keys must match those in `decodeItem()`. The length is written as decimal text and the
    // binary fields as hex and Base64, so no value depends on how JSON represents large numbers or
    // raw bytes.
    const QJsonObject object{
        {QStringLiteral("title"), item.title},
        {QStringLiteral("version"), item.version},
        {QStringLiteral("displayVersion"), item.displayVersion},
        {QStringLiteral("critical"), item.critical},
        {QStringLiteral("url"), item.url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("length"), QString::number(item.length)},
        {QStringLiteral("os"), item.os},
        {QStringLiteral("sha256"), QString::fromLatin1(item.sha256.toHex())},
        {QStringLiteral("signature"), QString::fromLatin1(item.signature.toBase64())},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<UpdateItem> decodeItem(const QByteArray &data)
{
    // Data that is not a JSON object gives an empty object here. Its missing length then reads as
    // empty text, `toLongLong()` clears `ok`, and the function returns nothing, so broken JSON
    // needs no check of its own.
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    UpdateItem item;
    item.title = object.value(QStringLiteral("title")).toString();
    item.version = object.value(QStringLiteral("version")).toString();
    item.displayVersion = object.value(QStringLiteral("displayVersion")).toString();
    item.critical = object.value(QStringLiteral("critical")).toBool();
    item.url = QUrl(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    bool ok = false;
    item.length = object.value(QStringLiteral("length")).toString().toLongLong(&ok);
    item.os = object.value(QStringLiteral("os")).toString();
    item.sha256 = QByteArray::fromHex(object.value(QStringLiteral("sha256")).toString().toLatin1());
    item.signature = QByteArray::fromBase64(object.value(QStringLiteral("signature")).toString().toLatin1());
    // Only the form is checked here: a readable length, a version, and a hash and signature of the
    // right size. Whether the signature holds is decided later by `isVerifiedPackage()`.
    if (!ok || item.version.isEmpty() || item.signature.size() != UpdateSignature::signatureSize ||
        item.sha256.size() != UpdateSignature::sha256Size)
        return std::nullopt;
    return item;
}

UpdateError notConfigured(const char *text)
{
    return {UpdateErrorCode::NotConfigured, AppStrings::text(text)};
}

} // namespace

UpdateEngineConfiguration UpdateEngineConfiguration::standard()
{
    UpdateEngineConfiguration configuration;
    configuration.feedUrl = QStringLiteral(ORVANE_UPDATE_FEED_URL);
    configuration.publicKey = QStringLiteral(ORVANE_UPDATE_PUBLIC_KEY);
    configuration.currentVersion = AppIdentity::shortVersion();
    configuration.currentDisplayVersion = AppIdentity::shortVersion();
    configuration.architecture = UpdateFeed::currentArchitecture();
    configuration.settings = std::make_shared<SettingsStore>();
    configuration.clock = std::make_shared<SystemClock>();
    configuration.stagingDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                     QStringLiteral("/orvane/updates");
    configuration.environment = QProcessEnvironment::systemEnvironment();
    // Needs `environment`, so it has to come after the line that fills it.
    configuration.installTarget = InstallTarget::current(configuration.environment, launchedProgramPath());
    configuration.relauncher = std::make_shared<ProcessRelauncher>();
    // Queued, so the quit runs from the event loop once the caller has returned, and not in the
    // middle of `installAndRelaunch()`.
    configuration.requestQuit = [] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return configuration;
}

UpdateEngine::UpdateEngine(UpdaterDelegate &delegate, UpdatePresenter &presenter,
                           UpdateEngineConfiguration configuration, QObject *parent)
    : Updater(parent), m_delegate(delegate), m_presenter(presenter), m_configuration(std::move(configuration))
{
    // Reads the member, since the `configuration` parameter has been moved from. The timer is only
    // prepared; `start()` sets it going once the configuration has been accepted.
    m_scheduleTimer.setInterval(m_configuration.scheduleIntervalMs);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &UpdateEngine::scheduledCheck);
}

UpdateEngine::~UpdateEngine()
{
    // Child objects are otherwise deleted by the QObject base destructor, when the engine's own
    // members are already gone. The transfer was given `m_network`, so it has to go first.
    if (m_transfer)
        delete m_transfer.data();
}

bool UpdateEngine::automaticallyChecksForUpdates() const
{
    return m_configuration.settings->boolean(automaticallyChecksKey).value_or(true);
}

void UpdateEngine::setAutomaticallyChecksForUpdates(bool value)
{
    // Compares effective values, where a missing setting counts as true. Setting true for the
    // first time therefore stores the value but emits no signal.
    const bool old = automaticallyChecksForUpdates();
    m_configuration.settings->setBoolean(automaticallyChecksKey, value);
    if (old != value)
        Q_EMIT automaticallyChecksForUpdatesChanged(value);
}

bool UpdateEngine::automaticallyDownloadsUpdates() const
{
    return m_configuration.settings->boolean(automaticallyDownloadsKey).value_or(true);
}

void UpdateEngine::setAutomaticallyDownloadsUpdates(bool value)
{
    const bool old = automaticallyDownloadsUpdates();
    m_configuration.settings->setBoolean(automaticallyDownloadsKey, value);
    if (old != value)
        Q_EMIT automaticallyDownloadsUpdatesChanged(value);
}

QString UpdateEngine::skippedVersion() const
{
    return QString::fromUtf8(m_configuration.settings->data(skippedVersionKey).value_or(QByteArray()));
}

// Checks run from "not ours to update" to "wrongly configured", and the first failure is returned.
// No member changes until they have all passed, so a failed start leaves checks disabled and can
// be tried again; a call after a successful start does nothing and succeeds.
Result<void, UpdateError> UpdateEngine::start()
{
    if (m_started)
        return {};
    const SettingsStore &settings = *m_configuration.settings;
    // The built-in values apply only where the settings hold none. Trimming makes a value of
    // nothing but spaces count as empty in the checks below.
    const QString feed = settings.string(feedUrlKey).value_or(m_configuration.feedUrl).trimmed();
    const QString key = settings.string(publicKeyKey).value_or(m_configuration.publicKey).trimmed();
    // A copy without a feed, or one that a package manager owns, is updated by that package
    // manager; one that is not an unpacked release archive, the way it was installed.
    const UpdateError packageManaged{
        UpdateErrorCode::PackageManaged,
        AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "Updates come from your package manager."))};
    if (feed.isEmpty())
        return Failure(packageManaged);
    // A package-managed copy gets the same message as one without a feed; other ownership errors
    // are passed on as they are.
    if (const auto owned =
            UpdateInstaller::checkOwnership(m_configuration.installTarget, m_configuration.environment);
        !owned.ok())
        return Failure(owned.error().code == int(UpdateErrorCode::PackageManaged) ? packageManaged
                                                                                  : owned.error());
    const QUrl url(feed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return Failure(UpdateError{
            UpdateErrorCode::InsecureTransport,
            AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "The update feed must be an HTTPS address."))});
    if (key.isEmpty())
        return Failure(
            notConfigured(QT_TRANSLATE_NOOP("Localizable", "No key for verifying updates is configured.")));
    const std::optional<QByteArray> publicKey = UpdateSignature::decodePublicKey(key);
    if (!publicKey)
        return Failure(
            notConfigured(QT_TRANSLATE_NOOP("Localizable", "The key for verifying updates is not valid.")));

    m_feedUrl = url;
    m_publicKey = *publicKey;
    // Has to be set before `publishCanCheck()`, which reads it.
    m_started = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UpdateEngine::applicationWillTerminate);
    m_scheduleTimer.start();
    // Comes before the staged update is restored, so with one present listeners see the value turn
    // true and then false again, when `restoreStagedUpdate()` begins its cycle.
    publishCanCheck();
    showLastInstallationError();
    restoreStagedUpdate();
    return {};
}

bool UpdateEngine::isTrusted(const UpdateItem &item) const
{
    return UpdateSignature::verify(UpdateFeed::signedText(item), item.signature, m_publicKey);
}

bool UpdateEngine::isVerifiedPackage(const UpdateItem &item, const QString &path) const
{
    // The signed metadata first, then the file against the signed length and hash; and the signed
    // version must still be newer than the running one.
    if (!isTrusted(item) || UpdateVersion::compare(item.version, m_configuration.currentVersion) <= 0)
        return false;
    // The size is compared first because it is cheap and spares hashing a file that was cut short.
    // The version test above is strict: with 2.1.0 running, a staged 2.1.0 compares as 0 and is
    // refused, so an update that is already in place is not installed again.
    if (QFileInfo(path).size() != item.length)
        return false;
    const std::optional<QByteArray> hash = UpdateSignature::fileSha256(path);
    return hash && *hash == item.sha256;
}

QString UpdateEngine::stagedItemPath(const QString &package)
{
    return package + stagedItemSuffix;
}

void UpdateEngine::showLastInstallationError()
{
    SettingsStore &settings = *m_configuration.settings;
    const std::optional<qint64> code = settings.integer(installErrorCodeKey);
    const QString text = settings.string(installErrorTextKey).value_or(QString());
    // Removed before anything is shown, so an error left by `applicationWillTerminate()` is
    // reported at one start and not at each one after it. An incomplete pair is cleared as well,
    // without a message.
    settings.remove(installErrorCodeKey);
    settings.remove(installErrorTextKey);
    if (!code || text.isEmpty())
        return;
    const UpdateError error{int(*code), text};
    m_presenter.showError(error);
    m_delegate.updaterDidAbortWithError(error);
}

void UpdateEngine::restoreStagedUpdate()
{
    // Everything in the staging folder is ours: one verified package with its item is kept, the
    // rest (partial downloads, files of older runs, anything that fails verification) goes.
    const QDir staging(m_configuration.stagingDirectory);
    // Hidden and system entries are included so that leftovers of those kinds are cleared too.
    const QFileInfoList entries = staging.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QString keep;
    std::optional<UpdateItem> kept;
    // Searches for the package to keep and deletes nothing yet; the loop below needs the result to
    // know what to spare. Once one is found, further records are not examined and are removed with
    // the rest.
    for (const QFileInfo &entry : entries) {
        if (!kept && entry.isFile() && !entry.isSymLink() && entry.fileName().endsWith(stagedItemSuffix)) {
            const QString package = entry.filePath().chopped(stagedItemSuffix.size());
            QFile file(entry.filePath());
            std::optional<UpdateItem> item;
            // A record of 64 KiB or more is not read at all. `item` then stays empty and the file
            // is deleted like one that cannot be decoded.
            if (entry.size() < qint64{64} * 1024 && file.open(QIODevice::ReadOnly))
                item = decodeItem(file.readAll());
            const QFileInfo packageInfo(package);
            // The tests go from cheap to costly, with the hash over the whole package last. The
            // architecture, package kind and install target are compared again because this copy
            // may differ from the one that made the download.
            if (item && packageInfo.isFile() && !packageInfo.isSymLink() &&
                UpdateFeed::osMatches(item->os, m_configuration.architecture) &&
                item->packageKind() == m_configuration.installTarget.kind &&
                UpdateInstaller::checkInstallable(m_configuration.installTarget, m_configuration.environment)
                    .ok() &&
                isVerifiedPackage(*item, package)) {
                keep = package;
                kept = item;
            }
        }
    }
    for (const QFileInfo &entry : entries) {
        if (kept && (entry.filePath() == keep || entry.filePath() == stagedItemPath(keep)))
            continue;
        // A link to a directory also answers true to `isDir()`. Testing for links sends it to
        // `QFile::remove()`, which deletes the link and leaves the directory it points to alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    if (!kept)
        return;
    // Replaces `m_cycle` with a fresh one, so the item and the package can only be filled in
    // afterwards. The cycle enters at the last phase, and passing false lets the delegate decide
    // as it does after a silent download.
    beginCycle(State::ReadyToInstall, false);
    m_cycle->item = kept;
    m_cycle->package = keep;
    readyToInstall(false);
}

void UpdateEngine::checkForUpdatesInBackground()
{
    check(false);
}

void UpdateEngine::checkForUpdates()
{
    check(true);
}

void UpdateEngine::scheduledCheck()
{
    if (!m_started || m_cycle || !automaticallyChecksForUpdates())
        return;
    // A missing time counts as 0, so a first check is due at once for any clock reading past the
    // interval. With an interval of 86400 and a last check at 1000000, the next is due from
    // 1086400 on. If the clock was set back, the difference is negative and the check waits.
    const double last = double(m_configuration.settings->integer(lastCheckTimeKey).value_or(0));
    if (m_configuration.clock->now() - last >= m_configuration.checkIntervalSeconds)
        check(false);
}

QString UpdateEngine::stagedPackage() const
{
    // The path is stored as soon as the download begins, but it is given out only in this phase,
    // when the file behind it has been verified.
    return m_cycle && m_cycle->phase == State::ReadyToInstall ? m_cycle->package : QString();
}

// Starts a cycle with a new id, which makes handlers of earlier cycles ineffective. It overwrites
// `m_cycle` without cleaning up, so callers make sure that none is running. `showsErrors` starts
// out equal to `userInitiated`, and `onChoice()` can turn it on later.
void UpdateEngine::beginCycle(State phase, bool userInitiated)
{
    m_cycle = Cycle{};
    m_cycle->id = ++m_lastCycleId;
    m_cycle->phase = phase;
    m_cycle->userInitiated = userInitiated;
    m_cycle->showsErrors = userInitiated;
    publishCanCheck();
}

// Guards the delayed callbacks: a handler made for cycle 3 gets null when cycle 4 is running or
// none is. The pointer leads into `m_cycle` and must not be used after `endCycle()`.
UpdateEngine::Cycle *UpdateEngine::cycle(quint64 id)
{
    return m_cycle && m_cycle->id == id ? &*m_cycle : nullptr;
}

void UpdateEngine::setPhase(State phase)
{
    // Needs a running cycle; `m_cycle` is not tested here.
    m_cycle->phase = phase;
}

void UpdateEngine::publishCanCheck()
{
    // Derived from two members, so this has to be called after each change to whether a cycle
    // exists. The signal goes out only when the result differs from the last one published.
    const bool canCheck = m_started && !m_cycle;
    if (canCheck != m_canCheckForUpdates) {
        m_canCheckForUpdates = canCheck;
        Q_EMIT canCheckForUpdatesChanged(canCheck);
    }
}

UpdateTransfer *UpdateEngine::newTransfer()
{
    auto *transfer = new UpdateTransfer(m_network, m_configuration.transfer, this);
    // Just one transfer is tracked. `onFeedFetched()` lets go of the feed's transfer before a
    // download can ask for a new one.
    m_transfer = transfer;
    return transfer;
}

void UpdateEngine::check(bool userInitiated)
{
    if (!m_started || m_cycle)
        return;
    beginCycle(State::Checking, userInitiated);
    qCDebug(lcUpdate).noquote() << "checking" << m_feedUrl.toString() << (userInitiated ? "(asked for)" : "");
    // Recorded before the fetch, so a check that fails also counts and the next scheduled one
    // waits the full interval. Checks the user asks for move that time too.
    m_configuration.settings->setInteger(lastCheckTimeKey, qint64(m_configuration.clock->now()));
    UpdateTransfer *transfer = newTransfer();
    connect(transfer, &UpdateTransfer::finished, this, &UpdateEngine::onFeedFetched);
    transfer->fetchToMemory(m_feedUrl, UpdateFeed::maximumFeedSize);
}

void UpdateEngine::onFeedFetched(const Result<void, UpdateError> &fetched)
{
    QByteArray feed;
    if (m_transfer) {
        // The data is taken out before the transfer is given up. Deletion is deferred because this
        // code runs inside the transfer's own signal, and clearing the pointer keeps `endCycle()`
        // from handling it a second time.
        feed = m_transfer->data();
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    if (!fetched.ok()) {
        endCycle(fetched);
        return;
    }
    const auto parsed = UpdateFeed::parse(feed, m_configuration.architecture);
    if (!parsed.ok()) {
        endCycle(Failure(parsed.error()));
        return;
    }
    const QList<UpdateItem> &items = *parsed;
    // Versions, lengths and hashes count only once their signature holds.
    for (const UpdateItem &candidate : items) {
        // One item with a bad signature ends the whole check, even if others in the feed are valid
        // or that item would not have been selected.
        if (!isTrusted(candidate)) {
            endCycle(Failure(UpdateError{
                UpdateErrorCode::SignatureInvalid,
                AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "The update feed’s signature for "
                                                                    "version %@ is not valid."),
                                   {candidate.version})}));
            return;
        }
    }
    // A user who asks is shown even a version skipped earlier.
    const std::optional<UpdateItem> item = UpdateFeed::select(
        items, m_configuration.currentVersion, m_configuration.architecture,
        m_configuration.installTarget.kind, m_cycle->userInitiated ? QString() : skippedVersion());
    if (!item) {
        // The window is shown here because `endCycle()` shows none for NoUpdateFound. A background
        // check that finds nothing stays silent, though the delegate is still told.
        if (m_cycle->userInitiated)
            m_presenter.showUpToDate(m_configuration.currentDisplayVersion);
        endCycle(
            Failure(UpdateError{UpdateErrorCode::NoUpdateFound,
                                AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "You’re up to date."))}));
        return;
    }
    m_cycle->item = item;
    const bool installable =
        UpdateInstaller::checkInstallable(m_configuration.installTarget, m_configuration.environment).ok();
    // Where this copy cannot be replaced, a background check falls through and shows the update
    // instead of downloading something it could not install.
    if (!m_cycle->userInitiated && automaticallyDownloadsUpdates() && installable) {
        download(true);
        return;
    }
    // Set before the presenter is called, since `onChoice()` accepts an answer only in this phase
    // and the answer may come during the call.
    setPhase(State::AwaitingChoice);
    const quint64 id = m_cycle->id;
    QPointer<UpdateEngine> weakSelf(this);
    m_presenter.showUpdateFound(*item, m_configuration.currentDisplayVersion, [weakSelf, id](auto choice) {
        if (weakSelf)
            weakSelf->onChoice(id, choice);
    });
}

void UpdateEngine::onChoice(quint64 id, UpdatePresenter::Choice choice)
{
    Cycle *current = cycle(id);
    // Also drops a second answer: after Install the phase is Downloading, and after Skip or Later
    // the cycle is gone.
    if (!current || current->phase != State::AwaitingChoice || !current->item)
        return;
    switch (choice) {
    case UpdatePresenter::Choice::Install:
        // From here the user is waiting for the result, even if a background check found the
        // update. Errors are shown from now on, and `onDownloaded()` uses the flag to go straight
        // on to installing.
        current->showsErrors = true;
        if (const auto installable =
                UpdateInstaller::checkInstallable(m_configuration.installTarget, m_configuration.environment);
            !installable.ok()) {
            endCycle(installable);
            return;
        }
        download(false);
        return;
    case UpdatePresenter::Choice::Skip:
        // Has to come before `endCycle()`, which clears the cycle that `current` points into.
        m_configuration.settings->setData(skippedVersionKey, current->item->version.toUtf8());
        endCycle({});
        return;
    case UpdatePresenter::Choice::Later:
        endCycle({});
        return;
    }
}

void UpdateEngine::download(bool silent)
{
    setPhase(State::Downloading);
    const UpdateItem &item = *m_cycle->item;
    QDir().mkpath(m_configuration.stagingDirectory);
    QString name = item.version;
    // The version becomes part of a file name, so each character outside the listed ones turns
    // into an underscore. `2.1.0+beta/3` gives `update-2.1.0_beta_3`, and without separators the
    // file stays directly in the staging folder.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    m_cycle->package = m_configuration.stagingDirectory + QStringLiteral("/update-") + name +
                       (item.packageKind() == UpdatePackageKind::AppImage ? QStringLiteral(".AppImage")
                                                                          : QStringLiteral(".package"));
    UpdateTransfer *transfer = newTransfer();
    connect(transfer, &UpdateTransfer::finished, this, &UpdateEngine::onDownloaded);
    if (!silent) {
        // The presenter may keep the cancel callback longer than the transfer lives; the weak
        // pointer makes a late click harmless.
        QPointer<UpdateTransfer> weakTransfer(transfer);
        m_presenter.showDownloadStarted(item, [weakTransfer] {
            if (weakTransfer)
                weakTransfer->cancel();
        });
        connect(transfer, &UpdateTransfer::progress, this,
                [this](qint64 received, qint64 total) { m_presenter.showDownloadProgress(received, total); });
    }
    // Started last, after the signals are connected and the presenter knows about the download, so
    // neither progress nor the end can be missed.
    transfer->fetchToFile(item.url, m_cycle->package, item.length);
}

void UpdateEngine::onDownloaded(const Result<void, UpdateError> &downloaded)
{
    if (m_transfer) {
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    if (!downloaded.ok()) {
        endCycle(downloaded);
        return;
    }
    // The whole file is checked before anything else looks at it.
    const QString path = m_cycle->package;
    if (!isVerifiedPackage(*m_cycle->item, path)) {
        QFile::remove(path);
        endCycle(Failure(signatureInvalid()));
        return;
    }
    // Kept with its item, so that a quit before the installation does not lose it.
    QSaveFile itemFile(stagedItemPath(path));
    if (!itemFile.open(QIODevice::WriteOnly) || itemFile.write(encodeItem(*m_cycle->item)) < 0 ||
        !itemFile.commit())
        qCWarning(updateLog, "The downloaded update could not be kept for a later start: %s",
                  qPrintable(itemFile.errorString()));
    // True when the user asked for the check or chose Install, false after a silent download.
    readyToInstall(m_cycle->showsErrors);
}

void UpdateEngine::readyToInstall(bool userChoseToInstall)
{
    setPhase(State::ReadyToInstall);
    const quint64 id = m_cycle->id;
    QPointer<UpdateEngine> weakSelf(this);
    // The delegate may keep this and call it much later. The weak pointer covers an engine that is
    // gone by then, the id a cycle that has ended.
    auto handler = [weakSelf, id] {
        if (weakSelf)
            weakSelf->installAndRelaunch(id);
    };
    // The cycle is looked up again after the delegate returns, because code run during that call
    // may have ended it.
    if (!userChoseToInstall) {
        // Downloaded in the background or at an earlier run: the delegate may take the
        // installation over.
        if (!m_delegate.updaterWillInstallUpdateOnQuit(handler) && cycle(id))
            m_cycle->onQuit = Cycle::OnQuit::Install;
        return;
    }
    m_presenter.dismiss();
    // If the delegate postpones, nothing more happens here until it calls the handler; the cycle
    // stays in ReadyToInstall and blocks new checks.
    if (!m_delegate.updaterShouldPostponeRelaunchForUpdate(handler))
        installAndRelaunch(id);
}

void UpdateEngine::installAndRelaunch(quint64 id)
{
    Cycle *current = cycle(id);
    if (!current || current->phase != State::ReadyToInstall)
        return;
    // Set before the quit is requested, because the hook may end the application right away. If
    // the quit is refused, the mark remains and a later quit installs and relaunches.
    current->onQuit = Cycle::OnQuit::InstallAndRelaunch;
    // The replacement happens as the application ends, after its own quit path has agreed.
    if (m_configuration.requestQuit)
        m_configuration.requestQuit();
}

void UpdateEngine::keepUpdateForNextStart()
{
    // The staged package and its item stay where they are; the next start verifies and offers
    // them again.
    if (m_cycle)
        m_cycle->onQuit = Cycle::OnQuit::Keep;
}

void UpdateEngine::applicationWillTerminate()
{
    if (!m_cycle || m_cycle->phase != State::ReadyToInstall || m_cycle->onQuit == Cycle::OnQuit::Keep)
        return;
    // Moved out and cleared first, so a second call finds no cycle and cannot install twice.
    const Cycle ending = std::move(*m_cycle);
    m_cycle.reset();
    Result<void, UpdateError> installed;
    // Verified once more because the file may have waited a long time since the first check. Each
    // later step runs only if the one before succeeded, so `installed` keeps the first failure.
    if (!isVerifiedPackage(*ending.item, ending.package))
        installed = Failure(signatureInvalid());
    if (installed.ok())
        installed =
            UpdateInstaller::checkInstallable(m_configuration.installTarget, m_configuration.environment);
    if (installed.ok())
        installed = UpdateInstaller::install(m_configuration.installTarget, ending.package);
    if (installed.ok() && ending.onQuit == Cycle::OnQuit::InstallAndRelaunch && m_configuration.relauncher &&
        !m_configuration.relauncher->relaunch(m_configuration.installTarget.executable))
        installed =
            Failure(UpdateError{UpdateErrorCode::RelaunchFailed,
                                AppStrings::text(QT_TRANSLATE_NOOP(
                                    "Localizable", "The update was installed, but Orvane could not be "
                                                   "started again."))});
    // Deleted after a failure too, so the next start shows the error but does not try the same
    // package again.
    QFile::remove(ending.package);
    QFile::remove(stagedItemPath(ending.package));
    publishCanCheck();
    if (!installed.ok()) {
        const UpdateError &error = installed.error();
        // Nobody sees a window while the application ends: the next start shows it.
        m_configuration.settings->setInteger(installErrorCodeKey, error.code);
        // Written together with the code, because `showLastInstallationError()` needs both. The
        // delegate hears of the error now and once more at the next start.
        m_configuration.settings->setString(installErrorTextKey, error.description);
        m_delegate.updaterDidAbortWithError(error);
        qCWarning(lcUpdate).noquote()
            << "the update could not be installed (" << error.code << "):" << error.description;
        // The application ended only to be replaced. Where that failed, the copy that was there
        // starts again, so that the user and the agents are not left without Orvane; it shows the
        // error. (A failed relaunch of the new copy has nothing else to start either.)
        if (ending.onQuit == Cycle::OnQuit::InstallAndRelaunch && m_configuration.relauncher &&
            error.code != int(UpdateErrorCode::RelaunchFailed) &&
            !m_configuration.relauncher->relaunch(m_configuration.installTarget.executable))
            qCWarning(lcUpdate).noquote() << "the update failed, and Orvane could not be started again";
    }
}

void UpdateEngine::endCycle(const Result<void, UpdateError> &outcome)
{
    if (m_transfer) {
        // Disconnected before the deferred deletion, so a `finished` signal that still comes
        // cannot reach a later cycle.
        m_transfer->disconnect(this);
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    if (!m_cycle)
        return;
    // The cycle is cleared before the presenter and the delegate are called, so they find the
    // engine idle and may begin a new check. `ended` keeps what the rest of the function needs.
    const Cycle ended = std::move(*m_cycle);
    m_cycle.reset();
    // Removes a partial or rejected download together with its record. The path is empty when the
    // cycle ended before a download began.
    if (!ended.package.isEmpty()) {
        QFile::remove(ended.package);
        QFile::remove(stagedItemPath(ended.package));
    }
    publishCanCheck();
    // Success here means that the user chose Skip or Later, not that something was installed.
    if (outcome.ok()) {
        qCDebug(lcUpdate).noquote() << "update cycle ended";
        if (ended.showsErrors)
            m_presenter.dismiss();
        return;
    }
    const UpdateError &error = outcome.error();
    // Found nothing or cancelled by the user: routine. Anything else the user may have to look into.
    if (error.code == int(UpdateErrorCode::Cancelled) || error.code == int(UpdateErrorCode::NoUpdateFound))
        qCDebug(lcUpdate).noquote() << "update cycle ended" << error.description;
    else
        qCWarning(lcUpdate).noquote() << "update failed (" << error.code << "):" << error.description;
    // The user's own cancel closes the windows and is not reported to the delegate, unlike the
    // other errors.
    if (error.code == int(UpdateErrorCode::Cancelled)) {
        if (ended.showsErrors)
            m_presenter.dismiss();
        return;
    }
    if (ended.showsErrors && error.code != int(UpdateErrorCode::NoUpdateFound))
        m_presenter.showError(error);
    m_delegate.updaterDidAbortWithError(error);
}

} // namespace orvane
