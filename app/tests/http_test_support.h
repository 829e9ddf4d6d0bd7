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

  HeldRequests() {
    infra::HttpRequest::instance()->setResponder(
        [this](const QByteArray& verb, const QUrl& url, const QByteArray& body, infra::HttpCallback callback) {
          m_requests.append({verb, url, body, std::move(callback)});
        });
  }
  ~HeldRequests() { infra::HttpRequest::instance()->setResponder({}); }
  HeldRequests(const HeldRequests&) = delete;
  HeldRequests& operator=(const HeldRequests&) = delete;

  const QList<Request>& requests() const { return m_requests; }
  // "VERB path" of request i, e.g. "DELETE /v1/me/devices/1".
  QString line(qsizetype i) const {
    return QString::fromLatin1(m_requests.at(i).verb) + QLatin1Char(' ') + m_requests.at(i).url.path();
  }
  void answer(qsizetype i, int status, const QByteArray& body = {}, const QByteArray& errorText = {}) {
    const infra::HttpCallback callback = std::exchange(m_requests[i].callback, {});
    callback(status, errorText, body);
  }
  // Answers the oldest unanswered request whose path ends with `path` (a status other than 200
  // with the error text "failed"), then lets queued work run; false when none waits.
  bool answer(const QString& path, int status, const QByteArray& body = {}) {
    for (qsizetype i = 0; i < m_requests.size(); ++i) {
      if (!m_requests[i].callback || !m_requests[i].url.path().endsWith(path)) continue;
      answer(i, status, body, status == 200 ? QByteArray() : QByteArrayLiteral("failed"));
      QCoreApplication::processEvents();
      return true;
    }
    return false;
  }
  // Unanswered requests whose path ends with `path`.
  int waiting(const QString& path) const {
    int n = 0;
    for (const Request& r : m_requests) n += r.callback && r.url.path().endsWith(path) ? 1 : 0;
    return n;
  }
  // Ends every request unanswered so far as a connection that closed would (the requests their
  // handling makes are held, not answered).
  void closeAll() {
    const qsizetype count = m_requests.size();
    for (qsizetype i = 0; i < count; ++i)
      if (m_requests[i].callback) answer(i, 0, {}, QByteArrayLiteral("closed"));
  }

private:
  QList<Request> m_requests;
};

// Requests of the HTTP client still waiting for their answers. A reply's handling runs as it
// finishes, so none in flight means every reply so far has been handled.
inline int requestsInFlight() {
  int count = 0;
  for (const QNetworkReply* reply : infra::HttpRequest::instance()->findChildren<QNetworkReply*>())
    count += reply->isFinished() ? 0 : 1;
  return count;
}

}  // namespace http_testing
