#include "manager/engine/SkillHostManager.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

#include <utility>

#include "infra/log/Log.h"
#include "manager/engine/HostManager.h"

namespace tessaly {
namespace {

constexpr int kKillAfterMs = 3000;

bool isLive(const QProcess* process) { return process && process->state() != QProcess::NotRunning; }

QString toolName(const QJsonValue& tool) {
  if (tool.isString()) return tool.toString();
  return tool.toObject().value(QStringLiteral("name")).toString();
}

// Applies a reload's `added` and `removed` tool lists to the cached list: an added tool replaces
// the cached one of the same name, a removed name (or definition) leaves the list.
QJsonArray applyDelta(const QJsonArray& cached, const QJsonArray& added, const QJsonArray& removed) {
  QSet<QString> gone;
  for (const QJsonValue& r : removed) gone.insert(toolName(r));
  for (const QJsonValue& a : added) gone.insert(toolName(a));
  QJsonArray result;
  for (const QJsonValue& tool : cached)
    if (!gone.contains(toolName(tool))) result.append(tool);
  QSet<QString> removedOnly;
  for (const QJsonValue& r : removed) removedOnly.insert(toolName(r));
  for (const QJsonValue& a : added)
    if (!removedOnly.contains(toolName(a))) result.append(a);
  return result;
}

// Whether the skill host's reader takes `value` found at `depth` (the message itself is at 1):
// nesting of at most kMaxSkillHostDepth levels, and every text valid UTF-16.
bool readableBySkillHost(const QJsonValue& value, int depth) {
  if (value.isString()) return QStringView(value.toString()).isValidUtf16();
  if (depth > SkillHostManager::kMaxSkillHostDepth) return false;
  if (value.isArray()) {
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array)
      if ((item.isArray() || item.isObject() || item.isString()) && !readableBySkillHost(item, depth + 1)) return false;
    return true;
  }
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
      if (!QStringView(it.key()).isValidUtf16()) return false;
      const QJsonValue item = it.value();
      if ((item.isArray() || item.isObject() || item.isString()) && !readableBySkillHost(item, depth + 1)) return false;
    }
  }
  return true;
}

}  // namespace

QString cutForLog(const QString& text, int limit) {
  QString out;
  out.reserve(qMin<qsizetype>(text.size(), limit) + 3);
  qsizetype taken = 0;
  for (; taken < text.size() && taken < limit; ++taken) {
    const char16_t u = text.at(taken).unicode();
    if (u < 0x20 || u == 0x7f)
      out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else if ((u >= 0x80 && u <= 0x9f) || u == 0x2028 || u == 0x2029)
      out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    else
      out += QChar(u);
  }
  if (taken < text.size()) out += QStringLiteral("...");
  return out;
}

SkillHostManager::SkillHostManager(QObject* parent) : QObject(parent) {
  connect(&m_read, &QFutureWatcher<Reading>::finished, this, &SkillHostManager::onClientMessageRead);
}

SkillHostManager::~SkillHostManager() {
  auto finish = [](QProcess* process) {
    if (!process) return;
    process->disconnect();
    if (isLive(process)) {
      process->kill();
      process->waitForFinished(1000);
    }
    delete process;
  };
  finish(m_process.data());
  for (const QPointer<QProcess>& p : std::as_const(m_stopping)) finish(p.data());
}

void SkillHostManager::setHostManager(HostManager* hostManager) {
  m_hostManager = hostManager;
  if (!hostManager) return;
  connect(hostManager, &HostManager::skillMessage, this, &SkillHostManager::onMessageFromClient);
  // The capabilities go to every client at once: a burst of connects is answered by one push
  // after it, not by one whole list per client.
  connect(hostManager, &HostManager::clientConnected, this, [this] {
    if (std::exchange(m_pushPending, true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_pushPending = false;
          pushCachedCapabilities();
        },
        Qt::QueuedConnection);
  });
}

bool SkillHostManager::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

