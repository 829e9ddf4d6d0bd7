/*
 * Polls the service for the preset and publishes its announcement, links, web-client address and
 * minimum version. start() waits for one short delay, then the first request and the poll timer
 * run; responses come back through onPresetResponse() to parsePresetData(), which signals the
 * values that changed. The last body that parsed is kept, so applyLanguage() can read it again
 * without a request. Text from the service is cut and sanitized before it is shown, and openLink()
 * checks an address before opening it.
 */
#include "manager/cloud/PresetManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

#include "core/LocalConfigCenter.h"
#include "infra/http/HttpRequest.h"
#include "infra/log/Log.h"
#include "manager/cloud/AuthManager.h"
#include "manager/settings/ServerManager.h"

namespace tessaly {
namespace {

// Without a language manager: the language setting when it names one, else the system's.
QString defaultLanguage() {
  const QString setting = core::LocalConfigCenter::instance()->getLanguage(QString());
  if (setting == QLatin1String("zh_CN") || setting == QLatin1String("en_US")) return setting;
  // Any Chinese locale maps to the one Chinese preset: zh_TW gives zh_CN, and de_DE gives en_US.
  return QLocale::system().name().startsWith(QLatin1String("zh")) ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

using infra::cutText;

// The same for the banner's markup, which is cut before it is cleaned: a tag the cut would split
// goes whole, rather than showing as text.
QString cutMarkup(const QString& text, qsizetype maxChars) {
  QString out = cutText(text, maxChars);
  // Text that was not cut is returned whole, so an unpaired '<' of its own stays and is later
  // escaped as text.
  if (out.size() == text.size()) return out;
  const qsizetype open = out.lastIndexOf(QLatin1Char('<'));
  // If the cut leaves "see <b>this</", the last '<' has no '>' after it and the result is "see
  // <b>this".
  if (open >= 0 && out.indexOf(QLatin1Char('>'), open) < 0) out.truncate(open);
  return out;
}

}  // namespace

PresetManager::PresetManager(ServerManager* serverManager, QObject* parent)
    : QObject(parent), m_serverManager(serverManager), m_languageProvider(defaultLanguage) {
  m_pollTimer.setInterval(60000);
  m_firstRequestTimer.setSingleShot(true);
  m_firstRequestTimer.setInterval(2000);
  connect(&m_pollTimer, &QTimer::timeout, this, &PresetManager::fetchPreset);
  connect(&m_firstRequestTimer, &QTimer::timeout, this, [this] {
    // The deadline counts from this first request, not from start(). Clearing m_gaveUp lets a
    // restarted manager report a failure again.
    m_startTime = QDateTime::currentDateTime();
    m_gaveUp = false;
    fetchPreset();
    m_pollTimer.start();
  });
}

PresetManager::~PresetManager() = default;

void PresetManager::setTimings(int firstRequestMs, int pollMs, qint64 deadlineMs) {
  m_firstRequestTimer.setInterval(firstRequestMs);
  m_pollTimer.setInterval(pollMs);
  m_deadlineMs = deadlineMs;
}

void PresetManager::start() {
  // m_running stays true after the deadline has stopped the polling, so stop() has to come before
  // start() can begin again.
  if (m_running) return;
  m_running = true;
  m_firstRequestTimer.start();
  LOG_INFO("PresetManager started, first request in {}ms", m_firstRequestTimer.interval());
}

void PresetManager::stop() {
  m_running = false;
  m_firstRequestTimer.stop();
  m_pollTimer.stop();
  LOG_INFO("PresetManager stopped");
}

void PresetManager::fetchPreset() {
  const QString url =
      AuthManager::restBaseFromSignalingUrl(m_serverManager ? m_serverManager->serverUrl() : QString()) +
      QStringLiteral("v1/preset");
  infra::HttpHeaders headers;
  const QString key = core::LocalConfigCenter::instance()->getApiKey();
  if (!key.isEmpty()) headers.append({QStringLiteral("X-API-Key"), key});
  LOG_INFO("Fetching preset from: {}", url);
  // The request may outlive the manager, so the callback holds a guarded pointer and drops the
  // response once the object is gone.
  QPointer<PresetManager> self(this);
  infra::HttpRequest::instance()->get(
      QUrl(url), headers, AuthManager::kTimeoutMs, [self](int status, const QByteArray& error, const QByteArray& body) {
        if (!self) return;
        // Runs at once when the callback is already on the manager's thread and is queued to that
        // thread otherwise, so parsing and its signals happen there.
        QMetaObject::invokeMethod(
            self, [self, status, error, body] { self->onPresetResponse(status, error, body); }, Qt::AutoConnection);
      });
}

void PresetManager::onPresetResponse(int status, const QByteArray& errorText, const QByteArray& body) {
  if (AuthManager::isSuccess(status, errorText)) {
    LOG_INFO("Preset response received, data size={}", body.size());
    parsePresetData(body);
    return;
  }
  LOG_WARN("Preset request failed: status={}, error={}", status, errorText);
  // After a first successful load a failure is only logged: the values on show stay and polling
  // goes on.
  if (m_presetLoaded || m_gaveUp || !m_startTime.isValid()) return;
  // Looked at only when a request fails, so giving up falls on the first failure at or past the
  // deadline. With a 60 s poll, a 90 s deadline and requests that fail at once, the failures at 0
  // and 60 s pass and the one at 120 s gives up.
  if (m_startTime.msecsTo(QDateTime::currentDateTime()) < m_deadlineMs) return;
  m_gaveUp = true;
  LOG_ERROR("Preset load deadline exceeded ({} minutes), emitting presetLoadFailed", 10);
  m_pollTimer.stop();
  Q_EMIT presetLoadFailed(
      QCoreApplication::translate("tessaly::PresetManager", "Unable to connect to server for %1 minutes").arg(10));
}

void PresetManager::applyLanguage() {
  // Does nothing before the first preset has parsed, as there is no body to read again.
  if (!m_lastBody.isEmpty()) parsePresetData(m_lastBody);
}

QString PresetManager::presetLanguage() const {
  const QString lang = m_languageProvider ? m_languageProvider() : QString();
  // The result is used as a key into the preset's tables, so any other value from the provider, or
  // no provider, becomes en_US.
  return lang == QLatin1String("zh_CN") || lang == QLatin1String("en_US") ? lang : QStringLiteral("en_US");
}

void PresetManager::parsePresetData(const QByteArray& body) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    LOG_WARN("Preset JSON parse error: {}",
             err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not an object"));
    return;
  }
  const QJsonObject preset = doc.object();
  // Stored only after the body has proved to be a JSON object: a broken response changes neither
  // the values on show nor what applyLanguage() reads.
  m_lastBody = body;
  const QString lang = presetLanguage();
  const bool english = lang == QLatin1String("en_US");

