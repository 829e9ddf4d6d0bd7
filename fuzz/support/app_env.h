#pragma once
// What the targets of the application's parsers share: one Qt application object, a private
// folder for the settings store (tokens and settings the managers write), and the input split
// into lines.

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/LocalConfigCenter.h"
#include "platform/DataProtector.h"

namespace fuzz_support {

// A temporary folder in memory where there is one: the settings store commits to its database
// file on every change, which on a disk costs a sync each time. Removed at exit (not after a
// crash, when what the store holds may help to read it).
inline std::unique_ptr<QTemporaryDir> memory_dir() {
  if (QDir(QStringLiteral("/dev/shm")).exists())
    return std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tessaly-fuzz-XXXXXX"));
  return std::make_unique<QTemporaryDir>();
}

// Creates the application object and opens the settings store in a temporary folder. Call once,
// from LLVMFuzzerInitialize. The application object is never destroyed: its exit routines would
// run after the database driver's own statics are gone. Qt's messages are dropped (the managers
// report bad input there, by the million).
inline void start_app(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static QCoreApplication* app = new QCoreApplication(*argc, *argv);
  (void)app;
  static const std::unique_ptr<QTemporaryDir> dir = memory_dir();
  core::LocalConfigCenter::instance()->init(
      dir->path() + QStringLiteral("/db"),
      std::make_unique<platform::AesGcmDataProtector>(dir->path() + QStringLiteral("/protect.key")));
}

inline QString scratch_dir() {
  static const std::unique_ptr<QTemporaryDir> dir = memory_dir();
  return dir->path();
}

// The input's lines (without their "\n"), empty lines included.
inline QList<QByteArray> lines(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
}

}  // namespace fuzz_support
