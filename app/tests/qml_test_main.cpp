// Qt Quick Test runner for tests/qml: the QML module "Tessaly" is linked in statically.
// The set-up mirrors the application's start: the Basic style and the icon font.
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QImage>
#include <cmath>
#include <cstring>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include "component/CursorImageProvider.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/KeyboardStateTracker.h"
#include "manager/video/YUVPlanarVideoBuffer.h"
#include "tests/qml_test_setup.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

// Hands a known picture to a video sink, as a session's frames reach the view: four quadrants,
// red, green, blue and white from the top left, clockwise; as RGB, or (planar) as the engine's
// YUV420P frames in BT.709 limited range (with width and height even, each quadrant has its own
// chroma samples).
class TestFrames : public QObject {
  Q_OBJECT

public:
  Q_INVOKABLE void showQuadrants(QVideoSink* sink, int width, int height, bool planar = false) {
    if (!sink) return;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = width / 2, h = height / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, width - w, h, Qt::green);
    painter.fillRect(w, h, width - w, height - h, Qt::blue);
    painter.fillRect(0, h, w, height - h, Qt::white);
    painter.end();
    if (planar) {
      sink->setVideoFrame(planarFrameOf(image));
      return;
    }
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRX8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return;
    for (int y = 0; y < height; ++y)
      memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), image.constScanLine(y), size_t(width) * 4);
    frame.unmap();
    sink->setVideoFrame(frame);
  }
  // The invalid frame a sink gets when the session's video ends.
  Q_INVOKABLE void clear(QVideoSink* sink) {
    if (sink) sink->setVideoFrame(QVideoFrame());
  }

private:
  // BT.709 limited range by its definition, one chroma sample from the top left pixel of each
  // two by two block. Qt cannot map a frame of one row (it divides by its chroma planes' row
  // count): such a frame is handed on as it was made, unwritten, as a sink may get one.
  static QVideoFrame planarFrameOf(const QImage& image) {
    QVideoFrame frame(tessaly::i420FrameFormat(image.width(), image.height()));
    if (image.height() < 2) return frame;
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        const double luma = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
        frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(std::lround(16 + 219 * luma));
        if (x % 2 || y % 2) continue;
        const int at = y / 2 * frame.bytesPerLine(1) + x / 2;
        frame.bits(1)[at] = uchar(std::lround(128 + 224 * (c.blueF() - luma) / 1.8556));
        frame.bits(2)[at] = uchar(std::lround(128 + 224 * (c.redF() - luma) / 1.5748));
      }
    }
    frame.unmap();
    return frame;
  }
};

// The session window's client manager in tests: the real one's signals, which a test emits,
// with connection records the test sets in place of the engine's: every device of
// connectedDeviceIds is connected, with the capabilities named in `capabilities` (sas, lock,
// files, privacy, virtual); no shared memory. The test's QML stands in the calls it records,
// the parts' with objects of its own set as input, controls and transfers; transfer reports are
// emitted on engineTransfers.
class ClientManagerDouble : public tessaly::ClientManager {
  Q_OBJECT
  Q_PROPERTY(QStringList connectedDeviceIds MEMBER m_deviceIds NOTIFY recordsChanged)
  Q_PROPERTY(QVariantMap capabilities MEMBER m_capabilities NOTIFY recordsChanged)
  Q_PROPERTY(tessaly::SharedMemoryManager* sharedMemoryManager READ noSharedMemory CONSTANT)
  Q_PROPERTY(QObject* input MEMBER m_input NOTIFY partsChanged)
  Q_PROPERTY(QObject* controls MEMBER m_controls NOTIFY partsChanged)
  Q_PROPERTY(QObject* transfers MEMBER m_transfers NOTIFY partsChanged)
  // The real transfers part, whose signals stand in the engine's transfer reports (the window's
  // transfer list follows this one, not the recording object set as transfers).
  Q_PROPERTY(tessaly::ClientTransfers* engineTransfers READ engineTransfers CONSTANT)

public:
  using tessaly::ClientManager::ClientManager;

  std::optional<ConnectionInfo> findConnection(const QString& deviceId) const override {
    if (!m_deviceIds.contains(deviceId)) return std::nullopt;
    ConnectionInfo record;
    record.deviceId = deviceId;
    record.rtcState = tessaly::RtcStatus::Connected;
    const auto has = [this](const char* name) { return m_capabilities.value(QLatin1String(name)).toBool(); };
    record.supportsSendAttentionSequence = has("sas");
    record.supportsLockWorkstation = has("lock");
    record.supportsFileTransfer = has("files");
    record.supportsPrivacyScreen = has("privacy");
    record.supportsVirtualDisplay = has("virtual");
    return record;
  }
  tessaly::SharedMemoryManager* noSharedMemory() const { return nullptr; }
  tessaly::ClientTransfers* engineTransfers() { return tessaly::ClientManager::transfers(); }

Q_SIGNALS:
  void recordsChanged();
  void partsChanged();

private:
  QStringList m_deviceIds;
  QVariantMap m_capabilities;
  QObject* m_input = nullptr;
  QObject* m_controls = nullptr;
  QObject* m_transfers = nullptr;
};

class Setup : public QObject {
  Q_OBJECT

public Q_SLOTS:
  void applicationAvailable() {
    qml_testing::applyApplicationLook();
    // The module registers its native types itself; the keyboard-state tracker exists before
    // any window, as at start-up.
    tessaly::KeyboardStateTracker::instance();
    qmlRegisterSingletonInstance("TessalyTest", 1, 0, "TestFrames", &m_frames);
    qmlRegisterType<ClientManagerDouble>("TessalyTest", 1, 0, "ClientManagerDouble");
  }

  // Qt 6.4 does not search the resource prefix of statically linked modules by itself; without
  // it the module's qmldir, and with it the singletons, are not found.
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->addImageProvider(QStringLiteral("cursor"), new tessaly::CursorImageProvider());
  }

private:
  TestFrames m_frames;
};

QUICK_TEST_MAIN_WITH_SETUP(tessaly_qml, Setup)

#include "qml_test_main.moc"
