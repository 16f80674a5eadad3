// SPDX-License-Identifier: MIT
#include "UpdateTestServer.h"

#include "updates/UpdateFeed.h"
#include "updates/UpdateSignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>

namespace orvane::test {

namespace {

// Runs a small HTTPS server for update tests and builds the signed feeds it can serve. start() has
// `openssl` make a throwaway authority and a server certificate in a temporary directory, loads
// both and listens on a loopback port; url() and clientConfiguration() are of use only after it
// succeeds. Each connection goes to serve(), which collects the request head, looks up the answer
// stored by route() and writes one reply, cut short or held open if the answer says so.
// Separately, signedFeedEntry() describes and signs a payload, and makeFeed() turns such entries
// into XML.
bool run(const QString &directory, const QStringList &arguments, QString *error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(directory);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the program could not be started, so a missing
    // `openssl` fails here just like a timeout after 60 seconds or a nonzero exit code.
    if (!openssl.waitForFinished(60'000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        // Only a timeout leaves the process running; it is killed and awaited so that the QProcess
        // is not destroyed with a live child.
        if (openssl.state() != QProcess::NotRunning) {
            openssl.kill();
            openssl.waitForFinished();
        }
        *error = QStringLiteral("openssl %1: %2")
                     .arg(arguments.join(' '), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

UpdateTestServer::UpdateTestServer() = default;

UpdateTestServer::~UpdateTestServer()
{
    m_server.close();
    for (const QPointer<QSslSocket> &socket : std::as_const(m_held)) {
        // A held socket whose client hung up may have been deleted already; its QPointer then
        // reads null.
        if (socket)
            socket->abort();
    }
}

bool UpdateTestServer::start(QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString d = m_dir.path();
    QFile ext(m_dir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write(
        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n"
        "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    // -nodes leaves the private keys unencrypted: openssl asks for no passphrase, and QSslKey can
    // load the server's key without one.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    if (!run(d,
             QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                 QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                             QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=Orvane Update Test CA"),
                             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                             QStringLiteral("-addext"),
                             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
             error))
        return false;
    // Without -x509 this yields a signing request, not a certificate. The next call signs it with
    // the authority's key, so the output of both earlier calls must exist by then.
    if (!run(d,
             QStringList{QStringLiteral("req")} + ec +
                 QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                             QStringLiteral("server.csr"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=127.0.0.1")},
             error))
        return false;
    if (!run(d,
             {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
              QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
              QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
              QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
              QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
             error))
        return false;

    m_ca = QSslCertificate(readFile(m_dir.filePath(QStringLiteral("ca.crt"))), QSsl::Pem);
    const QSslCertificate certificate(readFile(m_dir.filePath(QStringLiteral("server.crt"))), QSsl::Pem);
    const QSslKey key(readFile(m_dir.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    if (m_ca.isNull() || certificate.isNull() || key.isNull()) {
        *error = QStringLiteral("the test certificates could not be read");
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain({certificate, m_ca});
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    // One signal may stand for several connections, hence the loop. The cast holds because
    // QSslServer queues QSslSocket objects.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(static_cast<QSslSocket *>(socket));
    });
    // Port 0 lets the system choose a free port, so that parallel test runs do not collide.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

// A second call for the same path replaces the answer. The lookup happens at each request, so a
// test can do this while the server runs.
void UpdateTestServer::route(const QString &path, const Response &response)
{
    m_routes.insert(path, response);
}

quint16 UpdateTestServer::port() const
{
    return m_server.serverPort();
}

QUrl UpdateTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path));
}

QSslConfiguration UpdateTestServer::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({m_ca});
    return configuration;
}

void UpdateTestServer::serve(QSslSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] {
        // A request may arrive in several pieces, so the bytes gather in a property of the socket
        // until the blank line that ends the head. The `answered` mark keeps later bytes from
        // causing a second reply.
        QByteArray buffered = socket->property("buffer").toByteArray() + socket->readAll();
        socket->setProperty("buffer", buffered);
        if (!buffered.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        // "GET /feed.xml HTTP/1.1" splits into three parts, and part 1 is the path with any query
        // still attached; a route must match it exactly.
        const QList<QByteArray> requestLine = buffered.left(buffered.indexOf("\r\n")).split(' ');
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
        m_requests[path] += 1;
        const Response response = m_routes.value(path, Response{404, "not found", {}, -1, false, -1});
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        // With a body of 1000 bytes, sendBytes 400 and contentLength -1, the head announces 1000
        // while only 400 are sent, which looks to the client like a transfer that broke off.
        if (response.contentLength != -2)
            head += "Content-Length: " +
                    QByteArray::number(response.contentLength >= 0 ? response.contentLength
                                                                   : response.body.size()) +
                    "\r\n";
        for (const auto &header : response.headers)
            head += header.first + ": " + header.second + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        socket->write(response.sendBytes >= 0 ? response.body.left(response.sendBytes) : response.body);
        if (response.holdOpen) {
            m_held.append(socket);
            return;
        }
        socket->disconnectFromHost();
    });
}

QByteArray makeFeed(const QList<FeedEntry> &entries)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:orvane=\"urn:orvane:update\"><channel><title>Orvane</title>\n";
    for (const FeedEntry &entry : entries) {
        xml += "<item><title>Orvane " + entry.version.toUtf8() + "</title>";
        xml += "<orvane:version>" + entry.version.toUtf8() + "</orvane:version>";
        if (!entry.displayVersion.isEmpty())
            xml += "<orvane:shortVersionString>" + entry.displayVersion.toUtf8() +
                   "</orvane:shortVersionString>";
        if (entry.critical)
            xml += "<orvane:criticalUpdate/>";
        if (!entry.notes.isEmpty())
            xml += "<description><![CDATA[" + entry.notes.toUtf8() + "]]></description>";
        // The URL is escaped for use in an attribute, so an ampersand in its query becomes an
        // entity. The length is the entry's own claim and is not checked against a payload.
        xml += "<enclosure url=\"" + entry.url.toString(QUrl::FullyEncoded).toHtmlEscaped().toUtf8() +
               "\" length=\"" + QByteArray::number(entry.length) +
               "\" type=\"application/octet-stream\" orvane:os=\"" + entry.os.toUtf8() +
               "\" orvane:edSignature=\"" + entry.signature.toBase64() + "\"" +
               (entry.sha256.isEmpty() ? QByteArray() : " orvane:sha256=\"" + entry.sha256.toHex() + "\"") +
               "/></item>\n";
    }
    xml += "</channel></rss>\n";
    return xml;
}

// Only version, system, URL, length and hash are handed to signedText(). Notes, the critical flag
// and the display version stay out of it, so changing them calls for no new signature.
void signFeedEntry(FeedEntry &entry, const QByteArray &secretKey)
{
    UpdateItem item;
    item.version = entry.version;
    item.os = entry.os;
    item.url = entry.url;
    item.length = entry.length;
    item.sha256 = entry.sha256;
    entry.signature = UpdateSignature::sign(UpdateFeed::signedText(item), secretKey);
}

FeedEntry signedFeedEntry(const QString &version, const QString &os, const QUrl &url,
                          const QByteArray &payload, const QByteArray &secretKey)
{
    FeedEntry entry;
    entry.version = version;
    entry.os = os;
    entry.url = url;
    entry.length = payload.size();
    entry.sha256 = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    signFeedEntry(entry, secretKey);
    return entry;
}

} // namespace orvane::test
