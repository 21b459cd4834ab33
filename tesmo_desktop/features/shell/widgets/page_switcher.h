#pragma once
// Shows one page at a time and changes pages with a fade-through: the old page fades out in
// the first 45 % of 280 ms while the new one fades in from 35 % and slides up from 1.2 % of
// its height. With reduced motion the change is immediate. The page that is left is freed.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace tesmo {

class AppLocalizations;

class PageSwitcher : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 280;

  explicit PageSwitcher(QWidget* parent = nullptr);

  // Shows page (the switcher owns it); the previous page leaves with the transition.
  void setPage(QWidget* page, const QString& key);
  QWidget* page() const { return current_; }
  QString key() const { return key_; }
  bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply(double t);
  void finish();

  QPointer<QWidget> current_;
  QPointer<QWidget> previous_;
  QString key_;
  QVariantAnimation animation_;
};

// A page whose subsystem is not built yet: its localized name as the title.
QWidget* makePlaceholderPage(const QString& title, const QString& objectName, QWidget* parent = nullptr);
// The same with the title as a text of the localisation table, which follows every change of
// language (the title is shown as soon as the page is placed under the window's scope).
QWidget* makePlaceholderPage(QString (AppLocalizations::*title)() const, const QString& objectName,
                             QWidget* parent = nullptr);

}  // namespace tesmo
