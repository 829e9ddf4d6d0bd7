/*
 * Encrypts and decrypts setting texts with AES-256-GCM through OpenSSL, under one key that is
 * loaded on first use and then held in memory for the object's life. Both directions go through
 * loadKey() first, but only encryption may create a key. Nonce, ciphertext and tag lie in one
 * buffer in that order, so decryption finds each part from the fixed sizes at the two ends.
 * Failures come back as nullopt; key file problems are also logged.
 */
#include "platform/DataProtector.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "infra/file/ReadFile.h"
#include "infra/file/SaveFile.h"
#include "infra/log/Log.h"

namespace platform {
namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

AesGcmDataProtector::AesGcmDataProtector(QString keyFilePath) : m_keyFilePath(std::move(keyFilePath)) {}

// Either fills m_key and returns true or leaves it empty and returns false. Once filled, the file
// is not read again, so a later change to it has no effect on this object.
bool AesGcmDataProtector::loadKey(bool createWhenMissing) {
  if (m_key.size() == kKeySize) return true;
  // A key kept elsewhere through a link is read there.
  const infra::SmallFile file = infra::readSmallFile(m_keyFilePath, kKeySize + 1, true);
  if (file.state == infra::SmallFile::State::Read && file.bytes.size() == kKeySize) {
    m_key = file.bytes;
    return true;
  }
  if (file.state == infra::SmallFile::State::Read || file.state == infra::SmallFile::State::TooLarge) {
    LOG_ERROR("data protection key file {} is malformed", m_keyFilePath);
  } else if (file.state != infra::SmallFile::State::Missing) {
    // A key we cannot read now (changed permissions, a restored backup) is still the only key of
    // the stored secrets: replacing it would make every one of them unreadable for good. What is
    // not a file (a FIFO would hold the start for good) is not read, nor replaced.
    LOG_ERROR("data protection key file {} cannot be read: {}", m_keyFilePath, file.error);
    return false;
  }
  // Decryption stops here, since a fresh key could not open anything already stored.
  if (!createWhenMissing) return false;

  // A missing or malformed key is replaced; values protected with it were unreadable already.
  QByteArray key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1) {
    LOG_ERROR("cannot generate a data protection key");
    return false;
  }
  if (!infra::saveFile(m_keyFilePath, key, infra::kOwnerOnly, true)) {
    LOG_ERROR("cannot write the data protection key file {}", m_keyFilePath);
    return false;
  }
  // Kept only after the save succeeded; otherwise values would be encrypted with a key that is
  // lost when the program ends.
  m_key = key;
  return true;
}

std::optional<QString> AesGcmDataProtector::protect(const QString& plain, const QString& context) {
  if (!loadKey(true)) return std::nullopt;
  const QByteArray input = plain.toUtf8();
  const QByteArray aad = context.toUtf8();

  // GCM ciphertext is as long as its input, so 5 bytes of text take 12 + 5 + 16 = 33 bytes.
  QByteArray out(kNonceSize + input.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  auto* cipher = nonce + kNonceSize;
  // The nonce must be new for each call: repeating one under the same key breaks GCM.
  if (RAND_bytes(nonce, kNonceSize) != 1) return std::nullopt;

  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  int total = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(m_key.constData());
  // The first update has no output buffer, which makes its input associated data: covered by the
  // tag but not stored, so decryption has to be given the same context.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                        int(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(input.constData()),
                        int(input.size())) != 1)
    return std::nullopt;
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) != 1) return std::nullopt;
  total += len;
  // The tag is available only after the final step and fills the last 16 bytes.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + total) != 1) return std::nullopt;
  return QLatin1String(kPrefix) + QString::fromLatin1(out.toBase64());
}

std::optional<QString> AesGcmDataProtector::unprotect(const QString& stored, const QString& context) {
  if (!isProtected(stored) || !loadKey(false)) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kPrefix))).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  // Exactly 28 bytes is valid: an empty text, with no ciphertext between nonce and tag.
  if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize) return std::nullopt;
  const QByteArray& data = decoded.decoded;
  const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
  const auto* cipher = nonce + kNonceSize;
  const int cipherSize = int(data.size()) - kNonceSize - kTagSize;
  QByteArray tag = data.right(kTagSize);
  const QByteArray aad = context.toUtf8();

  QByteArray plain(cipherSize, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(m_key.constData());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                        int(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, cipher, cipherSize) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
    return std::nullopt;
  int finalLen = 0;
  // The tag is compared in this call, so until it succeeds the bytes in plain are unverified and
  // must not be returned.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &finalLen) != 1)
    return std::nullopt;
  return QString::fromUtf8(plain);
}

}  // namespace platform
