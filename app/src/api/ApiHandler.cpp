#include "api/ApiHandler.h"

#include <QJsonArray>
#include <QMetaObject>
#include <QSet>

#include "api/ApiReply.h"
#include "infra/log/Log.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"
#include "manager/engine/StateText.h"

namespace tessaly {

namespace {

const QString kOk = QStringLiteral("success");
QJsonObject ok() { return api::success({{kOk, true}}); }

int buttonCode(const QString& button) {
  if (button == QLatin1String("right")) return 2;
  if (button == QLatin1String("middle")) return 4;
  return 1;
}

// A state's text, "unknown" for a value outside its enumeration.
template <typename Enum>
QString stateOrUnknown(Enum value) {
  const QString text = stateText(value);
  return text.isEmpty() ? QStringLiteral("unknown") : text;
}

QJsonObject connectionObject(const ClientManager::ConnectionInfo& c) {
  return {{QStringLiteral("deviceId"), c.deviceId},
          {QStringLiteral("deviceName"), c.deviceName},
          {QStringLiteral("rtcState"), stateOrUnknown(c.rtcState)},
          {QStringLiteral("signalingState"), c.signalingState},
          {QStringLiteral("signalingRetryCount"), c.signalingRetryCount},
          {QStringLiteral("signalingNextRetryIn"), c.signalingNextRetryIn},
          {QStringLiteral("signalingError"), c.signalingError},
          {QStringLiteral("width"), c.width},
          {QStringLiteral("height"), c.height},
          {QStringLiteral("connectedAt"), c.connectedAt}};
}

QJsonObject clientObject(const HostManager::ClientInfo& c) {
  return {{QStringLiteral("connectionId"), c.connectionId},
          {QStringLiteral("username"), c.username},
          {QStringLiteral("deviceId"), c.deviceId},
          {QStringLiteral("deviceName"), c.deviceName},
          {QStringLiteral("ip"), c.ip},
          {QStringLiteral("state"), c.state},
          {QStringLiteral("connectedAt"), c.connectedAt}};
}

const QHash<QString, int>& keyTable() {
  static const QHash<QString, int> table = [] {
    QHash<QString, int> t{{"ctrl", 0x1D},
                          {"lctrl", 0x1D},
                          {"rctrl", 0xE01D},
                          {"shift", 0x2A},
                          {"lshift", 0x2A},
                          {"rshift", 0x36},
                          {"alt", 0x38},
                          {"lalt", 0x38},
                          {"ralt", 0xE038},
                          {"win", 0xE05B},
                          {"lwin", 0xE05B},
                          {"meta", 0xE05B},
                          {"rwin", 0xE05C},
                          {"enter", 0x1C},
                          {"return", 0x1C},
                          {"tab", 0x0F},
                          {"space", 0x39},
                          {"backspace", 0x0E},
                          {"back", 0x0E},
                          {"escape", 0x01},
                          {"esc", 0x01},
                          {"delete", 0xE053},
                          {"del", 0xE053},
                          {"insert", 0xE052},
                          {"ins", 0xE052},
                          {"home", 0xE047},
                          {"end", 0xE04F},
                          {"pageup", 0xE049},
                          {"pgup", 0xE049},
                          {"pagedown", 0xE051},
                          {"pgdn", 0xE051},
                          {"up", 0xE048},
                          {"down", 0xE050},
                          {"left", 0xE04B},
                          {"right", 0xE04D},
                          {"f11", 0x57},
                          {"f12", 0x58},
                          {"-", 0x0C},
                          {"=", 0x0D},
                          {"[", 0x1A},
                          {"]", 0x1B},
                          {";", 0x27},
                          {"'", 0x28},
                          {",", 0x33},
                          {".", 0x34},
                          {"/", 0x35},
                          {"\\", 0x2B},
                          {"`", 0x29},
                          {"printscreen", 0xE037},
                          {"prtsc", 0xE037},
                          {"scrolllock", 0x46},
                          {"pause", 0xE11D},
                          {"capslock", 0x3A},
                          {"numlock", 0x45},
                          {"0", 0x0B}};
    for (int i = 1; i <= 10; ++i) t.insert(QStringLiteral("f%1").arg(i), 0x3B + i - 1);
    for (int i = 1; i <= 9; ++i) t.insert(QString::number(i), 0x02 + i - 1);
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    const int codes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                           0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) t.insert(QString(QChar(letters[i])), codes[i]);
    return t;
  }();
  return table;
}

}  // namespace

