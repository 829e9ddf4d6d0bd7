#include "manager/settings/LanguageManage.h"

#include <QCoreApplication>
#include <QLocale>

#include "core/LocalConfigCenter.h"

namespace {
const QString kAuto = QStringLiteral("Auto");
}

LanguageManage::LanguageManage(QObject* parent) : QObject(parent) {}

QStringList LanguageManage::getSupportLanguages() const {
  return {kAuto, QStringLiteral("zh_CN"), QStringLiteral("en_US")};
}

QString LanguageManage::getLanguageName(const QString& language) const {
  if (language == QLatin1String("zh_CN")) return QString::fromUtf8("\u7b80\u4f53\u4e2d\u6587");
  if (language == QLatin1String("en_US")) return QStringLiteral("English");
  return tr("Auto");
}

QString LanguageManage::getCurrentLanguage() const { return core::LocalConfigCenter::instance()->getLanguage(); }

QString LanguageManage::systemLanguage() {
  const QLocale::Language language = QLocale::system().language();
  if (language == QLocale::Chinese) return QStringLiteral("zh_CN");
  if (language == QLocale::English) return QStringLiteral("en_US");
  return kAuto;
}

QString LanguageManage::getCurrentRealLanguage() const {
  const QString stored = getCurrentLanguage();
  return stored == kAuto ? systemLanguage() : stored;
}

void LanguageManage::setCurrentLanguage(const QString& language) {
  core::LocalConfigCenter::instance()->setLanguage(language);
  select();
}

void LanguageManage::init() { select(); }

void LanguageManage::select() {
  const QString stored = getCurrentLanguage();
  bool chinese = systemLanguage() == QLatin1String("zh_CN");
  if (stored == QLatin1String("zh_CN"))
    chinese = true;
  else if (stored == QLatin1String("en_US"))
    chinese = false;
  QTranslator& translator = chinese ? m_chinese : m_english;
  if (translator.isEmpty()) {
    if (translator.load(chinese ? QStringLiteral(":/i18n/zh_CN.qm") : QStringLiteral(":/i18n/en_US.qm"))) ++m_loads;
  }
  // Dates and sizes that Qt formats itself (its file dialog's) follow the language too; set
  // before the catalogue, whose installation tells the program that the language changed.
  const QLocale system = QLocale::system();
  QLocale::setDefault(chinese                                 ? QLocale(QLocale::Chinese, QLocale::China)
                      : system.language() == QLocale::English ? system
                                                              : QLocale(QLocale::English, QLocale::UnitedStates));
  // Installing again moves it to the front: the translator installed last is consulted first.
  QCoreApplication::removeTranslator(&translator);
  QCoreApplication::installTranslator(&translator);
  Q_EMIT languageApplied();
}

// Texts of Qt's own file dialog (the one drawn in Qt Quick where the desktop has none) that it
// looks up in the application's catalogues under its own context; the rest of it (the buttons'
// standard texts, its folder bar) is Qt's.
[[maybe_unused]] const char* const kQtFileDialogTexts[] = {
    QT_TRANSLATE_NOOP("FileDialog", "Filter"),
    QT_TRANSLATE_NOOP("FileDialog", "File name"),
};
