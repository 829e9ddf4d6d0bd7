#include "component/CursorImageProvider.h"

#include <QMutexLocker>

#include <atomic>

namespace tessaly {
namespace {
std::atomic<CursorImageProvider*> g_instance{nullptr};
}

CursorImageProvider::CursorImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) { g_instance = this; }

CursorImageProvider::~CursorImageProvider() {
  CursorImageProvider* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

CursorImageProvider* CursorImageProvider::instance() { return g_instance; }

void CursorImageProvider::setCursorImage(const QString& deviceId, const QImage& image, const QPoint& hotspot) {
  QMutexLocker lock(&m_mutex);
  m_cursors.insert(deviceId, CursorEntry{image, hotspot});
}

QImage CursorImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  Q_UNUSED(requestedSize);  // cursors are shown at their own size
  const QString deviceId = id.section(QLatin1Char('/'), 0, 0);
  QMutexLocker lock(&m_mutex);
  const auto it = m_cursors.constFind(deviceId);
  if (it == m_cursors.cend()) return {};
  if (size) *size = it->image.size();
  return it->image;
}

}  // namespace tessaly
