/*
 * Speaks for the application to the host engine over a native messaging channel and mirrors what
 * the engine reports. Requests go out as JSON objects with a type; incoming messages are looked up
 * by type in handlers() and passed to a handler, which stores the new state first and then emits
 * signals. The clients are held twice, in m_clients under a mutex for the getters and in
 * m_clientModel for views, and both are changed together. Authorization requests pass through a
 * queue whose answer returns to authorizeClient. Requests need a connected channel, and setting a
 * null channel clears the mirrored state.
 */
#include "manager/engine/HostManager.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QtDebug>

#include "core/LocalConfigCenter.h"
#include "infra/context/ApplicationContext.h"
#include "infra/log/Log.h"
#include "manager/engine/EngineJson.h"

namespace tessaly {
namespace {

using namespace enginejson;

int iceServerCount(const QJsonObject& ice) { return int(ice.value(QLatin1String("iceServers")).toArray().size()); }

QString iceLifetime(const QJsonObject& ice) {
  // Only a string counts as a lifetime: a number such as 3600 is logged as "unset", though the
  // config itself is sent to the engine as it is.
  const QJsonValue v = ice.value(QLatin1String("lifetimeDuration"));
  return v.isString() ? v.toString() : QStringLiteral("unset");
}

// Fixed display texts of a client's state, not translated.
QString stateText(const QString& state) {
  if (state == QLatin1String("connected")) return QStringLiteral("已连接");
  if (state == QLatin1String("authenticating")) return QStringLiteral("认证中...");
  if (state == QLatin1String("disconnected")) return QStringLiteral("已断开");
  // A state without a display text is shown as the engine sent it, so a new one still appears in
  // the list.
  return state;
}

// Whether an engine's device ID or access code has the form of one (see kMaxIdentityChars).
bool fitsIdentity(const QString& value, const char* what) {
  // The length is tested first, so an overlong value is never scanned. Allowed are the visible
  // ASCII characters 0x21 to 0x7e, without the space. An empty value passes, which is why callers
  // that must not take one test for it themselves. The log line gives the length and not the
  // value, since this may be an access code.
  bool fits = value.size() <= HostManager::kMaxIdentityChars;
  for (qsizetype i = 0; fits && i < value.size(); ++i)
    fits = value.at(i).unicode() > 0x20 && value.at(i).unicode() < 0x7f;
  if (!fits) LOG_WARN("The host engine sent a {} of {} characters that is not one; it is ignored", what, value.size());
  return fits;
}

// Characters that change the direction of the text around them (marks, embeddings, overrides,
// isolates): they could reorder what the prompt says around the name.
bool isBidiFormatting(char32_t c) {
  return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Marks that only select how the character before them looks, and the combining grapheme joiner.
bool isInvisibleSelector(char32_t c) {
  return c == 0x034f || (c >= 0x180b && c <= 0x180d) || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef);
}

// Letters that draw nothing: the Hangul and braille fillers, the Mongolian vowel separator. A run
// of them would stand for white space that pushes the rest of a line out of the way.
bool isBlankFiller(char32_t c) {
  return c == 0x115f || c == 0x1160 || c == 0x180e || c == 0x2800 || c == 0x3164 || c == 0xffa0;
}

// Turns the engine's state word into its display text; m_clients keeps the raw word, and
// getClientState translates it on reading.
HostClientModel::Row rowOf(const HostManager::ClientInfo& c) {
  return {c.connectionId, c.username, c.deviceId, stateText(c.state)};
}

}  // namespace

// Makes one plain line of a name from outside: invisible formatting goes, a run of white space or
// control characters becomes one space, and a long name is cut with an ellipsis. Two spaces,
// "Ann", two tabs, "Lee" and a space come out as "Ann Lee": the leading spaces owe nothing, the
// tabs owe one space that is paid before the L, and the last one is never paid.
QString HostManager::shownName(const QString& name) {
  QString line;
  // The loop stops once the line is longer than the limit, so a huge name does not need a buffer
  // of its own size.
  line.reserve(std::min(name.size(), kMaxShownNameChars * 2));
  bool space = false;  // a space is owed before the next character kept
  for (qsizetype i = 0; i < name.size() && line.size() <= kMaxShownNameChars; ++i) {
    // Whole characters: a pair of surrogates is one.
    char32_t u = name.at(i).unicode();
    qsizetype units = 1;
    if (QChar::isHighSurrogate(u) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
      u = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
      units = 2;
    }
    // The start is kept because i moves on to the character's last unit here, before the tests
    // below: their continue must skip a whole surrogate pair, not half of one.
    const qsizetype at = i;
    i += units - 1;
    // Formatting characters (direction marks, zero widths, tags) and variation selectors draw
    // nothing and go.
    if (isBidiFormatting(u) || QChar::category(u) == QChar::Other_Format || isInvisibleSelector(u)) continue;
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || QChar::isSpace(u) || isBlankFiller(u)) {
      // Nothing is owed while the line is empty, which drops leading white space.
      space = !line.isEmpty();
      continue;
    }
    if (space) line.append(QLatin1Char(' '));
    space = false;
    line.append(QStringView(name).mid(at, units));
  }
  if (line.size() <= kMaxShownNameChars) return line;
  // One place is left for the ellipsis, so the result is never longer than kMaxShownNameChars. If
  // the cut would fall inside a surrogate pair, its first half goes too, as alone it is no valid
  // character.
  qsizetype keep = kMaxShownNameChars - 1;
  if (line.at(keep - 1).isHighSurrogate()) --keep;
  line.truncate(keep);
  while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  return line + QChar(0x2026);
}

