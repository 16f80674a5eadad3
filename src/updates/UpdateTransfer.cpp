// SPDX-License-Identifier: MIT
#include "updates/UpdateTransfer.h"

#include "common/AppIdentity.h"
#include "common/AppStrings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orvane {

namespace {

// Runs one HTTPS GET at a time through a small state machine, delivering into memory or into a
// file. A fetch sets the target and the limit, then issues the request; a redirect drops the reply
// and issues the next one. Errors found mid-transfer are stored first and reported when the
// aborted reply finishes, while others clean up at once. All outcomes meet in one function that
// emits the result and ignores later ones. That can happen inside the fetch call itself, so
// connect to the signals before fetching.
bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

UpdateError insecure()
{
    return {UpdateErrorCode::InsecureTransport,
            AppStrings::text(
                QT_TRANSLATE_NOOP("Localizable", "The update server did not use a secure connection."))};
}

UpdateError networkError(const QString &detail)
{
    return {UpdateErrorCode::NetworkFailed,
            AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "The update server could not be reached: %@"),
                               {detail})};
}

} // namespace

UpdateTransfer::UpdateTransfer(QNetworkAccessManager &network, UpdateTransferOptions options, QObject *parent)
    : QObject(parent), m_network(network), m_options(std::move(options))
{
    // The timer is restarted whenever payload arrives, so it measures silence and not the total
    // duration of a transfer.
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        abortWith(
            {UpdateErrorCode::DownloadStalled,
             AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "The update server stopped sending data."))});
    });
}

UpdateTransfer::~UpdateTransfer()
{
    // Marked done first, so that nothing during teardown can emit `finished`. A file still held
    // here belongs to an incomplete transfer and is removed; success has already released it.
    m_done = true;
    dropReply();
    if (m_file) {
        m_file->close();
        m_file->remove();
    }
}

void UpdateTransfer::fetchToMemory(const QUrl &url, qint64 maximumSize)
{
    m_toFile = false;
    m_limit = maximumSize;
    request(url);
}

void UpdateTransfer::fetchToFile(const QUrl &url, const QString &path, qint64 exactLength)
{
    m_toFile = true;
    m_limit = exactLength;
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString reason = m_file->errorString();
        // Released so that the destructor does not remove a file at this path that could not be
        // opened.
        m_file.reset();
        complete(Failure(UpdateError{
            UpdateErrorCode::InstallationFailed,
            AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "The update could not be saved: %@"),
                               {reason})}));
        return;
    }
    request(url);
}

void UpdateTransfer::cancel()
{
    abortWith({UpdateErrorCode::Cancelled,
               AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "The update was cancelled."))});
}

void UpdateTransfer::request(const QUrl &url)
{
    if (!isHttps(url)) {
        complete(Failure(insecure()));
        return;
    }
    m_url = url;
    // Runs again for each redirect, so every hop starts with an empty payload. The redirect count
    // is left alone, as it spans the whole chain.
    m_received = 0;
    m_data.clear();
    if (m_file) {
        m_file->resize(0);
        m_file->seek(0);
    }
    QNetworkRequest request(url);
    // Redirects are followed here, one by one, so that none can leave HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Orvane/%1").arg(AppIdentity::shortVersion()));
    // Asks for the body uncompressed. Setting this header by hand also turns off Qt's own
    // decompression, so the bytes counted are the bytes sent and can be compared with the limit.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_options.sslConfiguration)
        request.setSslConfiguration(*m_options.sslConfiguration);
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateTransfer::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateTransfer::onFinished);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_reply)
            return;
        // Ends an oversized download before its body is read, if the server announces the length.
        // Only 2xx replies count, since a redirect or error page has a length of its own. A
        // missing length is left to the count in onReadyRead.
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300 && announced.isValid() && announced.toLongLong() > m_limit)
            abortWith(
                {UpdateErrorCode::DownloadSizeMismatch,
                 AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "The update is larger than announced."))});
    });
    m_stallTimer.start(m_options.stallTimeoutMs);
}

