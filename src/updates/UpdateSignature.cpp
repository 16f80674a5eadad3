// SPDX-License-Identifier: MIT
#include "updates/UpdateSignature.h"

#include <QFile>

#include <sodium.h>

namespace orvane::UpdateSignature {

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

static_assert(publicKeySize == crypto_sign_PUBLICKEYBYTES);
static_assert(secretKeySize == crypto_sign_SECRETKEYBYTES);
static_assert(signatureSize == crypto_sign_BYTES);

std::optional<QByteArray> decodePublicKey(const QString &base64)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != publicKeySize)
        return std::nullopt;
    return decoded.decoded;
}

bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    if (!sodiumReady() || signature.size() != signatureSize || publicKey.size() != publicKeySize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const auto *key = reinterpret_cast<const unsigned char *>(publicKey.constData());
    const auto *sig = reinterpret_cast<const unsigned char *>(signature.constData());
    if (size == 0) {
        const unsigned char empty = 0;
        return crypto_sign_verify_detached(sig, &empty, 0, key) == 0;
    }
    const uchar *data = file.map(0, size);
    if (!data)
        return false;
    const bool valid =
        crypto_sign_verify_detached(sig, data, static_cast<unsigned long long>(size), key) == 0;
    file.unmap(const_cast<uchar *>(data));
    return valid;
}

QByteArray sign(const QByteArray &data, const QByteArray &secretKey)
{
    if (!sodiumReady() || secretKey.size() != secretKeySize)
        return {};
    QByteArray signature(signatureSize, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

std::optional<KeyPair> generateKeyPair()
{
    if (!sodiumReady())
        return std::nullopt;
    KeyPair pair{QByteArray(publicKeySize, '\0'), QByteArray(secretKeySize, '\0')};
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

} // namespace orvane::UpdateSignature
