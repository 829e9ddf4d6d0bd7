// The remote session window against the engine stand-in, in a real window (run under Xvfb): a
// host core offers its synthetic desktop, a viewer core connects, and the window's view forwards
// pointer and keys from synthetic window events. Checks that the desktop reacts and its frames
// come back changed, that text is copied both ways, that a dropped file arrives, and that a
// confirmation is answered. With TESSALY_SCREENSHOT_DIR set it also saves pictures there.

// The program runs a QGuiApplication; without this, QTest's mouse functions take it for a
// QApplication because the widgets module is linked in.
#undef QT_WIDGETS_LIB

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFuture>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QMimeData>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickControls2/QQuickStyle>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "core/LocalConfigCenter.h"
#include "engine_session_core.h"
#include "engine_test_support.h"
#include "manager/engine/ClientManager.h"
#include "component/CursorImageProvider.h"
#include "manager/video/FrameImage.h"
#include "manager/video/YUVPlanarVideoBuffer.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/KeyboardStateTracker.h"
#include "manager/engine/ProcessManager.h"
#include "manager/video/SharedMemoryManager.h"
#include "platform/DataProtector.h"
#include "qmlmodule/VideoFrameItem.h"
#include "test_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using engine_testing::ScopedEnv;
using engine_testing::standIn;
using tessaly::ClientManager;
using tessaly::HostManager;
using tessaly::ProcessManager;

// The main controller's confirmation and emergency-stop surface, recording the answers.
class FakeController : public QObject {
  Q_OBJECT
public:
  QList<QStringList> answers;
  Q_INVOKABLE void resolveConfirmation(const QString& id, bool approved, const QString& reason) {
    answers.append({id, approved ? "true" : "false", reason});
  }
  Q_INVOKABLE void activateEmergencyStop(const QString& reason) { Q_EMIT trustEmergencyStopActivated(reason); }
  Q_INVOKABLE void deactivateEmergencyStop() { Q_EMIT trustEmergencyStopDeactivated(); }
Q_SIGNALS:
  void trustConfirmationRequested(QString confirmationId, QString deviceId, QString toolName, QString argumentsJson,
                                  QString riskLevel, QStringList reasons, int timeoutSecs);
  void trustEmergencyStopActivated(QString reason);
  void trustEmergencyStopDeactivated();
};

namespace {

using Core = engine_testing::EngineCore;
using engine_testing::desktopState;
using engine_testing::rectOf;

using testing_support::waitFor;

// The window point that shows a remote desktop point in a fit-to-screen view.
QPoint windowPointOf(QQuickItem* view, QPoint remote) {
  auto* video = view->property("videoItem").value<QQuickItem*>();
  const double fw = view->property("frameWidth").toInt(), fh = view->property("frameHeight").toInt();
  const double s = std::min(video->width() / fw, video->height() / fh);
  const double x0 = (video->width() - fw * s) / 2, y0 = (video->height() - fh * s) / 2;
  return video->mapToScene(QPointF(x0 + (remote.x() + 0.5) * s, y0 + (remote.y() + 0.5) * s)).toPoint();
}

// A key with its X11 key code (evdev code + 8), as the keyboard-state tracker reads it.
void key(QQuickWindow* w, QEvent::Type type, int qtKey, quint32 evdev, Qt::KeyboardModifiers mods = {},
         const QString& text = {}) {
  QKeyEvent e(type, qtKey, mods, evdev + 8, 0, 0, text);
  QCoreApplication::sendEvent(w, &e);
}
void tap(QQuickWindow* w, int qtKey, quint32 evdev, const QString& text, Qt::KeyboardModifiers mods = {}) {
  key(w, QEvent::KeyPress, qtKey, evdev, mods, text);
  key(w, QEvent::KeyRelease, qtKey, evdev, mods, text);
}

void shoot(QQuickWindow* w, const char* name, int settleMs = 400) {
  const QString dir = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QTest::qWait(settleMs);  // animations settle
  w->grabWindow().save(dir + "/" + name + ".png");
}

}  // namespace

