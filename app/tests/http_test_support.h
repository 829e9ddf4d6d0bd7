#pragma once

// Helpers of the tests that drive the cloud managers through the application's HTTP client:
// requests held in place of the network, and the count of real requests still in flight. Both
// let a test wait for a state (a reply handled, nothing sent) instead of for a while.

#include <QCoreApplication>
#include <QList>
#include <QNetworkReply>
#include <QUrl>

#include <utility>

#include "infra/http/HttpRequest.h"

namespace http_testing {

// While alive, every request of the HTTP client is held here instead of being sent. A test
// answers a request when it chooses; the reply handling of the managers runs on the calling
// thread inside answer(), so its effects can be checked as soon as answer() returns.
class HeldRequests {
public:
  struct Request {
    QByteArray verb;
    QUrl url;
    QByteArray body;
    infra::HttpCallback callback;
  };

  HeldRequests();
  ~HeldRequests();
  HeldRequests(const HeldRequests&) = delete;
  HeldRequests& operator=(const HeldRequests&) = delete;

  const QList<Request>& requests() const { return m_requests; }
  // "VERB path" of request i, e.g. "DELETE /v1/me/devices/1".
  QString line(qsizetype i) const;
  void answer(qsizetype i, int status, const QByteArray& body = {}, const QByteArray& errorText = {});
  // Answers the oldest unanswered request whose path ends with `path` (a status other than 200
  // with the error text "failed"), then lets queued work run; false when none waits.
  bool answer(const QString& path, int status, const QByteArray& body = {});
  // Unanswered requests whose path ends with `path`.
  int waiting(const QString& path) const;
  // Ends every request unanswered so far as a connection that closed would (the requests their
  // handling makes are held, not answered).
  void closeAll();

private:
  QList<Request> m_requests;
};

// Requests of the HTTP client still waiting for their answers. A reply's handling runs as it
// finishes, so none in flight means every reply so far has been handled.
int requestsInFlight();

}  // namespace http_testing
