// The session window's models against the client manager fed by a small engine peer: recorded
// engine messages replayed through the framed channel, and the rows, roles and change ranges
// the models report; the transfer list's matching rules.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qmlmodule/SessionListModel.h"
#include "qmlmodule/TransferListModel.h"
#include "core/LocalConfigCenter.h"
#include "engine_peer.h"
#include "manager/engine/ClientManager.h"
#include "test_support.h"

using engine_testing::EnginePeer;
using tessaly::ClientManager;
using tessaly::SessionListModel;
using tessaly::TransferListModel;

namespace {

QJsonObject fixture(const char* name) {
  QFile f(QStringLiteral(TESSALY_TEST_DATA "/") + QLatin1String(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Every dataChanged of a model as "row:role,role" (one row per report), in order.
class ChangeLog {
public:
  explicit ChangeLog(QAbstractItemModel* model) : m_model(model) {
    m_connection = QObject::connect(model, &QAbstractItemModel::dataChanged,
                                    [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                                      QStringList names;
                                      for (int role : roles)
                                        names.append(QString::fromLatin1(m_model->roleNames().value(role)));
                                      const QString rows = from.row() == to.row()
                                                               ? QString::number(from.row())
                                                               : QStringLiteral("%1-%2").arg(from.row()).arg(to.row());
                                      m_entries.append(rows + QLatin1Char(':') + names.join(QLatin1Char(',')));
                                    });
  }
  ~ChangeLog() { QObject::disconnect(m_connection); }
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  QStringList take() {
    QStringList out;
    out.swap(m_entries);
    return out;
  }

private:
  QAbstractItemModel* m_model;
  QStringList m_entries;
  QMetaObject::Connection m_connection;
};

struct SessionModels : ::testing::Test {
  void SetUp() override {
    testing_support::logDir();
    ASSERT_NE(testing_support::settingsStore(), nullptr);
    ASSERT_TRUE(peer.ready());
    client.setNativeMessaging(peer.channel());
    client.transfers()->setDownloadDir(downloads.path());
    for (const char* device : {"300000001", "300000002", "300000003"})
      ASSERT_EQ(client.connectToHost(device, "code", "token", "wss://s"), device);
    peer.takeSent();
    sessions.setClientManager(&client);
    transfers.setClientManager(&client);
  }
  QVariant role(int row, int role) const { return sessions.data(sessions.index(row), role); }
  void deliver(QJsonObject message, const QString& connectionId = QStringLiteral("conn_1")) {
    if (!message.contains("connectionId")) message.insert("connectionId", connectionId);
    peer.deliver(message);
  }

  EnginePeer peer;
  ClientManager client;
  QTemporaryDir downloads;
  SessionListModel sessions;
  TransferListModel transfers;
};

}  // namespace

TEST_F(SessionModels, replayed_engine_messages_change_one_row_and_only_their_roles) {
  sessions.addConnection("300000001");
  sessions.addConnection("300000002");
  ChangeLog log(&sessions);
  const QJsonArray steps = fixture("session_replay.json").value("steps").toArray();
  ASSERT_FALSE(steps.isEmpty());
  for (const QJsonValue& v : steps) {
    const QJsonObject step = v.toObject();
    QStringList want;
    for (const QJsonValue& c : step.value("changes").toArray())
      want.append(QString::number(c.toArray().at(0).toInt()) + QLatin1Char(':') +
                  c.toArray().at(1).toVariant().toStringList().join(QLatin1Char(',')));
    deliver(step.value("message").toObject());
    EXPECT_EQ(log.take(), want) << QJsonDocument(step.value("message").toObject()).toJson().toStdString();
  }

  EXPECT_EQ(sessions.stateAt(0), "connected");
  EXPECT_EQ(sessions.stateAt(1), "failed");
  EXPECT_TRUE(role(0, SessionListModel::SupportsFileTransferRole).toBool());
  EXPECT_FALSE(role(0, SessionListModel::SupportsLockWorkstationRole).toBool());
  const QVariantList displays = role(0, SessionListModel::DisplaysRole).toList();
  ASSERT_EQ(displays.size(), 1);
  EXPECT_EQ(displays.at(0).toMap().value("displayName"), "Test Desk");
  EXPECT_EQ(role(0, SessionListModel::ActiveDisplayIndexRole), 0);
  EXPECT_EQ(role(1, SessionListModel::ActiveDisplayIndexRole), -1);
  EXPECT_EQ(role(1, SessionListModel::VirtualDisplaysRole).toList().value(0).toMap().value("width"), 1920);
  EXPECT_TRUE(role(0, SessionListModel::VirtualDisplaysRole).toList().isEmpty());

  // Statistics: the report's timings; the rate waits for the view's first frame size.
  QVariantMap s = sessions.statisticsOf("300000001").toMap();
  EXPECT_EQ(s.value("codec"), "I420");
  EXPECT_EQ(s.value("bandwidthKbps").toDouble(), 2048.5);
  EXPECT_EQ(s.value("frameQuality").toDouble(), 100);
  EXPECT_EQ(s.value("encodedRectWidth").toInt(), 1280);
  EXPECT_EQ(s.value("frameRate").toInt(), 0);
  QSignalSpy sized(&sessions, &SessionListModel::frameSizeChanged);
  sessions.recordFrameSize("300000001", 1280, 900);
  sessions.recordFrameSize("300000001", 1280, 900);
  sessions.recordFrameSize("300000001", 0, 900);
  ASSERT_EQ(sized.size(), 1);
  EXPECT_EQ(sized.at(0), (QVariantList{"300000001", 1280, 900}));
  EXPECT_EQ(log.take(), QStringList{"0:statistics"});
  deliver(steps.at(5).toObject().value("message").toObject());
  s = sessions.statisticsOf("300000001").toMap();
  EXPECT_EQ(s.value("frameRate").toInt(), 30);
  sessions.recordFrameSize("300000001", 1920, 1080);
  s = sessions.statisticsOf("300000001").toMap();
  EXPECT_EQ((QList<int>{s.value("frameWidth").toInt(), s.value("originalWidth").toInt(), s.value("frameRate").toInt()}),
            (QList<int>{1920, 1280, 30}));
  // The route: texts and candidates, missing texts empty.
  s = sessions.statisticsOf("300000002").toMap();
  EXPECT_EQ(s.value("routeType"), "stun");
  EXPECT_EQ(s.value("localCandidates").toList().value(0).toMap().value("type"), "srflx");
  EXPECT_TRUE(s.value("remoteCandidates").toList().isEmpty());

  // A device without a tab changed no row; a tab opened on it shows its last display list, and
  // statistics start from the defaults.
  sessions.addConnection("300000003");
  EXPECT_EQ(role(2, SessionListModel::DisplaysRole).toList().size(), 2);
  EXPECT_EQ(role(2, SessionListModel::ActiveDisplayIndexRole), 1);
  EXPECT_EQ(sessions.statisticsOf("300000003").toMap(), SessionListModel::defaultStatistics());
  // A new state starts the round trip anew.
  deliver(QJsonObject{{"type", "performanceStatsUpdate"}, {"totalLatencyMs", 42}});
  EXPECT_EQ(sessions.statisticsOf("300000001").toMap().value("ping").toDouble(), 42);
  deliver(QJsonObject{{"type", "connectionStateChanged"}, {"state", "connected"}});
  EXPECT_EQ(sessions.statisticsOf("300000001").toMap().value("ping").toDouble(), 0);
}

TEST_F(SessionModels, rows_come_and_go_whole_and_a_dropped_manager_is_not_followed) {
  QSignalSpy count(&sessions, &SessionListModel::countChanged);
  EXPECT_EQ(sessions.addConnection("300000001"), 0);
  EXPECT_EQ(sessions.addConnection("300000002"), 1);
  EXPECT_EQ(sessions.addConnection("300000001"), 0);
  EXPECT_EQ((QList<int>{sessions.count(), int(count.size())}), (QList<int>{2, 2}));
  EXPECT_EQ(sessions.stateAt(1), "connecting");
  {
    // A state set by hand: one report of the one role, none for a repeat or an unknown device.
    ChangeLog log(&sessions);
    sessions.updateState("300000002", "connected");
    sessions.updateState("300000002", "connected");
    sessions.updateState("399999999", "connected");
    EXPECT_EQ(log.take(), QStringList{"1:state"});
  }
  deliver(QJsonObject{{"type", "performanceStatsUpdate"}, {"totalLatencyMs", 7}});
  sessions.removeConnection(0);
  sessions.removeConnection(5);
  EXPECT_EQ(sessions.deviceIdAt(0), "300000002");
  EXPECT_EQ(sessions.indexOf("300000001"), -1);
  // Reopened: the statistics of the closed tab went with it.
  sessions.addConnection("300000001");
  EXPECT_EQ(sessions.statisticsOf("300000001").toMap().value("ping").toDouble(), 0);

  sessions.setClientManager(nullptr);
  transfers.setClientManager(nullptr);
  ChangeLog log(&sessions);
  deliver(QJsonObject{{"type", "connectionStateChanged"}, {"state", "connected"}});
  deliver(QJsonObject{{"type", "fileDownloadStarted"}, {"transferId", "d1"}, {"filename", "a"}, {"totalBytes", 1}});
  EXPECT_TRUE(log.take().isEmpty());
  EXPECT_EQ(transfers.count(), 0);
  const int beforeClear = int(count.size());
  sessions.clear();
  sessions.clear();
  EXPECT_EQ(sessions.count(), 0);
  EXPECT_EQ(int(count.size()), beforeClear + 1);
  EXPECT_EQ(sessions.deviceIdAt(0), "");
}

TEST_F(SessionModels, transfers_match_engine_reports_to_rows) {
  ChangeLog log(&transfers);
  QSignalSpy completed(&transfers, &TransferListModel::transferCompleted);
  QSignalSpy failed(&transfers, &TransferListModel::transferFailed);
  QSignalSpy active(&transfers, &TransferListModel::activeCountChanged);
  auto report = [&](const char* type, QJsonObject fields) {
    fields.insert("type", type);
    deliver(fields);
  };
  auto column = [&](int role) {
    QStringList out;
    for (int i = 0; i < transfers.count(); ++i) out.append(transfers.data(transfers.index(i), role).toString());
    return out;
  };
  transfers.addUpload("300000001", "same.bin");
  transfers.addUpload("300000001", "same.bin");
  transfers.addUpload("300000001", "My File.txt");
  EXPECT_EQ(transfers.activeCount(), 3);

  // The first report of an ID claims the oldest unnamed row of its file name: the engine names
  // uploads in the order they were asked.
  report("fileTransferProgress",
         {{"transferId", "t1"}, {"filename", "same.bin"}, {"bytesSent", 50}, {"totalBytes", 200}});
  report("fileTransferProgress", {{"transferId", "t2"}, {"filename", "same.bin"}, {"bytesSent", 0}, {"totalBytes", 0}});
  report("fileTransferProgress",
         {{"transferId", "t1"}, {"filename", "same.bin"}, {"bytesSent", 500}, {"totalBytes", 200}});
  EXPECT_EQ(log.take(), (QStringList{"0:transferId,progress", "1:transferId", "0:progress"}));
  EXPECT_EQ(transfers.get(0).toMap().value("progress").toDouble(), 1.0);
  // Complete by name for a row without ID; an error without an ID falls on the unnamed upload,
  // and a failure of a cancelled row leaves it cancelled, untold.
  report("fileTransferComplete", {{"transferId", "t3"}, {"filename", "My File.txt"}});
  EXPECT_EQ(log.take(), QStringList{"2:transferId,progress,status"});
  transfers.addUpload("300000001", "late.bin");
  report("fileTransferError", {{"transferId", ""}, {"errorMessage", "Connection lost"}});
  EXPECT_EQ(column(TransferListModel::StatusRole), (QStringList{"uploading", "uploading", "complete", "error"}));
  transfers.markCancelled(0, "Cancelled");
  report("fileTransferError", {{"transferId", "t1"}, {"errorMessage", "Cancelled"}});
  EXPECT_EQ(transfers.get(0).toMap().value("status"), "cancelled");
  report("fileTransferError", {{"transferId", "t2"}, {"errorMessage", "disk full"}});
  EXPECT_EQ(transfers.get(1).toMap().value("errorMessage"), "disk full");
  EXPECT_EQ(completed.size(), 1);
  EXPECT_EQ(completed.at(0), (QVariantList{"upload", "My File.txt"}));
  ASSERT_EQ(failed.size(), 2);
  EXPECT_EQ(failed.at(1), (QVariantList{"upload", "disk full"}));
  // An upload started elsewhere is listed on its first report.
  report("fileTransferProgress",
         {{"transferId", "p1"}, {"filename", "pasted.png"}, {"bytesSent", 1}, {"totalBytes", 4}});
  EXPECT_EQ(transfers.get(4).toMap().value("direction"), "upload");
  EXPECT_EQ(transfers.activeCount(), 1);

  // Downloads by ID only; an unknown ID changes nothing but its failure is told.
  QSignalSpy started(&transfers, &TransferListModel::downloadStarted);
  report("fileDownloadStarted", {{"transferId", "d1"}, {"filename", "report.pdf"}, {"totalBytes", 10}});
  report("fileDownloadProgress",
         {{"transferId", "zz"}, {"filename", "report.pdf"}, {"bytesReceived", 1}, {"totalBytes", 2}});
  report("fileDownloadProgress",
         {{"transferId", "d1"}, {"filename", "report.pdf"}, {"bytesReceived", 5}, {"totalBytes", 10}});
  report("fileDownloadComplete", {{"transferId", "d1"}, {"filename", "report.pdf"}, {"savePath", "/tmp/d/report.pdf"}});
  log.take();
  EXPECT_EQ(started.size(), 1);
  const QVariantMap d1 = transfers.get(5).toMap();
  EXPECT_EQ(
      (QStringList{d1.value("status").toString(), d1.value("savePath").toString(), d1.value("deviceId").toString()}),
      (QStringList{"complete", "/tmp/d/report.pdf", "300000001"}));
  report("fileDownloadStarted", {{"transferId", "d2"}, {"filename", "big.bin"}, {"totalBytes", 100}});
  transfers.markCancelled(6, "Cancelled");
  report("fileDownloadError", {{"transferId", "d2"}, {"errorMessage", "Cancelled"}});
  report("fileDownloadError", {{"transferId", "gone"}, {"errorMessage", "No such file"}});
  EXPECT_EQ(transfers.get(6).toMap().value("status"), "cancelled");
  EXPECT_EQ(failed.last(), (QVariantList{"download", "No such file"}));
  EXPECT_EQ(failed.size(), 3);

  // Clearing keeps what is under way; the active count followed every status change.
  transfers.clearFinished();
  EXPECT_EQ(column(TransferListModel::FilenameRole), QStringList{"pasted.png"});
  EXPECT_EQ(transfers.activeCount(), 1);
  EXPECT_GE(active.size(), 4);
  EXPECT_TRUE(transfers.get(3).toMap().isEmpty());
  // Reports still find their rows where the removals moved them.
  log.take();
  report("fileTransferProgress",
         {{"transferId", "p1"}, {"filename", "pasted.png"}, {"bytesSent", 2}, {"totalBytes", 4}});
  report("fileTransferComplete", {{"transferId", "p1"}, {"filename", "pasted.png"}});
  EXPECT_EQ(log.take(), (QStringList{"0:progress", "0:progress,status"}));
  EXPECT_EQ((QList<int>{transfers.count(), transfers.activeCount()}), (QList<int>{1, 0}));
}

// A remote side that starts one download again under other names gets one row, and the row names
// the file its actions open. When a session ends (the host goes, or the engine), its rows still
// under way fail and are told; the rows of other sessions go on.
TEST_F(SessionModels, a_transfer_has_one_row_and_a_session_end_fails_its_rows) {
  QSignalSpy failed(&transfers, &TransferListModel::transferFailed);
  QSignalSpy interrupted(&transfers, &TransferListModel::transfersInterrupted);
  auto report = [&](const char* type, QJsonObject fields, const char* connection = "conn_1") {
    fields.insert("type", type);
    deliver(fields, QString::fromLatin1(connection));
  };
  report("fileDownloadStarted", {{"transferId", "d1"}, {"filename", ".bashrc"}, {"totalBytes", 10}});
  for (int i = 0; i < 50; ++i)
    report("fileDownloadStarted",
           {{"transferId", "d1"}, {"filename", QStringLiteral("%1.sh").arg(i)}, {"totalBytes", 10}});
  report("fileDownloadComplete", {{"transferId", "d1"}, {"filename", "7.sh"}, {"savePath", "/d/7.sh"}});
  ASSERT_EQ(transfers.count(), 1);
  EXPECT_EQ(transfers.get(0).toMap().value("filename"), "7.sh");
  EXPECT_EQ(transfers.get(0).toMap().value("savePath"), "/d/7.sh");

  report("fileTransferProgress", {{"transferId", "u1"}, {"filename", "up.bin"}, {"bytesSent", 2}, {"totalBytes", 100}});
  report("fileDownloadStarted", {{"transferId", "d2"}, {"filename", "slow.bin"}, {"totalBytes", 100}});
  transfers.addUpload("300000001", "queued.bin");
  report("fileDownloadStarted", {{"transferId", "d3"}, {"filename", "other.bin"}, {"totalBytes", 100}}, "conn_2");
  report("fileDownloadStarted", {{"transferId", "d4"}, {"filename", "third.bin"}, {"totalBytes", 100}}, "conn_3");
  ASSERT_EQ(transfers.activeCount(), 5);

  report("onHostDisconnected", {});
  auto statuses = [&] {
    QStringList out;
    for (int i = 0; i < transfers.count(); ++i) out.append(transfers.get(i).toMap().value("status").toString());
    return out;
  };
  EXPECT_EQ(statuses(), (QStringList{"complete", "error", "error", "error", "downloading", "downloading"}));
  EXPECT_EQ(transfers.get(2).toMap().value("errorMessage"), "The session ended before the transfer finished");
  EXPECT_EQ(failed.size(), 3);
  ASSERT_EQ(interrupted.size(), 1);
  EXPECT_EQ(interrupted.at(0), (QVariantList{"300000001", 3}));

  client.setNativeMessaging(nullptr);  // the engine is gone: every session ends
  EXPECT_EQ(statuses(), (QStringList{"complete", "error", "error", "error", "error", "error"}));
  EXPECT_EQ(transfers.activeCount(), 0);
  EXPECT_EQ(interrupted.size(), 3);
}

// The engine names uploads in the order they were asked for, and its errors carry no file name:
// an error of an ID no row has falls on the oldest upload of its device the engine has not named
// yet (a cancelled one among them), so each report lands on its own row, none is left uploading
// and none is listed twice.
TEST_F(SessionModels, an_unnamed_error_falls_on_the_oldest_upload_of_its_device) {
  struct Report {
    const char* type;
    const char* connection;
    const char* transferId;
    const char* text;  // file name, or the error's message
  };
  struct Case {
    const char* name;
    QList<QPair<QString, QString>> uploads;  // device, file name, in the order asked for
    int cancelled;                           // the row the person cancels first, -1 for none
    QList<Report> reports;
    QStringList statuses, ids;
    int failures;
  } cases[] = {
      {"a folder dropped with a file",
       {{"300000001", "photos"}, {"300000001", "notes.txt"}},
       -1,
       {{"fileTransferError", "conn_1", "upload_1", "Not a regular file"},
        {"fileTransferProgress", "conn_1", "upload_2", "notes.txt"},
        {"fileTransferComplete", "conn_1", "upload_2", "notes.txt"}},
       {"error", "complete"},
       {"upload_1", "upload_2"},
       1},
      {"two failures before the third file's progress",
       {{"300000001", "a"}, {"300000001", "b"}, {"300000001", "c"}},
       -1,
       {{"fileTransferError", "conn_1", "upload_1", "x"},
        {"fileTransferError", "conn_1", "upload_2", "y"},
        {"fileTransferProgress", "conn_1", "upload_3", "c"}},
       {"error", "error", "uploading"},
       {"upload_1", "upload_2", "upload_3"},
       2},
      {"another device's upload asked for first",
       {{"300000002", "x.bin"}, {"300000001", "photos"}, {"300000001", "notes.txt"}},
       -1,
       {{"fileTransferError", "conn_1", "upload_9", "Not a regular file"}},
       {"uploading", "error", "uploading"},
       {"", "upload_9", ""},
       1},
      {"the failing upload was cancelled",
       {{"300000001", "photos"}, {"300000001", "notes.txt"}},
       0,
       {{"fileTransferError", "conn_1", "upload_1", "Not a regular file"},
        {"fileTransferProgress", "conn_1", "upload_2", "notes.txt"}},
       {"cancelled", "uploading"},
       {"upload_1", "upload_2"},
       0},
      {"an upload already failed without an ID",
       {{"300000001", "a"}, {"300000001", "b"}},
       -1,
       {{"fileTransferError", "conn_1", "", "gone"}, {"fileTransferError", "conn_1", "upload_2", "y"}},
       {"error", "error"},
       {"", "upload_2"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (transfers.count() > 0) transfers.remove(0);
    QSignalSpy failed(&transfers, &TransferListModel::transferFailed);
    for (const auto& [device, name] : c.uploads) transfers.addUpload(device, name);
    if (c.cancelled >= 0) transfers.markCancelled(c.cancelled, "Cancelled");
    for (const Report& r : c.reports) {
      QJsonObject m{{"type", r.type}, {"transferId", r.transferId}};
      if (QByteArray(r.type) == "fileTransferError") {
        m.insert("errorMessage", r.text);
      } else {
        m.insert("filename", r.text);
        m.insert("bytesSent", 1);
        m.insert("totalBytes", 2);
      }
      deliver(m, QString::fromLatin1(r.connection));
    }
    QStringList statuses, ids;
    int active = 0;
    for (int i = 0; i < transfers.count(); ++i) {
      statuses.append(transfers.get(i).toMap().value("status").toString());
      ids.append(transfers.get(i).toMap().value("transferId").toString());
      active += TransferListModel::isActive(statuses.last()) ? 1 : 0;
    }
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(transfers.activeCount(), active);
    EXPECT_EQ(int(failed.size()), c.failures);
  }
}

// A cancel before the engine named the upload is held: the engine's first progress report of it
// makes the cancel due, once. The row stays cancelled through the reports that follow, its end is
// not told, and Clear keeps it while its cancel is owed. A session's end drops what it owed.
TEST_F(SessionModels, a_cancel_before_the_engine_names_an_upload_is_due_once_it_is_named) {
  QSignalSpy due(&transfers, &TransferListModel::cancelDue);
  QSignalSpy completed(&transfers, &TransferListModel::transferCompleted);
  QSignalSpy failed(&transfers, &TransferListModel::transferFailed);
  auto report = [&](const char* type, QJsonObject fields, const char* connection = "conn_1") {
    fields.insert("type", type);
    deliver(fields, QString::fromLatin1(connection));
  };
  auto row = [&](int i, const char* role) { return transfers.get(i).toMap().value(role); };
  transfers.addUpload("300000001", "secret-plans.pdf");
  transfers.addUpload("300000002", "other.bin");
  transfers.markCancelled(0, "Cancelled");
  transfers.markCancelled(1, "Cancelled");
  EXPECT_EQ(transfers.activeCount(), 0);
  transfers.clearFinished();
  ASSERT_EQ(transfers.count(), 2);
  EXPECT_TRUE(due.isEmpty());

  report("fileTransferProgress",
         {{"transferId", "upload_1"}, {"filename", "secret-plans.pdf"}, {"bytesSent", 5}, {"totalBytes", 10}});
  report("fileTransferProgress",
         {{"transferId", "upload_1"}, {"filename", "secret-plans.pdf"}, {"bytesSent", 9}, {"totalBytes", 10}});
  ASSERT_EQ(due.size(), 1);
  EXPECT_EQ(due.at(0), (QVariantList{"upload", "300000001", "upload_1"}));
  report("fileTransferComplete", {{"transferId", "upload_1"}, {"filename", "secret-plans.pdf"}});
  EXPECT_EQ((QVariantList{row(0, "status"), row(0, "transferId"), row(0, "progress")}),
            (QVariantList{"cancelled", "upload_1", 0.0}));
  EXPECT_TRUE(completed.isEmpty());
  EXPECT_EQ(transfers.count(), 2);

  // The other device's session ends before its engine named the upload: nothing is owed any more.
  report("onHostDisconnected", {}, "conn_2");
  transfers.clearFinished();
  EXPECT_EQ(transfers.count(), 0);

  // Named by its failure, a cancelled upload has nothing left to stop.
  transfers.addUpload("300000001", "late.bin");
  transfers.markCancelled(0, "Cancelled");
  report("fileTransferError", {{"transferId", "upload_2"}, {"errorMessage", "Cancelled"}});
  report("fileTransferProgress",
         {{"transferId", "upload_2"}, {"filename", "late.bin"}, {"bytesSent", 1}, {"totalBytes", 10}});
  EXPECT_EQ((QVariantList{row(0, "status"), row(0, "transferId")}), (QVariantList{"cancelled", "upload_2"}));
  EXPECT_EQ(due.size(), 1);
  EXPECT_TRUE(failed.isEmpty());
}

// Many files dropped at once and named by the engine in the order asked for: every row gets its
// own ID and ends complete (what each report costs is app_transfer_list_bench's to measure).
TEST(TransferListScale, many_uploads_named_in_order_each_get_their_own_row) {
  constexpr int kUploads = 50000;
  TransferListModel transfers;
  for (int i = 0; i < kUploads; ++i) transfers.addUpload("300000001", QStringLiteral("file%1.bin").arg(i));
  for (int i = 0; i < kUploads; ++i)
    transfers.applyUploadProgress("300000001", QStringLiteral("upload_%1").arg(i + 1),
                                  QStringLiteral("file%1.bin").arg(i), 1, 2);
  for (int i = 0; i < kUploads; ++i)
    transfers.applyUploadComplete("300000001", QStringLiteral("upload_%1").arg(i + 1),
                                  QStringLiteral("file%1.bin").arg(i));
  for (int i : {0, kUploads / 2, kUploads - 1})
    EXPECT_EQ(transfers.get(i).toMap().value("transferId"), QStringLiteral("upload_%1").arg(i + 1));
  EXPECT_EQ(transfers.activeCount(), 0);
}

TEST(TransferProgress, is_a_fraction_within_zero_and_one) {
  struct Case {
    double done, total, want;
  } cases[] = {{5, 10, 0.5}, {5, 0, 0}, {5, -1, 0}, {-1, 10, 0}, {20, 10, 1}, {1, 1e-320, 1}, {1e308, 1e-308, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(TransferListModel::progressOf(c.done, c.total), c.want) << c.done << "/" << c.total;
}
