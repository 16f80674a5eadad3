// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>

namespace orvane::test {

/// An HTTPS server on 127.0.0.1 with a certificate from a test authority made with `openssl` at
/// start. Only a client that trusts `clientConfiguration()` gets through.
class UpdateTestServer : public QObject
{
    Q_OBJECT

public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        /// Bytes of the body actually sent (-1: all); the rest never comes.
        qint64 sendBytes = -1;
        /// Keep the connection open after sending (a stalled transfer).
        bool holdOpen = false;
        /// The Content-Length announced (-1: the body's size; -2: none, the connection's end marks it).
        qint64 contentLength = -1;
    };

    UpdateTestServer();
    ~UpdateTestServer() override;

    /// Makes the certificates and listens; false (and `error`) when it cannot.
    bool start(QString *error);
    void route(const QString &path, const Response &response);
    QUrl url(const QString &path) const;
    quint16 port() const;
    /// TLS settings that trust the test authority and nothing else.
    QSslConfiguration clientConfiguration() const;
    int requestCount(const QString &path) const { return m_requests.value(path); }

private:
    void serve(QSslSocket *socket);

    QTemporaryDir m_dir;
    QSslServer m_server;
    QSslCertificate m_ca;
    QHash<QString, Response> m_routes;
    QHash<QString, int> m_requests;
    QList<QPointer<QSslSocket>> m_held;
};

/// One item of a test feed.
struct FeedEntry
{
    QString version;
    QString os = QStringLiteral("linux");
    QUrl url;
    qint64 length = 0;
    QByteArray signature; // raw; base64-encoded into the feed
    QByteArray sha256;    // raw; hex-encoded into the feed (left out when empty)
    bool critical = false;
    QString notes;
    QString displayVersion;
};

QByteArray makeFeed(const QList<FeedEntry> &entries);

/// An item for `payload` served at `url`, signed with `secretKey` the way the publisher signs.
FeedEntry signedFeedEntry(const QString &version, const QString &os, const QUrl &url,
                          const QByteArray &payload, const QByteArray &secretKey);
/// Signs `entry` as it stands (after a test changed a field, the signature covers the change).
void signFeedEntry(FeedEntry &entry, const QByteArray &secretKey);

} // namespace orvane::test
