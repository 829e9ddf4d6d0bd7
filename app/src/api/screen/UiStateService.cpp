/*
 * Waits for text, checks conditions and compares screens, all on top of readScreen, and turns the
 * outcomes into API replies. The service methods report failures through an error text or a
 * summary, and the functions in the screen namespace decode the arguments and choose the reply
 * code. Sleeping goes through sleepUntil, which ends early when the whole service is cancelled or
 * when the single request is. That cancel state is shared by pointer, so a late wake-up can still
 * reach it after the wait has returned.
 */
#include "api/screen/UiStateService.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <chrono>

#include "api/RequestCancel.h"
#include "infra/log/Log.h"

namespace tessaly {
namespace {

bool blockMatches(const QString& blockText, const QString& text, bool exact, bool ignoreCase) {
  const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
  return exact ? blockText.compare(text, cs) == 0 : blockText.contains(text, cs);
}

// The first matching block decides and later ones are not looked at. match stays untouched when
// nothing matches.
bool firstMatch(const OcrResult& ocr, const QString& text, bool exact, bool ignoreCase, OcrTextBlock& match) {
  for (const OcrTextBlock& b : ocr.blocks) {
    if (blockMatches(b.text, text, exact, ignoreCase)) {
      match = b;
      return !b.text.isEmpty();
    }
  }
  return false;
}

QString timeoutText(const QString& text, int timeoutMs) {
  return QStringLiteral("Text \"%1\" did not appear within %2 ms").arg(text).arg(timeoutMs);
}

QString failedReasons(const QList<ConditionResult>& results) {
  QStringList reasons;
  for (const ConditionResult& r : results)
    if (!r.passed) reasons << r.reason;
  return reasons.join(QStringLiteral("; "));
}

// True for an empty list, as all_of is; callers that treat "no conditions" differently have to
// test for it themselves.
bool allPassed(const QList<ConditionResult>& results) {
  return std::all_of(results.begin(), results.end(), [](const ConditionResult& r) { return r.passed; });
}

QJsonArray blocksJson(const QList<OcrTextBlock>& blocks) {
  QJsonArray out;
  for (const OcrTextBlock& b : blocks) out.append(blockToJson(b));
  return out;
}

}  // namespace

void UiStateService::cancelWaits() {
  {
    // The flag is set under the mutex so that it cannot change between a waiter's test and its
    // going to sleep, which would lose the wake-up. Notifying after the unlock lets the woken
    // threads take the mutex at once.
    std::lock_guard lock(m_cancel->mutex);
    m_cancel->cancelled = true;
  }
  m_cancel->wake.notify_all();
}

// Sleeps one poll interval or what is left of the deadline, whichever is shorter: with 50 ms left
// and an interval of 200 it sleeps 50. False means the wait was cancelled.
bool UiStateService::pause(const QDeadlineTimer& deadline) const {
  const qint64 left = std::min<qint64>(std::max<qint64>(deadline.remainingTime(), 0), m_pollMs);
  return sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(left));
}

bool UiStateService::sleepUntil(std::chrono::steady_clock::time_point until) const {
  // The request's cancel (its connection closed) wakes the sleep; the wake-up may run after this
  // call, so it holds the shared state, not this frame.
  RequestCancel::WakeOnCancel onCancel([cancel = m_cancel] {
    std::lock_guard lock(cancel->mutex);
    cancel->wake.notify_all();
  });
  std::unique_lock lock(m_cancel->mutex);
  const auto ended = [&] { return m_cancel->cancelled || onCancel.cancelled(); };
  // The predicate is tested before sleeping and after each wake-up, so a cancel that came earlier
  // returns at once and a stray wake-up goes back to sleep. A time already past does not block.
  m_cancel->wake.wait_until(lock, until, ended);
  // Asked once more under the lock, so a cancel that coincides with the end of the sleep still
  // counts as a cancel.
  return !ended();
}

// Called after a sleep has returned false. A cancel of the service takes precedence; otherwise it
// was the request that was given up.
QString UiStateService::cancelReason() const {
  std::lock_guard lock(m_cancel->mutex);
  return m_cancel->cancelled ? kWaitCancelled : kWaitAbandoned;
}

