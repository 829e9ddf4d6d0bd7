// Qt Quick Test runner for tests/qml: the QML module "Tessaly" is linked in statically.
// The set-up mirrors the application's start: the Basic style and the icon font.
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QImage>
#include <cstring>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include "component/CursorImageProvider.h"
#include "manager/KeyboardStateTracker.h"
#include "tests/qml_test_setup.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

// Hands a known picture to a video sink, as a session's frames reach the view: four quadrants,
// red, green, blue and white from the top left, clockwise.
class TestFrames : public QObject {
  Q_OBJECT

public:
  Q_INVOKABLE void showQuadrants(QVideoSink* sink, int width, int height) {
    if (!sink) return;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = width / 2, h = height / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, width - w, h, Qt::green);
    painter.fillRect(w, h, width - w, height - h, Qt::blue);
    painter.fillRect(0, h, w, height - h, Qt::white);
    painter.end();
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRX8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return;
    for (int y = 0; y < height; ++y)
      memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), image.constScanLine(y), size_t(width) * 4);
    frame.unmap();
    sink->setVideoFrame(frame);
  }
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
