/*
 * Turns starting with the session on or off by writing or deleting one desktop entry file, whose
 * presence is the whole state: nothing is cached, and its contents are not looked at. The path is
 * derived afresh from the environment and the application name each time, so a change of either
 * makes later calls act on another file.
 */
#include "platform/AutoStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "infra/file/SaveFile.h"

namespace platform {
namespace {

// A Desktop Entry Exec argument: always quoted; inside the quotes ", `, $ and \ are escaped.
QString quoteArg(const QString& arg) {
  // The argument a$b becomes "a\$b" in the loop and "a\\$b" in the file; a single backslash ends
  // up as four.
  QString out = QStringLiteral("\"");
  for (const QChar c : arg) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      out += QLatin1Char('\\');
    out += c;
  }
  out += QLatin1Char('"');
  // The key file format reads "\\" as one backslash, so each backslash is written twice again,
  // and a literal percent sign is "%%".
  out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  out.replace(QLatin1String("%"), QLatin1String("%%"));
  return out;
}

// A line break would end the value and start a new line of the entry.
QString escapeValue(QString value) {
  value.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return value;
}

}  // namespace

// Arguments are split at spaces, so none can contain one; the program path is quoted whole and
// may.
QString desktopExecLine(const QString& program, const QString& arguments) {
  QString line = quoteArg(program);
  for (const QString& arg : arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    line += QLatin1Char(' ') + quoteArg(arg);
  return line;
}

QString startupShortcutPath() {
  QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative value is ignored like an unset one, as it would depend on the current directory.
  if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome)) {
    const QString home = QDir::homePath();
    if (home.isEmpty()) return {};
    configHome = home + QStringLiteral("/.config");
  }
  const QString name = QCoreApplication::applicationName();
  if (name.isEmpty()) return {};
  return QDir::toNativeSeparators(configHome + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop"));
}

bool isAutoStartEnabled() {
  const QString path = startupShortcutPath();
  return !path.isEmpty() && QFileInfo::exists(path);
}

bool createStartupShortcut(const QString& arguments) {
  const QString path = startupShortcutPath();
  if (path.isEmpty()) return false;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  const QString program = QCoreApplication::applicationFilePath();
  QString text;
  text += QStringLiteral("[Desktop Entry]\nType=Application\n");
  text += QStringLiteral("Name=") + escapeValue(QCoreApplication::applicationName()) + QLatin1Char('\n');
  text += QStringLiteral("Exec=") + desktopExecLine(program, arguments) + QLatin1Char('\n');
  text += QStringLiteral("Path=") + escapeValue(QFileInfo(program).absolutePath()) + QLatin1Char('\n');
  text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
  return infra::saveFile(path, text.toUtf8());
}

bool removeStartupShortcut() {
  const QString path = startupShortcutPath();
  if (path.isEmpty()) return false;
  // exists() follows links and is false for a dangling one, which still has to be deleted.
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
  return QFile::remove(path);
}

void setAutoStart(bool enable, const QString& arguments) {
  if (enable)
    createStartupShortcut(arguments);
  else
    removeStartupShortcut();
}

}  // namespace platform