void SkillHostManager::startSkillHost(const QString& program, const QStringList& folders) {
  if (isLive(m_process.data())) {
    LOG_WARN("SkillHostManager: skill-host already running");
    return;
  }
  if (m_process) {
    delete m_process.data();
    m_process = nullptr;
  }
  endRefusals("ended");
  m_lineBuffer.clear();
  m_discardingLine = false;
  auto* process = new QProcess(this);
  process->setProgram(program);
  QStringList args;
  for (const QString& folder : folders)
    if (!folder.isEmpty()) args << QStringLiteral("--skills-dir") << folder;
  process->setArguments(args);
  // Its log lines are not read; discarding them keeps them from piling up in the pipe.
  process->setStandardErrorFile(QProcess::nullDevice());
  // A process group of its own: a Ctrl-C in the terminal reaches the application, which stops
  // the skill host in order, instead of killing it under the application.
  process->setChildProcessModifier([] { ::setpgid(0, 0); });
  connect(process, &QProcess::readyReadStandardOutput, this, &SkillHostManager::onSkillHostStdout);
  connect(process, &QProcess::finished, this, &SkillHostManager::onSkillHostFinished);
  connect(process, &QProcess::started, this,
          [process] { LOG_INFO("SkillHostManager: skill-host started (pid={})", process->processId()); });
  connect(process, &QProcess::errorOccurred, this, [program](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) LOG_ERROR("SkillHostManager: failed to start skill-host at {}", program);
  });
  m_process = process;
  process->start(QIODevice::ReadWrite);
}

void SkillHostManager::stopSkillHost() {
  if (!m_process) return;
  endRefusals("stopped");
  QProcess* process = m_process.data();
  m_process = nullptr;
  m_lineBuffer.clear();
  m_discardingLine = false;
  m_cachedTools = QJsonArray();
  m_cachedMessage.clear();
  if (!isLive(process)) {
    delete process;
    return;
  }
  // The old process leaves the manager at once: its output is no longer read (a new skill host
  // may already be starting), but its end is still logged.
  disconnect(process, &QProcess::readyReadStandardOutput, this, nullptr);
  connect(process, &QProcess::readyReadStandardOutput, process, [process] { process->readAllStandardOutput(); });
  m_stopping.removeIf([](const QPointer<QProcess>& p) { return p.isNull(); });
  m_stopping.append(QPointer<QProcess>(process));
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  process->terminate();
  QPointer<QProcess> guard(process);
  QTimer::singleShot(kKillAfterMs, process, [guard] {
    if (isLive(guard.data())) {
      LOG_WARN("SkillHostManager: skill-host did not terminate, killing...");
      guard->kill();
    }
  });
}

void SkillHostManager::onSkillHostStdout() {
  if (!m_process) return;
  const QByteArray chunk = m_process->readAllStandardOutput();
  qsizetype from = 0;
  while (from < chunk.size()) {
    const qsizetype nl = chunk.indexOf('\n', from);
    const qsizetype end = nl < 0 ? chunk.size() : nl;
    if (!m_discardingLine) {
      if (m_lineBuffer.size() + (end - from) > kMaxLineBytes) {
        LOG_WARN("SkillHostManager: line from skill-host longer than {} bytes dropped", kMaxLineBytes);
        m_lineBuffer.clear();
        m_discardingLine = true;
      } else {
        m_lineBuffer.append(chunk.constData() + from, end - from);
      }
    }
    if (nl < 0) break;
    from = nl + 1;
    if (m_discardingLine) {
      m_discardingLine = false;
      continue;
    }
    QByteArray line;
    line.swap(m_lineBuffer);
    handleLine(std::move(line));
    if (!m_process) return;  // a handler stopped the skill host
  }
}

void SkillHostManager::handleLine(QByteArray line) {
  line = line.trimmed();
  if (line.isEmpty()) return;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    LOG_WARN("SkillHostManager: invalid JSON from skill-host: {}", cutForLog(QString::fromUtf8(line)));
    return;
  }
  handleSkillHostMessage(doc.object());
}

