#pragma once

#include <QMetaEnum>
#include <QString>

#include <optional>

namespace tessaly {

// The one mapping between the state enumerations (RtcStatus, ServerStatus, ProcessStatus) and
// their texts, which the engines send and the local API and the views show: a state's text is its
// enumerator's name with a lower-case first letter ("connected" for Connected, "notStarted" for
// NotStarted). An empty text for a value outside the enumeration.
template <typename Enum>
QString stateText(Enum value) {
  const char* key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
  if (!key || !*key) return {};
  QString text = QString::fromLatin1(key);
  text[0] = text[0].toLower();
  return text;
}

// The state a text names; nothing for any other text (other spellings included).
template <typename Enum>
std::optional<Enum> stateFromText(const QString& text) {
  if (text.isEmpty() || !text[0].isLower()) return std::nullopt;
  for (const QChar c : text)
    if (!c.isLetter()) return std::nullopt;
  QString key = text;
  key[0] = key[0].toUpper();
  bool ok = false;
  const int value = QMetaEnum::fromType<Enum>().keyToValue(key.toLatin1().constData(), &ok);
  return ok ? std::optional<Enum>(static_cast<Enum>(value)) : std::nullopt;
}

}  // namespace tessaly