int ApiHandler::keyCodeForName(const QString& name) { return keyTable().value(name.toLower().trimmed(), -1); }

ApiHandler::ApiHandler(ApiBackend* backend, QObject* parent, const ScreenReadingFactory& screen)
    : QObject(parent), m_backend(backend), m_skills(backend), m_trust(backend) {
  if (m_backend && screen) m_screen = screen(*m_backend);
  registerHandlers();
  if (ClientManager* cm = m_backend ? m_backend->clientManager() : nullptr) {
    connect(cm, &ClientManager::clipboardReceived, this,
            [this](const QString& deviceId, const QString& text, qint64 fullLength) {
              m_clipboard.insert(deviceId, {text, fullLength});
            });
    connect(cm, &ClientManager::connectionRemoved, this, [this](const QString& deviceId) {
      m_clipboard.remove(deviceId);
      for (auto& devices : m_pressedBy) devices.remove(deviceId);
      for (auto& devices : m_buttonsBy) devices.remove(deviceId);
    });
    // A release the engine took, whoever sent it and however late: the key is up for every client.
    connect(cm->input(), &ClientInput::keyReleased, this,
            [this](const QString& deviceId, int code) { noteReleased(deviceId, {code}); });
    connect(cm->input(), &ClientInput::buttonsReleased, this,
            [this](const QString& deviceId, int buttons) { noteButtonsReleased(deviceId, buttons); });
  }
  // The stop let go of every key held on every device (see TrustHandler).
  connect(&m_trust, &TrustHandler::emergencyStopActivated, this, [this] {
    m_pressedBy.clear();
    m_buttonsBy.clear();
  });
  if (m_screen)
    QMetaObject::invokeMethod(
        this, [this] { m_screen->initialize(); }, Qt::QueuedConnection);
}

ApiHandler::~ApiHandler() { closeWaits(); }

void ApiHandler::closeWaits() {
  m_trust.setClosed(true);
  m_skills.setClosed(true);
  if (m_screen) m_screen->cancelWaits();
}

void ApiHandler::reopenWaits() {
  m_trust.setClosed(false);
  m_skills.setClosed(false);
  if (m_screen) m_screen->reopenWaits();
}

ApiArgs ApiHandler::decodeAs(const QString& method, const QJsonObject& params, QString* missing) {
  // The declarations of a table that is never dispatched to: without a backend, no handler runs.
  static const QHash<QString, QList<ParamSpec>> table = [] {
    QHash<QString, QList<ParamSpec>> t;
    const ApiHandler declarations(nullptr);
    for (const MethodRow& row : declarations.methods()) t.insert(row.name, row.params);
    return t;
  }();
  return ApiArgs::decode(table.value(method), params, missing);
}

bool ApiHandler::runsOnWorker(const QString& method) const {
  const auto it = m_index.constFind(method);
  return it != m_index.constEnd() && m_rows[*it].thread == ApiThread::Worker;
}

bool ApiHandler::actsOnRemote(const QString& method) {
  static const QSet<QString> acting = {
      QStringLiteral("connectToHost"),  QStringLiteral("mouseClick"),  QStringLiteral("mouseDoubleClick"),
      QStringLiteral("mouseMove"),      QStringLiteral("mouseScroll"), QStringLiteral("keyboardType"),
      QStringLiteral("keyboardHotkey"), QStringLiteral("mouseDrag"),   QStringLiteral("keyPress"),
      QStringLiteral("setClipboard"),   QStringLiteral("clickText"),   QStringLiteral("skillExec"),
      QStringLiteral("disconnectAll"),
  };
  return acting.contains(method);
}