  const QJsonObject announcements = preset.value(QLatin1String("announcement")).toObject();
  QString announcement = announcements.value(lang).toString();
  if (announcement.isEmpty() && !english) announcement = announcements.value(QLatin1String("en_US")).toString();
  // Cut before it is sanitized, since a later cut could split a tag or an entity such as &lt;
  // written by the sanitizer. Escaping can therefore make the result longer than the limit.
  announcement = sanitizeAnnouncement(cutMarkup(announcement, kMaxAnnouncementChars));
  // Compared first, so polls that bring the same text raise no signal.
  if (announcement != m_announcement) {
    m_announcement = announcement;
    Q_EMIT announcementChanged();
    LOG_INFO("Announcement updated (lang={}): {}", lang, cutText(announcement, 50));
  }

  const QJsonObject linkTable = preset.value(QLatin1String("links")).toObject();
  QJsonArray array = linkTable.value(lang).toArray();
  // The fallback is for the list as a whole: one link in the chosen language is enough to keep the
  // English ones out.
  if (array.isEmpty() && !english) array = linkTable.value(QLatin1String("en_US")).toArray();
  if (array.size() > kMaxLinks) LOG_WARN("Preset holds {} links; the first {} are shown", array.size(), kMaxLinks);
  QVariantList links;
  for (qsizetype i = 0; i < std::min(array.size(), kMaxLinks); ++i) {
    const QJsonObject o = array.at(i).toObject();
    // An address cut short would lead elsewhere: one too long is dropped.
    QString url = o.value(QLatin1String("url")).toString();
    // The entry itself stays in the list with its icon and text but an empty address, which
    // openLink() refuses.
    if (url.size() > kMaxLinkUrlChars) url.clear();
    links.append(
        QVariantMap{{QStringLiteral("icon"), cutText(o.value(QLatin1String("icon")).toString(), 16)},
                    {QStringLiteral("text"), cutText(o.value(QLatin1String("text")).toString(), kMaxLinkTextChars)},
                    {QStringLiteral("url"), url}});
  }
  if (links != m_links) {
    m_links = links;
    Q_EMIT linksChanged();
    LOG_INFO("Links updated: {} items", m_links.size());
  }

  // An absent or refused address ends up empty and replaces an earlier one, so a poll can also
  // withdraw the web client.
  QString webclient = preset.value(QLatin1String("webclient_url")).toString();
  if (!webclient.isEmpty() && !isOpenableLink(webclient)) {
    LOG_WARN("Preset web-client address is not an http or https URL; ignored");
    webclient.clear();
  }
  if (webclient != m_webclientUrl) {
    m_webclientUrl = webclient;
    Q_EMIT webclientUrlChanged();
    LOG_INFO("WebClient URL updated: {}", webclient);
  }

  // Signalled once, after the values above are set, so a listener can read them straight away.
  if (!m_presetLoaded) {
    m_presetLoaded = true;
    Q_EMIT presetLoadedChanged();
    LOG_INFO("Preset loaded successfully");
  }

