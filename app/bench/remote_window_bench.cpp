// The session window with live video from the engine stand-in, in a real window (scripts/bench
// runs it under a private Xvfb; by hand:
//   xvfb-run -a -s "-screen 0 3840x2160x24" build/bench/app_remote_window_bench [seconds [size]],
// where a size such as 1920x1080 runs only the cases of that size).
// Per case (1080p and 4K, 1 and 4 sessions at 60 fps, the first tab shown): video frames painted
// a second (window frames swapped that show a frame newer than the last one painted), the
// frames handed to the view's video sink and the window's repaints for comparison, and the GUI
// thread's CPU time per painted frame (everything the thread does meanwhile: signals of every
// session, the provider's hand-over of each frame read on its reading thread, QML bindings and
// scene-graph synchronisation).
// Floors, measured in the same run with the session window in turns: a bare window of the same
// size (QRasterWindow) painting one of two prepared pictures of its size at 60 Hz, which tells
// the display's share (what Xvfb presents of a window that does nothing else) from ours; and a
// bare QQuickWindow of the same size whose one texture node gets one of two prepared pictures of
// the frame's size uploaded at 60 Hz into one kept texture, drawn where the view draws the frame
// and filtered as it is: the least Qt Quick on this renderer does to show a new frame.
// Goals: at least 54 of the 60 frames a second painted and handed to the sink, at least 0.9x the
// frames of either floor, at most 4 ms (a quarter of a frame's time) of GUI-thread CPU per
// painted frame.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtGui/private/qrhi_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuickControls2/QQuickStyle>

#include <time.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "engine_session_core.h"
#include "manager/engine/ClientManager.h"
#include "component/CursorImageProvider.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/KeyboardStateTracker.h"
#include "manager/engine/ProcessManager.h"
#include "manager/video/SharedMemoryManager.h"
#include "component/VideoFrameProvider.h"
#include "qmlmodule/SessionWindow.h"
#include "qmlmodule/VideoFrameItem.h"
#include "platform/DataProtector.h"
#include "tessaly/bench_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using tessaly::ClientManager;
using tessaly::HostManager;
using tessaly::ProcessManager;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

// Runs the event loop for `ms` as the application's own loop runs: it wakes for each event.
// (QTest::qWait sleeps 10 ms between its rounds of events, which would hold every window's
// update requests and the frames' signals back by up to that much.)
void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

qint64 threadCpuNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

using Core = engine_testing::EngineCore;

// One of the floors' two prepared pictures (0 or 1) of the given size: a gradient each, so that
// each paint of the other one is a new frame.
QImage preparedPicture(const QSize& size, int i) {
  QImage picture(size, QImage::Format_RGB32);
  QPainter p(&picture);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, i ? Qt::darkBlue : Qt::darkGreen);
  g.setColorAt(1, i ? Qt::yellow : Qt::white);
  p.fillRect(picture.rect(), g);
  return picture;
}

// Shows a floor window, lets it settle, runs its frame timer for `ms` and hides it; the seconds
// the timer ran. `reset` zeroes the window's count once it has settled.
template <typename Reset>
double runShown(QWindow& window, QTimer& timer, int ms, const char* name, Reset reset) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the %s window was not exposed\n", name);
  runFor(200);
  reset();
  QElapsedTimer t;
  t.start();
  timer.start();
  runFor(ms);
  timer.stop();
  const double seconds = t.elapsed() / 1000.0;
  window.hide();
  return seconds;
}

// The floor: a bare window of the session window's size that paints one of two prepared
// pictures of its size at every tick of a 60 Hz timer, so that each paint is a new frame. Its
// paints a second are what this display presents of a window that does nothing else.
class FloorWindow : public QRasterWindow {
public:
  explicit FloorWindow(const QSize& size) {
    resize(size);
    for (int i = 0; i < 2; ++i) m_pictures[i] = preparedPicture(size, i);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000 / 60);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
  }
  // Shows the window, paints for `ms` and hides it; the paints in that time.
  int run(int ms) {
    m_seconds = runShown(*this, m_timer, ms, "floor", [this] { m_painted = 0; });
    return m_painted;
  }
  double lastSeconds() const { return m_seconds; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, m_pictures[m_next]);
    m_next ^= 1;
    ++m_painted;
  }