QSet<int> ApiHandler::keysDown(const QString& deviceId) const {
  const ClientManager* manager = m_backend ? m_backend->clientManager() : nullptr;
  return manager ? manager->input()->heldKeys(deviceId) : QSet<int>();
}

void ApiHandler::notePressed(const QString& clientId, const QString& deviceId, int code) {
  // Pressed again while down: it keeps its place, as it went down there first.
  QList<int>& pressed = m_pressedBy[clientId][deviceId];
  if (!pressed.contains(code)) pressed.append(code);
}

void ApiHandler::noteReleased(const QString& deviceId, const QList<int>& codes) {
  // A release reaches the remote machine whoever sends it: the key is up for every client.
  for (auto client = m_pressedBy.begin(); client != m_pressedBy.end();) {
    if (auto device = client->find(deviceId); device != client->end()) {
      for (int code : codes) device->removeOne(code);
      if (device->isEmpty()) client->erase(device);
    }
    client = client->isEmpty() ? m_pressedBy.erase(client) : std::next(client);
  }
}

bool ApiHandler::pressButton(const QString& clientId, const QString& deviceId, int x, int y, int button) {
  ClientManager* manager = m_backend ? m_backend->clientManager() : nullptr;
  if (!manager || !manager->input()->sendMousePress(deviceId, x, y, button)) return false;
  // Released when the client leaves, if the engine refuses the release.
  m_buttonsBy[clientId][deviceId] |= button;
  return true;
}

void ApiHandler::noteButtonsReleased(const QString& deviceId, int buttons) {
  for (auto client = m_buttonsBy.begin(); client != m_buttonsBy.end();) {
    if (auto device = client->find(deviceId); device != client->end() && !(*device &= ~buttons)) client->erase(device);
    client = client->isEmpty() ? m_buttonsBy.erase(client) : std::next(client);
  }
}

bool ApiHandler::pressAndRelease(const QString& clientId, const QString& deviceId, const QList<int>& codes) {
  ClientInput* input = m_backend && m_backend->clientManager() ? m_backend->clientManager()->input() : nullptr;
  if (!input) return false;
  bool sent = true;
  QList<int> pressed;
  for (int code : codes) {
    // The rest would go without the keys before them: ctrl+1 would type a 1.
    if (!input->sendKeyPress(deviceId, code, 0)) {
      sent = false;
      break;
    }
    // Noted as the client's, so that a release the engine refuses is sent when the client
    // leaves; a key it did not press is not its own (it would hold back another client's).
    notePressed(clientId, deviceId, code);
    pressed.append(code);
  }
  for (auto it = pressed.crbegin(); it != pressed.crend(); ++it) sent = input->sendKeyRelease(deviceId, *it, 0) && sent;
  return sent;
}

void ApiHandler::releaseKeysOf(const QString& clientId) {
  const QHash<QString, QList<int>> pressed = m_pressedBy.take(clientId);
  const QHash<QString, int> buttons = m_buttonsBy.take(clientId);
  ClientManager* manager = m_backend ? m_backend->clientManager() : nullptr;
  if (!manager) return;
  for (auto device = buttons.cbegin(); device != buttons.cend(); ++device) {
    int release = device.value();
    for (const auto& other : std::as_const(m_buttonsBy)) release &= ~other.value(device.key());
    release &= manager->input()->heldButtons(device.key());
    if (release) manager->input()->releaseButtons(device.key(), release);
  }
  for (auto device = pressed.cbegin(); device != pressed.cend(); ++device) {
    const QSet<int> down = manager->input()->heldKeys(device.key());
    QList<std::pair<int, int>> release;  // the last pressed first
    for (qsizetype i = device->size(); i-- > 0;) {
      const int code = device->at(i);
      bool heldByOther = false;
      for (const auto& other : std::as_const(m_pressedBy))
        heldByOther = heldByOther || other.value(device.key()).contains(code);
      if (down.contains(code) && !heldByOther) release.append({code, 0});
    }
    manager->input()->releaseKeys(device.key(), release);
  }
}