TEST(RemoteWindowLive, operate_the_stand_in_desktop_through_the_window) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a real window (run under Xvfb)";
  testing_support::logDir();
  QTemporaryDir dir;
  static const bool store = core::LocalConfigCenter::instance()->init(
      dir.path() + "/db", std::make_unique<platform::AesGcmDataProtector>(dir.path() + "/protect.key"));
  (void)store;
  QDir().mkpath(dir.path() + "/received");
  ScopedEnv rendezvous("TESSALY_RENDEZVOUS_DIR", (dir.path() + "/rendezvous").toUtf8());
  ScopedEnv size("TESSALY_ENGINE_DESKTOP_SIZE", "1280x900");
  ScopedEnv rate("TESSALY_ENGINE_FRAME_RATE", "30");
  ScopedEnv id("TESSALY_ENGINE_DEVICE_ID", "731904563");
  ScopedEnv receive("TESSALY_ENGINE_RECEIVE_DIR", (dir.path() + "/received").toUtf8());
  tessaly::KeyboardStateTracker::instance();
  QQuickStyle::setStyle("Basic");
  QFontDatabase::addApplicationFont(":/font/SegoeFluentIcons.ttf");

  Core hosting;
  Core viewing;
  QSignalSpy ready(&hosting.host, &HostManager::hostReady);
  ASSERT_TRUE(hosting.processes.startHostProcess());
  ASSERT_TRUE(waitFor([&] { return hosting.processes.hostMessaging() != nullptr; }));
  const QJsonObject desk = desktopState(hosting, 1500);
  if (desk.isEmpty()) GTEST_SKIP() << "the engine stand-in carries no sessions";
  const QRect button = rectOf(desk, "button");
  const QRect textBox = rectOf(desk, "textBox");
  hosting.host.sendHello();
  hosting.host.connectToServer("wss://signal.invalid", QString());
  ASSERT_TRUE(waitFor([&] { return ready.size() == 1; }));
  const QString deviceId = hosting.host.deviceId();
  ASSERT_TRUE(viewing.processes.startClientProcess());
  ASSERT_TRUE(waitFor([&] { return viewing.processes.clientMessaging() != nullptr; }));
  ClientManager& client = viewing.client;
  client.transfers()->setDownloadDir(dir.path() + "/downloads");
  client.sendHello();
  ASSERT_EQ(client.connectToHost(deviceId, hosting.host.accessCode(), "token", "wss://signal.invalid"), deviceId);

  FakeController controller;
  QQmlEngine engine;
  engine.addImportPath("qrc:/qt/qml");
  engine.addImageProvider("cursor", new tessaly::CursorImageProvider());
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Tessaly/qml/views/RemoteWindow.qml"));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"clientManager", QVariant::fromValue<QObject*>(&client)},
                                             {"trustController", QVariant::fromValue<QObject*>(&controller)},
                                             {"localDeviceId", "999999999"}}));
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  ASSERT_TRUE(window);
  QMetaObject::invokeMethod(window, "addConnection", Q_ARG(QVariant, deviceId));
  window->show();
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  auto* toolButton = window->property("toolButtonItem").value<QQuickItem*>();
  ASSERT_TRUE(toolButton);
  QQuickItem* view = nullptr;
  ASSERT_TRUE(waitFor([&] {
    view = toolButton->property("desktopView").value<QQuickItem*>();
    return view && view->property("hasVideo").toBool();
  }));
  ASSERT_TRUE(waitFor([&] { return window->property("hasAutoResized").toBool(); }));
  // Live: the view keeps taking frames (at whatever rate a loaded machine allows), and the remote
  // cursor shape has arrived.
  EXPECT_TRUE(waitFor([&] { return view->property("frameRate").toInt() > 0; })) << view->property("frameRate").toInt();
  auto* cursor = view->findChild<QObject*>("remoteCursor");
  ASSERT_TRUE(cursor);
  EXPECT_TRUE(waitFor([&] { return cursor->property("source").toUrl().toString().endsWith("/1"); }, 2000))
      << cursor->property("source").toUrl().toString().toStdString();
  window->setProperty("tabBarExpanded", true);
  shoot(window, "remote_window_session");
  window->setProperty("tabBarExpanded", false);

  // A click on the button's picture presses the remote button, and the frames show it.
  const QPoint at = windowPointOf(view, button.center());
  const QImage before = window->grabWindow();
  QTest::mouseMove(window, at);
  QTest::mouseClick(window, Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitFor([&] { return desktopState(hosting).value("buttonLabel") == "Pressed 1"; }));
  EXPECT_TRUE(waitFor([&] { return window->grabWindow() != before; }));

  // Typing into the name box: keys go out as scan codes.
  const QPoint box = windowPointOf(view, textBox.center());
  QTest::mouseClick(window, Qt::LeftButton, {}, box);
  tap(window, Qt::Key_H, 35, "h");
  tap(window, Qt::Key_I, 23, "i");
  ASSERT_TRUE(waitFor([&] { return desktopState(hosting).value("name") == "hi"; }))
      << desktopState(hosting).value("name").toString().toStdString();

  // Remote to local: Ctrl+C on the desktop copies the name box to this clipboard.
  key(window, QEvent::KeyPress, Qt::Key_Control, 29);
  tap(window, Qt::Key_C, 46, "c", Qt::ControlModifier);
  key(window, QEvent::KeyRelease, Qt::Key_Control, 29);
  EXPECT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == "hi"; }))
      << QGuiApplication::clipboard()->text().toStdString();
  // Local to remote: a text copied here is pasted on the desktop by Ctrl+V.
  QGuiApplication::clipboard()->setText(" there");
  ASSERT_TRUE(waitFor([&] { return desktopState(hosting).value("clipboard") == " there"; }))
      << desktopState(hosting).value("clipboard").toString().toStdString();
  key(window, QEvent::KeyPress, Qt::Key_Control, 29);
  tap(window, Qt::Key_V, 47, "v", Qt::ControlModifier);
  key(window, QEvent::KeyRelease, Qt::Key_Control, 29);
  EXPECT_TRUE(waitFor([&] { return desktopState(hosting).value("name").toString().contains("there"); }))
      << desktopState(hosting).value("name").toString().toStdString();

  // A button held while the view loses focus is let go on the remote side.
  const QString releaseLine = "Sending action 'releaseAllInputAction' for " + deviceId;
  const int releasesBefore = testing_support::logText().count(releaseLine);
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  view->setFocus(false);
  EXPECT_TRUE(waitFor([&] { return testing_support::logText().count(releaseLine) > releasesBefore; }, 3000));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);

  // The menu, opened by a click on the tool button.
  const QPoint buttonCentre = toolButton->mapToScene(QPointF(40, 40)).toPoint();
  QTest::mouseClick(window, Qt::LeftButton, {}, buttonCentre);
  ASSERT_TRUE(waitFor([&] { return toolButton->property("menuOpen").toBool(); }));
  shoot(window, "remote_window_menu");
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !toolButton->property("menuOpen").toBool(); }));

  // A file dropped on the view is uploaded and arrives on the host.
  const QString local = dir.path() + "/My File.bin";
  {
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(96 * 1024 * 1024, 'x'));
  }
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(local)});
  const QPoint dropAt = window->contentItem()->mapToScene(QPointF(window->width() / 2, window->height() / 2)).toPoint();
  QDragEnterEvent enter(dropAt, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(window, &enter);
  QDropEvent drop(dropAt, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(window, &drop);
  auto* transfers = window->property("transfers").value<QObject*>();
  ASSERT_TRUE(transfers);
  ASSERT_TRUE(waitFor([&] { return transfers->property("count").toInt() == 1; }, 2000));
  // A download under way, as the engine reports one, for the picture of a running transfer.
  Q_EMIT client.transfers()->fileDownloadStarted(deviceId, "demo-1", "quarterly report.pdf", 1000);
  Q_EMIT client.transfers()->fileDownloadProgress(deviceId, "demo-1", "quarterly report.pdf", 420, 1000);
  shoot(window, "remote_window_transfer", 300);
  ASSERT_TRUE(
      waitFor([&] { return QFileInfo(dir.path() + "/received/My File.bin").size() == 96 * 1024 * 1024; }, 30000));
  QString status;
  ASSERT_TRUE(waitFor([&] {
    QVariant row;
    QMetaObject::invokeMethod(transfers, "get", Q_RETURN_ARG(QVariant, row), Q_ARG(int, 0));
    status = row.toMap().value("status").toString();
    return status == "complete";
  })) << status.toStdString();
  auto* drawer = window->property("transferDrawer").value<QObject*>();
  QMetaObject::invokeMethod(drawer, "close");

  // A confirmation with the device shown, answered by Approve.
  Q_EMIT controller.trustConfirmationRequested("confirm-1", deviceId, "run_command",
                                               R"({"command":"ipconfig /all","timeout":30})", "high",
                                               {"Runs a shell command on the remote machine"}, 60);
  Q_EMIT controller.trustConfirmationRequested("confirm-2", deviceId, "delete_file", "{}", "critical", {}, 60);
  auto* dialog = window->property("confirmationDialog").value<QQuickItem*>();
  ASSERT_TRUE(waitFor([&] { return dialog->property("showing").toBool(); }));
  shoot(window, "remote_window_confirmation");
  auto* card = dialog->findChild<QQuickItem*>("card");
  ASSERT_TRUE(card);
  ASSERT_TRUE(waitFor([&] { return card->scale() == 1.0 && card->opacity() == 1.0; }));  // grown to its place
  auto* approve = dialog->findChild<QQuickItem*>("approveButton");
  ASSERT_TRUE(approve);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    approve->mapToScene(QPointF(approve->width() / 2, approve->height() / 2)).toPoint());
  ASSERT_EQ(controller.answers.size(), 1);
  EXPECT_EQ(controller.answers.at(0), (QStringList{"confirm-1", "true", "user_approved"}));
  EXPECT_EQ(dialog->property("confirmationId").toString(), "confirm-2");

  // The statistics overlay with the engine's figures.
  QMetaObject::invokeMethod(dialog, "clearAll");
  window->setProperty("showVideoStats", true);
  shoot(window, "remote_window_stats", 1500);  // the figures of a second or more

  // Closing the tab disconnects the session.
  QMetaObject::invokeMethod(window, "closeConnection", Q_ARG(QVariant, 0), Q_ARG(QVariant, true));
  EXPECT_TRUE(waitFor([&] { return client.connectionCount() == 0; }));
  EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
}

