#include "qmlmodule/FontWeights.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QRawFont>

namespace tessaly {

FontWeights::FontWeights(QObject* parent) : QObject(parent), m_sample(sampleOfLanguage()) {
  // A new catalogue goes with a new default locale (LanguageManage sets both).
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

QString FontWeights::sampleOfLanguage() {
  return QLocale().language() == QLocale::Chinese ? QString::fromUtf8("\u4e2d") : QStringLiteral("A");
}

bool FontWeights::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) {
    const QString sample = sampleOfLanguage();
    if (sample != m_sample) {
      m_sample = sample;
      Q_EMIT scriptSampleChanged();
    }
  }
  return QObject::eventFilter(watched, event);
}

int FontWeights::demiBold(const QString& family, const QString& sample) const {
  // Qt draws Latin text in the nearest face of the family it matched (DemiBold comes out Bold
  // in a family of 400 and 700); a family it falls back on for Han is taken in its regular face.
  bool han = false;
  for (const QChar c : sample) han = han || c.script() == QChar::Script_Han;
  if (!han) return QFont::DemiBold;
  QFont font(family);
  font.setWeight(QFont::DemiBold);
  // The family that really draws Han (a fallback one where `family` lacks it), and the weights
  // it has.
  const QRawFont drawn = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
  const QString drawing = drawn.isValid() ? drawn.familyName() : family;
  const QStringList styles = QFontDatabase::styles(drawing);
  for (const QString& style : styles) {
    const int weight = QFontDatabase::weight(drawing, style);
    if (weight > QFont::Normal && weight < QFont::Bold) return QFont::DemiBold;
  }
  return styles.isEmpty() ? QFont::DemiBold : QFont::Bold;
}

}  // namespace tessaly
