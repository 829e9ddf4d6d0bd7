#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace tessaly {

// The incoming sessions that wait for the person's permission, oldest first: the host manager's
// requests, which the window asks about one at a time and answers by connection ID.
class AuthorizationQueue : public QObject {
  Q_OBJECT
  // Each as {connectionId, username, ip}.
  Q_PROPERTY(QVariantList requests READ requests NOTIFY requestsChanged)
  Q_PROPERTY(int count READ count NOTIFY requestsChanged)

public:
  using Answer = std::function<void(const QString& connectionId, bool allowed)>;
  // The requests that wait at most: more than a person answers one by one in a sitting. An
  // engine that asks for more has the excess refused at once.
  static constexpr int kMaxWaiting = 32;

  explicit AuthorizationQueue(Answer answer, QObject* parent = nullptr);

  // Made once per change: the window reads it on every change.
  QVariantList requests() const { return m_list; }
  int count() const { return static_cast<int>(m_requests.size()); }
  // The oldest request; empty when none waits.
  Q_INVOKABLE QVariantMap first() const;

  // A connection ID that waits already has its request updated, not a second one added; a full
  // queue answers the engine no (one warning per burst) and changes nothing.
  void add(const QString& connectionId, const QString& username, const QString& ip);
  // Gives the answer and takes the request off; an ID that does not wait changes nothing.
  Q_INVOKABLE void answer(const QString& connectionId, bool allowed);
  // Takes a request off unanswered: its client went away, so that requests nobody can grant no
  // longer fill the queue. An empty ID names no request and takes none off.
  void withdraw(const QString& connectionId);
  // Takes every request off unanswered: the engine's channel is gone.
  void withdrawAll();

Q_SIGNALS:
  void requestsChanged();

private:
  struct Request {
    QString connectionId;
    QString username;
    QString ip;
  };
  static QVariantMap toMap(const Request& request);
  void changed();

  Answer m_answer;
  QList<Request> m_requests;
  QVariantList m_list;      // m_requests as the window reads them
  bool m_refusing = false;  // the queue is full and has warned of it
};

}  // namespace tessaly
