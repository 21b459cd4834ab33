/*
 * Ties a callback to the localisation scope above a widget. The follower is a child of the widget
 * and dies with it, so callers keep no handle. If a scope is found at once, apply runs inside
 * followLanguage() itself, so whatever it uses must be ready.
 */
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

#include <QEvent>
#include <QPointer>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"

namespace tesmo {
namespace {

// Watches the widget until it finds its scope, then follows that scope's language.
class LanguageFollower : public QObject {
 public:
  LanguageFollower(QWidget* widget, std::function<void(const AppLocalizations&)> apply)
      : QObject(widget), widget_(widget), apply_(std::move(apply)) {
    if (!attach()) widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Once attached, the filter is removed, so moving the widget under another scope later does
    // not switch it over.
    if (watched == widget_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) && attach()) {
      widget_->removeEventFilter(this);
    }
    return false;
  }

 private:
  bool attach() {
    if (scope_) return true;
    scope_ = AppLocalizationsScope::find(widget_);
    if (!scope_) return false;
    connect(scope_, &AppLocalizationsScope::localeChanged, this, [this] {
      if (scope_) apply_(scope_->table());
    });
    apply_(scope_->table());
    return true;
  }

  QWidget* widget_;
  QPointer<AppLocalizationsScope> scope_;
  std::function<void(const AppLocalizations&)> apply_;
};

}  // namespace

void followLanguage(QWidget* widget, std::function<void(const AppLocalizations&)> apply) {
  new LanguageFollower(widget, std::move(apply));
}

}  // namespace tesmo
