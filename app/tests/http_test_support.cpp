/*
 * Stands in for the network behind the HTTP client: the constructor installs a responder that
 * appends each request with its callback, and answering takes that callback out of the entry and
 * runs it. An entry without a callback therefore counts as answered, which the lookup by path, the
 * count and closeAll rely on. Entries stay in the list, so an index keeps its meaning.
 */
#include "http_test_support.h"

namespace http_testing {

HeldRequests::HeldRequests() {
  infra::HttpRequest::instance()->setResponder(
      [this](const QByteArray& verb, const QUrl& url, const QByteArray& body, infra::HttpCallback callback) {
        m_requests.append({verb, url, body, std::move(callback)});
      });
}

HeldRequests::~HeldRequests() { infra::HttpRequest::instance()->setResponder({}); }

QString HeldRequests::line(qsizetype i) const {
  return QString::fromLatin1(m_requests.at(i).verb) + QLatin1Char(' ') + m_requests.at(i).url.path();
}

void HeldRequests::answer(qsizetype i, int status, const QByteArray& body, const QByteArray& errorText) {
  // Taken out before the call, as the callback may send a request whose append reallocates the
  // list.
  const infra::HttpCallback callback = std::exchange(m_requests[i].callback, {});
  callback(status, errorText, body);
}

bool HeldRequests::answer(const QString& path, int status, const QByteArray& body) {
  for (qsizetype i = 0; i < m_requests.size(); ++i) {
    if (!m_requests[i].callback || !m_requests[i].url.path().endsWith(path)) continue;
    answer(i, status, body, status == 200 ? QByteArray() : QByteArrayLiteral("failed"));
    QCoreApplication::processEvents();
    return true;
  }
  return false;
}

int HeldRequests::waiting(const QString& path) const {
  int n = 0;
  for (const Request& r : m_requests) n += r.callback && r.url.path().endsWith(path) ? 1 : 0;
  return n;
}

void HeldRequests::closeAll() {
  // Fixed up front, so requests appended by the callbacks stay held.
  const qsizetype count = m_requests.size();
  for (qsizetype i = 0; i < count; ++i)
    if (m_requests[i].callback) answer(i, 0, {}, QByteArrayLiteral("closed"));
}

int requestsInFlight() {
  int count = 0;
  for (const QNetworkReply* reply : infra::HttpRequest::instance()->findChildren<QNetworkReply*>())
    count += reply->isFinished() ? 0 : 1;
  return count + int(infra::HttpRequest::instance()->queuedCount());
}

}  // namespace http_testing
