// SPDX-License-Identifier: MIT
#include "updates/UpdateSignature.h"

#include <QFile>

#include <sodium.h>

namespace orvane::UpdateSignature {

namespace {

// Wraps libsodium's Ed25519 signatures and SHA-256 for raw byte arrays and files. Each function
// that calls libsodium first passes through one shared start-up check and reports failure through
// its return value, so callers need no set-up step. Key and signature lengths are checked before
// their pointers reach the library. Decoding a public key from text is separate and yields the raw
// form that the verifying functions take.
bool sodiumReady()
{
    // sodium_init returns 1 when the library was already initialised, so only a negative value is
    // a failure. The static keeps the first outcome for the life of the process; a failed start is
    // not tried again.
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
    // The decoder stops at the first bad character, and the length test then rejects well-formed
    // base64 of another size.
    if (!decoded || decoded.decoded.size() != publicKeySize)
        return std::nullopt;
    return decoded.decoded;
}

bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    // libsodium takes bare pointers for key and signature and reads fixed lengths from them, so a
    // shorter array would be read past its end.
    if (!sodiumReady() || signature.size() != signatureSize || publicKey.size() != publicKeySize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const auto *key = reinterpret_cast<const unsigned char *>(publicKey.constData());
    const auto *sig = reinterpret_cast<const unsigned char *>(signature.constData());
    // An empty file cannot be mapped, so it is checked as a zero-length message; the dummy byte
    // only supplies a valid pointer.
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

bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    if (!sodiumReady() || signature.size() != signatureSize || publicKey.size() != publicKeySize)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

std::optional<QByteArray> fileSha256(const QString &path)
{
    if (!sodiumReady())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // Reading in blocks of 1 MiB (1 << 20 bytes) keeps memory use constant. A 2.5 MiB file takes
    // two full blocks, a half one, and a read of 0 that ends the loop.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(chunk.constData()),
                                  static_cast<unsigned long long>(got));
    }
    QByteArray digest(sha256Size, '\0');
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

QByteArray sign(const QByteArray &data, const QByteArray &secretKey)
{
    if (!sodiumReady() || secretKey.size() != secretKeySize)
        return {};
    QByteArray signature(signatureSize, '\0');
    // The length output is not needed because a detached signature has a fixed size, which the
    // buffer already has.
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