  const QString minVersion = preset.value(QLatin1String("min_version")).toString();
  // This runs on each successful parse, so the signal repeats with later polls and with
  // applyLanguage(); receivers have to cope with that.
  if (!minVersion.isEmpty() && compareVersions(QLatin1String(kAppVersion), minVersion)) {
    LOG_WARN("Current version {} is lower than min required {}, force upgrade", kAppVersion, minVersion);
    Q_EMIT forceUpgradeRequired(minVersion);
  }
}

bool PresetManager::compareVersions(const QString& current, const QString& minimum) {
  const QStringList a = current.split(QLatin1Char('.'));
  const QStringList b = minimum.split(QLatin1Char('.'));
  for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
    const long long x = a.value(i).toLongLong();
    const long long y = b.value(i).toLongLong();
    if (x < y) return true;
    if (x > y) return false;
  }
  return false;
}

bool PresetManager::isOpenableLink(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  const QString scheme = u.scheme().toLower();
  return u.isValid() && !u.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool PresetManager::openLink(const QString& url) {
  if (!isOpenableLink(url)) {
    LOG_WARN("Refusing to open a link that is not http or https");
    return false;
  }
  return QDesktopServices::openUrl(QUrl(url));
}

QString PresetManager::sanitizeAnnouncement(const QString& text) {
  static const QRegularExpression tag(QStringLiteral("^\\s*(/?)\\s*([A-Za-z][A-Za-z0-9]*)(.*)$"),
                                      QRegularExpression::DotMatchesEverythingOption);
  // Takes an address in double quotes, single quotes or none. The start or space demanded before
  // the name keeps an attribute such as data-href from matching.
  static const QRegularExpression href(QStringLiteral("(?:^|\\s)href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QStringList allowed{QStringLiteral("b"),  QStringLiteral("strong"), QStringLiteral("i"),
                                   QStringLiteral("em"), QStringLiteral("u"),      QStringLiteral("s"),
                                   QStringLiteral("br"), QStringLiteral("p"),      QStringLiteral("a")};
  // One pass: the output holds no angle bracket but those of the tags it writes itself.
  const auto pass = [](const QString& in) {
    QString out;
    out.reserve(in.size());
    qsizetype i = 0;
    qsizetype close = -1;  // the next '>' at or after i (in.size() when there is none): one scan in all
    while (i < in.size()) {
      const QChar c = in.at(i);
      if (c == QLatin1Char('>')) {
        out += QLatin1String("&gt;");
        ++i;
        continue;
      }
      if (c != QLatin1Char('<')) {
        // An '&' passes through unchanged, so entities in the text survive and those written by
        // one pass are not escaped again by the next.
        out += c;
        ++i;
        continue;
      }
      // The position found stays good until i has moved past it, so the search for '>' does not
      // start over at each '<'.
      if (close < i) {
        close = in.indexOf(QLatin1Char('>'), i + 1);
        if (close < 0) close = in.size();
      }
      const qsizetype nextOpen = in.indexOf(QLatin1Char('<'), i + 1);
      // In "1 < 2 <b>" another '<' comes before the next '>', so the first is escaped and the <b>
      // is still read as a tag.
      if (close == in.size() || (nextOpen >= 0 && nextOpen < close)) {  // not a tag: a bracket as text
        out += QLatin1String("&lt;");
        ++i;
        continue;
      }
      const QRegularExpressionMatch m = tag.match(in.mid(i + 1, close - i - 1));
      // The same goes for a bracket pair without a tag name: "<3>" becomes "&lt;3&gt;".
      if (!m.hasMatch()) {  // "1 < 2": a bracket as text
        out += QLatin1String("&lt;");
        ++i;
        continue;
      }
      i = close + 1;
      const QString name = m.captured(2).toLower();
      // A tag that is not allowed is dropped but the text around it stays: "<h1>News</h1>" gives
      // "News".
      if (!allowed.contains(name)) continue;
      const bool closing = !m.captured(1).isEmpty();
      if (name == QLatin1String("br")) {
        out += QLatin1String("<br>");
      } else if (closing) {
        out += QStringLiteral("</%1>").arg(name);
      } else if (name != QLatin1String("a")) {
        // Written anew from the name alone, so attributes such as style or onclick do not reach
        // the output.
        out += QStringLiteral("<%1>").arg(name);
      } else {
        const QRegularExpressionMatch h = href.match(m.captured(3));
        // At most one of the three groups matches and the others are empty, so joining them gives
        // the address in whichever form it was written.
        QString link = h.captured(1) + h.captured(2) + h.captured(3);
        if (!h.hasMatch() || !isOpenableLink(link)) continue;
        // A double quote can come in through a single-quoted address and would end the href
        // attribute written below.
        link.replace(QLatin1Char('"'), QLatin1String("%22"))
            .replace(QLatin1Char('<'), QLatin1String("%3C"))
            .replace(QLatin1Char('>'), QLatin1String("%3E"));
        out += QStringLiteral("<a href=\"%1\">").arg(link);
      }
    }
    return out;
  };
  QString out = pass(text);
  // Repeats until a pass changes nothing, so the returned text is one the pass leaves as it is;
  // text that is already in that form costs one extra pass.
  for (QString next = pass(out); next != out; next = pass(out)) out = next;
  return out;
}

}  // namespace tessaly