void SkillHostManager::handleSkillHostMessage(const QJsonObject& message) {
  const QString type = message.value(QStringLiteral("type")).toString();
  if (type == QLatin1String("capabilitiesReady") || type == QLatin1String("capabilitiesChanged")) {
    const QJsonValue tools = message.value(QStringLiteral("tools"));
    if (type == QLatin1String("capabilitiesChanged") && !tools.isArray() &&
        (message.contains(QStringLiteral("added")) || message.contains(QStringLiteral("removed")))) {
      // A reload of one skill names only what changed.
      m_cachedTools = applyDelta(m_cachedTools, message.value(QStringLiteral("added")).toArray(),
                                 message.value(QStringLiteral("removed")).toArray());
    } else {
      m_cachedTools = tools.toArray();
    }
    m_cachedMessage.clear();
    LOG_INFO("SkillHostManager: capabilities {}, {} tool(s)", type, m_cachedTools.size());
    Q_EMIT capabilitiesChanged(m_cachedTools);
  }
  if (!m_hostManager) return;
  const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
  Q_EMIT skillHostResponseReady(message);
  m_hostManager->sendSkillBridgeSend(text);
}

SkillHostManager::Reading SkillHostManager::readForSkillHost(const QJsonObject& message) {
  Reading reading;
  reading.kind = Reading::Kind::Call;
  reading.type = message.value(QStringLiteral("type")).toString();
  if (message.contains(QStringLiteral("id"))) {
    // Written out here as well: an id may be a document of any size.
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{message.value(QStringLiteral("id"))}).toJson(QJsonDocument::Compact);
    reading.id = wrapped.mid(1, wrapped.size() - 2);
  }
  if (!readableBySkillHost(message, 1)) {
    reading.refusal = kUnreadableText;
    return reading;
  }
  reading.line = QJsonDocument(message).toJson(QJsonDocument::Compact);
  reading.lineBytes = reading.line.size();
  if (reading.lineBytes > kMaxLineBytes) {
    reading.refusal = kTooLargeText;
    reading.line = QByteArray();
    return reading;
  }
  reading.line.append('\n');
  return reading;
}

void SkillHostManager::sendToSkillHost(const QJsonObject& message) {
  if (!isRunning()) {
    LOG_WARN("SkillHostManager: skill-host not running, dropping message");
    return;
  }
  writeToSkillHost(readForSkillHost(message));
}

void SkillHostManager::writeToSkillHost(const Reading& reading) {
  if (reading.refusal == kUnreadableText) {
    LOG_WARN(
        "SkillHostManager: message the skill host cannot read (too deep, or not valid Unicode), answering "
        "with an error");
    answerWithError(reading.id, kUnreadableText);
    return;
  }
  if (reading.refusal == kTooLargeText) {
    LOG_WARN("SkillHostManager: message of {} bytes is longer than the skill host reads, answering with an error",
             reading.lineBytes);
    answerWithError(reading.id, kTooLargeText);
    return;
  }
  const QByteArray& line = reading.line;
  const qint64 pending = m_process->bytesToWrite();
  if (pending > 0 && pending + line.size() > m_maxPending) {
    // The skill host does not read what it was sent: the call is answered at once rather than
    // held in memory without end, said once per episode.
    if (m_refused++ == 0) {
      m_pendingAtRefusal = pending;
      LOG_WARN("SkillHostManager: {} ({} bytes wait for it), answering calls with an error", kNotReadingText, pending);
    }
    answerWithError(reading.id, kNotReadingText);
    return;
  }
  // A call small enough for the room left goes while nothing is read: only bytes taken since the
  // refusal show that the skill host reads again.
  if (pending < m_pendingAtRefusal) endRefusals("reads its input again");
  m_process->write(line);
}

void SkillHostManager::endRefusals(const char* why) {
  if (m_refused == 0) return;
  LOG_INFO("SkillHostManager: the skill host {}; {} calls were refused meanwhile", why, m_refused);
  m_refused = 0;
}

void SkillHostManager::answerWithError(const QByteArray& id, const char* error) {
  if (!m_hostManager) return;
  // {"error":…,"id":…,"type":"toolError"}, the id put in as it was written out.
  QByteArray text =
      QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromLatin1(error)}}).toJson(QJsonDocument::Compact);
  text.chop(1);
  if (!id.isEmpty()) text += ",\"id\":" + id;
  text += ",\"type\":\"toolError\"}";
  m_hostManager->sendSkillBridgeSend(QString::fromUtf8(text));
}

