#pragma once

// Helpers of the tests that drive the cloud managers through the application's HTTP client:
// requests held in place of the network, and the count of real requests still in flight. Both
// let a test wait for a state (a reply handled, nothing sent) instead of for a while.

#include <QList>
#include <QNetworkReply>
#include <QUrl>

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
    const infra::HttpCallback callback = std::move(m_requests[i].callback);
    callback(status, errorText, body);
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