private:
  QImage m_pictures[2];
  QTimer m_timer;
  int m_next = 0;
  int m_painted = 0;
  double m_seconds = 0;
};

// The Qt Quick floor's texture: one texture of the pictures' size, kept, into which the picture
// set last is uploaded as it stands (B, G, R, 0xff in memory, a BGRA texture). Render thread.
// Its size is known from the start: the image node maps the source rectangle to texture
// coordinates with the size the texture tells when the node is set up, before any picture is
// set; a texture of no size there would spread one texel over the whole target, which llvmpipe
// samples from its cache at no cost.
class PreparedTexture : public QSGTexture {
public:
  explicit PreparedTexture(const QSize& size) : m_size(size) {}
  ~PreparedTexture() override { delete m_texture; }
  void setPicture(const QImage& picture) { m_picture = picture; }
  qint64 comparisonKey() const override { return qint64(quintptr(this)); }
  QRhiTexture* rhiTexture() const override { return m_texture; }
  QSize textureSize() const override { return m_size; }
  bool hasAlphaChannel() const override { return false; }
  bool hasMipmaps() const override { return false; }
  void commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* updates) override {
    if (m_picture.isNull()) return;
    if (!m_texture) {
      m_texture = rhi->newTexture(QRhiTexture::BGRA8, m_size);
      if (!m_texture->create()) {
        delete m_texture;
        m_texture = nullptr;
        return;
      }
    }
    updates->uploadTexture(m_texture, QRhiTextureUploadEntry(0, 0, QRhiTextureSubresourceUploadDescription(m_picture)));
    m_picture = QImage();
  }

private:
  QSize m_size;
  QImage m_picture;
  QRhiTexture* m_texture = nullptr;
};

// Draws the prepared picture it is told to into `target`, scaled and filtered as the view does.
class PreparedPictureItem : public QQuickItem {
public:
  PreparedPictureItem(QQuickItem* parent, const QImage* pictures, const QRectF& target)
      : QQuickItem(parent), m_pictures(pictures), m_target(target) {
    setFlag(ItemHasContents);
  }
  void next() {
    m_next ^= 1;
    m_new = true;
    update();
  }
  std::atomic<int> uploads{0};

protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
      node = window()->createImageNode();
      node->setOwnsTexture(true);
      node->setTexture(new PreparedTexture(m_pictures[0].size()));
      node->setRect(m_target);
      node->setSourceRect(QRectF(QPointF(0, 0), m_pictures[0].size()));
      node->setFiltering(m_target.size() == QSizeF(m_pictures[0].size()) ? QSGTexture::Nearest : QSGTexture::Linear);
      m_new = true;
    }
    if (m_new) {
      m_new = false;
      static_cast<PreparedTexture*>(node->texture())->setPicture(m_pictures[m_next]);
      node->markDirty(QSGNode::DirtyMaterial);
      ++uploads;
    }
    return node;
  }

private:
  const QImage* m_pictures;
  QRectF m_target;
  int m_next = 0;
  bool m_new = false;  // GUI thread, read during synchronisation (the GUI thread is blocked)
};