SkillHostManager::Reading SkillHostManager::readClientMessage(const QString& jsonData) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(jsonData.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    Reading reading;
    reading.logText = cutForLog(jsonData);
    return reading;
  }
  // A remote peer may only call and list tools; reloads and anything else stay on this machine.
  const QString type = doc.object().value(QStringLiteral("type")).toString();
  if (type != QLatin1String("toolCall") && type != QLatin1String("listTools")) {
    Reading reading;
    reading.kind = Reading::Kind::Dropped;
    reading.type = type;
    reading.logText = cutForLog(jsonData);
    return reading;
  }
  return readForSkillHost(doc.object());
}

void SkillHostManager::onMessageFromClient(const QString& jsonData) {
  if (m_reading && m_waitingChars + jsonData.size() > m_maxWaiting) {
    // Held in memory it would grow without end: it goes unread, and so unanswered.
    if (m_waitingDropped++ == 0)
      LOG_WARN(
          "SkillHostManager: remote skill messages come faster than they are read ({} characters wait); "
          "dropping them unread",
          m_waitingChars);
    return;
  }
  m_waiting.append(jsonData);
  m_waitingChars += jsonData.size();
  if (!m_reading) readClientMessages();
}

void SkillHostManager::readClientMessages() {
  while (!m_reading && !m_waiting.isEmpty()) {
    QString next = m_waiting.takeFirst();
    m_waitingChars -= next.size();
    if (m_waitingDropped > 0) {
      LOG_INFO("SkillHostManager: remote skill messages have room to wait again; {} were dropped unread meanwhile",
               m_waitingDropped);
      m_waitingDropped = 0;
    }
    if (next.size() >= m_workerLength) {
      // Read on a worker; onClientMessageRead takes it and reads on.
      m_reading = true;
      m_read.setFuture(QtConcurrent::run([text = std::move(next)] { return readClientMessage(text); }));
      return;
    }
    takeClientMessage(readClientMessage(next));
  }
}

void SkillHostManager::onClientMessageRead() {
  if (!m_reading) return;
  m_reading = false;
  const Reading reading = m_read.result();
  m_read.setFuture(QFuture<Reading>());  // the large message is not kept beyond its turn
  takeClientMessage(reading);
  readClientMessages();
}

void SkillHostManager::takeClientMessage(const Reading& reading) {
  if (reading.kind == Reading::Kind::Invalid) {
    LOG_WARN("SkillHostManager: invalid JSON from client: {}", reading.logText);
    return;
  }
  if (reading.kind == Reading::Kind::Dropped) {
    LOG_WARN("SkillHostManager: message of type {} from client dropped: {}", cutForLog(reading.type, 40),
             reading.logText);
    return;
  }
  if (!isRunning()) {
    // Answered at once: the caller would otherwise wait its whole time limit for a reply that
    // never comes, and learn only that it timed out.
    LOG_WARN("SkillHostManager: skill-host not running, answering {} with an error", cutForLog(reading.type, 40));
    answerWithError(reading.id, kNotRunningText);
    return;
  }
  writeToSkillHost(reading);
}

void SkillHostManager::pushCachedCapabilities() {
  if (m_cachedTools.isEmpty() || !m_hostManager) return;
  if (m_cachedMessage.isEmpty()) {
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("capabilitiesReady")},
                        {QStringLiteral("tools"), m_cachedTools}};
    m_cachedMessage = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
  }
  m_hostManager->sendSkillBridgeSend(m_cachedMessage);
  LOG_INFO("SkillHostManager: pushed cached capabilities ({} tools) to new client", m_cachedTools.size());
}

void SkillHostManager::onSkillHostFinished(int exitCode, QProcess::ExitStatus) {
  LOG_INFO("SkillHostManager: skill-host exited with code {}", exitCode);
}

}  // namespace tessaly
