#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>

#include "infra/base/Singleton.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace infra {

// Request headers: (name, value) pairs set in order; a later pair of the same name replaces an
// earlier one.
using HttpHeaders = QList<QPair<QString, QString>>;

// Called exactly once per request with the HTTP status (0 when no response arrived), the error
// text (empty when none; also set for 4xx and 5xx) and the body. The arguments live only during
// the call.
using HttpCallback = std::function<void(int status, const QByteArray& errorText, const QByteArray& body)>;

// The application's single asynchronous HTTP client. Requests start at once; the callback runs
// on the service's thread (the GUI thread), synchronously inside the completion slot, so a caller
// that lives elsewhere moves its handling to its own thread. A redirect is followed only to the
// same scheme, host and port; one elsewhere ends the request with its status, the error text
// "redirect to another origin refused" and an empty body, so credentials never leave their
// origin. A reply body larger than maxReplyBytes() is not read into memory (a declared length
// over it is refused at the headers): the transfer is aborted and the callback gets the status,
// the error text "reply too large" and an empty body.
class HttpRequest : public QObject, public base::Singleton<HttpRequest> {
  Q_OBJECT

public:
  static constexpr qint64 kDefaultMaxReplyBytes = 16 * 1024 * 1024;
  // Requests to one origin in flight at once, as many as the network layer opens connections to
  // it; later ones wait here, so that a request's time-out counts from when it can be sent, not
  // from a place in the network layer's own queue (a burst of requests timed out unsent).
  static constexpr int kParallelPerOrigin = 6;

  explicit HttpRequest(QObject* parent = nullptr);
  ~HttpRequest() override;

  void get(const QUrl& url, const HttpHeaders& headers, int timeoutMs, HttpCallback callback);
  void post(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs, HttpCallback callback);
  void put(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs, HttpCallback callback);
  void patch(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs, HttpCallback callback);
  void deleteResource(const QUrl& url, const HttpHeaders& headers, int timeoutMs, HttpCallback callback);

  // Ends the network access while the application object still exists (Qt's network thread
  // must not outlive it): requests still running are dropped without their callbacks, and later
  // requests fail at once with status 0 and "network closed".
  void closeNetwork();

  qint64 maxReplyBytes() const { return m_maxReplyBytes; }
  // Requests waiting for one of their origin's places.
  std::size_t queuedCount() const;
  void setMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }

  // Answers requests in place of the network, for driving the reply handling of the cloud
  // managers without a server (the fuzz targets): while set, every request goes to the
  // responder with its verb, URL and body, and the responder calls the callback once, at once
  // or later. An empty responder restores the network.
  using Responder =
      std::function<void(const QByteArray& verb, const QUrl& url, const QByteArray& body, HttpCallback callback)>;
  void setResponder(Responder responder) { m_responder = std::move(responder); }

private Q_SLOTS:
  void slotHttpFinished(QNetworkReply* reply);

private:
  QNetworkRequest buildRequest(const QUrl& url, const HttpHeaders& headers, int timeoutMs) const;
  void track(QNetworkReply* reply, HttpCallback callback);
  void startOrQueue(const QString& origin, std::function<QNetworkReply*()> start, HttpCallback callback);
  void release(const QString& origin);
  // After closeNetwork: answers the callback at once and returns true.
  bool refuseWhenClosed(const HttpCallback& callback);
  // POST, PUT and PATCH: the body is sent as UTF-8 with its length.
  using SendFunction = std::function<QNetworkReply*(const QNetworkRequest&, const QByteArray&)>;
  void sendWithBody(const QUrl& url, const HttpHeaders& headers, const QString& body, int timeoutMs,
                    HttpCallback callback, const SendFunction& send);

  QNetworkAccessManager* m_manager;
  struct Pending {
    HttpCallback callback;
    QByteArray body;  // read so far
  };
  std::map<QNetworkReply*, Pending> m_pending;
  struct Queued {
    std::function<QNetworkReply*()> start;
    HttpCallback callback;
  };
  std::map<QString, int> m_inFlight;  // by origin
  std::map<QString, std::deque<Queued>> m_queued;
  qint64 m_maxReplyBytes = kDefaultMaxReplyBytes;
  Responder m_responder;
};

}  // namespace infra