namespace {

// A frame of two halves, left and right, as RGB.
QVideoFrame halvesFrame(QSize size, QColor left, QColor right) {
  QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRX8888));
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0));
    for (int x = 0; x < size.width(); ++x) row[x] = (x < size.width() / 2 ? left : right).rgb();
  }
  frame.unmap();
  return frame;
}

bool near(QRgb a, QColor b) {
  return std::abs(qRed(a) - b.red()) < 8 && std::abs(qGreen(a) - b.green()) < 8 && std::abs(qBlue(a) - b.blue()) < 8;
}

}  // namespace

// On the hardware scene graph the view keeps one texture and uploads each picture into it: every
// new frame of the same size shows its own picture, a frame of another size is drawn in its own
// shape, and an invalid frame leaves nothing drawn.
TEST(RemoteWindowLive, view_shows_each_new_frame_in_its_texture) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a real window (run under Xvfb)";
  QQuickWindow window;
  window.setColor(Qt::black);
  window.resize(200, 100);
  tessaly::VideoFrameItem item(window.contentItem());
  item.setSize(QSizeF(200, 100));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QSGRendererInterface::isApiRhiBased(window.rendererInterface()->graphicsApi()));
  const auto shows = [&](std::initializer_list<std::pair<QPoint, QColor>> points) {
    return waitFor([&] {
      const QImage image = window.grabWindow();
      for (const auto& [at, colour] : points)
        if (!near(image.pixel(at), colour)) return false;
      return true;
    });
  };
  item.videoSink()->setVideoFrame(halvesFrame({200, 100}, Qt::red, Qt::green));
  EXPECT_TRUE(shows({{{50, 50}, Qt::red}, {{150, 50}, Qt::green}}));
  item.videoSink()->setVideoFrame(halvesFrame({200, 100}, Qt::blue, Qt::white));
  EXPECT_TRUE(shows({{{50, 50}, Qt::blue}, {{150, 50}, Qt::white}}));
  item.videoSink()->setVideoFrame(halvesFrame({200, 100}, Qt::yellow, Qt::cyan));
  EXPECT_TRUE(shows({{{50, 50}, Qt::yellow}, {{150, 50}, Qt::cyan}}));
  // A square frame fitted into the wide view: black beside it.
  item.videoSink()->setVideoFrame(halvesFrame({40, 40}, Qt::green, Qt::red));
  EXPECT_TRUE(shows({{{10, 50}, Qt::black}, {{70, 50}, Qt::green}, {{130, 50}, Qt::red}, {{190, 50}, Qt::black}}));
  item.videoSink()->setVideoFrame(QVideoFrame());
  EXPECT_TRUE(shows({{{70, 50}, Qt::black}, {{130, 50}, Qt::black}}));
  item.videoSink()->setVideoFrame(halvesFrame({200, 100}, Qt::red, Qt::blue));
  EXPECT_TRUE(shows({{{50, 50}, Qt::red}, {{150, 50}, Qt::blue}}));
}