// The Qt Quick floor: a bare QQuickWindow of the session window's size and surface, black as the
// session window's background, with one PreparedPictureItem told at every tick of a 60 Hz timer to show
// the other of two prepared pictures of the frame's size. Its frames a second are the frames
// swapped that show a picture newer than the last one shown.
class QuickFloorWindow : public QQuickWindow {
public:
  QuickFloorWindow(const QSize& size, const QSize& frameSize, const QRectF& target) {
    // The session window's surface and scene-graph configuration.
    setFormat(tessaly::SessionWindow::surfaceFormat());
    setGraphicsConfiguration(tessaly::SessionWindow::graphicsConfiguration());
    resize(size);
    setColor(Qt::black);
    for (int i = 0; i < 2; ++i) m_pictures[i] = preparedPicture(frameSize, i);
    m_item = new PreparedPictureItem(contentItem(), m_pictures, target);
    m_item->setSize(size);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000 / 60);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { m_item->next(); });
    QObject::connect(
        this, &QQuickWindow::beforeRendering, this,
        [this] {
          const int now = m_item->uploads.load();
          if (now != m_lastShown.exchange(now)) ++m_shown;
        },
        Qt::DirectConnection);
  }
  int run(int ms) {
    m_seconds = runShown(*this, m_timer, ms, "Qt Quick floor", [this] { m_shown = 0; });
    return m_shown.load();
  }
  double lastSeconds() const { return m_seconds; }

private:
  QImage m_pictures[2];
  PreparedPictureItem* m_item;
  QTimer m_timer;
  std::atomic<int> m_shown{0}, m_lastShown{0};
  double m_seconds = 0;
};