void UpdateTransfer::onReadyRead()
{
    // Data may still be signalled after an abort was requested; it must not reach the file or the
    // buffer.
    if (!m_reply || m_abortError)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        m_reply->readAll(); // a redirect or error page, not the payload
        return;
    }
    m_stallTimer.start(m_options.stallTimeoutMs);
    // Reads at most one byte beyond what is allowed, enough to prove an overrun without buffering
    // it. With a limit of 100 and 90 received, up to 11 bytes are read; the eleventh makes 101 and
    // aborts.
    const QByteArray chunk = m_reply->read(m_limit - m_received + 1);
    m_received += chunk.size();
    if (m_received > m_limit) {
        abortWith(
            {UpdateErrorCode::DownloadSizeMismatch,
             AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "The update is larger than announced."))});
        // abortWith may have run the whole failure path already, leaving m_reply and m_file null,
        // so nothing below may run.
        return;
    }
    if (m_toFile) {
        if (m_file->write(chunk) != chunk.size()) {
            abortWith(
                {UpdateErrorCode::InstallationFailed,
                 AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "The update could not be saved: %@"),
                                    {m_file->errorString()})});
            return;
        }
    } else {
        m_data.append(chunk);
    }
    // The total is -1 in memory mode, where the limit is only an upper bound. A slot may call
    // cancel() here, which can drop the reply; hence the new check of m_reply below.
    Q_EMIT progress(m_received, m_toFile ? m_limit : -1);
    if (m_reply && m_reply->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &UpdateTransfer::onReadyRead, Qt::QueuedConnection);
}

void UpdateTransfer::onFinished()
{
    if (!m_reply)
        return;
    // Tested before the reply's own error, which after an abort would only say that the operation
    // was cancelled and hide the real reason.
    if (m_abortError) {
        const UpdateError error = *m_abortError;
        fail(error);
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400 && m_reply->hasRawHeader("Location")) {
        // Location may be relative, so it is resolved against the URL of the current hop, not the
        // first one.
        const QUrl target = m_url.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
        dropReply();
        if (!isHttps(target)) {
            fail(insecure());
            return;
        }
        // With a maximum of 5, the fifth redirect is still followed and the sixth fails.
        if (++m_redirects > m_options.maximumRedirects) {
            fail(networkError(AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "too many redirects"))));
            return;
        }
        request(target);
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(networkError(m_reply->errorString()));
        return;
    }
    if (status < 200 || status >= 300) {
        fail(networkError(QStringLiteral("HTTP %1").arg(status)));
        return;
    }
    // Collects bytes that arrived without a readyRead of their own. One call is enough: it either
    // takes all that is left or goes over the limit and sets m_abortError.
    onReadyRead();
    if (m_abortError) {
        const UpdateError error = *m_abortError;
        fail(error);
        return;
    }
    if (m_toFile && m_received != m_limit) {
        fail(
            {UpdateErrorCode::DownloadSizeMismatch,
             AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "The update ended before it was complete."))});
        return;
    }
    // QFile buffers its writes, so an error such as a full disk may appear only here, before
    // success is reported.
    if (m_toFile && !m_file->flush()) {
        fail({UpdateErrorCode::InstallationFailed,
              AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "The update could not be saved: %@"),
                                 {m_file->errorString()})});
        return;
    }
    dropReply();
    if (m_file) {
        m_file->close();
        // Letting go of the file is what keeps it: the destructor removes a file that is still
        // held.
        m_file.reset();
    }
    complete({});
}

void UpdateTransfer::abortWith(const UpdateError &error)
{
    // The first reason wins: a cancel that follows a stall still ends as DownloadStalled.
    if (m_done || m_abortError)
        return;
    m_abortError = error;
    if (m_reply)
        m_reply->abort(); // finished follows, synchronously or later
    else
        fail(error);
}

void UpdateTransfer::fail(const UpdateError &error)
{
    // Reply, file and data are cleared before the signal, so a listener never sees a partial
    // payload.
    dropReply();
    if (m_file) {
        m_file->close();
        m_file->remove();
        m_file.reset();
    }
    m_data.clear();
    complete(Failure(error));
}

void UpdateTransfer::complete(const Result<void, UpdateError> &outcome)
{
    if (m_done)
        return;
    // Set before the signal, so a slot that calls cancel() is ignored by abortWith.
    m_done = true;
    m_stallTimer.stop();
    Q_EMIT finished(outcome);
}

void UpdateTransfer::dropReply()
{
    m_stallTimer.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared and disconnected before the abort, because abort() can emit finished at once and
    // would re-enter onFinished. Deletion is deferred since this may run inside one of the reply's
    // own signals.
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

} // namespace orvane
