/*
 * Picks the links out of program arguments and brings them to the App by two routes over the same
 * channel name. A link stored with setInitialLink() waits until the App asks for it, while one
 * passed to deliver() is pushed at once and its outcome comes back as the delivered signal. Both
 * routes end at the main engine: the handler on another engine answers with a null link.
 */
#include "host/links_plugin.h"

#include <QPointer>
#include <QUrl>

#include "platform/log.h"
#include "platform/method_channel.h"

namespace host {
namespace {

const platform::Logger log(QStringLiteral("host"));

}  // namespace

LinksPlugin& LinksPlugin::instance() {
  static LinksPlugin* plugin = new LinksPlugin();
  return *plugin;
}

bool LinksPlugin::isLink(const QString& argument) {
  const QUrl url(argument);
  // A plain word or a path such as /tmp/a has an empty scheme, so it is no link.
  const QString scheme = url.scheme().toLower();
  // A meeting page address is handed to the program too; the program checks it in full.
  const bool meetingPage = (scheme == QStringLiteral("https") || scheme == QStringLiteral("http")) &&
                           url.path().startsWith(QStringLiteral("/meet/m/"));
  return scheme == QStringLiteral("tel") || scheme == QStringLiteral("callto") || scheme == QStringLiteral("sip") ||
         scheme == QStringLiteral("sips") || scheme == QStringLiteral("tesmo") || meetingPage;
}

QStringList LinksPlugin::linksIn(const QStringList& arguments) {
  QStringList links;
  for (const QString& argument : arguments) {
    if (isLink(argument)) links.append(argument);
  }
  return links;
}

void LinksPlugin::registerForAllEngines() {
  platform::PluginRegistry::addRegistrantForAllEngines(QStringLiteral("app_links"), [](platform::Engine& engine) {
    platform::MethodChannel channel(&engine, kChannel, platform::ChannelSide::host);
    // Settled once while the registrant runs, so the handler carries a bool and not a pointer to
    // the engine.
    const bool isMain = platform::Engine::main() == &engine;
    channel.setMethodCallHandler([isMain](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
      if (call.method == QStringLiteral("getInitialLink")) {
        const auto link = isMain ? LinksPlugin::instance().initialLink() : std::nullopt;
        co_return platform::MethodResult::success(link ? QVariant(*link) : QVariant());
      }
      co_return platform::MethodResult::notImplemented();
    });
  });
}

void LinksPlugin::deliver(const QString& link) {
  platform::Engine* engine = platform::Engine::main();
  // Without a main engine the link is dropped and delivered is not emitted.
  if (!engine) return;
  // Links can carry sign-in tokens: only the scheme is logged.
  log(QStringLiteral("handing a %1: link to the App").arg(QUrl(link).scheme().toLower()));
  QPointer<LinksPlugin> self(this);
  // The values are parameters and not captures: parameters are copied into the coroutine's frame,
  // while captures would go with this local lambda when deliver() returns.
  auto task = [](platform::Engine* engine, QString link) -> QCoro::Task<platform::MethodResult> {
    platform::MethodChannel channel(engine, kChannel, platform::ChannelSide::host);
    co_return co_await channel.invokeMethod(QStringLiteral("onLink"), link);
  };
  QCoro::connect(task(engine, link), this, [self](const platform::MethodResult& result) {
    if (!self) return;
    if (!result.isSuccess()) log(QStringLiteral("the App does not take links yet"));
    Q_EMIT self->delivered(result.isSuccess());
  });
}

}  // namespace host