// Recognises the failure by its exact text, so kOcrReadFailed must reach this point without a
// prefix. Other errors get the caller's code.
int UiStateService::codeForError(const QString& error, int otherwise) {
  return error == kOcrReadFailed ? 503 : otherwise;
}

bool UiStateService::getOcrResult(const QString& deviceId, OcrResult& out, bool& fromCache, QString& error) const {
  const ScreenRead read = readScreen(m_context, deviceId, kOcrNotReadyLong);
  fromCache = read.fromCache;
  error = read.error;
  out = read.result;
  return read.ok();
}

// Differs from getOcrResult in its error texts and in not reporting whether the cache answered;
// the read itself is the same.
bool UiStateService::captureOcr(const QString& deviceId, OcrResult& out, QString& error) const {
  const ScreenRead read =
      readScreen(m_context, deviceId, kOcrNotReadyShort, QStringLiteral("Failed to convert frame to image"));
  error = read.error;
  out = read.result;
  return read.ok();
}

QString UiStateService::foregroundWindowTitle() { return {}; }

// Only an unknown device makes this fail. When recognition is not possible the state still goes
// out, with screen size and title but no blocks, and the reason is only logged.
bool UiStateService::getUiState(const QString& deviceId, UiState& out, QString& error) const {
  const ScreenSource::Connection connection = m_context.source->connection(deviceId);
  if (!connection.found) {
    error = QStringLiteral("Device not found: %1").arg(deviceId);
    return false;
  }
  out = UiState();
  out.deviceId = deviceId;
  out.screenWidth = connection.width;
  out.screenHeight = connection.height;
  out.activeWindowTitle = foregroundWindowTitle();
  QString readError;
  if (!getOcrResult(deviceId, out.ocr, out.fromCache, readError)) {
    LOG_WARN("UiStateService: recognition skipped for {}: {}", deviceId, readError);
    out.ocr = OcrResult();
    out.fromCache = false;
  }
  // readError is kept apart and error cleared, so a skipped recognition does not look like a
  // failed call.
  error.clear();
  return true;
}

// False has two meanings: with an error text the read failed, with an empty one the text is not on
// the screen. Callers have to look at error before they trust the answer.
bool UiStateService::findText(const QString& deviceId, const QString& text, bool exact, bool ignoreCase,
                              OcrTextBlock& match, QString& error) const {
  OcrResult ocr;
  bool fromCache = false;
  if (!getOcrResult(deviceId, ocr, fromCache, error)) return false;
  error.clear();
  return firstMatch(ocr, text, exact, ignoreCase, match);
}

// Succeeds on the first read that shows the text. Timeout, cancel and a failed read all return
// false with a text in error, so false never comes with an empty error.
bool UiStateService::waitForText(const QString& deviceId, const QString& text, bool exact, bool ignoreCase,
                                 int timeoutMs, OcrTextBlock& match, QString& error) const {
  // A negative budget fails without a single read, while 0 still reads once.
  if (timeoutMs < 0) {
    error = timeoutText(text, timeoutMs);
    return false;
  }
  // The value is replaced, so the steps, the deadline and the timeout text all use the kept
  // budget.
  timeoutMs = keptBudget(timeoutMs);
  // Reads at 0, 200, 400 ... ms of the budget, on the wall clock (reading and recognising count
  // as well as sleeping), as long as the step lies within the budget: 250 ms reads twice, 400 ms
  // three times. After the last read the wait sleeps out the rest of the budget and fails.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
  for (qint64 step = 1;; ++step) {
    OcrResult ocr;
    bool fromCache = false;
    // A failed read ends the whole wait at once; it is not tried again at the next step.
    if (!getOcrResult(deviceId, ocr, fromCache, error)) return false;
    if (firstMatch(ocr, text, exact, ignoreCase, match)) {
      error.clear();
      return true;
    }
    // Steps are counted from start, not from the end of the last read, so slow reads do not push
    // the schedule back. With an interval of 200, a first read of 300 ms leaves the 200 ms step
    // overdue, and the next read begins without a sleep.
    const qint64 nextRead = step * m_pollMs;
    if (nextRead > timeoutMs || Clock::now() >= deadline) {
      // Even this last sleep can be cancelled, and then the cancel reason is reported instead of
      // the timeout.
      if (!sleepUntil(deadline)) {
        error = cancelReason();
        return false;
      }
      error = timeoutText(text, timeoutMs);
      return false;
    }
    if (!sleepUntil(start + std::chrono::milliseconds(nextRead))) {
      error = cancelReason();
      return false;
    }
  }
}