HostManager::HostManager(QObject* parent)
    : QObject(parent),
      m_clientModel(new HostClientModel(this)),
      m_authorizations(new AuthorizationQueue(
          [this](const QString& connectionId, bool allowed) { authorizeClient(connectionId, allowed); }, this)),
      m_clientLog([](const RefusalTally::Summary& sum) {
        LOG_INFO("Clients {}: {} more within {} ms, the last: {}", sum.kind, sum.count, sum.spanMs, sum.last);
      }) {
  // onAuthorizationRequest only emits the signal; this connection is what puts the request into
  // the queue, and the queue's callback above sends the decision back to the engine.
  connect(this, &HostManager::authorizationRequested, m_authorizations, &AuthorizationQueue::add);
  LOG_INFO("HostManager initialized");
}

HostManager::~HostManager() { m_clientLog.finishAll(); }

// Built once, on the first message, and shared by all instances. A type is handled only if it is
// listed here; each handler has the same signature, and those that need nothing from the message
// leave the argument unnamed.
const QHash<QString, HostManager::Handler>& HostManager::handlers() {
  static const QHash<QString, Handler> table = {
      {QStringLiteral("helloResponse"), &HostManager::onHelloResponse},
      {QStringLiteral("connectResponse"), &HostManager::onConnectResponse},
      {QStringLiteral("hostReady"), &HostManager::onHostReady},
      {QStringLiteral("accessCodeChanged"), &HostManager::onAccessCodeChanged},
      {QStringLiteral("natPolicyChanged"), &HostManager::onNatPolicyChanged},
      {QStringLiteral("clientConnected"), &HostManager::onClientConnected},
      {QStringLiteral("clientDisconnected"), &HostManager::onClientDisconnected},
      {QStringLiteral("authorizationRequest"), &HostManager::onAuthorizationRequest},
      {QStringLiteral("clientListChanged"), &HostManager::onClientListChanged},
      {QStringLiteral("error"), &HostManager::onError},
      {QStringLiteral("signalingStateChanged"), &HostManager::onSignalingStateChanged},
      {QStringLiteral("refreshAccessCodeResponse"), &HostManager::onRefreshAccessCodeResponse},
      {QStringLiteral("disconnectResponse"), &HostManager::onDisconnectResponse},
      {QStringLiteral("skillMessage"), &HostManager::onSkillMessage},
      {QStringLiteral("privacyScreenStateChanged"), &HostManager::onPrivacyScreenStateChanged},
      {QStringLiteral("setAutoLockOnSessionEndResult"), &HostManager::onSetAutoLockResult},
  };
  return table;
}

// ---- state -------------------------------------------------------------------------------------

int HostManager::clientCount() const {
  // Every access to m_clients takes this mutex, and it is released before the model is changed or
  // a signal is emitted, so a slot may call these getters from within a signal.
  QMutexLocker lock(&m_clientsMutex);
  return int(m_clients.size());
}

QStringList HostManager::clientIds() const {
  QMutexLocker lock(&m_clientsMutex);
  return m_clients.keys();
}

QList<HostManager::ClientInfo> HostManager::clientList() const {
  QMutexLocker lock(&m_clientsMutex);
  return m_clients.values();
}

