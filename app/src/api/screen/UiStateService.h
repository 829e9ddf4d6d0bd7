#pragma once
// Questions about what a remote screen shows, answered from the text recognised on the
// connection's current video frame: a snapshot, a search, a wait for a text, conditions tested
// once or polled until they hold, and a text diff against an earlier screen named by its frame
// hash. Every operation blocks (capture, recognition, sleep): call them from worker threads.

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "api/ApiArgs.h"
#include "api/screen/ScreenRead.h"

namespace tessaly {

struct UiState {
  QString deviceId;
  int screenWidth = 0;
  int screenHeight = 0;
  OcrResult ocr;
  QString activeWindowTitle;
  bool fromCache = false;
};

struct UiCondition {
  QString type;
  QString value;
};

struct ConditionResult {
  QString type;
  QString value;
  bool passed = false;
  QString actual;
  QString reason;
};

struct AssertionResult {
  bool allPassed = false;
  bool timedOut = false;
  QList<ConditionResult> results;
  QString summary;
};

struct ScreenDiff {
  QString fromHash;
  QString toHash;
  QList<OcrTextBlock> added;
  QList<OcrTextBlock> removed;
  bool hasChanges = false;
  QString summary;
};

class UiStateService {
public:
  explicit UiStateService(ScreenContext context) : m_context(context), m_cancel(std::make_shared<Cancel>()) {}

  // Ends every running and later wait at its next poll, at once (the API server is stopping).
  void cancelWaits();
  static inline const QString kWaitCancelled = QStringLiteral("Wait cancelled: the API server is stopping");
  // A wait of a request whose connection closed ends at once, with this error.
  static inline const QString kWaitAbandoned = QStringLiteral("Wait cancelled: the caller went away");
  // The longest budget a wait keeps (ten minutes); a longer one is cut to it.
  static constexpr int kMaxWaitMs = 10 * 60 * 1000;
  static int keptBudget(int timeoutMs) { return std::min(timeoutMs, kMaxWaitMs); }
  // The time between two reads of a wait (200 ms); tests stretch it.
  void setPollInterval(qint64 ms) { m_pollMs = ms; }

  bool getUiState(const QString& deviceId, UiState& out, QString& error) const;
  bool findText(const QString& deviceId, const QString& text, bool exact, bool ignoreCase, OcrTextBlock& match,
                QString& error) const;
  // Reads until the text appears or `timeoutMs` (kept to kMaxWaitMs) of wall-clock time have
  // passed, at most every 200 ms.
  bool waitForText(const QString& deviceId, const QString& text, bool exact, bool ignoreCase, int timeoutMs,
                   OcrTextBlock& match, QString& error) const;
  AssertionResult assertScreenState(const QString& deviceId, const QList<UiCondition>& conditions) const;
  AssertionResult verifyActionResult(const QString& deviceId, const QList<UiCondition>& conditions,
                                     int timeoutMs) const;
  ScreenDiff screenDiffSummary(const QString& deviceId, const QString& fromHash, QString& error) const;

  static ConditionResult evaluateCondition(const UiCondition& condition, const OcrResult& ocr, const QString& title);
  bool getOcrResult(const QString& deviceId, OcrResult& out, bool& fromCache, QString& error) const;
  bool captureOcr(const QString& deviceId, OcrResult& out, QString& error) const;
  // The remote device's active window cannot be seen from this machine: always empty.
  static QString foregroundWindowTitle();

  static QJsonObject uiStateToJson(const UiState& state);
  static QJsonObject assertionToJson(const AssertionResult& result);
  static QJsonObject screenDiffToJson(const ScreenDiff& diff);
  static UiCondition conditionFromJson(const QJsonObject& object);

  // The last screen read's error code (503 for a failed recognition), for the method replies.
  static int codeForError(const QString& error, int otherwise);

private:
  struct Cancel {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
  };
  // Sleeps until the next poll (at most 200 ms, never past the deadline); false once cancelled.
  bool pause(const QDeadlineTimer& deadline) const;
  // Sleeps until `until` (no longer than that); false, at once, when the waits were cancelled or
  // the current request's connection closed.
  bool sleepUntil(std::chrono::steady_clock::time_point until) const;
  // Why a sleep ended early.
  QString cancelReason() const;

  ScreenContext m_context;
  std::shared_ptr<Cancel> m_cancel;
  qint64 m_pollMs = 200;
};

// The six UI-state methods as functions of their parameters (replies as in ScreenMethods.h).
namespace screen {
QJsonObject getUiState(const UiStateService& service, const ApiArgs& args);
QJsonObject assertTextPresent(const UiStateService& service, const ApiArgs& args);
QJsonObject waitForText(const UiStateService& service, const ApiArgs& args);
QJsonObject assertScreenState(const UiStateService& service, const ApiArgs& args);
QJsonObject verifyActionResult(const UiStateService& service, const ApiArgs& args);
QJsonObject screenDiffSummary(const UiStateService& service, const ApiArgs& args);
}  // namespace screen

}  // namespace tessaly
