#pragma once
// The links plug-in: the tel:, callto:, sip:, sips: and tesmo: links the desktop hands to the
// program, at start and from later launches, reach the App over the channel
// "tesmo/app_links" of the main engine: "getInitialLink" answers the link the program was
// started with (or null), and "onLink" is sent to the App for every later link.
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class Engine;
}

namespace host {

class LinksPlugin : public QObject {
  Q_OBJECT
 public:
  static inline const QString kChannel = QStringLiteral("tesmo/app_links");

  static LinksPlugin& instance();
  // Registers the plug-in for every engine.
  static void registerForAllEngines();

  // The links among program arguments, in order.
  static QStringList linksIn(const QStringList& arguments);
  static bool isLink(const QString& argument);

  void setInitialLink(std::optional<QString> link) { initialLink_ = std::move(link); }
  std::optional<QString> initialLink() const { return initialLink_; }
  // Hands a link that a later launch brought to the App of the main engine.
  void deliver(const QString& link);

 Q_SIGNALS:
  void delivered(bool handled);

 private:
  LinksPlugin() = default;
  std::optional<QString> initialLink_;
};

}  // namespace host
