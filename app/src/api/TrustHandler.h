#pragma once

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace tessaly {

class ApiBackend;

// Human confirmation of an agent's risky tool call, and the emergency stop. A confirmation
// request blocks its API worker until the user answers (resolveConfirmation), its time-out
// passes, an emergency stop cancels it, or the API server stops.
class TrustHandler : public QObject {
  Q_OBJECT

public:
  static constexpr int kDefaultTimeoutSecs = 60;
  // Longest wait a request may ask for; a larger or negative value is clamped into range.
  static constexpr int kMaxTimeoutSecs = 24 * 3600;
  static constexpr int kMaxRequestedIdLength = 128;

  explicit TrustHandler(ApiBackend* backend, QObject* parent = nullptr);
  ~TrustHandler() override;

  // Worker thread; blocks. The result object of the method requestConfirmation.
  // `requestedId`, when given and not in use, names the confirmation, so that the caller can
  // end a wait it gives up through resolveConfirmation; otherwise the handler names it.
  QJsonObject requestConfirmation(const QString& deviceId, const QString& toolName, const QJsonObject& arguments,
                                  const QString& riskLevel, const QStringList& reasons, int timeoutSecs,
                                  const QString& requestedId = QString());
  // GUI thread. False when no confirmation of that id is waiting.
  bool resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason);
  QJsonObject handleEmergencyStop(const QString& reason);
  QJsonObject handleDeactivateEmergency();

  // Ends every waiting request with approved false and the given reason; while closed, new
  // requests answer at once the same way (the API server stops).
  void cancelAll(const QString& reason);
  void setClosed(bool closed);
  int pendingCount() const;

Q_SIGNALS:
  void confirmationRequested(QString confirmationId, QString deviceId, QString toolName, QString argumentsJson,
                             QString riskLevel, QStringList reasons, int timeoutSecs);
  void emergencyStopActivated(QString reason);
  void emergencyStopDeactivated();

private:
  struct Waiter {
    QMutex mutex;
    QWaitCondition condition;
    bool resolved = false;
    bool approved = false;
    QString reason;
  };
  void answerAllLocked(const QString& reason);

  ApiBackend* m_backend;
  mutable QMutex m_mutex;  // guards m_pending and m_closed; taken before a waiter's mutex
  QMap<QString, std::shared_ptr<Waiter>> m_pending;
  bool m_closed = false;
  QString m_closedReason;
  std::atomic<quint32> m_nextId{1};
};

}  // namespace tessaly