QJsonObject ApiHandler::handleRequest(const QJsonObject& request, const QString& clientId) const {
  const QString method = request.value(QStringLiteral("method")).toString();
  if (method.isEmpty()) return api::error(-32600, QStringLiteral("Missing 'method' field"));
  const auto it = m_index.constFind(method);
  if (it == m_index.constEnd()) return api::error(-32601, QStringLiteral("Unknown method: %1").arg(method));
  const MethodRow& row = m_rows[*it];
  QString missing;
  ApiArgs args = ApiArgs::decode(row.params, request.value(QStringLiteral("params")).toObject(), &missing);
  if (!missing.isEmpty()) return api::error(400, missing);
  // One stop for the whole system: no client acts on a remote machine while it holds.
  if (m_trust.isEmergencyStopped() && actsOnRemote(method))
    return api::error(423, QString::fromUtf8(TrustHandler::kStoppedText));
  args.setClientId(clientId);
  return row.handler(args);
}

void ApiHandler::add(const char* name, ApiThread thread, QList<ParamSpec> params,
                     std::function<QJsonObject(const ApiArgs&)> h) {
  m_index.insert(QString::fromLatin1(name), m_rows.size());
  m_rows.append({QString::fromLatin1(name), thread, std::move(params), std::move(h)});
}

bool ApiHandler::connected(const QString& deviceId) const {
  ClientManager* cm = m_backend->clientManager();
  return cm && !cm->connectionInfo(deviceId).deviceId.isEmpty();
}

QJsonObject ApiHandler::noConnection(const QString& deviceId) const {
  return api::error(404, QStringLiteral("Device not found: %1").arg(deviceId));
}

// The engine did not take the message (it stopped reading, or its channel is gone).
QJsonObject ApiHandler::notSent(const QString& deviceId) {
  return api::error(503, QStringLiteral("The client engine did not take the message for: %1").arg(deviceId));
}

