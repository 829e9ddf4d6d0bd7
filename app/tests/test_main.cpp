// Main of the application's GoogleTest programs: a QGuiApplication (headless), then the tests.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "infra/http/HttpRequest.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // Objects the tests handed to deleteLater (sockets, network replies) go while the application
  // object and Qt's network threads still exist, not in the middle of their teardown.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  // Qt's network thread ends with the network access, before the application object.
  if (auto* http = infra::HttpRequest::existing()) http->closeNetwork();
  return status;
}
