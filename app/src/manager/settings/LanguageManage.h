#pragma once

#include <QObject>
#include <QStringList>
#include <QTranslator>

#include "infra/base/Singleton.h"

// Decides the user-interface language, installs its translation and offers the choice to QML.
// The choice is the setting `language` ("Auto", "zh_CN" or "en_US"; default "Auto").
class LanguageManage : public QObject, public base::Singleton<LanguageManage> {
  Q_OBJECT

public:
  explicit LanguageManage(QObject* parent = nullptr);

  Q_INVOKABLE QStringList getSupportLanguages() const;
  Q_INVOKABLE QString getLanguageName(const QString& language) const;
  Q_INVOKABLE QString getCurrentLanguage() const;
  Q_INVOKABLE QString getCurrentRealLanguage() const;
  Q_INVOKABLE void setCurrentLanguage(const QString& language);

  // Selects and installs the translator once at start-up.
  void init();
  // The system's language: "zh_CN" for Chinese, "en_US" for English, else "Auto".
  static QString systemLanguage();
  // How often a catalogue was loaded (tests).
  int loadCount() const { return m_loads; }

Q_SIGNALS:
  // After a new translator was installed (QQmlEngine::retranslate follows it in main).
  void languageApplied();

private:
  void select();

  QTranslator m_chinese;
  QTranslator m_english;
  int m_loads = 0;
};