bool runCase(const QString& size, int sessions, int seconds, const QString& tmp) {
  qputenv("TESSALY_ENGINE_DESKTOP_SIZE", size.toUtf8());
  qputenv("TESSALY_ENGINE_FRAME_RATE", "60");
  std::vector<std::unique_ptr<Core>> hosts;
  QStringList ids;
  for (int i = 0; i < sessions; ++i) {
    qputenv("TESSALY_ENGINE_DEVICE_ID", QByteArray::number(812300000 + i));
    auto core = std::make_unique<Core>();
    bool ready = false;
    QObject::connect(&core->host, &HostManager::hostReady, [&] { ready = true; });
    if (!core->processes.startHostProcess() || !waitFor([&] { return core->processes.hostMessaging() != nullptr; })) {
      std::fprintf(stderr, "%s x%d: the host engine did not start\n", qPrintable(size), sessions);
      return false;
    }
    core->host.sendHello();
    core->host.connectToServer("wss://signal.invalid", QString());
    if (!waitFor([&] { return ready; })) {
      std::fprintf(stderr, "%s x%d: the host engine did not get ready (rendezvous %s)\n", qPrintable(size), sessions,
                   qgetenv("TESSALY_RENDEZVOUS_DIR").constData());
      return false;
    }
    ids << core->host.deviceId();
    hosts.push_back(std::move(core));
  }
  qunsetenv("TESSALY_ENGINE_DEVICE_ID");  // the viewer's engine has an ID of its own
  Core viewer;
  if (!viewer.processes.startClientProcess() ||
      !waitFor([&] { return viewer.processes.clientMessaging() != nullptr; })) {
    std::fprintf(stderr, "%s x%d: the client engine did not start\n", qPrintable(size), sessions);
    return false;
  }
  viewer.client.sendHello();
  for (int i = 0; i < sessions; ++i)
    viewer.client.connectToHost(ids[i], hosts[i]->host.accessCode(), "token", "wss://signal.invalid");

  QQmlEngine engine;
  engine.addImportPath("qrc:/qt/qml");
  engine.addImageProvider("cursor", new tessaly::CursorImageProvider());
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Tessaly/qml/views/RemoteWindow.qml"));
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"clientManager", QVariant::fromValue<QObject*>(&viewer.client)}}));
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  for (const QString& id : ids) QMetaObject::invokeMethod(window, "addConnection", Q_ARG(QVariant, id));
  window->setProperty("currentTabIndex", 0);
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return false;
  auto* toolButton = window->property("toolButtonItem").value<QQuickItem*>();
  QQuickItem* view = nullptr;
  if (!waitFor([&] {
        view = toolButton->property("desktopView").value<QQuickItem*>();
        return view && view->property("hasVideo").toBool();
      })) {
    std::fprintf(stderr, "%s x%d: no video reached the session window\n", qPrintable(size), sessions);
    return false;
  }
  runFor(1500);  // the one-time fit and the first second of frames pass

  // Frames shown: every frame the shown tab's provider hands to its video sink.
  int received = 0;
  QObject* provider = nullptr;
  for (QObject* child : view->findChildren<QObject*>())
    if (QByteArray(child->metaObject()->className()).contains("VideoFrameProvider")) provider = child;
  auto c1 = QObject::connect(&viewer.client, &ClientManager::videoFrameReady, [&](const QString&, int) { ++received; });
  QMetaObject::Connection c2;
  int pushed = 0;
  std::atomic<int> painted{0}, frameSwaps{0};
  if (auto* p = qobject_cast<tessaly::VideoFrameProvider*>(provider))
    c2 = QObject::connect(p, &tessaly::VideoFrameProvider::frameReceived, [&] { ++pushed; });
  auto* picture = view->findChild<tessaly::VideoFrameItem*>();
  if (!picture || picture->frameSize().isEmpty()) {
    std::fprintf(stderr, "%s x%d: the view's picture was not found\n", qPrintable(size), sessions);
    return false;
  }
  // A frame is painted when the window synchronises (then renders and swaps) with a picture newer
  // than the one it showed: the view's picture item asks for an update for each new converted
  // picture alone, so a synchronisation that finds its content dirty brings a new one. (The
  // frames the sink got run ahead of the pictures: a frame is converted before it is shown, and a
  // render after a new frame reached the sink may still show the older picture, while the render
  // that shows the new one comes after no newer frame.) The render thread synchronises while the
  // GUI thread waits; the counts are read back on this thread after the run.
  auto c4 = QObject::connect(
      window, &QQuickWindow::beforeSynchronizing, window,
      [&] {
        if (QQuickItemPrivate::get(picture)->dirtyAttributes & QQuickItemPrivate::Content) ++painted;
      },
      Qt::DirectConnection);
  auto c3 = QObject::connect(
      window, &QQuickWindow::frameSwapped, window, [&] { ++frameSwaps; }, Qt::DirectConnection);

  // The Qt Quick floor draws its pictures where the view draws the frame.
  const QRectF target = picture->mapRectToScene(picture->pictureRect());

  // The session window and the floors in turns, two rounds of half the time each; the session
  // window is hidden while a floor runs, and shown (and settled) again after it. A hidden window's
  // view would go on reading and converting frames (its item stays visible), taking the floor's
  // time: its provider rests while a floor runs.
  FloorWindow floorWindow(window->size());
  QuickFloorWindow quickFloorWindow(window->size(), picture->frameSize(), target);
  double secs = 0, floorSecs = 0, quickFloorSecs = 0;
  qint64 cpu = 0;
  int shown = 0, pushedAll = 0, swapsAll = 0, receivedAll = 0, floorPainted = 0, quickFloorShown = 0;
  tessaly::bench::interleave(3, 2, [&](int path, int) {
    if (path != 0) {
      if (provider) provider->setProperty("active", false);
      window->hide();
      if (path == 1) {
        floorPainted += floorWindow.run(seconds * 500);
        floorSecs += floorWindow.lastSeconds();
      } else {
        quickFloorShown += quickFloorWindow.run(seconds * 500);
        quickFloorSecs += quickFloorWindow.lastSeconds();
      }
      window->show();
      if (provider) provider->setProperty("active", true);
      if (!QTest::qWaitForWindowExposed(window)) std::fprintf(stderr, "the session window was not exposed again\n");
      runFor(300);
      return;
    }
    pushed = 0;
    frameSwaps = 0;
    painted = 0;
    received = 0;
    QElapsedTimer t;
    t.start();
    const qint64 cpu0 = threadCpuNs();
    runFor(seconds * 500);
    cpu += threadCpuNs() - cpu0;
    secs += t.elapsed() / 1000.0;
    shown += painted;
    pushedAll += pushed;
    swapsAll += frameSwaps;
    receivedAll += received;
  });
  const double perFrameMs = shown > 0 ? cpu / 1e6 / shown : 1e9;
  const double floorFps = floorSecs > 0 ? floorPainted / floorSecs : 0;
  const double quickFloorFps = quickFloorSecs > 0 ? quickFloorShown / quickFloorSecs : 0;
  std::printf(
      "%-9s x%d  painted %5.1f fps  handed to the sink %5.1f/s  window repaints %5.1f/s  engine frames (all "
      "sessions) %6.1f/s  GUI thread %.2f ms per painted frame (%.0f%% of one core)  floor %5.1f fps  Qt Quick "
      "floor %5.1f fps\n",
      qPrintable(size), sessions, shown / secs, pushedAll / secs, swapsAll / secs, receivedAll / secs, perFrameMs,
      100.0 * cpu / 1e9 / secs, floorFps, quickFloorFps);
  const std::string at = size.toStdString() + " x" + std::to_string(sessions);
  constexpr const char* kProgram = "app_remote_window_bench";
  tessaly::bench::figure(kProgram, at + ": bare window presenting prepared frames (floor)", floorFps, "fps");
  tessaly::bench::at_least(kProgram, at + ": video frames painted a second", shown / secs, "fps", 54);
  tessaly::bench::at_least(kProgram, at + ": video frames painted / floor", floorFps > 0 ? shown / secs / floorFps : 0,
                           "x", 0.9);
  tessaly::bench::figure(kProgram, at + ": bare Qt Quick window uploading prepared frames (floor)", quickFloorFps,
                         "fps");
  tessaly::bench::at_least(kProgram, at + ": video frames painted / Qt Quick floor",
                           quickFloorFps > 0 ? shown / secs / quickFloorFps : 0, "x", 0.9);
  tessaly::bench::at_least(kProgram, at + ": frames handed to the sink a second", pushedAll / secs, "fps", 54);
  tessaly::bench::figure(kProgram, at + ": window repaints a second", swapsAll / secs, "1/s");
  // A quarter of a frame's time at 60 fps.
  tessaly::bench::at_most(kProgram, at + ": GUI-thread CPU per painted frame", perFrameMs, "ms", 4);
  QObject::disconnect(c1);
  QObject::disconnect(c2);
  QObject::disconnect(c3);
  QObject::disconnect(c4);
  QMetaObject::invokeMethod(window, "close");
  (void)tmp;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  std::printf("load %.1f, platform %s\n", tessaly::bench::load_average(), qPrintable(QGuiApplication::platformName()));
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir dir;
  infra::Log::instance()->init(dir.path() + "/logs");
  // The engines' sockets live in the rendezvous folder, and a socket's path holds at most 107
  // bytes: under a long TMPDIR the folder moves to /tmp.
  QTemporaryDir shortDir(QStringLiteral("/tmp/ty-rw-XXXXXX"));
  QString rendezvous = dir.path() + "/rendezvous";
  if ((rendezvous + "/812300000.sock").toUtf8().size() > 100) rendezvous = shortDir.path() + "/rendezvous";
  qputenv("TESSALY_RENDEZVOUS_DIR", rendezvous.toUtf8());
  core::LocalConfigCenter::instance()->init(dir.path() + "/db",
                                            std::make_unique<platform::AesGcmDataProtector>(dir.path() + "/key"));
  tessaly::KeyboardStateTracker::instance();
  QQuickStyle::setStyle("Basic");
  QFontDatabase::addApplicationFont(":/font/SegoeFluentIcons.ttf");
  bool ok = true;
  const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  for (const char* size : {"1920x1080", "3840x2160"}) {
    if (!only.isEmpty() && only != QLatin1String(size)) continue;
    for (int sessions : {1, 4}) ok = runCase(size, sessions, seconds, dir.path()) && ok;
  }
  return ok ? 0 : 1;
}
