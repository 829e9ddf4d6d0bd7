/*
 * Keeps one row per device and turns reports about that device into row changes that views can
 * follow. Reports come in through the signals connected in setClientManager or through direct
 * calls; the handlers find the row by device ID and leave the rows alone when there is none.
 * Statistics are edited on a copy of the row's map and written back through storeStatistics, which
 * stays silent when nothing differs. Display lists sit in a separate hash keyed by device ID, so
 * they are accepted before a row exists and outlast its removal.
 */
#include "qmlmodule/SessionListModel.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "manager/engine/StateText.h"

namespace tessaly {

namespace {

// A number from a report: missing, non-numeric or non-finite values are 0.
double number(const QVariant& v) {
  bool ok = false;
  const double n = v.toDouble(&ok);
  return ok && std::isfinite(n) ? n : 0.0;
}

// A key missing from a map reads as an invalid variant, a JSON null as a valid but null one; both
// count as not reported.
bool given(const QVariant& v) { return v.isValid() && !v.isNull(); }

// Halves go up, negative values to 0: frame rates are shown whole.
int wholeRate(double rate) { return std::max(0, int(std::floor(rate + 0.5))); }

// Whatever a report holds under the key, the result is a list, so QML can iterate over it without
// a type check.
QVariantList listOf(const QVariant& v) {
  return v.metaType() == QMetaType::fromType<QVariantList>() || v.canConvert<QVariantList>() ? v.toList()
                                                                                             : QVariantList();
}

// Each key has the same name in the report and in the statistics map, so applyStatistics copies
// them in one loop. A key added here also needs an entry in defaultStatistics, or it is missing
// from a row until the first report.
const char* const kTimingKeys[] = {"captureMs",        "encodeMs",         "networkDelayMs", "decodeMs",
                                   "paintMs",          "inputRoundtripMs", "bandwidthKbps",  "packetRate",
                                   "encodedRectWidth", "encodedRectHeight"};
// These have no entry in defaultStatistics: a row's map lacks them until its first route report.
const char* const kRouteTexts[] = {"routeType",           "transportProtocol", "localCandidateType",
                                   "remoteCandidateType", "localAddress",      "remoteAddress"};

// The order is that of Row::supports and of the array built in setCapabilities: entry 2 is file
// transfer in all three. Reordering one alone would report a capability under another's role, and
// the length must stay kCapabilityCount, since the loops run that far.
const int kCapabilityRoles[] = {SessionListModel::SupportsSendAttentionSequenceRole,
                                SessionListModel::SupportsLockWorkstationRole,
                                SessionListModel::SupportsFileTransferRole, SessionListModel::SupportsPrivacyScreenRole,
                                SessionListModel::SupportsVirtualDisplayRole};

}  // namespace

SessionListModel::SessionListModel(QObject* parent) : QAbstractListModel(parent) {}

// Rows of a flat list have no children, so a valid parent gets 0.
int SessionListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
  // An index from another model or past the last row gives an invalid variant instead of reaching
  // at(), which requires a row in range.
  if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() != 0 || index.row() >= count())
    return {};
  const Row& row = m_rows.at(index.row());
  // value() does not insert: a device with no display report yet reads as empty lists and an
  // active index of -1.
  const Displays displays = m_displays.value(row.deviceId);
  switch (role) {
    case DeviceIdRole: return row.deviceId;
    case NameRole: return row.name;
    case StateRole: return row.state;
    case StatisticsRole: return row.statistics;
    case DisplaysRole: return displays.displays;
    case ActiveDisplayIndexRole: return displays.activeIndex;
    case VirtualDisplaysRole: return displays.virtualDisplays;
    default: break;
  }
  // The capability roles are not in the switch; their position in kCapabilityRoles picks the flag.
  for (int i = 0; i < kCapabilityCount; ++i)
    if (role == kCapabilityRoles[i]) return row.supports[std::size_t(i)];
  return {};
}

