#pragma once

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace tessaly {

class ApiBackend;

// Who asks for or answers a confirmation, or sets or lifts the emergency stop: an API client (its
// connection's client id, and within it the MCP session it speaks for when it names one), or the
// person at the application (no client id). The session id is the client's own text: it means
// something only within that client's connection.
struct TrustCaller {
  QString clientId;
  QString sessionId;

  static TrustCaller person() { return {}; }
  bool isPerson() const { return clientId.isEmpty(); }
  // The same caller: the same connection, and within it the same session (or none).
  bool sameAs(const TrustCaller& other) const;
  // How an answer names its decider: "user" for the person, else the deciding client.
  QString label() const;
};

// Human confirmation of an agent's risky tool call, and the emergency stop, which is one for the
// whole system. A confirmation request blocks its API worker until it is answered, its time-out
// passes, an emergency stop cancels it, or the API server stops. Anyone but the asker may reject
// it; it is approved only by the person in the dialog, or by a full-control client that acts for
// no agent: one that has never asked for a confirmation and never spoke for an MCP session. A
// change of the agent's trust policy is approved by the person alone. The stop is lifted only by
// the person or by the client or session that set it.
class TrustHandler : public QObject {
  Q_OBJECT

public:
  static constexpr int kDefaultTimeoutSecs = 60;
  // Longest wait a request may ask for; a larger or negative value is clamped into range.
  static constexpr int kMaxTimeoutSecs = 24 * 3600;
  static constexpr int kMaxRequestedIdLength = 128;
  static constexpr const char* kSelfResolveText =
      "a confirmation cannot be approved by the session that asked for it: approve it in the application";
  static constexpr const char* kAgentApproveText =
      "a confirmation cannot be approved by an agent's client: approve it in the application";
  static constexpr const char* kPolicyApproveText =
      "a change of the trust policy is approved only by the person: approve it in the application";
  static constexpr const char* kNotOwnerText =
      "the emergency stop was set by another client or session: only that one, or the person in the application, "
      "can lift it";
  static constexpr const char* kStoppedText = "emergency stop is active \u2014 all operations are halted";

  explicit TrustHandler(ApiBackend* backend, QObject* parent = nullptr);
  ~TrustHandler() override;

  // Worker thread; blocks. The result object of the method requestConfirmation: approved,
  // reason and decided_by. `alwaysAsk` (a change of the agent's trust policy) asks the person
  // also in the auto-approve mode. `requestedId`, when it is a fresh random id (it must hold a
  // UUID, so that it is no easier to guess than the handler's own) names the confirmation, so that
  // the caller can withdraw a wait it gives up; otherwise the handler names it.
  QJsonObject requestConfirmation(const QString& deviceId, const QString& toolName, const QJsonObject& arguments,
                                  const QString& riskLevel, const QStringList& reasons, int timeoutSecs,
                                  const TrustCaller& asker = {}, bool alwaysAsk = false,
                                  const QString& requestedId = QString());
  // Any thread. Empty on success, else why the answer was not taken (an approval by the asker,
  // by an agent's client, or of a policy change by any client; or no such confirmation waits).
  // The asker may withdraw its own confirmation (approved false): a refusal never loosens
  // anything.
  QString resolveConfirmation(const QString& confirmationId, bool approved, const QString& reason,
                              const TrustCaller& by = TrustCaller::person());
  // Any thread. A client's connection ended: nothing about it is kept.
  void forgetClient(const QString& clientId);
  // GUI thread. Activating ends every waiting confirmation and lets go of every key and mouse
  // button held on a remote machine.
  QJsonObject handleEmergencyStop(const QString& reason, const TrustCaller& by = TrustCaller::person());
  // GUI thread. *refused gets kNotOwnerText (and nothing changes) when `by` may not lift it.
  QJsonObject handleDeactivateEmergency(const TrustCaller& by = TrustCaller::person(), QString* refused = nullptr);
  bool isEmergencyStopped() const { return m_stopped.load(); }
  // GUI thread, before the API serves anyone. The stop is kept in this file while it holds, so
  // that it outlives a restart of the application: a stop found there holds again at once, as the
  // person's (the client or session that set it is gone), until the person lifts it. An empty
  // path keeps the stop in memory only.
  void setStopStateFile(const QString& path);
  // Any thread. {active, reason}: what a client that connects asks, so that it does not wait for
  // the next event to learn of a stop set before it came.
  QJsonObject emergencyStatus() const;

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
    QString decidedBy;
    TrustCaller asker;          // read-only after insertion
    bool policyChange = false;  // read-only after insertion
  };
  void answerAllLocked(const QString& reason);
  // The stop's state in the file (GUI thread): written when it is set, removed when lifted.
  void saveStopState(bool active, const QString& reason) const;
  void noteAgentLocked(const TrustCaller& caller, bool asked);

  ApiBackend* m_backend;
  mutable QMutex
      m_mutex;  // guards m_pending, m_agentClients, m_closed and the stop's owner; taken before a waiter's mutex
  QMap<QString, std::shared_ptr<Waiter>> m_pending;
  // Clients that act for an agent (they asked for a confirmation or spoke for an MCP session):
  // they never approve. Client ids are never reused while the application runs.
  QSet<QString> m_agentClients;
  bool m_closed = false;
  QString m_closedReason;
  std::atomic<bool> m_stopped{false};
  TrustCaller m_stopOwner;
  QString m_stopReason;
  QString m_stopFile;  // GUI thread only
};

}  // namespace tessaly
