#pragma once

// Engine types that the session components use, registered by the QML module "Tessaly" itself:
// a type registered under that name outside the module keeps the module's plugin from loading.

#include <QObject>
#include <QtQml/qqml.h>

#include "manager/KeyboardStateTracker.h"
#include "manager/RtcStatus.h"
#include "manager/VideoFrameProvider.h"

namespace tessaly::qmlforeign {

struct VideoFrameProviderForeign {
  Q_GADGET
  QML_FOREIGN(tessaly::VideoFrameProvider)
  QML_NAMED_ELEMENT(VideoFrameProvider)
};

namespace RtcStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tessaly::RtcStatus)
QML_NAMED_ELEMENT(RtcStatus)
}  // namespace RtcStatusForeign

// The process-wide keyboard-state tracker, as the singleton the desktop view asks for the
// current key's scan code and lock states.
class KeyboardStateReader : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(KeyboardStateTracker)
  QML_SINGLETON

public:
  using QObject::QObject;
  Q_INVOKABLE int getLastNativeKeycode() const { return KeyboardStateTracker::instance()->getLastNativeKeycode(); }
  Q_INVOKABLE int getLockStates() const { return KeyboardStateTracker::instance()->getLockStates(); }
};

}  // namespace tessaly::qmlforeign