QHash<int, QByteArray> SessionListModel::roleNames() const {
  return {{DeviceIdRole, "deviceId"},
          {NameRole, "name"},
          {StateRole, "state"},
          {StatisticsRole, "statistics"},
          {DisplaysRole, "displays"},
          {ActiveDisplayIndexRole, "activeDisplayIndex"},
          {VirtualDisplaysRole, "virtualDisplays"},
          {SupportsSendAttentionSequenceRole, "supportsSendAttentionSequence"},
          {SupportsLockWorkstationRole, "supportsLockWorkstation"},
          {SupportsFileTransferRole, "supportsFileTransfer"},
          {SupportsPrivacyScreenRole, "supportsPrivacyScreen"},
          {SupportsVirtualDisplayRole, "supportsVirtualDisplay"}};
}

void SessionListModel::setClientManager(ClientManager* manager) {
  // Setting the same manager again must not connect a second time, or each report would be applied
  // twice.
  if (m_clientManager == manager) return;
  // Drops every connection from the old manager to this model, the lambdas included because they
  // are connected with this model as context. Rows and display lists gathered so far stay.
  if (m_clientManager) disconnect(m_clientManager, nullptr, this, nullptr);
  m_clientManager = manager;
  if (manager) {
    connect(manager, &ClientManager::connectionStateChanged, this,
            [this](const QString& deviceId, const QString& state) { applyConnectionState(deviceId, state); });
    connect(manager, &ClientManager::performanceStatsUpdated, this, &SessionListModel::applyStatistics);
    connect(manager, &ClientManager::routeChanged, this, &SessionListModel::applyRoute);
    connect(manager, &ClientManager::hostCapabilitiesChanged, this, &SessionListModel::setCapabilities);
    connect(manager, &ClientManager::displayListChanged, this,
            [this](const QString& deviceId, const QJsonArray& displays, int activeIndex) {
              applyDisplayList(deviceId, displays.toVariantList(), activeIndex);
            });
    connect(manager, &ClientManager::virtualDisplayStateChanged, this,
            [this](const QString& deviceId, const QJsonObject& state) {
              applyVirtualDisplayState(deviceId, state.toVariantMap());
            });
  }
  Q_EMIT clientManagerChanged();
}

QVariantMap SessionListModel::defaultStatistics() {
  // Some defaults carry meaning. A frameWidth or frameHeight of 0 means no frame was shown yet and
  // holds back the frame rate; an originalWidth of 0 lets recordFrameSize take the first size. A
  // frameQuality of -1 means not reported, which 0 could not express.
  return {{"frameWidth", 0},       {"frameHeight", 0},      {"frameRate", 0},        {"ping", 0},
          {"originalWidth", 0},    {"originalHeight", 0},   {"captureMs", 0},        {"encodeMs", 0},
          {"networkDelayMs", 0},   {"decodeMs", 0},         {"paintMs", 0},          {"totalLatencyMs", 0},
          {"inputRoundtripMs", 0}, {"bandwidthKbps", 0},    {"packetRate", 0},       {"codec", QString()},
          {"frameQuality", -1},    {"encodedRectWidth", 0}, {"encodedRectHeight", 0}};
}

int SessionListModel::addConnection(const QString& deviceId) {
  const int existing = indexOf(deviceId);
  // Adding a device twice leaves its row, state and statistics as they are, and keeps device IDs
  // unique in the list.
  if (existing >= 0) {
    qDebug() << "SessionListModel: device already exists:" << deviceId;
    return existing;
  }
  const int row = count();
  beginInsertRows(QModelIndex(), row, row);
  // The device ID serves as the name too, and the empty braces leave all capabilities false.
  m_rows.append({deviceId, deviceId, QStringLiteral("connecting"), defaultStatistics(), {}});
  endInsertRows();
  Q_EMIT countChanged();
  qDebug() << "SessionListModel: added device:" << deviceId << "total:" << count();
  // This has to follow the insertion: updateState and setCapabilities look the row up by ID and
  // announce a change to a row the views must already know. Without a manager or a record the row
  // stays as inserted.
  if (const auto record = m_clientManager ? m_clientManager->findConnection(deviceId) : std::nullopt) {
    // Every state but those three shows as connecting.
    const RtcStatus::Status rtc = record->rtcState;
    updateState(deviceId, rtc == RtcStatus::Connected || rtc == RtcStatus::Disconnected || rtc == RtcStatus::Failed
                              ? stateText(rtc)
                              : QStringLiteral("connecting"));
    setCapabilities(deviceId, record->supportsSendAttentionSequence, record->supportsLockWorkstation,
                    record->supportsFileTransfer, record->supportsPrivacyScreen, record->supportsVirtualDisplay);
  }
  return row;
}

