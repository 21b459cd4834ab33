#include "tesmo_desktop/core/l10n/app_localizations_scope.h"

#include <QSet>
#include <memory>
#include <mutex>

#include "platform/log.h"

namespace tesmo {

AppLocalizationsScope::AppLocalizationsScope(QObject* root, const AppLocale& locale)
    : QObject(root), locale_(locale), table_(lookupAppLocalizations(locale)) {
  setObjectName(QStringLiteral("AppLocalizationsScope"));
}

AppLocalizationsScope* AppLocalizationsScope::install(QObject* root, const AppLocale& locale) {
  if (auto* existing = root->findChild<AppLocalizationsScope*>(QString(), Qt::FindDirectChildrenOnly)) {
    existing->setLocale(locale);
    return existing;
  }
  return new AppLocalizationsScope(root, locale);
}

AppLocalizationsScope* AppLocalizationsScope::find(const QObject* context) {
  for (const QObject* o = context; o; o = o->parent()) {
    if (auto* scope = qobject_cast<AppLocalizationsScope*>(const_cast<QObject*>(o))) return scope;
    if (auto* scope = o->findChild<AppLocalizationsScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
  }
  return nullptr;
}

void AppLocalizationsScope::setLocale(const AppLocale& locale) {
  auto table = lookupAppLocalizations(locale);  // throws before anything changes
  locale_ = locale;
  table_ = std::move(table);
  Q_EMIT localeChanged();
}

const AppLocalizations& AppLocalizations::of(const QObject* context) {
  if (auto* scope = AppLocalizationsScope::find(context)) return scope->table();
  // A widget that looks up a text before it is placed under its window's scope (a page still
  // being built, a dialog without a parent) reads English rather than ending the program. Said
  // once for each kind of widget: such a widget normally takes its texts again once placed.
  const QByteArray kind = context ? QByteArray(context->metaObject()->className()) : QByteArrayLiteral("no object");
  // Kept for the life of the process (a lookup during exit finds them still there).
  static std::mutex* const mutex = new std::mutex;
  static QSet<QByteArray>* const said = new QSet<QByteArray>;
  bool first = false;
  {
    std::lock_guard lock(*mutex);
    if (!said->contains(kind)) {
      said->insert(kind);
      first = true;
    }
  }
  if (first) {
    const QString name = context && !context->objectName().isEmpty() ? QStringLiteral(" \"%1\"").arg(context->objectName()) : QString();
    platform::logLine(QStringLiteral("AppLocalizations"),
                      QStringLiteral("a text was looked up outside a localisation scope by %1%2; English is used")
                          .arg(QString::fromLatin1(kind), name));
  }
  static const AppLocalizations* const english = lookupAppLocalizations(AppLocale::language(QStringLiteral("en"))).release();
  return *english;
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) {
  return AppLocalizations::supportedLanguageCodes().contains(locale.languageCode);
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) {
  return AppLocalizations::supportedLanguageCodes().contains(QLocale::languageToCode(locale.language()));
}

}  // namespace tesmo