// Judges one condition against a screen already read and does no reading itself, so all conditions
// of a round see the same frame. Each branch fills in a reason, for passes as well as failures.
ConditionResult UiStateService::evaluateCondition(const UiCondition& condition, const OcrResult& ocr,
                                                  const QString& title) {
  // Starts out as failed, so a branch has to set passed explicitly.
  ConditionResult r{condition.type, condition.value, false, {}, {}};
  const QString& v = condition.value;
  // Ignores case and accepts a part of a block: "error" is found in "Network Error 5". The pointer
  // leads into ocr.blocks and is valid only as long as ocr is.
  const auto containing = [&]() -> const OcrTextBlock* {
    for (const OcrTextBlock& b : ocr.blocks)
      if (b.text.contains(v, Qt::CaseInsensitive)) return &b;
    return nullptr;
  };
  if (condition.type == QLatin1String("text_present")) {
    if (const OcrTextBlock* b = containing()) {
      r.passed = true;
      r.actual = b->text;
      r.reason = QStringLiteral("Found \"%1\" in block \"%2\"").arg(v, b->text);
    } else {
      r.reason = QStringLiteral("Text \"%1\" not found on screen").arg(v);
    }
  } else if (condition.type == QLatin1String("text_absent")) {
    // Here a hit is the failure, and actual names the block that is still in the way.
    if (const OcrTextBlock* b = containing()) {
      r.actual = b->text;
      r.reason = QStringLiteral("Text \"%1\" is still present: \"%2\"").arg(v, b->text);
    } else {
      r.passed = true;
      r.reason = QStringLiteral("Text \"%1\" is absent (as expected)").arg(v);
    }
  } else if (condition.type == QLatin1String("text_present_exact")) {
    // Unlike text_present, this compares the whole block with case: "OK" is not met by "ok" or by
    // "OK Cancel".
    const auto it =
        std::find_if(ocr.blocks.begin(), ocr.blocks.end(), [&](const OcrTextBlock& b) { return b.text == v; });
    if (it != ocr.blocks.end()) {
      r.passed = true;
      r.actual = it->text;
      r.reason = QStringLiteral("Exact match \"%1\" found").arg(v);
    } else {
      r.reason = QStringLiteral("Exact text \"%1\" not found on screen").arg(v);
    }
  } else if (condition.type == QLatin1String("window_title_contains")) {
    r.actual = title;
    r.passed = title.contains(v, Qt::CaseInsensitive);
    r.reason = r.passed ? QStringLiteral("Window title \"%1\" contains \"%2\"").arg(title, v)
                        : QStringLiteral("Window title \"%1\" does not contain \"%2\"").arg(title, v);
  } else if (condition.type == QLatin1String("window_title_equals")) {
    r.actual = title;
    r.passed = title == v;
    r.reason = r.passed ? QStringLiteral("Window title matches \"%1\"").arg(v)
                        : QStringLiteral("Window title is \"%1\", expected \"%2\"").arg(title, v);
  } else {
    // A misspelt type is a failed condition rather than an error, so the other conditions are
    // still judged and reported.
    r.reason = QStringLiteral("Unknown condition type: \"%1\"").arg(condition.type);
  }
  return r;
}