// Swaps in a whole new client list and resets the model to match. The rows are made before the
// lock is taken, and the old map, left in the parameter by the swap, is freed after its release,
// so the lock covers the swap alone. No signal of this class is emitted here: the callers do that
// once their other fields are set.
void HostManager::replaceClients(QMap<QString, ClientInfo> clients) {
  std::vector<HostClientModel::Row> rows;
  rows.reserve(size_t(clients.size()));
  for (const ClientInfo& c : std::as_const(clients)) rows.push_back(rowOf(c));
  {
    QMutexLocker lock(&m_clientsMutex);
    m_clients.swap(clients);
  }
  m_clientModel->reset(std::move(rows));
}

bool HostManager::isReady() const { return m_channel && m_channel->isConnected(); }

// Uses m_channel without a test, so callers check isReady() first.
void HostManager::send(const QJsonObject& message) { m_channel->sendMessage(message); }

// ---- channel -----------------------------------------------------------------------------------

void HostManager::setNativeMessaging(NativeMessaging* channel) {
  // Drops all connections from the old channel to this object, including the lambda below, whose
  // context is this. Without it a late message of the old engine would still change the state, and
  // setting the same channel twice would handle each message twice.
  if (m_channel) m_channel->disconnect(this);
  if (m_skillRefused > 0)
    LOG_INFO("HostManager: the engine channel was replaced; {} skill bridge messages had been refused on it",
             m_skillRefused);
  // The counters describe one channel, so a new one starts from zero.
  m_skillRefused = m_skillAnswered = 0;
  m_channel = channel;
  if (channel) {
    connect(channel, &NativeMessaging::messageReceived, this, &HostManager::onMessageReceived);
    connect(channel, &NativeMessaging::errorOccurred, this, &HostManager::onMessagingError);
    // The episode of refused skill bridge messages ends when the engine reads again, not when a
    // small message fits the room left.
    connect(channel, &NativeMessaging::takesMessagesAgain, this, [this] {
      if (m_skillRefused > 0)
        LOG_INFO(
            "HostManager: the engine takes skill bridge messages again; {} refused meanwhile ({} answered with an "
            "error in their place)",
            m_skillRefused, m_skillAnswered);
      m_skillRefused = m_skillAnswered = 0;
    });
    return;
  }
  // Reached with a null channel only; a change from one channel to another keeps the state until
  // the new engine reports its own. Whether there were clients is noted before the map is cleared,
  // so that the client signals are left out when nothing was listed.
  bool hadClients = false;
  {
    QMutexLocker lock(&m_clientsMutex);
    hadClients = !m_clients.isEmpty();
    m_clients.clear();
  }
  m_clientModel->reset({});
  // The engine that asked is gone, so no answer could reach it.
  m_authorizations->withdrawAll();
  m_deviceId.clear();
  m_accessCode.clear();
  m_deviceSecret.clear();
  m_isConnected = false;
  m_signalingState = QStringLiteral("disconnected");
  m_signalingRetryCount = 0;
  m_signalingNextRetryIn = 0;
  m_signalingError.clear();
  m_supportsAutoLock = false;
  m_autoLock = false;
  // The signals start after the last field is cleared: a slot that reads the access code or the
  // connection state on deviceIdChanged already finds the final values.
  Q_EMIT deviceIdChanged();
  Q_EMIT accessCodeChanged();
  Q_EMIT connectionStatusChanged();
  Q_EMIT signalingStateChanged();
  Q_EMIT autoLockOnSessionEndChanged();
  if (hadClients) {
    Q_EMIT clientCountChanged();
    Q_EMIT clientListChanged();
  }
}

void HostManager::setIceConfig(const QJsonObject& iceConfig) {
  // Kept for the next connectToServer; an engine that is already connected is not told of the
  // change.
  m_iceConfig = iceConfig;
  LOG_INFO("ICE config updated: {} server(s)", iceServerCount(iceConfig));
}

void HostManager::onMessagingError(const QString& error) {
  Q_EMIT errorOccurred(QStringLiteral("MESSAGING_ERROR"), error);
}

// ---- requests ----------------------------------------------------------------------------------

