#include "infra/http/HttpRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "infra/log/Log.h"

namespace infra {
namespace {
constexpr const char* kTooLargeProperty = "tessalyReplyTooLarge";
}

HttpRequest::HttpRequest(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
  m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  connect(m_manager, &QNetworkAccessManager::finished, this, &HttpRequest::slotHttpFinished);
}

HttpRequest::~HttpRequest() = default;

QNetworkRequest HttpRequest::buildRequest(const QUrl& url, const HttpHeaders& headers, int timeoutMs) const {
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  for (const auto& [name, value] : headers) request.setRawHeader(name.toUtf8(), value.toUtf8());
  request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
  return request;
}

void HttpRequest::track(QNetworkReply* reply, HttpCallback callback) {
  m_pending.emplace(reply, std::move(callback));
  // A body over the cap is never buffered whole: the transfer stops as soon as it is exceeded.
  connect(reply, &QNetworkReply::downloadProgress, reply, [this, reply](qint64 received, qint64 total) {
    if (received > m_maxReplyBytes || total > m_maxReplyBytes) {
      reply->setProperty(kTooLargeProperty, true);
      reply->abort();
    }
  });
}

void HttpRequest::closeNetwork() {
  m_pending.clear();
  delete m_manager;  // its replies with it
  m_manager = nullptr;
}

bool HttpRequest::refuseWhenClosed(const HttpCallback& callback) {
  if (m_manager) return false;
  callback(0, QByteArrayLiteral("network closed"), QByteArray());
  return true;
}

void HttpRequest::get(const QUrl& url, const HttpHeaders& headers, int timeoutMs, HttpCallback callback) {
  if (m_responder) return m_responder(QByteArrayLiteral("GET"), url, QByteArray(), std::move(callback));
  if (refuseWhenClosed(callback)) return;
  track(m_manager->get(buildRequest(url, headers, timeoutMs)), std::move(callback));
}

void HttpRequest::deleteResource(const QUrl& url, const HttpHeaders& headers, int timeoutMs, HttpCallback callback) {
  if (m_responder) return m_responder(QByteArrayLiteral("DELETE"), url, QByteArray(), std::move(callback));
  if (refuseWhenClosed(callback)) return;
  track(m_manager->deleteResource(buildRequest(url, headers, timeoutMs)), std::move(callback));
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

void HttpRequest::sendWithBody(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs,
                               HttpCallback callback, const SendFunction& send) {
  if (refuseWhenClosed(callback)) return;
  QNetworkRequest request = buildRequest(url, headers, timeoutMs);
  const QByteArray bytes = body.toUtf8();
  request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
  track(send(request, bytes), std::move(callback));
}

void HttpRequest::slotHttpFinished(QNetworkReply* reply) {
  reply->deleteLater();
  const auto it = m_pending.find(reply);
  if (it == m_pending.end()) {
    LOG_ERROR("[http] no find task key:");
    return;
  }
  HttpCallback callback = std::move(it->second);
  m_pending.erase(it);

  const bool tooLarge = reply->property(kTooLargeProperty).toBool();
  if (reply->error() != QNetworkReply::NoError && !tooLarge) LOG_ERROR("[http] request failed:{}", int(reply->error()));
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (tooLarge) {
    LOG_ERROR("[http] reply larger than {} bytes dropped", m_maxReplyBytes);
    callback(status, QByteArrayLiteral("reply too large"), QByteArray());
    return;
  }
  const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
  const QByteArray error = reply->error() != QNetworkReply::NoError ? reply->errorString().toUtf8() : QByteArray();
  callback(status, error, body);
}

}  // namespace infra