// Reads the screen once and does not wait. If the read fails, results stays empty and only the
// summary tells why.
AssertionResult UiStateService::assertScreenState(const QString& deviceId, const QList<UiCondition>& conditions) const {
  AssertionResult result;
  OcrResult ocr;
  QString error;
  if (!captureOcr(deviceId, ocr, error)) {
    result.summary = QStringLiteral("OCR error: %1").arg(error);
    return result;
  }
  const QString title = foregroundWindowTitle();
  // Evaluation does not stop at the first failure, so the summary can name every condition that
  // was not met.
  for (const UiCondition& c : conditions) result.results.append(evaluateCondition(c, ocr, title));
  if (allPassed(result.results)) {
    result.allPassed = true;
    result.summary = QStringLiteral("All %1 condition(s) satisfied").arg(conditions.size());
  } else {
    result.summary = QStringLiteral("Assertion failed: %1").arg(failedReasons(result.results));
  }
  return result;
}

// Repeats read and check until all conditions hold in the same frame. Conditions met in different
// rounds do not add up.
AssertionResult UiStateService::verifyActionResult(const QString& deviceId, const QList<UiCondition>& conditions,
                                                   int timeoutMs) const {
  AssertionResult result;
  OcrResult ocr;
  QString error;
  if (!captureOcr(deviceId, ocr, error)) {
    result.summary = QStringLiteral("OCR error: %1").arg(error);
    return result;
  }
  // The budget starts after the first read, so a slow first recognition does not use it up;
  // waitForText counts its reads in. The lower bound of 0 matters because a QDeadlineTimer made
  // from a negative number never expires.
  const QDeadlineTimer deadline{qint64(std::max(keptBudget(timeoutMs), 0))};
  for (;;) {
    const QString title = foregroundWindowTitle();
    // Emptied in each round, so the reply shows the last frame checked and not a history.
    result.results.clear();
    // Reached only by direct callers: the API function refuses an empty list before it calls.
    if (conditions.isEmpty()) {
      result.allPassed = true;
      result.summary = QStringLiteral("All 0 condition(s) passed");
      return result;
    }
    for (const UiCondition& c : conditions) result.results.append(evaluateCondition(c, ocr, title));
    if (allPassed(result.results)) {
      result.allPassed = true;
      result.summary = QStringLiteral("All %1 condition(s) passed").arg(conditions.size());
      return result;
    }
    // Tested after the check, not before it, so the read that follows the last pause is still
    // judged. A budget of 0 gives exactly one check.
    if (deadline.hasExpired()) {
      result.timedOut = true;
      result.summary = QStringLiteral("Verification failed: %1").arg(failedReasons(result.results));
      return result;
    }
    // A cancelled wait keeps the results of its last round but does not set timedOut.
    if (!pause(deadline)) {
      result.summary = QStringLiteral("OCR error: %1").arg(cancelReason());
      return result;
    }
    if (!captureOcr(deviceId, ocr, error)) {
      result.summary = QStringLiteral("OCR error: %1").arg(error);
      return result;
    }
  }
}

