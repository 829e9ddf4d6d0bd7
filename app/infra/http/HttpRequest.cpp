/*
 * Sends HTTP requests through one network manager and hands the results to their callbacks. A verb
 * method either passes the request to the responder or gives startOrQueue a start function, which
 * runs once the origin has a free place. track then gathers the body in m_pending as it arrives,
 * and slotHttpFinished frees the place, starts the next queued request and calls back. The maps
 * have no lock, so calls belong on the object's own thread. Properties on the reply tell the
 * finish slot why a transfer was aborted.
 */
#include "infra/http/HttpRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "infra/log/Log.h"

namespace infra {
namespace {
constexpr const char* kTooLargeProperty = "tessalyReplyTooLarge";
constexpr const char* kRedirectRefusedProperty = "tessalyRedirectRefused";
constexpr const char* kOriginProperty = "tessalyOrigin";
// Read from the network thread at most this much ahead of the GUI thread's reading.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Key of m_inFlight and m_queued: an https URL without a port and one with port 443 share a key,
// and so share the limit.
QString originOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
         QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

// A redirect from https to http on the same host is refused too. Using a's default port for both
// is enough, since differing schemes already give false.
bool sameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
  return scheme == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
         a.port(defaultPort) == b.port(defaultPort);
}
}  // namespace

HttpRequest::HttpRequest(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
  // Each redirect is checked: only one to the same scheme, host and port is followed, so that a
  // request's credentials never reach another origin.
  m_manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  connect(m_manager, &QNetworkAccessManager::finished, this, &HttpRequest::slotHttpFinished);
}

HttpRequest::~HttpRequest() = default;

// timeoutMs bounds a stall, not the whole request: its clock restarts while bytes move, and runs
// only once the request is sent.
QNetworkRequest HttpRequest::buildRequest(const QUrl& url, const HttpHeaders& headers, int timeoutMs) const {
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  for (const auto& [name, value] : headers) request.setRawHeader(name.toUtf8(), value.toUtf8());
  request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
  return request;
}

void HttpRequest::track(QNetworkReply* reply, HttpCallback callback) {
  m_pending.emplace(reply, Pending{std::move(callback), QByteArray()});
  // Copied from the first request: after a followed redirect reply->url() has moved on, yet each
  // further target is still compared with where the request began.
  const QUrl origin = reply->request().url();
  connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& target) {
    if (sameOrigin(origin, reply->url().resolved(target))) {
      Q_EMIT reply->redirectAllowed();
      return;
    }
    LOG_WARN("[http] redirect to another origin refused: {}://{}:{}", target.scheme(), target.host(), target.port());
    reply->setProperty(kRedirectRefusedProperty, true);
    reply->abort();
  });
  // A body over the cap is never buffered whole: a declared length over it is refused as soon as
  // the headers are in, and the read buffer is bounded, so the transfer stops at the cap at the
  // latest.
  const auto refuse = [reply] {
    // The mark comes before abort(), which can emit finished before it returns; slotHttpFinished
    // would otherwise report a plain cancelled request.
    reply->setProperty(kTooLargeProperty, true);
    reply->abort();
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply, refuse] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxReplyBytes) refuse();
  });
  reply->setReadBufferSize(kReadBufferBytes);
  connect(reply, &QNetworkReply::readyRead, reply, [this, reply, refuse] {
    const auto it = m_pending.find(reply);
    // After a refusal the stored body is empty again, so without the mark a late signal would
    // start collecting anew.
    if (it == m_pending.end() || reply->property(kTooLargeProperty).toBool()) return;
    QByteArray& body = it->second.body;
    // Asks for one byte past the cap, to tell a full body from one too long: with a cap of 100 and
    // 90 bytes held, at most 11 are read; a total of 100 passes, 101 is refused.
    body += reply->read(std::max<qint64>(0, m_maxReplyBytes + 1 - body.size()));
    if (body.size() > m_maxReplyBytes) {
      body = QByteArray();
      // Last step, as the finish slot may erase the entry that body refers to.
      refuse();
    }
  });
}

void HttpRequest::startOrQueue(const QString& origin, std::function<QNetworkReply*()> start, HttpCallback callback) {
  int& inFlight = m_inFlight[origin];
  if (inFlight >= kParallelPerOrigin) {
    m_queued[origin].push_back({std::move(start), std::move(callback)});
    return;
  }
  ++inFlight;
  QNetworkReply* reply = start();
  reply->setProperty(kOriginProperty, origin);
  track(reply, std::move(callback));
}

void HttpRequest::release(const QString& origin) {
  const auto it = m_inFlight.find(origin);
  if (it == m_inFlight.end()) return;
  if (--it->second <= 0) m_inFlight.erase(it);
  const auto waiting = m_queued.find(origin);
  if (waiting == m_queued.end()) return;
  // Taken out before startOrQueue looks up the same maps again. An emptied queue is erased, so
  // front() always has an element. With six running and one waiting, the count drops to five and
  // returns to six.
  Queued next = std::move(waiting->second.front());
  waiting->second.pop_front();
  if (waiting->second.empty()) m_queued.erase(waiting);
  startOrQueue(origin, std::move(next.start), std::move(next.callback));
}