void HostManager::connectToServer(const QString& serverUrl, const QString& savedAccessCode) {
  // The outcome is reported by signals alone. When the engine can be reached the message is sent
  // and the method returns; the device ID and access code come later, with hostReady.
  if (!isReady()) {
    Q_EMIT errorOccurred(QStringLiteral("NOT_READY"), QStringLiteral("Host process is not ready"));
    return;
  }
  QJsonObject message{{QStringLiteral("type"), QStringLiteral("connect")},
                      {QStringLiteral("signalingServerUrl"), serverUrl},
                      {QStringLiteral("appVersion"), infra::ApplicationContext::instance()->applicationVersion()},
                      {QStringLiteral("useElevatedHost"), false}};
  const QString apiKey = core::LocalConfigCenter::instance()->getApiKey();
  // The API key, the saved access code and the ICE config are optional: an empty one is left out
  // of the message, not sent as an empty value.
  if (!apiKey.isEmpty()) message.insert(QStringLiteral("apiKey"), apiKey);
  if (savedAccessCode.isEmpty()) {
    LOG_INFO("Sending connect message to host, serverUrl: {}", serverUrl);
  } else {
    message.insert(QStringLiteral("accessCode"), savedAccessCode);
    // The log says that a saved code was sent, but not the code.
    LOG_INFO("Sending connect message to host with a saved access code, serverUrl: {}", serverUrl);
  }
  if (m_iceConfig.isEmpty()) {
    LOG_INFO("No ICE config available, host will use defaults");
  } else {
    message.insert(QStringLiteral("iceConfig"), m_iceConfig);
    LOG_INFO("Sending ICE config with {} server(s), lifetime={}", iceServerCount(m_iceConfig),
             iceLifetime(m_iceConfig));
  }
  send(message);
}

void HostManager::disconnectFromServer() {
  if (!isReady()) return;
  send({{QStringLiteral("type"), QStringLiteral("disconnect")}});
  // The mirrored state is cleared at once, without waiting, as the engine's disconnectResponse is
  // only logged. The device secret stays, so the same secret reported after a reconnect does not
  // emit deviceSecretReady again.
  m_isConnected = false;
  m_deviceId.clear();
  m_accessCode.clear();
  replaceClients({});
  Q_EMIT connectionStatusChanged();
  Q_EMIT deviceIdChanged();
  Q_EMIT accessCodeChanged();
  Q_EMIT clientCountChanged();
  Q_EMIT clientListChanged();
}

void HostManager::sendHello() {
  if (!isReady()) {
    Q_EMIT errorOccurred(QStringLiteral("NOT_READY"), QStringLiteral("Host process is not ready"));
    return;
  }
  send({{QStringLiteral("type"), QStringLiteral("hello")}, {QStringLiteral("protocol_version"), kProtocolVersion}});
}

void HostManager::authorizeClient(const QString& connectionId, bool authorized) {
  // Also the end of the authorization queue's path; a decision made after the channel was lost is
  // dropped.
  if (!isReady()) return;
  send({{QStringLiteral("type"), QStringLiteral("authorizationResponse")},
        {QStringLiteral("connectionId"), connectionId},
        {QStringLiteral("authorized"), authorized}});
}

void HostManager::kickClient(const QString& connectionId) {
  if (!isReady()) return;
  // The client stays in the list until the engine reports clientDisconnected.
  send({{QStringLiteral("type"), QStringLiteral("kickClient")}, {QStringLiteral("connectionId"), connectionId}});
}

void HostManager::refreshAccessCode() {
  if (!isReady()) {
    Q_EMIT refreshAccessCodeResult(false, QStringLiteral("NOT_READY"), QStringLiteral("Host process not ready"));
    return;
  }
  // Tests the signaling state and not m_isConnected, because hostReady sets that flag without
  // saying anything of the signaling connection. Both early returns emit a failed result, so a
  // caller waiting for one is not left hanging.
  if (m_signalingState != QLatin1String("connected")) {
    Q_EMIT refreshAccessCodeResult(false, QStringLiteral("NOT_CONNECTED"),
                                   QStringLiteral("Not connected to signaling server"));
    return;
  }
  send({{QStringLiteral("type"), QStringLiteral("refreshAccessCode")}});
}

