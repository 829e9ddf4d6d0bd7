// The session window's transfer list under an engine that reports many transfers (run by hand,
// headless): each download started and then reported once, at 1,000 and 20,000 rows. A report
// costs a lookup, whatever the number of rows: the cost per report at 20,000 rows is held to a
// small multiple of the one at 1,000 (the floor, measured in the same run).
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <cstdio>
#include <string>

#include "component/TransferListModel.h"
#include "tessaly/bench_support.h"

namespace {

constexpr const char* kProgram = "app_transfer_list_bench";

// Microseconds per report (a start and a progress report per transfer).
double perReport(int rows) {
  tessaly::TransferListModel model;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < rows; ++i)
    model.applyDownloadStarted(QStringLiteral("300000001"), QString::number(i), QStringLiteral("f.bin"));
  for (int i = 0; i < rows; ++i) model.applyDownloadProgress(QString::number(i), 1, 2);
  return double(timer.nsecsElapsed()) / 1e3 / (2.0 * rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  perReport(1000);  // warm-up
  const double floor = perReport(1000);
  const double many = perReport(20000);
  tessaly::bench::figure(kProgram, "report, 1,000 rows", floor, "us");
  tessaly::bench::figure(kProgram, "report, 20,000 rows", many, "us");
  return tessaly::bench::at_most(kProgram, "report at 20,000 rows / at 1,000 rows", many / floor, "x", 3) ? 0 : 1;
}
