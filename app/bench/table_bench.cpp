// TYTable's cost per page jump (run by hand, headless): the table shown 400 px high, its rows
// moved 100 at a time from top to bottom, with an array of records and with a ListModel of the
// same records, at 1,000, 10,000 and 50,000 rows.
//  - Floor: the cheapest way to show the same rows: a bare ListView of the same size over the
//    same model whose rows are three plain Text cells of the table's row height and font, moved
//    by the same jumps, measured in the same run with the two taken in turns.
//  - Goals: a table jump at most 3x the bare list's (its rows also carry a hover area, the
//    selection and alternating colours, an accessible name and columns made by a Repeater), and
//    a jump at 50,000 rows at most 2x one at 1,000 (a jump costs the rows it shows, whatever the
//    model holds).
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tessaly/bench_support.h"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

namespace {

constexpr const char* kProgram = "app_table_bench";

constexpr const char* kScene = R"(
import QtQuick
import Tessaly 1.0

Item {
    id: scene

    width: 600
    height: 400
    property alias table: table

    function records(count) {
        var rows = []
        for (var i = 0; i < count; ++i)
            rows.push({ name: "Device " + i, id: String(100000000 + i), state: i % 3 === 0 ? "online" : "offline" })
        return rows
    }

    function listModel(count) {
        var model = Qt.createQmlObject("import QtQml.Models; ListModel {}", scene)
        var rows = records(count)
        for (var i = 0; i < rows.length; ++i)
            model.append(rows[i])
        return model
    }

    TYTable {
        id: table

        width: 600
        height: 400
        columns: [{ title: "Name", role: "name" }, { title: "ID", role: "id" }, { title: "State", role: "state" }]
    }

    // The floor: the same rows in a bare list (sized like the table's rows by the benchmark).
    ListView {
        id: plain

        // The records, indexed straight (reading an array back out of `model` copies it).
        property var records: null

        objectName: "plainRows"
        x: 600
        clip: true
        delegate: Item {
            id: plainRow

            required property int index
            readonly property var record: typeof plain.records.get === "function" ? plain.records.get(index) : plain.records[index]

            width: ListView.view.width
            height: Theme.buttonHeightMedium

            Row {
                anchors.fill: parent

                Repeater {
                    model: ["name", "id", "state"]

                    delegate: Text {
                        required property var modelData

                        width: plainRow.width / 3
                        height: plainRow.height
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                        text: plainRow.record ? String(plainRow.record[modelData]) : ""
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeMedium
                    }
                }
            }
        }
    }
}
)";

// Milliseconds per jump of `view` over the model that `assign` gives it.
double jumpMs(QQuickItem* scene, QQuickItem* view, const QString& assign, const QString& clear, int count) {
  QQmlExpression fill(qmlContext(scene), scene, assign);
  fill.evaluate();
  if (fill.hasError()) {
    std::fprintf(stderr, "%s\n", qPrintable(fill.error().toString()));
    std::exit(1);
  }
  QCoreApplication::processEvents();
  // Every jump shows rows none of the earlier ones showed.
  const int jumps = std::min(200, count / 100 - 1);
  QElapsedTimer timer;
  timer.start();
  for (int j = 1; j <= jumps; ++j)
    QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, j * 100), Q_ARG(int, 1));
  const double perJump = double(timer.nsecsElapsed()) / 1e6 / jumps;
  QQmlExpression(qmlContext(scene), scene, clear).evaluate();
  QCoreApplication::processEvents();
  return perJump;
}

}  // namespace

int main(int argc, char* argv[]) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/TableScene.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* scene = qobject_cast<QQuickItem*>(root.get());
  if (!scene) {
    std::fprintf(stderr, "the scene did not load: %s\n", qPrintable(component.errorString()));
    return 1;
  }
  QQuickWindow window;
  window.resize(1200, 400);
  scene->setParentItem(window.contentItem());
  window.show();
  auto* table = scene->property("table").value<QQuickItem*>();
  auto* rows = table ? table->findChild<QQuickItem*>(QStringLiteral("rows")) : nullptr;
  auto* plain = scene->findChild<QQuickItem*>(QStringLiteral("plainRows"));
  if (!rows || !plain) {
    std::fprintf(stderr, "no table rows\n");
    return 1;
  }
  plain->setWidth(rows->width());
  plain->setHeight(rows->height());

  namespace bench = tessaly::bench;
  constexpr int kRounds = 3;
  std::map<std::pair<int, std::string>, double> tableMs;
  for (int count : {1000, 10000, 50000}) {
    for (const char* kind : {"array", "ListModel"}) {
      const QString make =
          QStringLiteral("%1(%2)").arg(std::string(kind) == "array" ? "records" : "listModel").arg(count);
      std::vector<double> ours, floor;
      bench::interleave(2, kRounds, [&](int path, int) {
        if (path == 0)
          ours.push_back(jumpMs(scene, rows, "table.model = " + make, QStringLiteral("table.model = null"), count));
        else
          floor.push_back(jumpMs(scene, plain, "plain.records = " + make + "; plain.model = plain.records",
                                 QStringLiteral("plain.model = null; plain.records = null"), count));
      });
      const std::string at = std::string("100-row jump, ") + kind + ", " + std::to_string(count) + " rows";
      const double o = bench::percentile(ours, 0.5), f = bench::percentile(floor, 0.5);
      tableMs[{count, kind}] = o;
      bench::figure(kProgram, at, o, "ms");
      bench::figure(kProgram, at + ": bare list (floor)", f, "ms");
      bench::at_most(kProgram, at + ": table / bare list", o / f, "x", 3);
    }
  }
  for (const char* kind : {"array", "ListModel"})
    bench::at_most(kProgram, std::string("100-row jump, ") + kind + ": 50,000 rows / 1,000 rows",
                   tableMs[{50000, kind}] / tableMs[{1000, kind}], "x", 2);
  return 0;
}