// Passes a skill bridge message to the engine, and when the channel refuses it, tries to send its
// caller a short error in its place. Refusals because the channel is full or a write failed are
// counted as one episode, which ends when the channel takes messages again or is replaced; a
// message that is too large says nothing about the channel and is logged by itself.
void HostManager::sendSkillBridgeSend(const QString& jsonData) {
  if (!isReady()) return;
  using Result = NativeMessaging::SendResult;
  const auto bridged = [](const QString& text) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("skillBridgeSend")}, {QStringLiteral("data"), text}};
  };
  const Result result = m_channel->trySend(bridged(jsonData));
  if (result == Result::Sent) return;
  // The remote caller would wait out its time limit for a reply that never comes: where a small
  // error still goes, it gets that under the message's id instead.
  const char* error = result == Result::TooLarge ? kReplyTooLargeText
                      : result == Result::Full   ? kReplyNoRoomText
                                                 : kReplyWriteFailedText;
  bool answered = false;
  // Parsed only after a refusal, so the normal path does not pay for it. Text that is not a JSON
  // object yields no id, and then no answer is tried; an id of null still counts as one.
  const QJsonValue id = QJsonDocument::fromJson(jsonData.toUtf8()).object().value(QStringLiteral("id"));
  if (!id.isUndefined() && m_channel) {
    // The id goes back as the JSON value it was, number or string, so the caller can match the
    // error to its request.
    const QJsonObject refusal{{QStringLiteral("type"), QStringLiteral("toolError")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("error"), QString::fromLatin1(error)}};
    answered = m_channel->trySend(bridged(QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Compact)))) ==
               Result::Sent;
  }
  if (result == Result::TooLarge) {
    // Each such message is over 64 MiB, so these lines stay few.
    LOG_WARN("HostManager: a skill bridge message of {} characters is longer than an engine message takes; {}",
             jsonData.size(), answered ? "its caller was answered with an error" : "dropped");
    return;
  }
  // The engine does not read, or not fast enough: said once per episode, with nothing kept.
  if (m_skillRefused++ == 0)
    LOG_WARN(
        "HostManager: skill bridge messages are refused by the engine channel ({}): a caller is answered with an "
        "error where that still goes, the rest are dropped",
        error);
  // Counted for the closing line: five refusals of which three were answered are logged as 5
  // refused, 3 answered.
  if (answered) ++m_skillAnswered;
}

void HostManager::togglePrivacyScreen(bool enabled) {
  if (!isReady()) return;
  // Nothing is stored here; the real state comes back as privacyScreenStateChanged.
  send({{QStringLiteral("type"), QStringLiteral("togglePrivacyScreen")}, {QStringLiteral("enabled"), enabled}});
}

void HostManager::setAutoLockOnSessionEnd(bool enabled) {
  // Support is known from the hello response, so before that this is refused too. m_autoLock is
  // not touched by the request: it changes once the engine confirms, in onSetAutoLockResult.
  if (!isReady() || !m_supportsAutoLock) {
    Q_EMIT errorOccurred(QStringLiteral("AUTO_LOCK_UNSUPPORTED"),
                         QStringLiteral("Automatic lock on session end is not supported by this host"));
    return;
  }
  send({{QStringLiteral("type"), QStringLiteral("setAutoLockOnSessionEnd")}, {QStringLiteral("enabled"), enabled}});
}

// ---- client getters ----------------------------------------------------------------------------

QString HostManager::getClientUsername(const QString& clientId) const {
  QMutexLocker lock(&m_clientsMutex);
  const auto it = m_clients.constFind(clientId);
  return it == m_clients.cend() ? QString() : it->username;
}

QString HostManager::getClientDeviceId(const QString& clientId) const {
  QMutexLocker lock(&m_clientsMutex);
  const auto it = m_clients.constFind(clientId);
  // An unknown id gives a text here, while getClientUsername and getClientState return an empty
  // string for it.
  if (it == m_clients.cend()) return tr("Unknown Device");
  if (!it->deviceId.isEmpty()) return it->deviceId;
  // The map and the model both sort by connection id, so this count agrees with the model's label:
  // with ids a, b and c, c is 2 steps from the start and becomes "Remote Device 3", as does row 2
  // of the model. The count walks the map, so its cost grows with the position.
  const int position = int(std::distance(m_clients.cbegin(), it)) + 1;
  return tr("Remote Device %1").arg(position);
}

QString HostManager::getClientState(const QString& clientId) const {
  QMutexLocker lock(&m_clientsMutex);
  const auto it = m_clients.constFind(clientId);
  if (it == m_clients.cend()) return {};
  return stateText(it->state);
}

// ---- messages from the host --------------------------------------------------------------------

void HostManager::onMessageReceived(const QJsonObject& message) {
  const QString type = text(message, QLatin1String("type"));
  const auto it = handlers().constFind(type);
  if (it == handlers().cend()) {
    quint64 suppressed = 0;
    // The type is the engine's own text, so it is clipped, and repeated warnings are limited with
    // a count of those left out.
    if (m_unknownTypeWarnings.allow(&suppressed))
      LOG_WARN("Unknown message type from host: {}{}", clip(type, 200),
               enginejson::WarningLimit::leftOut(suppressed, "unknown messages"));
    return;
  }
  (this->*it.value())(message);
}

