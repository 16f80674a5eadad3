// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"
#include "updates/UpdateError.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvane {

/// How update transfers behave; the defaults are the real ones.
struct UpdateTransferOptions
{
    /// Replaces the TLS settings of each request (tests trust their own authority this way).
    std::optional<QSslConfiguration> sslConfiguration;
    /// A transfer that receives nothing for this long fails.
    int stallTimeoutMs = 30'000;
    int maximumRedirects = 5;
};

/// One GET over HTTPS, either into memory with an upper bound or into a file of an exact length.
///
/// Plain HTTP is refused, also as the target of a redirect; redirects are followed by hand and
/// bounded; a transfer that stalls, grows beyond its bound or ends short fails. A failed file
/// transfer removes its file. Emits `finished` exactly once.
class UpdateTransfer : public QObject
{
    Q_OBJECT

public:
    UpdateTransfer(QNetworkAccessManager &network, UpdateTransferOptions options, QObject *parent = nullptr);
    ~UpdateTransfer() override;

    void fetchToMemory(const QUrl &url, qint64 maximumSize);
    void fetchToFile(const QUrl &url, const QString &path, qint64 exactLength);
    /// Ends the transfer with code Cancelled.
    void cancel();

    QByteArray data() const { return m_data; }

Q_SIGNALS:
    void progress(qint64 received, qint64 total);
    void finished(orvane::Result<void, orvane::UpdateError> outcome);

private:
    void request(const QUrl &url);
    void onReadyRead();
    void onFinished();
    void fail(const UpdateError &error);
    void abortWith(const UpdateError &error);
    void complete(const Result<void, UpdateError> &outcome);
    void dropReply();

    QNetworkAccessManager &m_network;
    UpdateTransferOptions m_options;
    QPointer<QNetworkReply> m_reply;
    QTimer m_stallTimer;
    QUrl m_url;
    int m_redirects = 0;
    bool m_toFile = false;
    qint64 m_limit = 0;
    qint64 m_received = 0;
    QByteArray m_data;
    std::unique_ptr<QFile> m_file;
    std::optional<UpdateError> m_abortError;
    bool m_done = false;
};

} // namespace orvane
