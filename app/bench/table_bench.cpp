// TYTable's cost per page jump (run by hand, headless): the table shown 400 px high, its rows
// moved 100 at a time from top to bottom, with an array of records and with a ListModel of the
// same records, at 1,000, 10,000 and 50,000 rows. A jump costs the rows it shows, whatever the
// model and however many rows it holds: the ListModel figure is the floor.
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
#include <memory>
#include <string>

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

        anchors.fill: parent
        columns: [{ title: "Name", role: "name" }, { title: "ID", role: "id" }, { title: "State", role: "state" }]
    }
}
)";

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
  window.resize(600, 400);
  scene->setParentItem(window.contentItem());
  window.show();
  auto* table = scene->property("table").value<QQuickItem*>();
  auto* rows = table ? table->findChild<QQuickItem*>(QStringLiteral("rows")) : nullptr;
  if (!rows) {
    std::fprintf(stderr, "no table rows\n");
    return 1;
  }

  for (int count : {1000, 10000, 50000}) {
    for (const char* kind : {"array", "ListModel"}) {
      const bool isArray = std::string(kind) == "array";
      QQmlExpression fill(qmlContext(scene), scene,
                          QStringLiteral("table.model = %1(%2)").arg(isArray ? "records" : "listModel").arg(count));
      fill.evaluate();
      if (fill.hasError()) {
        std::fprintf(stderr, "%s\n", qPrintable(fill.error().toString()));
        return 1;
      }
      QCoreApplication::processEvents();
      // Every jump shows rows none of the earlier ones showed.
      const int jumps = std::min(200, count / 100 - 1);
      QElapsedTimer timer;
      timer.start();
      for (int j = 1; j <= jumps; ++j) {
        QMetaObject::invokeMethod(rows, "positionViewAtIndex", Q_ARG(int, j * 100), Q_ARG(int, 1));
      }
      const double perJump = double(timer.nsecsElapsed()) / 1e6 / jumps;
      tessaly::bench::figure(kProgram, std::string("100-row jump, ") + kind + ", " + std::to_string(count) + " rows",
                             perJump, "ms");
      QQmlExpression(qmlContext(scene), scene, QStringLiteral("table.model = null")).evaluate();
      QCoreApplication::processEvents();
    }
  }
  return 0;
}
