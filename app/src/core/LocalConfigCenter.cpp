#include "core/LocalConfigCenter.h"

#include <QDir>
#include <QMutexLocker>
#include <QSet>

#include "core/db/AppConfigDataBase.h"
#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"
#include "platform/DataProtector.h"

namespace core {
namespace {

QString toText(const QString& value) { return value; }
QString toText(int value) { return QString::number(value); }
QString toText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

template <typename T>
T fromText(const QString& text);
template <>
QString fromText<QString>(const QString& text) {
  return text;
}
// Text that is not a decimal integer reads as 0.
template <>
int fromText<int>(const QString& text) {
  return text.toInt();
}
// True for a non-zero integer ("1", "2"); false for "0" and for anything else ("true", "yes").
template <>
bool fromText<bool>(const QString& text) {
  return text.toLongLong() != 0;
}

const QSet<QString>& protectedKeys() {
  static const QSet<QString> keys = [] {
    QSet<QString> set;
    const auto isProtected = [](const char* protection) { return qstrcmp(protection, "Protected") == 0; };
#define TESSALY_SETTING_PROTECTED(T, key, Key, protection, getter, defaultValue) \
  if (isProtected(#protection)) set.insert(QStringLiteral(#key));
    TESSALY_SETTINGS(TESSALY_SETTING_PROTECTED)
#undef TESSALY_SETTING_PROTECTED
    return set;
  }();
  return keys;
}

}  // namespace

LocalConfigCenter::LocalConfigCenter(QObject* parent) : QObject(parent), m_db(std::make_unique<AppConfigDataBase>()) {}

LocalConfigCenter::~LocalConfigCenter() = default;

bool LocalConfigCenter::init() {
  auto* context = infra::ApplicationContext::instance();
  const QString keyFile =
      context->dataDir() + QDir::separator() + QLatin1String(platform::AesGcmDataProtector::kKeyFileName);
  return init(context->dbDir(), std::make_unique<platform::AesGcmDataProtector>(keyFile));
}

bool LocalConfigCenter::init(const QString& dbDir, std::unique_ptr<platform::DataProtector> protector) {
  m_protector = std::move(protector);
  const bool opened = m_db->init(dbDir);
  // Locked by another process, or no file: nothing is read or written, and the caller does not start.
  if (!m_db->blocker().isEmpty()) return false;

  QHash<QString, QString> rows;
  m_db->getAll(rows);
  QHash<QString, QString> plain;
  for (auto it = rows.cbegin(); it != rows.cend(); ++it)
    plain.insert(it.key(), plainFromStored(it.key(), it.value(), protectedKeys().contains(it.key())));

  {
    QMutexLocker lock(&m_mutex);
    m_cache = std::move(plain);
  }

  // Secrets that an older version stored in the clear are protected from now on. The value does
  // not change, so no signal; when it cannot be protected the plain row stays and still reads.
  for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
    if (it.value().isEmpty() || !protectedKeys().contains(it.key()) || platform::DataProtector::isProtected(it.value()))
      continue;
    const auto protectedText = m_protector ? m_protector->protect(it.value(), it.key()) : std::nullopt;
    if (protectedText && m_db->set(it.key(), *protectedText))
      LOG_INFO("setting {} was stored in the clear; it is protected now", it.key());
  }
  return opened;
}

QString LocalConfigCenter::blocker() const { return m_db->blocker(); }

std::optional<QString> LocalConfigCenter::protectSecret(const QString& plain, const QString& context) {
  return m_protector ? m_protector->protect(plain, context) : std::nullopt;
}

std::optional<QString> LocalConfigCenter::unprotectSecret(const QString& stored, const QString& context) {
  return m_protector ? m_protector->unprotect(stored, context) : std::nullopt;
}

QString LocalConfigCenter::plainFromStored(const QString& key, const QString& stored, bool isProtected) {
  if (!isProtected || !platform::DataProtector::isProtected(stored)) return stored;
  if (m_protector) {
    if (auto plain = m_protector->unprotect(stored, key)) return *plain;
  }
  LOG_ERROR("setting {} cannot be decrypted (another user's or a damaged value); it reads as unset", key);
  return {};
}

QString LocalConfigCenter::storedText(const QString& key) const {
  QMutexLocker lock(&m_mutex);
  return m_cache.value(key);
}

bool LocalConfigCenter::writeText(const QString& key, const QString& text, bool isProtected) {
  QString stored = text;
  // An empty text carries no secret and is kept as the empty text.
  if (isProtected && !text.isEmpty()) {
    auto protectedText = m_protector ? m_protector->protect(text, key) : std::nullopt;
    if (!protectedText) {
      LOG_ERROR("setting {} cannot be protected; it is not stored", key);
      return false;
    }
    stored = *protectedText;
  }
  if (!m_db->set(key, stored)) return false;
  QMutexLocker lock(&m_mutex);
  m_cache.insert(key, text);
  return true;
}

template <typename T>
T LocalConfigCenter::read(const char* key, T defaultValue) const {
  const QString text = storedText(QLatin1String(key));
  return text.isEmpty() ? defaultValue : fromText<T>(text);
}

template <typename T, typename Signal>
void LocalConfigCenter::write(const char* key, bool isProtected, T value, Signal signal) {
  const QString name = QLatin1String(key);
  const QString stored = storedText(name);
  if (!stored.isEmpty() && fromText<T>(stored) == value) return;
  // The change signal follows the write whether or not the write succeeded; a failed write has
  // its own error line, and the getters keep answering with what is really stored.
  writeText(name, toText(value), isProtected);
  Q_EMIT(this->*signal)(value);
}

#define TESSALY_SETTING_DEFINE_GETTER_WithGetter(T, key, Key, tableDefault)     \
  T LocalConfigCenter::get##Key() const { return read<T>(#key, tableDefault); } \
  T LocalConfigCenter::get##Key(T defaultValue) const { return read<T>(#key, defaultValue); }
#define TESSALY_SETTING_DEFINE_GETTER_NoGetter(T, key, Key, tableDefault)
#define TESSALY_SETTING_DEFINE(T, key, Key, protection, getter, defaultValue)                                   \
  TESSALY_SETTING_DEFINE_GETTER_##getter(T, key, Key, defaultValue) void LocalConfigCenter::set##Key(T value) { \
    write<T>(#key, qstrcmp(#protection, "Protected") == 0, value, &LocalConfigCenter::signal##Key##Changed);    \
  }
TESSALY_SETTINGS(TESSALY_SETTING_DEFINE)
#undef TESSALY_SETTING_DEFINE
#undef TESSALY_SETTING_DEFINE_GETTER_WithGetter
#undef TESSALY_SETTING_DEFINE_GETTER_NoGetter

}  // namespace core