void HostManager::takeSecret(const QString& secret, const char* logText) {
  // The same secret comes with both the hello response and hostReady; comparing it here makes
  // deviceSecretReady fire once per new value. The log text has one placeholder, filled with the
  // length, so the secret itself is not logged.
  if (secret.isEmpty() || secret == m_deviceSecret) return;
  m_deviceSecret = secret;
  quint64 suppressed = 0;
  if (m_secretLines.allow(&suppressed))
    LOG_INFO("{}{}", fmt::format(fmt::runtime(logText), secret.size()),
             enginejson::WarningLimit::leftOut(suppressed, "new secrets"));
  Q_EMIT deviceSecretReady(secret);
}

void HostManager::onHelloResponse(const QJsonObject& m) {
  const QString version = text(m, QLatin1String("version"));
  const int hostVersion = whole(m, QLatin1String("protocol_version"), 1);
  quint64 suppressed = 0;
  if (hostVersion != kProtocolVersion) {
    if (m_mismatchWarnings.allow(&suppressed))
      LOG_WARN("Native-messaging protocol mismatch: host={} qt={}{}", hostVersion, kProtocolVersion,
               enginejson::WarningLimit::leftOut(suppressed, "mismatched responses"));
    // A mismatch is reported but does not stop the handling: the rest of the response is still
    // read.
    Q_EMIT nativeMessagingProtocolMismatch(hostVersion, kProtocolVersion);
  }
  const QString id = text(m, QLatin1String("device_id"), QLatin1String("deviceId"));
  const QString code = text(m, QLatin1String("access_code"), QLatin1String("accessCode"));
  bool idChanged = false;
  bool codeChanged = false;
  // fitsIdentity comes last because it logs a refusal; an empty or unchanged value is passed over
  // silently.
  if (!id.isEmpty() && id != m_deviceId && fitsIdentity(id, "device ID")) {
    m_deviceId = id;
    idChanged = true;
  }
  if (!code.isEmpty() && code != m_accessCode && fitsIdentity(code, "access code")) {
    m_accessCode = code;
    codeChanged = true;
  }
  // The ID and code are stored by now, so a slot on deviceSecretReady can already read them; their
  // own signals follow.
  takeSecret(text(m, QLatin1String("device_secret")), "Host device_secret received (len={})");
  if (idChanged) Q_EMIT deviceIdChanged();
  if (codeChanged) Q_EMIT accessCodeChanged();
  const bool supports = flag(m, QLatin1String("supportsAutoLockOnSessionEnd"));
  // Without support the setting counts as off, whatever the message says, so m_autoLock is never
  // true while m_supportsAutoLock is false.
  const bool enabled = supports && flag(m, QLatin1String("autoLockOnSessionEnd"));
  if (supports != m_supportsAutoLock || enabled != m_autoLock) {
    m_supportsAutoLock = supports;
    m_autoLock = enabled;
    Q_EMIT autoLockOnSessionEndChanged();
  }
  if (m_helloLines.allow(&suppressed))
    LOG_INFO("Host hello response, version: {}, protocol_version: {}{}", clip(version), hostVersion,
             enginejson::WarningLimit::leftOut(suppressed, "hello responses"));
  Q_EMIT helloResponseReceived(version);
}

// These replies are only logged: the connection state follows from hostReady and
// signalingStateChanged.
void HostManager::onConnectResponse(const QJsonObject&) { LOG_INFO("Host connect response received"); }
void HostManager::onDisconnectResponse(const QJsonObject&) { LOG_INFO("Host disconnect response received"); }
void HostManager::onNatPolicyChanged(const QJsonObject&) { LOG_INFO("Host NAT policy changed"); }

void HostManager::onHostReady(const QJsonObject& m) {
  const QString id = text(m, QLatin1String("deviceId"), QLatin1String("device_id"));
  const QString code = text(m, QLatin1String("accessCode"), QLatin1String("access_code"));
  // Unlike in the hello response, an empty value passes here and replaces the stored one, while a
  // malformed one leaves it as it was.
  if (fitsIdentity(id, "device ID")) m_deviceId = id;
  if (fitsIdentity(code, "access code")) m_accessCode = code;
  m_isConnected = true;
  takeSecret(text(m, QLatin1String("device_secret")), "Host device_secret received via hostReady (len={})");
  quint64 suppressed = 0;
  if (m_readyLines.allow(&suppressed))
    LOG_INFO("Host ready - Device ID: {}{}", clip(m_deviceId),
             enginejson::WarningLimit::leftOut(suppressed, "announcements"));
  // Emitted even when nothing changed, since hostReady announces a new session. It carries the
  // stored values, not the message's, so a refused ID or code is not passed on.
  Q_EMIT deviceIdChanged();
  Q_EMIT accessCodeChanged();
  Q_EMIT connectionStatusChanged();
  Q_EMIT hostReady(m_deviceId, m_accessCode);
}

