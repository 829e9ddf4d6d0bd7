// Renders a page with every control of the kit in Fluent Dark and Fluent Light and saves
// PNG screenshots, for a person to look at. Run under a display, for example:
//   xvfb-run -a build/tests/app_qml_kit_screenshots /tmp/kit
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

namespace {

// Lets animations and the first frames settle before a grab.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char* argv[])
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication app(argc, argv);
    const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("kit-screenshots");
    if (!QDir().mkpath(outputDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outputDir));
        return 1;
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/SegoeFluentIcons.ttf"));
    engine.load(QUrl(QStringLiteral("qrc:/kit_screenshots/KitPage.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;

    const struct {
        int theme;
        const char* file;
    } shots[] = {{0, "kit-fluent-dark.png"}, {1, "kit-fluent-light.png"}};
    for (const auto& shot : shots) {
        QMetaObject::invokeMethod(window, "applyTheme", Q_ARG(QVariant, shot.theme));
        settle(800);
        const QString path = QDir(outputDir).filePath(QString::fromLatin1(shot.file));
        if (!window->grabWindow().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
