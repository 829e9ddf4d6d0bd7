// The session window's transfer list under an engine that reports many transfers (run by hand,
// headless): each download started and then reported once, at 1,000 and 20,000 rows; and as many
// files dropped at once, each upload named by the engine's first report of it (which finds the
// row waiting for its ID), then completed.
//  - Floor: the same reports kept in the plainest structure that does the same work (a list of
//    rows of the same fields and a hash from transfer ID to row: an append per start, a lookup
//    and a field update per report), measured in the same run, the two interleaved.
//  - Goals: the model at most 4x the floor per report at either size (it also tells its views,
//    with the signals of an item model, which row and role changed), and a report at 20,000
//    rows at most 3x one at 1,000 (a lookup, not a pass over the list); the same ratio for the
//    uploads named by their reports.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QList>

#include <cstdio>
#include <string>
#include <vector>

#include "qmlmodule/TransferListModel.h"
#include "tessaly/bench_support.h"

namespace {

namespace bench = tessaly::bench;
constexpr const char* kProgram = "app_transfer_list_bench";

// Microseconds per report (a start and a progress report per transfer).
double modelPerReport(int rows) {
  tessaly::TransferListModel model;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < rows; ++i)
    model.applyDownloadStarted(QStringLiteral("300000001"), QString::number(i), QStringLiteral("f.bin"));
  for (int i = 0; i < rows; ++i) model.applyDownloadProgress(QString::number(i), 1, 2);
  return double(timer.nsecsElapsed()) / 1e3 / (2.0 * rows);
}

// Microseconds per report of an upload: the first names the row waiting for it, the second
// completes it.
double uploadsPerReport(int rows) {
  tessaly::TransferListModel model;
  for (int i = 0; i < rows; ++i) model.addUpload(QStringLiteral("300000001"), QStringLiteral("file%1.bin").arg(i));
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < rows; ++i)
    model.applyUploadProgress(QStringLiteral("300000001"), QStringLiteral("upload_%1").arg(i + 1),
                              QStringLiteral("file%1.bin").arg(i), 1, 2);
  for (int i = 0; i < rows; ++i)
    model.applyUploadComplete(QStringLiteral("300000001"), QStringLiteral("upload_%1").arg(i + 1),
                              QStringLiteral("file%1.bin").arg(i));
  return double(timer.nsecsElapsed()) / 1e3 / (2.0 * rows);
}

// The floor: the same rows and reports without a model.
double plainPerReport(int rows) {
  struct Row {
    QString transferId, deviceId, filename;
    double progress = 0;
    QString status;
  };
  QList<Row> list;
  QHash<QString, int> byId;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < rows; ++i) {
    const QString id = QString::number(i);
    if (byId.contains(id)) continue;
    byId.insert(id, int(list.size()));
    list.append({id, QStringLiteral("300000001"), QStringLiteral("f.bin"), 0, QStringLiteral("downloading")});
  }
  for (int i = 0; i < rows; ++i) {
    const int at = byId.value(QString::number(i), -1);
    if (at >= 0) list[at].progress = 0.5;
  }
  return double(timer.nsecsElapsed()) / 1e3 / (2.0 * rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  modelPerReport(1000);  // warm-up
  plainPerReport(1000);
  constexpr int kRounds = 7;
  const int sizes[2] = {1000, 20000};
  std::vector<double> model[2], plain[2], uploads[2];
  // Paths: the model, the floor and the uploads at each size, in an order that rotates.
  bench::interleave(6, kRounds, [&](int path, int) {
    const int size = path / 3;
    if (path % 3 == 0)
      model[size].push_back(modelPerReport(sizes[size]));
    else if (path % 3 == 1)
      plain[size].push_back(plainPerReport(sizes[size]));
    else
      uploads[size].push_back(uploadsPerReport(sizes[size]));
  });
  bool ok = true;
  double modelUs[2];
  for (int s = 0; s < 2; ++s) {
    const std::string rows = s == 0 ? "1,000" : "20,000";
    modelUs[s] = bench::percentile(model[s], 0.5);
    const double floor = bench::percentile(plain[s], 0.5);
    bench::figure(kProgram, "report, " + rows + " rows", modelUs[s], "us");
    bench::figure(kProgram, "report, " + rows + " rows: list and hash (floor)", floor, "us");
    ok = bench::at_most(kProgram, "report, " + rows + " rows / floor", modelUs[s] / floor, "x", 4) && ok;
  }
  ok = bench::at_most(kProgram, "report at 20,000 rows / at 1,000 rows", modelUs[1] / modelUs[0], "x", 3) && ok;
  const double uploadUs[2] = {bench::percentile(uploads[0], 0.5), bench::percentile(uploads[1], 0.5)};
  bench::figure(kProgram, "upload named and completed, 1,000 rows", uploadUs[0], "us");
  bench::figure(kProgram, "upload named and completed, 20,000 rows", uploadUs[1], "us");
  ok =
      bench::at_most(kProgram, "upload report at 20,000 rows / at 1,000 rows", uploadUs[1] / uploadUs[0], "x", 3) && ok;
  return ok ? 0 : 1;
}
