#pragma once

#include <QString>

// Start with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<application name>.desktop (~/.config when unset).
namespace platform {

// The entry's full path; empty when no configuration folder is known.
QString startupShortcutPath();
bool isAutoStartEnabled();
// Writes the entry for the running program with the given arguments; true when it was saved.
bool createStartupShortcut(const QString& arguments);
// False when the path is empty; true when no entry exists; otherwise whether it was deleted.
bool removeStartupShortcut();
void setAutoStart(bool enable, const QString& arguments);
// The Exec value for a program path and its arguments, quoted by the Desktop Entry rules.
QString desktopExecLine(const QString& program, const QString& arguments);

}  // namespace platform