// Compares the current screen with an earlier one that the caller names by hash. The earlier text
// comes from the result cache, so the comparison works only while that entry has not been evicted.
ScreenDiff UiStateService::screenDiffSummary(const QString& deviceId, const QString& fromHash, QString& error) const {
  ScreenDiff diff;
  diff.fromHash = fromHash;
  OcrResult current;
  if (!captureOcr(deviceId, current, error)) return diff;
  error.clear();
  diff.toHash = current.frameHash;
  if (fromHash == diff.toHash) {
    diff.summary = QStringLiteral("No screen change detected (same frame)");
    return diff;
  }
  OcrResult baseline;
  // Without a baseline all current blocks count as added, and hasChanges is true even if the
  // screen shows no text.
  if (fromHash.isEmpty() || !m_context.cache->lookup(fromHash, baseline)) {
    diff.added = current.blocks;
    diff.hasChanges = true;
    diff.summary = QStringLiteral("No baseline available for hash \"%1\"; current frame has %2 text block(s)")
                       .arg(fromHash)
                       .arg(current.blocks.size());
    return diff;
  }
  // Compared by text alone, so position and number do not count: two "OK" blocks before and one
  // now give no difference. A changed character shows as one block removed and one added, as with
  // "10:41" and "10:42".
  QSet<QString> before, after;
  for (const OcrTextBlock& b : baseline.blocks) before.insert(b.text);
  for (const OcrTextBlock& b : current.blocks) after.insert(b.text);
  for (const OcrTextBlock& b : current.blocks)
    if (!before.contains(b.text)) diff.added.append(b);
  for (const OcrTextBlock& b : baseline.blocks)
    if (!after.contains(b.text)) diff.removed.append(b);
  const auto quoted = [](const QList<OcrTextBlock>& blocks) {
    QStringList texts;
    for (const OcrTextBlock& b : blocks) texts << QLatin1Char('"') + b.text + QLatin1Char('"');
    return texts.join(QStringLiteral(", "));
  };
  QStringList parts;
  if (!diff.added.isEmpty()) parts << QStringLiteral("appeared: %1").arg(quoted(diff.added));
  if (!diff.removed.isEmpty()) parts << QStringLiteral("disappeared: %1").arg(quoted(diff.removed));
  // The frames can differ in pixels while their texts agree; then hasChanges is false although the
  // two hashes differ.
  diff.hasChanges = !parts.isEmpty();
  diff.summary = diff.hasChanges
                     ? parts.join(QStringLiteral("; "))
                     : QStringLiteral("Screen text content unchanged (same text blocks, possibly repositioned)");
  return diff;
}

QJsonObject UiStateService::uiStateToJson(const UiState& s) {
  return QJsonObject{
      {QStringLiteral("deviceId"), s.deviceId},
      {QStringLiteral("screen"),
       QJsonObject{{QStringLiteral("width"), s.screenWidth}, {QStringLiteral("height"), s.screenHeight}}},
      {QStringLiteral("ocr"), QJsonObject{{QStringLiteral("blocks"), blocksJson(s.ocr.blocks)},
                                          {QStringLiteral("frameHash"), s.ocr.frameHash},
                                          {QStringLiteral("fromCache"), s.fromCache}}},
      {QStringLiteral("activeWindow"), QJsonObject{{QStringLiteral("title"), s.activeWindowTitle}}},
  };
}

QJsonObject UiStateService::assertionToJson(const AssertionResult& a) {
  QJsonArray results;
  for (const ConditionResult& r : a.results)
    results.append(QJsonObject{{QStringLiteral("type"), r.type},
                               {QStringLiteral("value"), r.value},
                               {QStringLiteral("passed"), r.passed},
                               {QStringLiteral("actual"), r.actual},
                               {QStringLiteral("reason"), r.reason}});
  return QJsonObject{{QStringLiteral("allPassed"), a.allPassed},
                     {QStringLiteral("timedOut"), a.timedOut},
                     {QStringLiteral("results"), results},
                     {QStringLiteral("summary"), a.summary}};
}

QJsonObject UiStateService::screenDiffToJson(const ScreenDiff& d) {
  return QJsonObject{{QStringLiteral("fromHash"), d.fromHash},           {QStringLiteral("toHash"), d.toHash},
                     {QStringLiteral("hasChanges"), d.hasChanges},       {QStringLiteral("added"), blocksJson(d.added)},
                     {QStringLiteral("removed"), blocksJson(d.removed)}, {QStringLiteral("summary"), d.summary}};
}

// A missing key and a value that is not a string both become empty, and readConditions then drops
// the entry. So {"type": "text_present", "value": 5} is ignored, not read as "5".
UiCondition UiStateService::conditionFromJson(const QJsonObject& o) {
  const auto text = [&](const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
  };
  return UiCondition{text("type"), text("value")};
}

