#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

namespace tessaly {

class HostManager;

// Supervises the skill host child process and bridges it to the remote clients of this machine's
// host engine: its output lines go to the remote side, and a remote client's skill calls go to
// its standard input. The tool list it announces is cached and pushed to each new client.
class SkillHostManager : public QObject {
  Q_OBJECT

public:
  // Longest line taken from the skill host; a longer one is dropped whole.
  static constexpr qsizetype kMaxLineBytes = 32 * 1024 * 1024;
  // Remote texts in log lines are cut to this many characters.
  static constexpr int kLogCut = 200;
  // The error a remote skill call gets at once while no skill host runs here.
  static constexpr const char* kNotRunningText = "this device runs no skill host: its skills are not available";
  // The error a message gets at once when its line is longer than the skill host reads (the same
  // kMaxLineBytes): the skill host would drop it unanswered, and its caller wait out its time limit.
  static constexpr const char* kTooLargeText = "request too large for the skill host (over 32 MiB)";
  // The same for a message the skill host or its skill server refuses though this one reads it:
  // nested 127 levels deep or more (the skill host passes the arguments on one level deeper, and
  // the server takes 127), or with a text that is no valid Unicode (a lone surrogate).
  static constexpr int kMaxSkillHostDepth = 126;
  static constexpr const char* kUnreadableText =
      "request not readable by the skill host (nested 127 levels or deeper, or a text that is not valid Unicode)";

  // Bytes that may wait for the skill host to read its input: past this a call is answered at once
  // with kNotReadingText rather than buffered without end for a skill host that stopped reading
  // (a lone longer call still goes).
  static constexpr qint64 kMaxPendingBytes = 4 * kMaxLineBytes;
  static constexpr const char* kNotReadingText =
      "the skill host is not reading its input: calls are refused until it reads again";

  // A remote message at least this long (UTF-16 code units) is read off the GUI thread: parsing,
  // checking and writing out a document of tens of megabytes takes seconds. The messages behind
  // it wait, so that they are still taken in the order they came.
  static constexpr qsizetype kWorkerMessageLength = 1024 * 1024;
  // Text of remote messages that may wait behind one being read (room for two of the longest the
  // skill host takes, and for any one message alone): past this a message is dropped unread, with
  // a warning once per episode (a peer sending faster than its messages can be read).
  static constexpr qsizetype kMaxWaitingChars = 2 * kMaxLineBytes;
  void setMaxWaitingChars(qsizetype chars) { m_maxWaiting = chars; }  // tests

  explicit SkillHostManager(QObject* parent = nullptr);
  ~SkillHostManager() override;

  void setHostManager(HostManager* hostManager);

  // Starts the skill host. A stopped one leaves the manager at once, so a new one may start
  // while the old is still within its stop window; the old one's output is no longer read.
  void startSkillHost(const QString& program, const QStringList& folders);
  void stopSkillHost();
  bool isRunning() const;
  void sendToSkillHost(const QJsonObject& message);
  void handleSkillHostMessage(const QJsonObject& message);
  QJsonArray cachedTools() const { return m_cachedTools; }
  void setMaxPendingBytes(qint64 bytes) { m_maxPending = bytes; }  // tests
  // The bytes written to the running skill host that it has not read yet.
  qint64 bytesToWrite() const { return m_process ? m_process->bytesToWrite() : 0; }
  // The length from which remote messages are read on a worker (kWorkerMessageLength by default).
  void setWorkerMessageLength(qsizetype length) { m_workerLength = length; }  // tests
  // True while a remote message is read on a worker (the messages behind it wait).
  bool isReading() const { return m_reading; }

Q_SIGNALS:
  void capabilitiesChanged(QJsonArray tools);
  void skillHostResponseReady(QJsonObject response);

public Q_SLOTS:
  void onSkillHostStdout();
  void onSkillHostFinished(int exitCode, QProcess::ExitStatus exitStatus);
  // A remote client's skill message: a call or a listing goes to the skill host (or is answered
  // with an error), anything else is dropped with a log line. Read in place, or on a worker from
  // kWorkerMessageLength on; either way in the order they came.
  void onMessageFromClient(const QString& jsonData);

private:
  // A message for the skill host as it is read, off the GUI thread for a long one: all that
  // takes time in proportion to its size is done here.
  struct Reading {
    enum class Kind { Invalid, Dropped, Call };
    Kind kind = Kind::Invalid;
    QString type;
    QString logText;                // the remote text as a log line shows it (remote messages only)
    QByteArray id;                  // the message's id as compact JSON, empty when it has none
    const char* refusal = nullptr;  // why the skill host cannot take it (kUnreadableText, kTooLargeText)
    qsizetype lineBytes = 0;        // the length of its line
    QByteArray line;                // its line for the skill host, newline included (without a refusal)
  };
  // A message to pass on: its id, and its line or why the skill host cannot take it.
  static Reading readForSkillHost(const QJsonObject& message);
  // A remote peer's text: JSON, an object, and one of the types a peer may send.
  static Reading readClientMessage(const QString& jsonData);
  // Takes what waits of the remote messages in order, until one goes to a worker.
  void readClientMessages();
  void onClientMessageRead();
  void takeClientMessage(const Reading& reading);
  void writeToSkillHost(const Reading& reading);
  void pushCachedCapabilities();
  // Answers on the skill bridge with a toolError of `error`, under `id` (compact JSON) if any.
  void answerWithError(const QByteArray& id, const char* error);
  void handleLine(QByteArray line);
  // Ends an episode of refused calls, logging their count with `why` it ended.
  void endRefusals(const char* why);

  QPointer<HostManager> m_hostManager;
  QPointer<QProcess> m_process;
  QList<QPointer<QProcess>> m_stopping;  // stopped and not yet ended (killed at destruction)
  QByteArray m_lineBuffer;
  bool m_discardingLine = false;  // inside a line longer than kMaxLineBytes
  QJsonArray m_cachedTools;
  QString m_cachedMessage;     // m_cachedTools as the capabilitiesReady text, made once
  bool m_pushPending = false;  // a push to the clients is queued
  qint64 m_maxPending = kMaxPendingBytes;
  quint64 m_refused = 0;          // calls refused since the skill host last took one
  qint64 m_pendingAtRefusal = 0;  // bytes waiting when the first of them was refused
  // Remote messages behind the one on the worker, in order, and the length of their text.
  QList<QString> m_waiting;
  qsizetype m_waitingChars = 0;
  qsizetype m_maxWaiting = kMaxWaitingChars;
  quint64 m_waitingDropped = 0;  // messages dropped for want of room since one last waited
  qsizetype m_workerLength = kWorkerMessageLength;
  bool m_reading = false;  // a remote message is on the worker
  QFutureWatcher<Reading> m_read;
};

// A remote or skill-host text for a log line: cut to `limit` characters, with control characters
// (C0, DEL, C1) and the Unicode line separators escaped, so that it can neither flood the log
// nor end its line and forge another.
QString cutForLog(const QString& text, int limit = SkillHostManager::kLogCut);

}  // namespace tessaly
