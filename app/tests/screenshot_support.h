// What the screenshot programs (pictures for a person to look at, not tests) share: running the
// event loop for a while, a grab once the window has settled, saving with the path printed, the
// output folder from the command line, and the loop over the two Fluent themes and the pages of a
// window that offers applyTheme(theme), showPage(index) and the properties pageCount and pageNames.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtQuick/QQuickWindow>

#include <cstdio>
#include <functional>

namespace screenshots {

inline void runEvents(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The picture once two grabs 200 ms apart are equal, after `firstWait` ms and at most `limit` ms
// more (components that never stop, such as spinners, end the wait); *settled tells which.
inline QImage settledGrab(QQuickWindow* window, int firstWait = 700, int limit = 3000, bool* settled = nullptr) {
  runEvents(firstWait);
  QImage previous = window->grabWindow();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < limit) {
    runEvents(200);
    QImage next = window->grabWindow();
    if (next == previous) {
      if (settled) *settled = true;
      return next;
    }
    previous = next;
  }
  if (settled) *settled = false;
  return previous;
}

// Saves the picture and prints its path (with `note` after it), or says why it could not.
inline bool save(const QImage& picture, const QString& path, const char* note = "") {
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s%s\n", qPrintable(path), note);
  return true;
}

// The output folder: the first argument, else `fallback`; made when missing.
inline bool outputFolder(int argc, char* argv[], const char* fallback, QString& dir) {
  dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromLatin1(fallback);
  if (QDir().mkpath(dir)) return true;
  std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
  return false;
}

struct Theme {
  int id;
  const char* name;
};
inline constexpr Theme kFluentThemes[] = {{0, "fluent-dark"}, {1, "fluent-light"}};

// Every page of the window in each Fluent theme, into <dir>/<prefix><page>-<theme>.png. Each
// picture is of a fresh page, so that its pop-ups open in the picture's theme. `beforeTheme` runs
// before the theme is applied; `grab` takes a page's picture and may set a note printed after the
// path. False at the first page that does not load or picture that cannot be written.
inline bool shootPages(QQuickWindow* window, const QString& dir, const QString& prefix,
                       const std::function<void(const Theme&)>& beforeTheme,
                       const std::function<QImage(const char** note)>& grab) {
  const int pageCount = window->property("pageCount").toInt();
  const QStringList pageNames = window->property("pageNames").toStringList();
  for (const Theme& theme : kFluentThemes) {
    if (beforeTheme) beforeTheme(theme);
    QMetaObject::invokeMethod(window, "applyTheme", Q_ARG(QVariant, theme.id));
    for (int page = 0; page < pageCount; ++page) {
      QMetaObject::invokeMethod(window, "showPage", Q_ARG(QVariant, -1));
      // The old page, and the pop-ups it opened, go now: processEvents alone never runs deferred
      // deletions.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QVariant loaded;
      QMetaObject::invokeMethod(window, "showPage", Q_RETURN_ARG(QVariant, loaded), Q_ARG(QVariant, page));
      if (!loaded.toBool()) {
        std::fprintf(stderr, "page %d did not load\n", page);
        return false;
      }
      const char* note = "";
      const QImage picture = grab(&note);
      const QString name =
          QStringLiteral("%1%2-%3.png").arg(prefix, pageNames.value(page), QString::fromLatin1(theme.name));
      if (!save(picture, QDir(dir).filePath(name), note)) return false;
    }
  }
  return true;
}

}  // namespace screenshots