// The session window has neither a depth nor a stencil buffer and draws in painting order: an
// opaque item over the view's opaque picture is drawn over it, the picture around it.
TEST(RemoteWindowLive, session_window_draws_opaque_items_in_order_without_a_depth_buffer) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a real window (run under Xvfb)";
  QQmlEngine engine;
  engine.addImportPath("qrc:/qt/qml");
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Tessaly\nSessionWindow {\n"
      "    width: 200; height: 100; visible: true; color: \"black\"\n"
      "    property alias picture: picture\n"
      "    VideoFrameItem { id: picture; anchors.fill: parent }\n"
      "    Rectangle { x: 100; width: 50; height: 100; color: \"blue\" }\n"
      "}\n",
      QUrl("qrc:/test/SessionWindow.qml"));
  std::unique_ptr<QObject> object(component.create());
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  ASSERT_TRUE(window) << qPrintable(component.errorString());
  EXPECT_EQ(window->format().depthBufferSize(), 0);
  EXPECT_EQ(window->format().stencilBufferSize(), 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* picture = window->property("picture").value<tessaly::VideoFrameItem*>();
  ASSERT_TRUE(picture);
  picture->videoSink()->setVideoFrame(halvesFrame({200, 100}, Qt::red, Qt::green));
  EXPECT_TRUE(waitFor([&] {
    const QImage image = window->grabWindow();
    return near(image.pixel(50, 50), Qt::red) && near(image.pixel(125, 50), Qt::blue) &&
           near(image.pixel(175, 50), Qt::green);
  }));
}

