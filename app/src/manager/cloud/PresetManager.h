#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>

namespace tessaly {

class ServerManager;

// Polls the cloud's preset (GET v1/preset): the announcement banner, footer links, the web
// client's address and the minimum application version. Gives up with presetLoadFailed when no
// preset could be loaded for ten minutes since the first request.
//
// What comes from the cloud is shown and opened in safe forms: the announcement is styled text
// rebuilt from a short list of tags (no pictures, so no remote loads), a web-client address that is not http or https
// reads as empty, and openLink opens only http and https links.
class PresetManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString announcement READ announcement NOTIFY announcementChanged)
  Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged)
  Q_PROPERTY(bool presetLoaded READ presetLoaded NOTIFY presetLoadedChanged)
  Q_PROPERTY(QString webclientUrl READ webclientUrl NOTIFY webclientUrlChanged)

public:
  static constexpr const char* kAppVersion = "4.2.0.34";
  // What the window can show of a preset, and no more is taken from the server: the banner is one
  // bar, the links a short column. A larger reply cost the window minutes and gigabytes (a
  // Repeater delegate per link, styled text of a megabyte).
  static constexpr qsizetype kMaxAnnouncementChars = 4096;
  static constexpr qsizetype kMaxLinks = 20;
  static constexpr qsizetype kMaxLinkTextChars = 200;
  static constexpr qsizetype kMaxLinkUrlChars = 2048;

  PresetManager(ServerManager* serverManager, QObject* parent = nullptr);
  ~PresetManager() override;

  QString announcement() const { return m_announcement; }
  QVariantList links() const { return m_links; }
  bool presetLoaded() const { return m_presetLoaded; }
  QString webclientUrl() const { return m_webclientUrl; }

  void start();
  void stop();
  // Whether another request is due: the first one or the next poll.
  bool isPolling() const { return m_firstRequestTimer.isActive() || m_pollTimer.isActive(); }

  // Opens an http or https link in the system browser; anything else is refused (false).
  Q_INVOKABLE bool openLink(const QString& url);
  static bool isOpenableLink(const QString& url);
  // The announcement as shown: only the tags b, strong, i, em, u, s, br, p and a (with an http or
  // https href) are kept, written again in a form of our own; every other tag is dropped and every
  // other angle bracket becomes text, until a pass changes nothing.
  static QString sanitizeAnnouncement(const QString& text);
  // True when current is lower than minimum (dotted decimals; missing or bad parts count as 0).
  static bool compareVersions(const QString& current, const QString& minimum);

  // The language whose texts are shown ("zh_CN" or "en_US" expected); the language manager's.
  void setLanguageProvider(std::function<QString()> provider) { m_languageProvider = std::move(provider); }
  // Shows the last preset again in the provider's language now, not at the next poll.
  void applyLanguage();
  // Timings: first request, poll interval, give-up deadline (defaults 2000 ms, 60000 ms, 10 min).
  void setTimings(int firstRequestMs, int pollMs, qint64 deadlineMs);

Q_SIGNALS:
  void announcementChanged();
  void linksChanged();
  void presetLoadedChanged();
  void webclientUrlChanged();
  void presetLoadFailed(QString error);
  void forceUpgradeRequired(QString minVersion);

private:
  void fetchPreset();
  void onPresetResponse(int status, const QByteArray& errorText, const QByteArray& body);
  void parsePresetData(const QByteArray& body);
  QString presetLanguage() const;

  ServerManager* m_serverManager;
  QTimer m_pollTimer;
  QTimer m_firstRequestTimer;
  QDateTime m_startTime;
  // The deadline passed and the failure was said; replies still in flight then say nothing more.
  bool m_gaveUp = false;
  bool m_presetLoaded = false;
  bool m_running = false;
  QByteArray m_lastBody;
  QString m_announcement;
  QVariantList m_links;
  QString m_webclientUrl;
  qint64 m_deadlineMs = 600000;
  std::function<QString()> m_languageProvider;
};

}  // namespace tessaly
