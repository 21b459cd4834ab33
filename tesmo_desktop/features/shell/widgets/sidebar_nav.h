#pragma once
// The sidebar rail of the navigation window: the tenant logo, the destinations with their
// badges, the manager entry for supervisors, and settings at the bottom; a sliding indicator
// marks the destination of the current page. Labels show under the icons when the rail has
// 460 or more of height for its items; below that each item shows its label as a tooltip.
#include <QHash>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/nav_icons.h"

namespace tesmo {

class KeyedSlidingSelection;
class NavSectionMemory;

class SidebarNavItem : public QWidget {
  Q_OBJECT
 public:
  SidebarNavItem(NavIcon icon, QString label, QWidget* parent = nullptr);

  void setSelected(bool selected);
  void setBadge(int count);
  void setShowLabel(bool show);
  void setLiveLabel(const QString& liveLabel);
  void setLabel(const QString& label);

  bool selected() const { return selected_; }
  QString label() const { return label_; }
  QString badgeText() const;
  bool showsLabel() const { return showLabel_; }
  QString liveLabel() const { return liveLabel_; }
  // The halo pulse of the live marker (runs while there is a live label, unless motion is reduced).
  bool livePulseRunning() const { return pulse_.state() == QAbstractAnimation::Running; }
  // The element the sliding indicator covers.
  QWidget* iconContainer() const { return iconContainer_; }

 Q_SIGNALS:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateLook();

  NavIcon icon_;
  QString label_;
  QString liveLabel_;
  bool selected_ = false;
  bool showLabel_ = true;
  int badge_ = 0;
  QWidget* iconContainer_;
  QVariantAnimation pulse_;
};

// The tenant logo at the top of the rail; with a tenant host a click opens the tenant's web
// application.
class CloudAppLogo : public QWidget {
  Q_OBJECT
 public:
  explicit CloudAppLogo(QWidget* parent = nullptr);
  void setHost(const QString& host);
  QString host() const { return host_; }
  // The address a click opens; empty without a usable host.
  QString webAppUrl() const;
  // Opens the URL (the sidebar's tests replace it).
  static inline std::function<void(const QUrl&)> openUrl;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString host_;
};

class SidebarNav : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLabelHeight = 460;

  SidebarNav(NavSectionMemory* memory, QWidget* parent = nullptr);

  void setCurrentIndex(int page);
  void setCounts(int missedCalls, int voicemails);
  void setChatUnread(int count);
  void setSupervisor(bool isSupervisor);
  void setMeetActive(bool active);
  void setHost(const QString& host);

  int currentIndex() const { return currentIndex_; }
  bool labelsShown() const { return labelsShown_; }
  SidebarNavItem* item(NavDestination destination) const { return items_.value(static_cast<int>(destination)); }
  SidebarNavItem* managerItem() const { return manager_; }
  // The visible entries, top to bottom.
  QList<SidebarNavItem*> visibleItems() const;
  CloudAppLogo* logo() const { return logo_; }
  KeyedSlidingSelection* selection() const { return selection_; }

 Q_SIGNALS:
  void selectPage(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();

  NavSectionMemory* memory_;
  int currentIndex_ = 0;
  int missedCalls_ = 0;
  int voicemails_ = 0;
  int chatUnread_ = 0;
  bool supervisor_ = false;
  bool meetActive_ = false;
  bool labelsShown_ = true;
  QHash<int, SidebarNavItem*> items_;
  SidebarNavItem* manager_ = nullptr;
  CloudAppLogo* logo_ = nullptr;
  KeyedSlidingSelection* selection_ = nullptr;
};

}  // namespace tesmo
