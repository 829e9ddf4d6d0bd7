#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>

namespace tessaly {

class ApiBackend;

// Calls to the skill host of a remote machine over its session: a skill-bridge message goes
// out through the client manager and the worker waits for the reply that carries the same id
// from the same device.
class SkillHandler : public QObject {
  Q_OBJECT

public:
  // The application's wait for a remote skill reply: above the skill host's own 110 s, below
  // the MCP server's 130 s, so each layer reports its own time-out.
  static constexpr int kReplyTimeoutMs = 120000;

  explicit SkillHandler(ApiBackend* backend, QObject* parent = nullptr);
  ~SkillHandler() override;

  // Worker thread; block until the reply or the time-out.
  QJsonObject exec(const QString& deviceId, const QString& tool, const std::optional<QJsonValue>& args);
  QJsonObject listTools(const QString& deviceId);

  void setReplyTimeoutMs(int ms) { m_timeoutMs = ms; }
  // Ends every waiting call with an error; while closed, new calls answer at once.
  void setClosed(bool closed);
  int pendingCount() const;

public Q_SLOTS:
  void onSkillBridgeResponse(const QString& deviceId, const QJsonObject& response);
  // The device's session ended: its calls can get no reply and are answered now with the cause.
  void onSessionEnded(const QString& deviceId);

private:
  struct Waiter {
    QMutex mutex;
    QWaitCondition condition;
    bool received = false;
    QJsonObject reply;
  };
  using Key = QPair<QString, QString>;  // device ID, message id
  QJsonObject waitForReply(const QString& deviceId, const QJsonObject& message, int timeoutMs);
  bool hasConnection(const QString& deviceId) const;

  ApiBackend* m_backend;
  std::atomic<quint32> m_nextId{1};
  std::atomic<int> m_timeoutMs{kReplyTimeoutMs};
  mutable QMutex m_mutex;  // guards m_pending and m_closed; taken before a waiter's mutex
  QMap<Key, std::shared_ptr<Waiter>> m_pending;
  bool m_closed = false;
};

}  // namespace tessaly
