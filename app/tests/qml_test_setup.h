#pragma once
// Set-up shared by the Qt Quick Test runners: the look the application starts with, the stores in
// a test's own folder, and the cloud stand-in with the demo account.
#include <QtGui/QFontDatabase>
#include <QtQuickControls2/QQuickStyle>
#include <QString>

#include <memory>

#include "core/LocalConfigCenter.h"
#include "core/UserDataCenter.h"
#include "infra/log/Log.h"
#include "platform/DataProtector.h"

namespace qml_testing {

// The Basic style and the icon font, as start-up sets them. Controls track hover as on a desktop;
// the offscreen platform would switch it off.
inline void applyApplicationLook() {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
  QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
}

// The log, the settings (with a protection key in the folder) and the user data under dir.
inline core::LocalConfigCenter* initStores(const QString& dir) {
  infra::Log::instance()->init(dir + QStringLiteral("/logs"));
  auto* config = core::LocalConfigCenter::instance();
  config->init(dir + QStringLiteral("/db"),
               std::make_unique<platform::AesGcmDataProtector>(dir + QStringLiteral("/protect.key")));
  core::UserDataCenter::instance()->init(dir + QStringLiteral("/db"));
  return config;
}

}  // namespace qml_testing