void SessionListModel::removeConnection(int index) {
  if (index < 0 || index >= count()) return;
  // Copied before the removal, because the log line below still needs it.
  const QString deviceId = m_rows.at(index).deviceId;
  beginRemoveRows(QModelIndex(), index, index);
  m_rows.removeAt(index);
  endRemoveRows();
  Q_EMIT countChanged();
  qDebug() << "SessionListModel: removed device:" << deviceId << "remaining:" << count();
}

void SessionListModel::clear() {
  if (m_rows.isEmpty()) return;
  beginResetModel();
  m_rows.clear();
  endResetModel();
  Q_EMIT countChanged();
}

void SessionListModel::updateState(const QString& deviceId, const QString& state) {
  const int row = indexOf(deviceId);
  // An unchanged state emits nothing, so repeated reports of one state cost the bound views no
  // work.
  if (row < 0 || m_rows[row].state == state) return;
  m_rows[row].state = state;
  changed(row, {StateRole});
  qDebug() << "SessionListModel: updated state:" << deviceId << "->" << state;
}

int SessionListModel::indexOf(const QString& deviceId) const {
  for (int i = 0; i < count(); ++i)
    if (m_rows.at(i).deviceId == deviceId) return i;
  return -1;
}

QString SessionListModel::deviceIdAt(int index) const {
  // An index out of range, such as the -1 that indexOf returns for an unknown device, gives an
  // empty string.
  return index >= 0 && index < count() ? m_rows.at(index).deviceId : QString();
}

QString SessionListModel::stateAt(int index) const {
  return index >= 0 && index < count() ? m_rows.at(index).state : QString();
}

QVariant SessionListModel::statisticsOf(const QString& deviceId) const {
  const int row = indexOf(deviceId);
  return row >= 0 ? m_rows.at(row).statistics : defaultStatistics();
}

void SessionListModel::recordFrameSize(const QString& deviceId, int width, int height) {
  const int row = indexOf(deviceId);
  if (row < 0 || width <= 0 || height <= 0) return;
  QVariantMap s = m_rows.at(row).statistics;
  // A repeated size ends here, so frameSizeChanged fires only on a real change even if the view
  // reports each frame.
  if (s.value("frameWidth").toInt() == width && s.value("frameHeight").toInt() == height) return;
  s.insert("frameWidth", width);
  s.insert("frameHeight", height);
  // If 1920x1080 comes first, it becomes both the frame and the original size; a later 1280x720
  // replaces only the frame size.
  if (s.value("originalWidth").toInt() == 0) {
    s.insert("originalWidth", width);
    s.insert("originalHeight", height);
  }
  // Stored before the signal, so a slot that reads the statistics finds the new size.
  storeStatistics(row, s);
  Q_EMIT frameSizeChanged(deviceId, width, height);
}

void SessionListModel::applyConnectionState(const QString& deviceId, const QString& state) {
  // An empty state keeps the row's present one, yet the ping below is still reset.
  if (!state.isEmpty()) updateState(deviceId, state);
  // A new state starts the round trip anew.
  const int row = indexOf(deviceId);
  if (row < 0) return;
  QVariantMap s = m_rows.at(row).statistics;
  s.insert("ping", 0);
  storeStatistics(row, s);
}

