// tessaly_cloud: the cloud stand-in as a program. Serves on 127.0.0.1 and the given port (or a
// free one) and prints "tessaly_cloud listening on 127.0.0.1:<port>" once it accepts requests.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

#include "CloudServer.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tessaly_cloud"));
  std::signal(SIGPIPE, SIG_IGN);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Cloud stand-in: accounts, devices and realtime events on loopback"));
  parser.addHelpOption();
  const QCommandLineOption port({"p", "port"}, "Port on 127.0.0.1 (0: a free one).", "port", "0");
  const QCommandLineOption state("state", "Keep the state in this JSON file across restarts.", "file");
  const QCommandLineOption user("user", "Create the account name:password[:phone] unless it exists (repeatable).",
                                "account");
  const QCommandLineOption apiKey("api-key", "Require this X-API-Key on every request.", "key");
  const QCommandLineOption accessTtl("access-ttl", "Access-token lifetime in seconds.", "seconds", "900");
  const QCommandLineOption smsCode("sms-code", "The code every SMS carries.", "code", "123456");
  const QCommandLineOption noSms("no-sms", "Report SMS login as unavailable.");
  const QCommandLineOption control("control",
                                   "Serve the scripting paths below /_control/: fault, clear-faults, event, preset, "
                                   "revoke, drop-realtime, expire-tokens (POST with a JSON body).");
  const QCommandLineOption basePath("base-path", "Serve below this path, e.g. \"signal\" for ws://host:port/signal.",
                                    "path");
  const QCommandLineOption verbose("verbose", "Print the method, path and status of every request on standard error.");
  const QCommandLineOption snapshotPage(
      "snapshot-page", "Devices per realtime snapshot frame (0: the whole snapshot in one).", "count", "10000");
  parser.addOptions({port, state, user, apiKey, accessTtl, smsCode, noSms, control, verbose, basePath, snapshotPage});
  parser.process(app);

  cloudsim::Options options;
  options.stateFile = parser.value(state);
  options.apiKey = parser.value(apiKey);
  options.accessTtlSeconds = qMax(1LL, parser.value(accessTtl).toLongLong());
  options.smsCode = parser.value(smsCode);
  options.smsEnabled = !parser.isSet(noSms);
  options.control = parser.isSet(control);
  options.verbose = parser.isSet(verbose);
  options.basePath = parser.value(basePath);
  options.snapshotPageSize = qMax(0, parser.value(snapshotPage).toInt());
  cloudsim::CloudServer server(options);

  QStringList users = parser.values(user);
  if (users.isEmpty() && server.userId(QStringLiteral("demo")) == 0)
    users << QStringLiteral("demo:demo-password:13800000000");
  for (const QString& account : users) {
    const QStringList f = account.split(QLatin1Char(':'));
    if (f.size() < 2 || f[0].isEmpty() || f[1].isEmpty()) {
      QTextStream(stderr) << "tessaly_cloud: --user wants name:password[:phone]\n";
      return 2;
    }
    if (!server.userId(f[0])) server.addUser(f[0], f[1], f.value(2));
  }

  bool okPort = false;
  const uint wanted = parser.value(port).toUInt(&okPort);
  if (!okPort || wanted > 65535) {
    QTextStream(stderr) << "tessaly_cloud: bad port\n";
    return 2;
  }
  const quint16 bound = server.start(quint16(wanted));
  if (!bound) {
    QTextStream(stderr) << "tessaly_cloud: cannot listen on 127.0.0.1:" << wanted << "\n";
    return 1;
  }
  QTextStream(stdout) << "tessaly_cloud listening on 127.0.0.1:" << bound << Qt::endl;
  return app.exec();
}