void HostManager::onAccessCodeChanged(const QJsonObject& m) {
  const QString code = text(m, QLatin1String("accessCode"), QLatin1String("access_code"));
  if (code.isEmpty() || !fitsIdentity(code, "access code")) return;
  m_accessCode = code;
  LOG_INFO("Host access code changed");
  Q_EMIT accessCodeChanged();
}

void HostManager::onClientConnected(const QJsonObject& m) {
  const QJsonObject info = object(m, QLatin1String("clientInfo"));
  ClientInfo client;
  client.connectionId = text(m, QLatin1String("clientId"), QLatin1String("connectionId"));
  client.username = shownName(text(m, QLatin1String("clientUsername")));
  // Tested after cleaning, so a name made up of invisible characters also falls back to the one in
  // clientInfo.
  if (client.username.isEmpty()) client.username = shownName(text(info, QLatin1String("username")));
  client.deviceId = text(m, QLatin1String("deviceId"));
  client.ip = text(info, QLatin1String("ip"));
  client.deviceName = shownName(text(info, QLatin1String("deviceName")));
  client.state = QStringLiteral("connected");
  {
    QMutexLocker lock(&m_clientsMutex);
    // A client that is already known is replaced, not added twice; upsert below does the same for
    // its row.
    m_clients.insert(client.connectionId, client);
  }
  m_clientModel->upsert(rowOf(client));
  const QString line = QStringLiteral("%1 %2 device_id: %3")
                           .arg(clip(client.connectionId), clip(client.username), clip(client.deviceId));
  // When note() returns false no line is written here; the callback given in the constructor logs
  // such events as a sum.
  if (m_clientLog.note(QStringLiteral("engine"), QStringLiteral("connected"), line))
    LOG_INFO("Client connected: {}", line);
  Q_EMIT clientCountChanged();
  Q_EMIT clientListChanged();
  // Receivers get the engine's whole message; the cleaned names are in m_clients and the model.
  Q_EMIT clientConnected(client.connectionId, m);
  if (core::LocalConfigCenter::instance()->getAutoPrivacyScreenOnConnect()) {
    LOG_INFO("Auto-enabling privacy screen on client connect");
    // Sent for each client that connects, not just the first.
    togglePrivacyScreen(true);
  }
}

void HostManager::onClientDisconnected(const QJsonObject& m) {
  const QString id = text(m, QLatin1String("clientId"), QLatin1String("connectionId"));
  const QString username = text(m, QLatin1String("clientUsername"));
  const QString reason = text(m, QLatin1String("reason"));
  {
    QMutexLocker lock(&m_clientsMutex);
    // An id that is not listed changes neither the map nor the model, yet the signals below are
    // still emitted.
    m_clients.remove(id);
  }
  m_clientModel->remove(id);
  // A client may leave before anyone has decided on it; its question must not stay open.
  m_authorizations->withdraw(id);
  const QString line = QStringLiteral("%1 %2 %3").arg(clip(id), clip(username), clip(reason));
  if (m_clientLog.note(QStringLiteral("engine"), QStringLiteral("disconnected"), line))
    LOG_INFO("Client disconnected: {}", line);
  Q_EMIT clientCountChanged();
  Q_EMIT clientListChanged();
  Q_EMIT clientDisconnected(id, reason);
}

void HostManager::onAuthorizationRequest(const QJsonObject& m) {
  const QString id = text(m, QLatin1String("connectionId"));
  const QJsonObject info = object(m, QLatin1String("clientInfo"));
  // The person decides on what these say: each is one short plain line.
  const QString username = shownName(text(info, QLatin1String("username")));
  // The address is text from the engine as well, so it is cleaned like the name before it reaches
  // the prompt.
  const QString ip = shownName(text(info, QLatin1String("ip")));
  LOG_INFO("Authorization request from: {} {}", clip(username), clip(ip));
  Q_EMIT authorizationRequested(id, username, ip);
}