// An RGB frame's picture is made on the CPU of the thread that asks, which never gets a GPU
// context for it (Qt's own conversion makes one on every thread that asks, a GPU context per
// view's worker), and every 32-bit RGB layout keeps its colours; a YUV frame of one row (which
// Qt cannot map) or of an odd size is no crash either.
TEST(RemoteWindowLive, frames_become_pictures_without_a_gpu_context) {
  struct Layout {
    QVideoFrameFormat::PixelFormat format;
    int red, green, blue, alpha;  // the byte of each in a pixel
  };
  const Layout layouts[] = {
      {QVideoFrameFormat::Format_BGRX8888, 2, 1, 0, 3}, {QVideoFrameFormat::Format_BGRA8888, 2, 1, 0, 3},
      {QVideoFrameFormat::Format_RGBX8888, 0, 1, 2, 3}, {QVideoFrameFormat::Format_RGBA8888, 0, 1, 2, 3},
      {QVideoFrameFormat::Format_XRGB8888, 1, 2, 3, 0}, {QVideoFrameFormat::Format_ARGB8888, 1, 2, 3, 0},
      {QVideoFrameFormat::Format_XBGR8888, 3, 2, 1, 0}, {QVideoFrameFormat::Format_ABGR8888, 3, 2, 1, 0},
  };
  const QColor colours[2] = {QColor(200, 40, 10), QColor(5, 90, 230)};  // left half, right half
  const QSize size(6, 3);
  std::vector<QVideoFrame> frames;
  for (const Layout& l : layouts) {
    QVideoFrame frame(QVideoFrameFormat(size, l.format));
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        uchar* px = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0) + 4 * x;
        const QColor& c = colours[x < size.width() / 2 ? 0 : 1];
        px[l.red] = uchar(c.red());
        px[l.green] = uchar(c.green());
        px[l.blue] = uchar(c.blue());
        px[l.alpha] = 0xff;
      }
    }
    frame.unmap();
    frames.push_back(frame);
  }
  std::vector<QImage> pictures;
  QImage oneRow, odd, oneColumn;
  bool contextMade = false;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    for (const QVideoFrame& frame : frames) pictures.push_back(tessaly::viewImageOf(frame));
    oneRow = tessaly::viewImageOf(QVideoFrame(tessaly::i420FrameFormat(8, 1)));
    unsigned char grey[64];
    std::memset(grey, 128, sizeof grey);
    const unsigned char* planes[3] = {grey, grey, grey};
    const int strides[3] = {7, 4, 4};
    odd = tessaly::viewImageOf(tessaly::copyI420ToVideoFrame(7, 5, planes, strides));
    const int narrow[3] = {1, 1, 1};
    oneColumn = tessaly::viewImageOf(tessaly::copyI420ToVideoFrame(1, 5, planes, narrow));
    contextMade = QOpenGLContext::currentContext() != nullptr;
  }));
  worker->start();
  ASSERT_TRUE(worker->wait());
  if (QGuiApplication::platformName() == "xcb") {
    EXPECT_FALSE(contextMade);
  }
  ASSERT_EQ(pictures.size(), std::size(layouts));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "pixel format " << int(layouts[i].format));
    ASSERT_EQ(pictures[i].size(), size);
    EXPECT_EQ(pictures[i].format(), QImage::Format_RGB32);
    EXPECT_EQ(pictures[i].pixel(0, 0), colours[0].rgb());
    EXPECT_EQ(pictures[i].pixel(size.width() - 1, size.height() - 1), colours[1].rgb());
  }
  EXPECT_TRUE(oneRow.isNull());
  ASSERT_EQ(odd.size(), QSize(7, 5));
  EXPECT_TRUE(near(odd.pixel(6, 4), QColor(128, 128, 128)));
  ASSERT_EQ(oneColumn.size(), QSize(1, 5));
  EXPECT_TRUE(near(oneColumn.pixel(0, 4), QColor(128, 128, 128)));
}

