#pragma once

#include <QString>

#include <optional>

namespace platform {

// Protection at rest for settings that carry secrets, bound to the current user.
// The stored form is "enc1:" followed by Base64(nonce || ciphertext || tag); a stored text without
// that prefix is a plain value written by an older version.
class DataProtector {
public:
  static constexpr const char* kPrefix = "enc1:";

  virtual ~DataProtector() = default;

  // The protected form of plain; nullopt when it cannot be made (no key). `context` (the setting's
  // name) is bound to the result, so a protected value moved to another setting does not decrypt.
  virtual std::optional<QString> protect(const QString& plain, const QString& context) = 0;
  // The plain text of a protected form; nullopt when it cannot be decrypted (other key, tampered).
  virtual std::optional<QString> unprotect(const QString& stored, const QString& context) = 0;

  static bool isProtected(const QString& stored) { return stored.startsWith(QLatin1String(kPrefix)); }
};

// AES-256-GCM with a random 256-bit key kept in an owner-only (0600) file, created on the first
// protect() when no key file exists (a malformed one is replaced; one that exists but cannot be
// read is left alone and nothing is protected). Used on the GUI thread.
class AesGcmDataProtector : public DataProtector {
public:
  static constexpr const char* kKeyFileName = "protect.key";

  explicit AesGcmDataProtector(QString keyFilePath);

  std::optional<QString> protect(const QString& plain, const QString& context) override;
  std::optional<QString> unprotect(const QString& stored, const QString& context) override;

private:
  bool loadKey(bool createWhenMissing);

  QString m_keyFilePath;
  QByteArray m_key;
};

}  // namespace platform