void HostManager::onClientListChanged(const QJsonObject& m) {
  QMap<QString, ClientInfo> clients;
  for (const QJsonValue& v : array(m, QLatin1String("clients"))) {
    const QJsonObject entry = v.toObject();
    ClientInfo client;
    client.connectionId = text(entry, QLatin1String("connectionId"));
    client.username = shownName(text(entry, QLatin1String("username")));
    client.ip = text(entry, QLatin1String("ip"));
    client.deviceName = shownName(text(entry, QLatin1String("deviceName")));
    client.connectedAt = text(entry, QLatin1String("connectedAt"));
    client.state = text(entry, QLatin1String("state"));
    // The map sorts the entries, and of two with the same connection id the later one wins, so the
    // model gets unique ids.
    clients.insert(client.connectionId, client);
  }
  replaceClients(std::move(clients));
  Q_EMIT clientCountChanged();
  Q_EMIT clientListChanged();
}

void HostManager::onError(const QJsonObject& m) {
  const QString code = text(m, QLatin1String("code"));
  const QString message = text(m, QLatin1String("message"));
  LOG_WARN("Host error: {} {}", clip(code), clip(message));
  // Receivers get the full texts; only the log line is clipped.
  Q_EMIT errorOccurred(code, message);
}

void HostManager::onSignalingStateChanged(const QJsonObject& m) {
  const QString state = text(m, QLatin1String("state"));
  const int retry = whole(m, QLatin1String("retryCount"), 0);
  const int next = whole(m, QLatin1String("nextRetryIn"), 0);
  const QString error = text(m, QLatin1String("error"));
  qInfo() << "Signaling state changed:" << clip(state) << "retry:" << retry << "next:" << next << "s"
          << "error:" << clip(error);
  // Compared before the fields are overwritten. A retry count that falls from 3 to 0 while the
  // state stays "connected" emits signalingStateChanged but not connectionStatusChanged, which
  // follows the connected flag alone.
  const bool changed = state != m_signalingState || retry != m_signalingRetryCount || next != m_signalingNextRetryIn ||
                       error != m_signalingError;
  m_signalingState = state;
  m_signalingRetryCount = retry;
  m_signalingNextRetryIn = next;
  m_signalingError = error;
  const bool connected = state == QLatin1String("connected");
  const bool connectionChanged = connected != m_isConnected;
  m_isConnected = connected;
  if (changed) Q_EMIT signalingStateChanged();
  if (connectionChanged) Q_EMIT connectionStatusChanged();
}

// Each path ends in one refreshAccessCodeResult, so a waiting caller hears of success, failure and
// an unusable code alike. On the two failing paths the old access code stays in place.
void HostManager::onRefreshAccessCodeResponse(const QJsonObject& m) {
  if (flag(m, QLatin1String("success"))) {
    const QString code = text(m, QLatin1String("accessCode"));
    if (code.isEmpty() || !fitsIdentity(code, "access code")) {
      Q_EMIT refreshAccessCodeResult(false, QStringLiteral("INVALID_ACCESS_CODE"),
                                     QStringLiteral("The engine sent an access code that is not one"));
      return;
    }
    // Stored before either signal, so slots on both read the new code.
    m_accessCode = code;
    LOG_INFO("Host access code refreshed");
    Q_EMIT accessCodeChanged();
    Q_EMIT refreshAccessCodeResult(true, QString(), QString());
    return;
  }
  const QString error = text(m, QLatin1String("error"));
  const QString message = text(m, QLatin1String("errorMessage"));
  LOG_WARN("Failed to refresh access code: {} {}", clip(error), clip(message));
  Q_EMIT refreshAccessCodeResult(false, error, message);
}

void HostManager::onSkillMessage(const QJsonObject& m) { Q_EMIT skillMessage(text(m, QLatin1String("data"))); }

void HostManager::onPrivacyScreenStateChanged(const QJsonObject& m) {
  const bool enabled = flag(m, QLatin1String("enabled"));
  LOG_INFO("Privacy screen state changed: {}", enabled ? "ON" : "OFF");
  Q_EMIT privacyScreenStateChanged(enabled);
}

void HostManager::onSetAutoLockResult(const QJsonObject& m) {
  if (flag(m, QLatin1String("success"))) {
    const bool enabled = flag(m, QLatin1String("enabled"));
    // The engine's value is taken, not the one that was asked for, and a confirmation that changes
    // nothing emits no signal.
    if (enabled != m_autoLock) {
      m_autoLock = enabled;
      Q_EMIT autoLockOnSessionEndChanged();
    }
    return;
  }
  const QString error = text(m, QLatin1String("error"));
  LOG_WARN("Failed to update auto-lock on session end: {}", clip(error));
  Q_EMIT errorOccurred(QStringLiteral("AUTO_LOCK_UPDATE_FAILED"), error);
  Q_EMIT autoLockOnSessionEndChanged();  // bound controls fall back to the stored value
}

}  // namespace tessaly