// The view writes each new picture into one it showed before once nothing else holds that one
// (a 4K picture made anew costs some 8000 page faults): the same pixels, for YUV and RGB frames
// alike. A picture still held elsewhere (by the render thread's upload) is never written, and
// one of another size is not used.
TEST(RemoteWindowLive, conversions_write_pictures_again_that_nothing_else_holds) {
  const unsigned char luma[8 * 4] = {}, chroma[4 * 2] = {};
  const unsigned char* planes[3] = {luma, chroma, chroma};
  const int strides[3] = {8, 4, 4};
  struct Source {
    const char* name;
    QVideoFrame frame;
  };
  const Source sources[] = {
      {"YUV420P", tessaly::copyI420ToVideoFrame(8, 4, planes, strides)},
      {"BGRX8888", halvesFrame({8, 4}, Qt::red, Qt::green)},
  };
  enum Spare { Free, HeldElsewhere, OtherSize };
  const char* const spareNames[] = {"free", "held elsewhere", "of another size"};
  QThreadPool pool;
  for (const Source& source : sources) {
    for (Spare spare : {Free, HeldElsewhere, OtherSize}) {
      SCOPED_TRACE(testing::Message() << source.name << " frame, a spare " << spareNames[spare]);
      ASSERT_TRUE(source.frame.isValid());
      QImage reuse(spare == OtherSize ? QSize(4, 4) : QSize(8, 4), QImage::Format_RGB32);
      reuse.fill(Qt::blue);
      const uchar* reusedBits = reuse.constBits();
      QImage held = spare == HeldElsewhere ? reuse : QImage();
      QFuture<QImage> conversion = tessaly::convertToPicture(&pool, source.frame, std::move(reuse));
      conversion.waitForFinished();
      const QImage picture = conversion.takeResult();
      ASSERT_EQ(picture.size(), QSize(8, 4));
      EXPECT_EQ(picture, tessaly::viewImageOf(source.frame));
      EXPECT_EQ(picture.constBits() == reusedBits, spare == Free);
      if (spare == HeldElsewhere) {
        EXPECT_EQ(held.pixel(0, 0), QColor(Qt::blue).rgb());
        EXPECT_EQ(held.pixel(7, 3), QColor(Qt::blue).rgb());
      }
    }
  }
}

#include "remote_window_live.moc"
