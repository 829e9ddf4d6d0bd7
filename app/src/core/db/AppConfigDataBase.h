#pragma once

#include <QHash>
#include <QString>

#include "infra/db/DBBase.h"

namespace core {

// The settings database "appconfig.db": one name/value text row per setting in `key_value_new`.
// Its one user is LocalConfigCenter, which gives the values their types.
class AppConfigDataBase : public infra::DBBase {
public:
  static constexpr const char* kFileName = "appconfig.db";
  static constexpr const char* kTable = "key_value_new";
  static constexpr const char* kLegacyTable = "key_value";

  // Opens dbDir/appconfig.db; by default the context's database folder. A damaged file
  // (corrupt, not a database, failing the quick check) is moved aside and a fresh one started; a
  // file that another process keeps locked past the busy time-out fails, as does something that
  // is not a file in its place, and blocker() says which.
  bool init();
  bool init(const QString& dbDir);

  // The stored text of name; empty when unset or when the read failed.
  QString get(const QString& name) const;
  // Inserts or replaces the row of name; false (and an error line) when the write failed.
  bool set(const QString& name, const QString& value);
  // Every stored row; false when the table could not be read.
  bool getAll(QHash<QString, QString>& rows) const;

protected:
  bool initTables() override;
};

}  // namespace core
