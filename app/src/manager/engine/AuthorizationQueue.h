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

  explicit AuthorizationQueue(Answer answer, QObject* parent = nullptr);

  QVariantList requests() const;
  int count() const { return static_cast<int>(m_requests.size()); }
  // The oldest request; empty when none waits.
  Q_INVOKABLE QVariantMap first() const;

  void add(const QString& connectionId, const QString& username, const QString& ip);
  // Gives the answer and takes the request off; an ID that does not wait changes nothing.
  Q_INVOKABLE void answer(const QString& connectionId, bool allowed);

Q_SIGNALS:
  void requestsChanged();

private:
  struct Request {
    QString connectionId;
    QString username;
    QString ip;
  };
  static QVariantMap toMap(const Request& request);

  Answer m_answer;
  QList<Request> m_requests;
};

}  // namespace tessaly
