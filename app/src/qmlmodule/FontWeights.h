#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

// The weight to ask for "semi-bold" text. A family with only a regular and a bold face (Noto
// Sans CJK: 400 and 700) that draws Chinese by fallback comes out regular at DemiBold (600);
// there Bold (700) is taken. `scriptSample` is a character of the script of the language
// shown (a Han character in Chinese, a Latin letter otherwise), which changes with the language.
class FontWeights : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString scriptSample READ scriptSample NOTIFY scriptSampleChanged)

public:
  explicit FontWeights(QObject* parent = nullptr);

  QString scriptSample() const { return m_sample; }
  // For a Han `sample`: QFont::DemiBold where the family that draws it in `family` has a face
  // between regular and bold (or is unknown), else QFont::Bold. QFont::DemiBold otherwise.
  Q_INVOKABLE int demiBold(const QString& family, const QString& sample) const;

Q_SIGNALS:
  void scriptSampleChanged();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  static QString sampleOfLanguage();
  QString m_sample;
};

}  // namespace tessaly