void ApiHandler::registerHandlers() {
  using namespace param;
  constexpr ApiThread G = ApiThread::Gui;
  constexpr ApiThread W = ApiThread::Worker;
  ApiBackend* b = m_backend;
  auto cm = [b] { return b->clientManager(); };
  auto hm = [b] { return b->hostManager(); };

  // Host and connection methods.
  add("getHostInfo", G, {}, [=](const ApiArgs&) {
    HostManager* h = hm();
    return api::success({{"deviceId", h ? h->deviceId() : QString()},
                         {"accessCode", h ? h->accessCode() : QString()},
                         {"signalingState", h ? h->signalingState() : QString()},
                         {"signalingRetryCount", h ? h->signalingRetryCount() : 0},
                         {"signalingNextRetryIn", h ? h->signalingNextRetryIn() : 0},
                         {"signalingError", h ? h->signalingError() : QString()},
                         {"clientCount", h ? h->clientCount() : 0},
                         {"nextAccessCodeRefreshTime", b->nextAccessCodeRefreshTime()}});
  });
  add("getHostClients", G, {}, [=](const ApiArgs&) {
    QJsonArray clients;
    if (HostManager* h = hm())
      for (const auto& c : h->clientList()) clients.append(clientObject(c));
    return api::success({{"clients", clients}});
  });
  add("refreshAccessCode", G, {}, [=](const ApiArgs&) {
    b->refreshAccessCode();
    return ok();
  });
  add("kickClient", G, {text("connectionId", "Missing 'connectionId'")}, [=](const ApiArgs& a) {
    if (HostManager* h = hm()) h->kickClient(a.text("connectionId"));
    return ok();
  });
  add("getStatus", G, {}, [=](const ApiArgs&) {
    HostManager* h = hm();
    ClientManager* c = cm();
    const QString url = b->serverUrl();
    return api::success({{"host", QJsonObject{{"processStatus", stateOrUnknown(b->hostProcessStatus())},
                                              {"signalingState", h ? h->signalingState() : QString()},
                                              {"deviceId", h ? h->deviceId() : QString()},
                                              {"accessCode", h ? h->accessCode() : QString()},
                                              {"clientCount", h ? h->clientCount() : 0}}},
                         {"client", QJsonObject{{"processStatus", stateOrUnknown(b->clientProcessStatus())},
                                                {"connectionCount", c ? c->connectionCount() : 0},
                                                {"activeDeviceId", c ? c->activeDeviceId() : QString()}}},
                         {"server", QJsonObject{{"url", url}, {"configured", !url.isEmpty()}}}});
  });
  add("getSignalingStatus", G, {}, [=](const ApiArgs&) {
    HostManager* h = hm();
    return api::success({{"url", b->serverUrl()},
                         {"hostSignaling", QJsonObject{{"state", h ? h->signalingState() : QString()},
                                                       {"retryCount", h ? h->signalingRetryCount() : 0},
                                                       {"nextRetryIn", h ? h->signalingNextRetryIn() : 0},
                                                       {"error", h ? h->signalingError() : QString()}}}});
  });
  add("listConnections", G, {}, [=](const ApiArgs&) {
    QJsonArray list;
    ClientManager* c = cm();
    if (c)
      for (const auto& info : c->connectionList()) list.append(connectionObject(info));
    return api::success({{"connections", list}, {"activeDeviceId", c ? c->activeDeviceId() : QString()}});
  });
  add("getConnectionInfo", G, {deviceId()}, [=, this](const ApiArgs& a) {
    const auto info = cm() ? cm()->connectionInfo(a.deviceId()) : ClientManager::ConnectionInfo();
    if (info.deviceId.isEmpty()) return noConnection(a.deviceId());
    return api::success(connectionObject(info));
  });
  add("connectToHost", G,
      {text("deviceId", "Missing 'deviceId' or 'accessCode'"), text("accessCode", "Missing 'deviceId' or 'accessCode'"),
       text("serverUrl"), boolean("showWindow", true)},
      [=](const ApiArgs& a) {
        const QString started = b->connectToRemoteHost(a.deviceId(), a.text("accessCode"), a.text("serverUrl"));
        if (a.boolean("showWindow") && !started.isEmpty()) b->showRemoteWindowForDevice(started);
        return api::success({{"deviceId", started}});
      });
  add("disconnectFromHost", G, {deviceId()}, [=](const ApiArgs& a) {
    b->disconnectFromRemoteHost(a.deviceId());
    return ok();
  });
  add("disconnectAll", G, {}, [=](const ApiArgs&) {
    // Done once sent or owed (an engine that does not read has it when it reads again); with
    // no engine to tell, not done.
    ClientManager* c = cm();
    if (!c || !c->disconnectAll())
      return api::error(503, QStringLiteral("The client engine did not take the message: disconnectAll"));
    return ok();
  });

  // Screen reading: the installed module, or the answer for a missing capability.
  ScreenReading* s = m_screen.get();
  const QString ocrNotReady = QStringLiteral("OCR engine not ready");
  auto screen = [s](QJsonObject (ScreenReading::*fn)(const ApiArgs&), std::function<QJsonObject(const ApiArgs&)> none) {
    return [s, fn, none](const ApiArgs& a) { return s ? (s->*fn)(a) : none(a); };
  };
  auto fails = [](int code, QString message) {
    return [code, message](const ApiArgs&) { return api::error(code, message); };
  };
  // On a worker: the first screenshot of a new session may wait for its first frame.
  add("screenshot", W,
      {deviceId(), rounded("maxWidth", 0), rounded("maxHeight", 0), text("format", nullptr, "jpeg"),
       rounded("quality", 80)},
      screen(&ScreenReading::screenshot, [](const ApiArgs& a) {
        return api::error(404, QStringLiteral("No video frame available for: %1").arg(a.deviceId()));
      }));

  // Input and clipboard methods. Each answers 404 for a device with no connection record, so
  // that input which cannot go anywhere is not reported as done.
  auto input = [this](std::function<QJsonObject(const ApiArgs&)> body) {
    return [this, body](const ApiArgs& a) { return connected(a.deviceId()) ? body(a) : noConnection(a.deviceId()); };
  };
  add("mouseClick", G, {deviceId(), coordinate("x"), coordinate("y"), text("button", nullptr, "left")},
      input([=, this](const ApiArgs& a) {
        const int x = a.integer("x"), y = a.integer("y"), code = buttonCode(a.text("button"));
        bool sent = cm()->input()->sendMouseMove(a.deviceId(), x, y);
        if (!pressButton(a.clientId(), a.deviceId(), x, y, code)) return notSent(a.deviceId());
        sent = cm()->input()->sendMouseRelease(a.deviceId(), x, y, code) && sent;
        return sent ? ok() : notSent(a.deviceId());
      }));
  add("mouseDoubleClick", G, {deviceId(), coordinate("x"), coordinate("y")}, input([=, this](const ApiArgs& a) {
        const int x = a.integer("x"), y = a.integer("y");
        bool sent = cm()->input()->sendMouseMove(a.deviceId(), x, y);
        for (int i = 0; i < 2; ++i) {
          // Each press noted: the first release clears the note.
          if (!pressButton(a.clientId(), a.deviceId(), x, y, 1)) return notSent(a.deviceId());
          sent = cm()->input()->sendMouseRelease(a.deviceId(), x, y, 1) && sent;
        }
        return sent ? ok() : notSent(a.deviceId());
      }));
  add("mouseMove", G, {deviceId(), coordinate("x"), coordinate("y")}, input([=](const ApiArgs& a) {
        if (!cm()->input()->sendMouseMove(a.deviceId(), a.integer("x"), a.integer("y"))) return notSent(a.deviceId());
        return ok();
      }));
  add("mouseScroll", G, {deviceId(), coordinate("x"), coordinate("y"), coordinate("deltaX"), coordinate("deltaY")},
      input([=](const ApiArgs& a) {
        if (!cm()->input()->sendMouseWheel(a.deviceId(), a.integer("x"), a.integer("y"), a.integer("deltaX"),
                                           a.integer("deltaY")))
          return notSent(a.deviceId());
        return ok();
      }));
  add("keyboardType", G, {deviceId(), text("text", "Missing 'text'")}, input([=, this](const ApiArgs& a) {
        const QString d = a.deviceId();
        if (!cm()->syncClipboard(d, a.text("text"))) return notSent(d);
        return pressAndRelease(a.clientId(), d, {kCtrlScanCode, kVScanCode}) ? ok() : notSent(d);
      }));
  add("keyboardHotkey", G, {deviceId(), list("keys", "Missing 'keys' array")}, [=, this](const ApiArgs& a) {
    // A hotkey is a chord of a few keys; a list of a million would hold the GUI thread for seconds
    // while it sends two million key events.
    if (a.list("keys").size() > kMaxHotkeyKeys)
      return api::error(400, QStringLiteral("Too many keys: a hotkey holds at most %1").arg(kMaxHotkeyKeys));
    QList<int> codes;
    for (const QJsonValue& v : a.list("keys")) {
      const int code = keyCodeForName(v.toString());
      if (code < 0) return api::error(400, QStringLiteral("Unknown key: '%1'").arg(v.toString()));
      codes.append(code);
    }
    if (!connected(a.deviceId())) return noConnection(a.deviceId());
    return pressAndRelease(a.clientId(), a.deviceId(), codes) ? ok() : notSent(a.deviceId());
  });
  add("mouseDrag", G,
      {deviceId(), coordinate("startX"), coordinate("startY"), coordinate("endX"), coordinate("endY"),
       text("button", nullptr, "left")},
      input([=, this](const ApiArgs& a) {
        const QString d = a.deviceId();
        const int sx = a.integer("startX"), sy = a.integer("startY"), ex = a.integer("endX"), ey = a.integer("endY");
        const int code = buttonCode(a.text("button"));
        bool sent = cm()->input()->sendMouseMove(d, sx, sy);
        if (!pressButton(a.clientId(), d, sx, sy, code)) return notSent(d);
        sent = cm()->input()->sendMouseMove(d, ex, ey) && sent;
        sent = cm()->input()->sendMouseRelease(d, ex, ey, code) && sent;
        return sent ? ok() : notSent(d);
      }));
  auto key = [=, this](bool press) {
    return [=, this](const ApiArgs& a) {
      const int code = keyCodeForName(a.text("key"));
      if (code < 0) return api::error(400, QStringLiteral("Unknown key: '%1'").arg(a.text("key")));
      if (!connected(a.deviceId())) return noConnection(a.deviceId());
      if (press) {
        if (!cm()->input()->sendKeyPress(a.deviceId(), code, 0)) return notSent(a.deviceId());
        notePressed(a.clientId(), a.deviceId(), code);
      } else {
        if (!cm()->input()->sendKeyRelease(a.deviceId(), code, 0)) return notSent(a.deviceId());
      }
      return ok();
    };
  };
  add("keyPress", G, {deviceId(), text("key", "Missing 'key'")}, key(true));
  add("keyRelease", G, {deviceId(), text("key", "Missing 'key'")}, key(false));
  add("getClipboard", G, {deviceId()}, input([this](const ApiArgs& a) {
        const auto it = m_clipboard.constFind(a.deviceId());
        if (it != m_clipboard.constEnd()) {
          if (it->fullLength <= it->text.size()) return api::success({{"text", it->text}});
          return api::success({{"text", it->text}, {"truncated", true}, {"fullLength", it->fullLength}});
        }
        return api::success({{"text", QString()},
                             {"note",
                              "No clipboard content received yet from remote. Clipboard is synced when the "
                              "remote user copies something."}});
      }));
  add("setClipboard", G, {deviceId(), text("text")}, input([=](const ApiArgs& a) {
        if (!cm()->syncClipboard(a.deviceId(), a.text("text"))) return notSent(a.deviceId());
        return ok();
      }));
  add("getScreenSize", G, {deviceId()}, [=, this](const ApiArgs& a) {
    const auto info = cm() ? cm()->connectionInfo(a.deviceId()) : ClientManager::ConnectionInfo();
    if (info.deviceId.isEmpty()) return noConnection(a.deviceId());
    return api::success({{"width", info.width}, {"height", info.height}});
  });

  // Screen text and UI state (worker pool).
  const QList<ParamSpec> find{deviceId(), trimmedText("text", "Missing 'text' to find"), boolean("exact", false),
                              boolean("ignoreCase", true)};
  const QList<ParamSpec> assertText{deviceId(), trimmedText("text", "Missing 'text'"), boolean("exact", false),
                                    boolean("ignoreCase", true)};
  add("getScreenText", W, {deviceId()},
      screen(&ScreenReading::getScreenText,
             fails(503, "OCR engine not ready. Check that model files are present in the models/ directory.")));
  add("findElement", W, find, screen(&ScreenReading::findElement, fails(503, ocrNotReady)));
  add("clickText", W, find + QList<ParamSpec>{text("button", nullptr, "left")},
      screen(&ScreenReading::clickText, fails(503, ocrNotReady)));
  add("getUiState", W, {deviceId()}, screen(&ScreenReading::getUiState, fails(404, ocrNotReady)));
  add("waitForText", W, assertText + QList<ParamSpec>{rounded("timeoutMs", 5000)},
      screen(&ScreenReading::waitForText, fails(500, ocrNotReady)));
  add("assertTextPresent", W, assertText, screen(&ScreenReading::assertTextPresent, fails(503, ocrNotReady)));
  // expectations: required, with conditions accepted in its place; the module checks both.
  add("verifyActionResult", W, {deviceId(), list("expectations"), list("conditions"), rounded("timeoutMs", 3000)},
      screen(&ScreenReading::verifyActionResult, fails(503, ocrNotReady)));
  add("screenDiffSummary", W, {deviceId(), text("fromHash")},
      screen(&ScreenReading::screenDiffSummary, fails(500, ocrNotReady)));
  add("assertScreenState", W, {deviceId(), list("expectations"), list("conditions")},
      screen(&ScreenReading::assertScreenState, fails(503, ocrNotReady)));

  // Remote skill calls: refusals travel inside a success reply as {"error": text}.
  add("skillExec", W, {text("deviceId"), text("tool"), any("args")},
      [this](const ApiArgs& a) { return api::success(m_skills.exec(a.deviceId(), a.text("tool"), a.any("args"))); });
  add("skillListTools", W, {text("deviceId")},
      [this](const ApiArgs& a) { return api::success(m_skills.listTools(a.deviceId())); });

  // Confirmations and the emergency stop. `session_id` names the MCP session a client speaks
  // for within its connection: a session cannot answer its own confirmation, and a stop is
  // lifted by its setter.
  auto caller = [](const ApiArgs& a) { return TrustCaller{a.clientId(), a.text("session_id")}; };
  add("requestConfirmation", W,
      {text("deviceId"), text("tool_name"), object("arguments"), text("risk_level", nullptr, "medium"), list("reasons"),
       rounded("timeout_secs", TrustHandler::kDefaultTimeoutSecs), text("session_id"), text("kind"),
       text("confirmation_id")},
      [this, caller](const ApiArgs& a) {
        QStringList reasons;
        for (const QJsonValue& v : a.list("reasons")) reasons.append(v.toString());
        return api::success(m_trust.requestConfirmation(a.deviceId(), a.text("tool_name"), a.object("arguments"),
                                                        a.text("risk_level"), reasons, a.integer("timeout_secs"),
                                                        caller(a), a.text("kind") == QLatin1String("policy_change"),
                                                        a.text("confirmation_id")));
      });
  add("emergencyStop", G, {text("reason", nullptr, "manual"), text("session_id")}, [this, caller](const ApiArgs& a) {
    return api::success(m_trust.handleEmergencyStop(a.text("reason"), caller(a)));
  });
  add("deactivateEmergency", G, {text("session_id")}, [this, caller](const ApiArgs& a) {
    QString refused;
    const QJsonObject result = m_trust.handleDeactivateEmergency(caller(a), &refused);
    return refused.isEmpty() ? api::success(result) : api::error(403, refused);
  });
  add("getEmergencyStatus", G, {}, [this](const ApiArgs&) { return api::success(m_trust.emergencyStatus()); });
  add("resolveConfirmation", G,
      {text("confirmation_id", "Missing 'confirmation_id'"), boolean("approved", false), text("reason"),
       text("session_id")},
      [this, caller](const ApiArgs& a) {
        const QString refused =
            m_trust.resolveConfirmation(a.text("confirmation_id"), a.boolean("approved"), a.text("reason"), caller(a));
        if (refused.isEmpty()) return ok();
        for (const char* forbidden :
             {TrustHandler::kSelfResolveText, TrustHandler::kAgentApproveText, TrustHandler::kPolicyApproveText})
          if (refused == QLatin1String(forbidden)) return api::error(403, refused);
        return api::error(404, refused);
      });
}

}  // namespace tessaly
