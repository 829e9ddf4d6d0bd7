#pragma once
// Where the screen-reading methods get a device's video frames and send the clicks of clickText.
// The application's source is the client manager; tests use a source of their own.

#include <QImage>
#include <QString>
#include <QVideoFrame>

namespace tessaly {

class ClientManager;

class ScreenSource {
public:
  struct Connection {
    bool found = false;  // a connection record exists for the device
    int width = 0;       // the size of the last announced video frame
    int height = 0;
  };
  virtual ~ScreenSource() = default;

  // All may be called from any thread.
  virtual Connection connection(const QString& deviceId) const = 0;
  virtual bool hasFrames(const QString& deviceId) const = 0;   // a frame attachment exists
  virtual QVideoFrame readFrame(const QString& deviceId) = 0;  // invalid when none can be read
  // Sends a move to (x, y), then a press and a release of `button` there, in that order; from a
  // worker thread the three are handed to the owner's thread before this returns.
  virtual void click(const QString& deviceId, int x, int y, int button) = 0;
  // Whether a read here may wait for a connection's first frame: not on the thread that
  // delivers the frames, where the wait would hold them back.
  virtual bool canWaitForFirstFrame() const { return false; }
};

// The application's source: the client manager's connection records and shared-memory frames.
class ClientManagerScreenSource : public ScreenSource {
public:
  explicit ClientManagerScreenSource(ClientManager* manager) : m_manager(manager) {}
  Connection connection(const QString& deviceId) const override;
  bool hasFrames(const QString& deviceId) const override;
  QVideoFrame readFrame(const QString& deviceId) override;
  void click(const QString& deviceId, int x, int y, int button) override;
  bool canWaitForFirstFrame() const override;

private:
  ClientManager* m_manager;
};

// How long a read waits for the first frame of a connection that has none yet (a session that
// has just reached "connected"), where the source allows it.
inline constexpr int kFirstFrameWaitMs = 5000;

// A device's current frame; invalid with the reason in `error` ("No video frame available for:
// %1" or "Failed to read video frame") when there is none.
QVideoFrame grabFrame(ScreenSource& source, const QString& deviceId, QString& error);

// A device's current frame as an image, through the one frame conversion. `error` holds the
// reason when the image is null ("No video frame available for: %1", "Failed to read video
// frame", or `convertError`).
QImage grabFrameImage(ScreenSource& source, const QString& deviceId, QString& error,
                      const QString& convertError = QStringLiteral("Failed to convert video frame to QImage"));

}  // namespace tessaly