namespace screen {
namespace {

const QString kDeviceId = QStringLiteral("deviceId");

// The conditions of assertScreenState and verifyActionResult, or the 400 reply that refuses them.
bool readConditions(const ApiArgs& args, QList<UiCondition>& out, QJsonObject& refusal) {
  QJsonArray list = args.list(QStringLiteral("expectations"));
  // "conditions" is looked at only when "expectations" is missing or empty; the two lists are
  // never merged.
  if (list.isEmpty()) list = args.list(QStringLiteral("conditions"));
  if (list.isEmpty()) {
    refusal = replyError(400, QStringLiteral("Missing 'expectations' array"));
    return false;
  }
  // Entries without a type or value are left out silently and the rest go on: of three entries
  // with one incomplete, two are checked. Unknown types pass here and fail later, in
  // evaluateCondition.
  for (const QJsonValue& v : list) {
    const UiCondition c = UiStateService::conditionFromJson(v.toObject());
    if (!c.type.isEmpty() && !c.value.isEmpty()) out.append(c);
  }
  if (out.isEmpty()) {
    refusal = replyError(400, QStringLiteral("No valid conditions in 'expectations'"));
    return false;
  }
  return true;
}

}  // namespace

// The 404 stands for an unknown device only, because a failed recognition still yields a state.
QJsonObject getUiState(const UiStateService& service, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  UiState state;
  QString error;
  if (!service.getUiState(deviceId, state, error)) return replyError(404, error);
  return replyResult(UiStateService::uiStateToJson(state));
}

QJsonObject assertTextPresent(const UiStateService& service, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  const QString query = args.text(QStringLiteral("text"));
  OcrTextBlock match;
  QString error;
  const bool present = service.findText(deviceId, query, args.boolean(QStringLiteral("exact")),
                                        args.boolean(QStringLiteral("ignoreCase")), match, error);
  // Tests the error text because present is false for a failed read as well. Without this, a
  // failed read would be answered as "not present".
  if (!error.isEmpty()) return replyError(503, error);
  QJsonObject result{{kDeviceId, deviceId}, {QStringLiteral("query"), query}, {QStringLiteral("present"), present}};
  if (present) result.insert(QStringLiteral("match"), blockToJson(match));
  return replyResult(result);
}

QJsonObject waitForText(const UiStateService& service, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  const QString query = args.text(QStringLiteral("text"));
  OcrTextBlock match;
  QString error;
  const bool found = service.waitForText(deviceId, query, args.boolean(QStringLiteral("exact")),
                                         args.boolean(QStringLiteral("ignoreCase")),
                                         args.integer(QStringLiteral("timeoutMs")), match, error);
  // A timeout also arrives as an error text and is answered with 500, while a failed recognition
  // gets 503. A result reply therefore means the text was found.
  if (!error.isEmpty()) return replyError(UiStateService::codeForError(error, 500), error);
  QJsonObject result{{kDeviceId, deviceId}, {QStringLiteral("query"), query}, {QStringLiteral("found"), found}};
  if (found) result.insert(QStringLiteral("match"), blockToJson(match));
  return replyResult(result);
}

QJsonObject assertScreenState(const UiStateService& service, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  QList<UiCondition> conditions;
  QJsonObject refusal;
  if (!readConditions(args, conditions, refusal)) return refusal;
  // Conditions that do not hold are still a result reply, with allPassed false; so is a failed
  // read, told only in the summary. Error replies come from readConditions alone.
  return replyResult(UiStateService::assertionToJson(service.assertScreenState(deviceId, conditions)));
}

QJsonObject verifyActionResult(const UiStateService& service, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  QList<UiCondition> conditions;
  QJsonObject refusal;
  if (!readConditions(args, conditions, refusal)) return refusal;
  // Timeout and cancel come back inside the result too, so a client has to look at allPassed,
  // timedOut and summary rather than wait for an error.
  return replyResult(UiStateService::assertionToJson(
      service.verifyActionResult(deviceId, conditions, args.integer(QStringLiteral("timeoutMs")))));
}

QJsonObject screenDiffSummary(const UiStateService& service, const ApiArgs& args) {
  const QString deviceId = args.deviceId();
  QString error;
  const ScreenDiff diff = service.screenDiffSummary(deviceId, args.text(QStringLiteral("fromHash")), error);
  // Only a failed read of the current screen sets error; a missing baseline is a normal result.
  if (!error.isEmpty()) return replyError(UiStateService::codeForError(error, 500), error);
  return replyResult(UiStateService::screenDiffToJson(diff));
}

}  // namespace screen
}  // namespace tessaly
