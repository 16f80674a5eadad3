// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvane::UpdateSignature {

/// Ed25519 (libsodium). Keys and signatures travel as base64. A feed item's signature covers its
/// metadata, the package's SHA-256 among it (see `UpdateFeed::signedText`).
inline constexpr int publicKeySize = 32;
inline constexpr int secretKeySize = 64;
inline constexpr int signatureSize = 64;
inline constexpr int sha256Size = 32;

/// The raw public key from its base64 text, or none when it is not one.
std::optional<QByteArray> decodePublicKey(const QString &base64);

/// Whether the whole file at `path` carries `signature` (raw bytes) by `publicKey` (raw bytes).
/// False also when the file cannot be read or the crypto library cannot start.
bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey);

/// Whether `message` carries `signature` by `publicKey` (all raw bytes).
bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);

/// The SHA-256 of the whole file at `path` (raw bytes), or none when it cannot be read.
std::optional<QByteArray> fileSha256(const QString &path);

/// The detached signature of `data` (raw bytes), or empty when `secretKey` is not one.
QByteArray sign(const QByteArray &data, const QByteArray &secretKey);

/// A fresh key pair: the public and the secret key, raw.
struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};
std::optional<KeyPair> generateKeyPair();

} // namespace orvane::UpdateSignature