void SessionListModel::applyStatistics(const QString& deviceId, const QVariantMap& report) {
  const int row = indexOf(deviceId);
  if (row < 0) return;
  // Starts from the row's own map, not from the report, so that the frame size, the original size
  // and the route survive.
  QVariantMap s = m_rows.at(row).statistics;
  const double total = number(report.value("totalLatencyMs"));
  // ping and totalLatencyMs are filled from the same reported value; only ping is reset by a new
  // connection state.
  s.insert("ping", total);
  // The rate counts once frames are shown: the view reports the size of the first one.
  if (s.value("frameWidth").toInt() > 0 && s.value("frameHeight").toInt() > 0)
    s.insert("frameRate", wholeRate(number(report.value("frameRate"))));
  // A timing absent from this report becomes 0 and does not keep its previous value.
  for (const char* key : kTimingKeys) s.insert(key, number(report.value(key)));
  s.insert("totalLatencyMs", total);
  s.insert("codec", report.value("codec").toString());
  const QVariant quality = report.value("frameQuality");
  // A reported 0 stays 0, while a missing or null quality becomes -1.
  s.insert("frameQuality", given(quality) ? number(quality) : -1.0);
  storeStatistics(row, s);
}

void SessionListModel::applyRoute(const QString& deviceId, const QVariantMap& route) {
  const int row = indexOf(deviceId);
  if (row < 0) return;
  QVariantMap s = m_rows.at(row).statistics;
  // Every route key is written each time, empty when not given, so nothing of an earlier route
  // lingers beside the new one.
  for (const char* key : kRouteTexts) {
    const QVariant v = route.value(key);
    s.insert(key, given(v) ? v.toString() : QString());
  }
  for (const char* key : {"localCandidates", "remoteCandidates"}) s.insert(key, listOf(route.value(key)));
  storeStatistics(row, s);
}

void SessionListModel::setCapabilities(const QString& deviceId, bool sendAttentionSequence, bool lockWorkstation,
                                       bool fileTransfer, bool privacyScreen, bool virtualDisplay) {
  const int row = indexOf(deviceId);
  if (row < 0) return;
  const std::array<bool, kCapabilityCount> supports = {sendAttentionSequence, lockWorkstation, fileTransfer,
                                                       privacyScreen, virtualDisplay};
  // Collects the roles that differ, for one signal in place of one per flag: if file transfer and
  // privacy screen both turn on, a single dataChanged names those two roles.
  QList<int> roles;
  for (int i = 0; i < kCapabilityCount; ++i) {
    bool& current = m_rows[row].supports[std::size_t(i)];
    if (current == supports[std::size_t(i)]) continue;
    current = supports[std::size_t(i)];
    roles.append(kCapabilityRoles[i]);
  }
  if (!roles.isEmpty()) changed(row, roles);
}

void SessionListModel::applyDisplayList(const QString& deviceId, const QVariantList& displays, int activeIndex) {
  // Creates the entry when the device has none, so a list that arrives before the tab is kept for
  // data() to find later.
  Displays& d = m_displays[deviceId];
  d.displays = displays;
  d.activeIndex = activeIndex;
  const int row = indexOf(deviceId);
  if (row >= 0) changed(row, {DisplaysRole, ActiveDisplayIndexRole});
}

void SessionListModel::applyVirtualDisplayState(const QString& deviceId, const QVariantMap& state) {
  // Only the full report carries the list; the others ask for it (the window sends the query).
  if (state.value("type").toString() != QLatin1String("state")) return;
  // Replaces only the virtual displays; the ordinary list and active index in the same entry are
  // left as they were.
  m_displays[deviceId].virtualDisplays = listOf(state.value("displays"));
  const int row = indexOf(deviceId);
  if (row >= 0) changed(row, {VirtualDisplaysRole});
}

void SessionListModel::storeStatistics(int row, const QVariantMap& statistics) {
  // Handlers may call this after every report, and the comparison keeps equal reports from waking
  // the views. The row must be in range, which callers ensure through indexOf.
  if (m_rows.at(row).statistics == statistics) return;
  m_rows[row].statistics = statistics;
  changed(row, {StatisticsRole});
}

void SessionListModel::changed(int row, const QList<int>& roles) {
  const QModelIndex at = index(row, 0);
  Q_EMIT dataChanged(at, at, roles);
}

}  // namespace tessaly