std::size_t HttpRequest::queuedCount() const {
  std::size_t n = 0;
  for (const auto& [origin, queue] : m_queued) n += queue.size();
  return n;
}

void HttpRequest::closeNetwork() {
  // The maps are emptied before the replies die, so a finish signal during the deletion would find
  // no callback and start no queued request.
  m_pending.clear();
  m_queued.clear();
  m_inFlight.clear();
  delete m_manager;  // its replies with it
  m_manager = nullptr;
}

// On true the caller must return, since the start functions use m_manager without a check; the
// callback has then already run.
bool HttpRequest::refuseWhenClosed(const HttpCallback& callback) {
  if (m_manager) return false;
  callback(0, QByteArrayLiteral("network closed"), QByteArray());
  return true;
}

void HttpRequest::get(const QUrl& url, const HttpHeaders& headers, int timeoutMs, HttpCallback callback) {
  // The responder comes before the closed check, so it answers even after closeNetwork; headers,
  // time-out and the limit per origin play no part.
  if (m_responder) return m_responder(QByteArrayLiteral("GET"), url, QByteArray(), std::move(callback));
  if (refuseWhenClosed(callback)) return;
  // The request is captured by value because release may start it long after get has returned.
  // closeNetwork empties the queue, so m_manager still exists then.
  startOrQueue(
      originOf(url), [this, request = buildRequest(url, headers, timeoutMs)] { return m_manager->get(request); },
      std::move(callback));
}

void HttpRequest::deleteResource(const QUrl& url, const HttpHeaders& headers, int timeoutMs, HttpCallback callback) {
  if (m_responder) return m_responder(QByteArrayLiteral("DELETE"), url, QByteArray(), std::move(callback));
  if (refuseWhenClosed(callback)) return;
  startOrQueue(
      originOf(url),
      [this, request = buildRequest(url, headers, timeoutMs)] { return m_manager->deleteResource(request); },
      std::move(callback));
}

void HttpRequest::post(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs,
                       HttpCallback callback) {
  if (m_responder) return m_responder(QByteArrayLiteral("POST"), url, body.toUtf8(), std::move(callback));
  sendWithBody(
      url, headers, body, timeoutMs, std::move(callback),
      [this](const QNetworkRequest& request, const QByteArray& bytes) { return m_manager->post(request, bytes); });
}

void HttpRequest::put(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs,
                      HttpCallback callback) {
  if (m_responder) return m_responder(QByteArrayLiteral("PUT"), url, body.toUtf8(), std::move(callback));
  sendWithBody(
      url, headers, body, timeoutMs, std::move(callback),
      [this](const QNetworkRequest& request, const QByteArray& bytes) { return m_manager->put(request, bytes); });
}

void HttpRequest::patch(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs,
                        HttpCallback callback) {
  if (m_responder) return m_responder(QByteArrayLiteral("PATCH"), url, body.toUtf8(), std::move(callback));
  sendWithBody(url, headers, body, timeoutMs, std::move(callback),
               [this](const QNetworkRequest& request, const QByteArray& bytes) {
                 return m_manager->sendCustomRequest(request, QByteArrayLiteral("PATCH"), bytes);
               });
}

// The length counts UTF-8 bytes, not characters: a body of one "é" has length 2. send is copied
// into the start function, which may outlive this call.
void HttpRequest::sendWithBody(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs,
                               HttpCallback callback, const SendFunction& send) {
  if (refuseWhenClosed(callback)) return;
  QNetworkRequest request = buildRequest(url, headers, timeoutMs);
  const QByteArray bytes = body.toUtf8();
  request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
  startOrQueue(
      originOf(url), [send, request, bytes] { return send(request, bytes); }, std::move(callback));
}

void HttpRequest::slotHttpFinished(QNetworkReply* reply) {
  reply->deleteLater();
  // The place is freed before the callback runs, so the longest-waiting request gets it ahead of
  // any that the callback sends.
  release(reply->property(kOriginProperty).toString());
  const auto it = m_pending.find(reply);
  if (it == m_pending.end()) {
    LOG_ERROR("[http] no find task key:");
    return;
  }
  HttpCallback callback = std::move(it->second.callback);
  QByteArray body = std::move(it->second.body);
  m_pending.erase(it);

  const bool tooLarge = reply->property(kTooLargeProperty).toBool();
  const bool redirectRefused = reply->property(kRedirectRefusedProperty).toBool();
  if (reply->error() != QNetworkReply::NoError && !tooLarge && !redirectRefused)
    LOG_ERROR("[http] request failed:{}", int(reply->error()));
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (redirectRefused) {
    callback(status, QByteArrayLiteral("redirect to another origin refused"), QByteArray());
    return;
  }
  // Fetches what no readyRead has taken yet; an aborted reply is closed and has nothing to read.
  if (!tooLarge && reply->isOpen()) body += reply->read(std::max<qint64>(0, m_maxReplyBytes + 1 - body.size()));
  if (tooLarge || body.size() > m_maxReplyBytes) {
    LOG_ERROR("[http] reply larger than {} bytes dropped", m_maxReplyBytes);
    callback(status, QByteArrayLiteral("reply too large"), QByteArray());
    return;
  }
  const QByteArray error = reply->error() != QNetworkReply::NoError ? reply->errorString().toUtf8() : QByteArray();
  callback(status, error, body);
}

}  // namespace infra
