/*
 * Paints a vertical rail of navigation buttons and keeps them in step with the page, the counts,
 * the supervisor flag and the meeting state. The rail's setters store their value and call
 * refresh, which works out the items and the indicator from the stored fields. A tap only emits
 * selectPage; the highlight moves when setCurrentIndex is called. The rail's own height decides
 * whether labels show. The logo stands apart: its click opens a web address and does not pass
 * through selectPage.
 */
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/branded_logo.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/shell/widgets/sliding_selection.h"

namespace tesmo {
namespace {

QColor mutedRail() { return AppColors::of(ColorRole::railMuted); }

// The selection box of the rail (also its indicator).
class SelectionBox : public QWidget {
 public:
  explicit SelectionBox(QWidget* parent = nullptr) : QWidget(parent) {}
  // Set by SidebarNav::refresh when labels are hidden. With labels the icon box is 30 high, so a
  // radius of 15 rounds its ends fully; without them it is 40 high and gets corners of 10.
  bool compact = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark();
    const QColor brand = AppColors::brand();
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, AppColors::withOpacity(brand, dark ? 0.34 : 0.2));
    fill.setColorAt(1, AppColors::withOpacity(brand, dark ? 0.18 : 0.12));
    p.setBrush(fill);
    p.setPen(QPen(dark ? AppColors::withOpacity(Qt::white, 0.18) : AppColors::withOpacity(brand, 0.3), 1));
    const double radius = compact ? 10 : 15;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
};

class FadingDivider : public QWidget {
 public:
  explicit FadingDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(17); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(12, 0, width() - 12, 0);
    const QColor line = AppColors::dividerOf();
    g.setColorAt(0, AppColors::withOpacity(line, 0));
    g.setColorAt(0.5, line);
    g.setColorAt(1, AppColors::withOpacity(line, 0));
    p.fillRect(QRectF(12, 8, width() - 24, 1), g);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

SidebarNavItem::SidebarNavItem(NavIcon icon, QString label, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(std::move(label)), iconContainer_(new QWidget(this)) {
  // Lets presses on the icon box reach the item, which does the click handling.
  iconContainer_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setCursor(Qt::PointingHandCursor);
  makeKeyboardFocusable(this);
  setAccessibleName(label_);
  pulse_.setStartValue(0.0);
  pulse_.setEndValue(1.0);
  pulse_.setDuration(1600);
  // Loops until updateLook stops it; each step repaints the item through the connection below.
  pulse_.setLoopCount(-1);
  connect(&pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  updateLook();
}

void SidebarNavItem::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

// The badge is drawn over the icon and takes no layout room, so a repaint is enough and updateLook
// is not needed.
void SidebarNavItem::setBadge(int count) {
  badge_ = count;
  update();
}

void SidebarNavItem::setShowLabel(bool show) {
  if (showLabel_ == show) return;
  showLabel_ = show;
  updateLook();
}

void SidebarNavItem::setLabel(const QString& label) {
  if (label_ == label) return;
  label_ = label;
  updateLook();
}

void SidebarNavItem::setLiveLabel(const QString& liveLabel) {
  if (liveLabel_ == liveLabel) return;
  liveLabel_ = liveLabel;
  updateLook();
}

QString SidebarNavItem::badgeText() const { return tesmo::badgeText(badge_); }

// Derives the size, icon box, accessible name, pulse and tooltip from the fields. A setter that
// changes a label or its visibility must call this rather than only repaint.
void SidebarNavItem::updateLook() {
  setFixedSize(64, showLabel_ ? 54 : 46);
  iconContainer_->setFixedSize(48, showLabel_ ? 30 : 40);
  iconContainer_->move((width() - 48) / 2, showLabel_ ? 2 : 3);
  setAccessibleName(liveLabel_.isEmpty() ? label_ : label_ + QStringLiteral(", ") + liveLabel_);
  if (!liveLabel_.isEmpty() && !SystemAppearance::instance().reducedMotion()) {
    // A pulse already running is left alone, so a changed live text does not restart it.
    if (pulse_.state() != QAbstractAnimation::Running) pulse_.start();
  } else {
    pulse_.stop();
  }
  if (!liveLabel_.isEmpty()) {
    // The live text has no place in the painted item, so the tooltip carries it even while the
    // label shows.
    setToolTip(label_ + QStringLiteral(" · ") + liveLabel_);
  } else {
    setToolTip(showLabel_ ? QString() : label_);
  }
  update();
}

void SidebarNavItem::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the horizontal place is corrected here; updateLook owns the vertical one.
  iconContainer_->move((width() - iconContainer_->width()) / 2, iconContainer_->y());
}

void SidebarNavItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect box = iconContainer_->geometry();
  const QColor colour = selected_ ? AppColors::brand() : mutedRail();
  const QRectF iconRect(box.center().x() - 11 + 0.5, box.center().y() - 11 + 0.5, 22, 22);
  paintNavIcon(p, icon_, iconRect, colour, selected_);
  if (!liveLabel_.isEmpty()) {
    const QRectF dot(iconRect.right() + 5 - 10, iconRect.top() - 3, 10, 10);
    // Without a running pulse, as under reduced motion, only the solid dot is drawn.
    if (pulse_.state() == QAbstractAnimation::Running) {
      const double v = pulse_.currentValue().toDouble();
      // The halo grows from 10 to 22 while its opacity falls from 0.45 to 0; halfway it is 16 wide
      // at 0.225.
      const double d = 10 * (1 + 1.2 * v);
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(QColor::fromRgba(0xFF22C55E), 0.45 * (1 - v)));
      p.drawEllipse(dot.center(), d / 2, d / 2);
    }
    // The outline in the surface colour separates the dot from the icon beneath it.
    p.setPen(QPen(AppColors::surfaceOf(), 1.5));
    p.setBrush(QColor::fromRgba(0xFF22C55E));
    p.drawEllipse(dot);
  }
  const QString badge = badgeText();
  if (!badge.isEmpty()) {
    QFont f = font();
    f.setPointSizeF(10 * 0.75);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    // The minimum of 16 equals the pill's height, so a single digit gets a round badge.
    const int w = std::max(16, QFontMetrics(f).horizontalAdvance(badge) + 8);
    const QRectF pill(iconRect.center().x() + 4, iconRect.top() - 6, w, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::missedRedOf());
    p.drawRoundedRect(pill, 8, 8);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, badge);
  }
  if (showLabel_) {
    QFont f = font();
    f.setPointSizeF(11 * 0.75);
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Medium);
    QFontMetricsF fm(f);
    const double w = fm.horizontalAdvance(label_);
    // Shrinks a long label in proportion instead of cutting it: at 8.25 pt and 66 wide it is drawn
    // at 8.25 * 58 / 66 = 7.25 pt.
    if (w > 58) f.setPointSizeF(f.pointSizeF() * 58 / w);
    p.setFont(f);
    p.setPen(colour);
    // QRect::bottom is the last row inside the box, 2 + 30 - 1 = 31, so the label runs from 34 to
    // the item's end at 54.
    p.drawText(QRectF(0, box.bottom() + 3, width(), height() - box.bottom() - 3), Qt::AlignHCenter | Qt::AlignTop, label_);
  }
  if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), 12);
}

void SidebarNavItem::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // A held key counts once, because auto-repeat events are passed on to the base class.
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
    Q_EMIT tapped();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SidebarNavItem::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void SidebarNavItem::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void SidebarNavItem::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the item cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
}

// ---------------------------------------------------------------------------------------------

CloudAppLogo::CloudAppLogo(QWidget* parent) : QWidget(parent) {
  setFixedSize(36, 36);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The application icon, 36 x 36, or the tenant's white-label logo.
  auto* logo = new BrandedLogo(BrandedLogoKind::appIcon, 36, 36, std::nullopt, this);
  logo->setObjectName(QStringLiteral("sidebarLogo"));
  layout->addWidget(logo);
}

// Also called with an unchanged host to rebuild the tooltip after a change of language. Without a
// localisation scope above the widget the English text is used.
void CloudAppLogo::setHost(const QString& host) {
  host_ = host.trimmed();
  const bool usable = !webAppUrl().isEmpty();
  setCursor(usable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(this);
  setToolTip(!usable ? QString()
             : scope ? scope->table().sidebarOpenWebApp(host_)
                     : QStringLiteral("Open %1 webapp").arg(host_));
}

// An empty result means the logo is not clickable: setHost then clears the tooltip and shows the
// plain arrow, and a click does nothing.
QString CloudAppLogo::webAppUrl() const {
  // Only a well-formed tenant host goes into the address the browser opens.
  if (host_.isEmpty() || !isValidTenantHost(host_)) return {};
  return QStringLiteral("https://") + host_ + QStringLiteral("/cloudapp");
}

void CloudAppLogo::mouseReleaseEvent(QMouseEvent* event) {
  const QString url = webAppUrl();
  if (event->button() != Qt::LeftButton || url.isEmpty()) return;
  // openUrl is static, so once set it replaces the browser call for every logo until it is
  // cleared.
  if (openUrl) {
    openUrl(QUrl(url));
  } else {
    QDesktopServices::openUrl(QUrl(url));
  }
}

// ---------------------------------------------------------------------------------------------

SidebarNav::SidebarNav(NavSectionMemory* memory, QWidget* parent) : QWidget(parent), memory_(memory) {
  setObjectName(QStringLiteral("sidebarNav"));
  setFixedWidth(72);
  const auto& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : this);

  auto* outer = new QVBoxLayout(this);
  // The sides leave 72 - 4 - 4 = 64, the width of an item. The 12 and 8 are subtracted again in
  // resizeEvent, so change them together.
  outer->setContentsMargins(4, 12, 4, 8);
  outer->setSpacing(0);
  logo_ = new CloudAppLogo(this);
  outer->addWidget(logo_, 0, Qt::AlignHCenter);
  outer->addWidget(new FadingDivider(this));

  auto* column = new QWidget;
  auto* items = new QVBoxLayout(column);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(4);
  auto* indicator = new SelectionBox;
  selection_ = new KeyedSlidingSelection(column, indicator, this);
  // Takes all the height left under the logo, which lets the stretch inside the column push
  // settings to the bottom.
  outer->addWidget(selection_, 1);

  struct Entry {
    NavDestination destination;
    NavIcon icon;
    QString label;
  };
  const QList<Entry> top = {{NavDestination::home, NavIcon::dashboard, l10n.navHome()},
                            {NavDestination::calls, NavIcon::phone, l10n.navCalls()},
                            {NavDestination::chat, NavIcon::chat, l10n.navChat()},
                            {NavDestination::people, NavIcon::people, l10n.navPeople()},
                            {NavDestination::meet, NavIcon::video, l10n.navMeet()}};
  // Creates an item, files it in items_ under the destination's number and binds its icon box as
  // the place the indicator moves to for that number. Items appear in the order of the calls.
  auto add = [&](const Entry& e) {
    auto* item = new SidebarNavItem(e.icon, e.label, column);
    item->setObjectName(QStringLiteral("navItem_") + QString::number(static_cast<int>(e.destination)));
    items->addWidget(item, 0, Qt::AlignHCenter);
    items_.insert(static_cast<int>(e.destination), item);
    selection_->bind(static_cast<int>(e.destination), item->iconContainer());
    // Copied because the lambda outlives the entry that e refers to.
    const auto destination = e.destination;
    // The page is looked up at the time of the tap, not when the item is built. The rail does not
    // take ownership of memory_, which must be non-null and still alive at every tap.
    connect(item, &SidebarNavItem::tapped, this, [this, destination] { Q_EMIT selectPage(memory_->indexFor(destination)); });
  };
  for (const auto& e : top) add(e);
  // Kept out of items_, because it opens a fixed page and refresh treats its selection and
  // visibility separately.
  manager_ = new SidebarNavItem(NavIcon::supervisor, l10n.navManager(), column);
  manager_->setObjectName(QStringLiteral("navItem_manager"));
  items->addWidget(manager_, 0, Qt::AlignHCenter);
  connect(manager_, &SidebarNavItem::tapped, this, [this] { Q_EMIT selectPage(NavPage::manager); });
  items->addStretch(1);
  items->addWidget(new FadingDivider(column));
  add({NavDestination::settings, NavIcon::settings, l10n.navSettings()});
  // Every label follows the window's language.
  followLanguage(this, [this](const AppLocalizations& texts) {
    // Setting the same host again renews the tooltip in the new language.
    logo_->setHost(logo_->host());
    item(NavDestination::home)->setLabel(texts.navHome());
    item(NavDestination::calls)->setLabel(texts.navCalls());
    item(NavDestination::chat)->setLabel(texts.navChat());
    item(NavDestination::people)->setLabel(texts.navPeople());
    item(NavDestination::meet)->setLabel(texts.navMeet());
    item(NavDestination::settings)->setLabel(texts.navSettings());
    manager_->setLabel(texts.navManager());
    // Renews the live text of the meet item, which refresh takes from the current language.
    refresh();
  });
  // Applies the initial state; among other things it hides the manager entry, as supervisor_
  // starts false.
  refresh();
}

QList<SidebarNavItem*> SidebarNav::visibleItems() const {
  QList<SidebarNavItem*> out;
  // The order is spelled out because items_ is a hash and has none.
  for (auto d : {NavDestination::home, NavDestination::calls, NavDestination::chat, NavDestination::people, NavDestination::meet}) {
    out << item(d);
  }
  // isHidden reflects only the entry's own visibility setting, so the answer is right even before
  // the window is shown.
  if (!manager_->isHidden()) out << manager_;
  out << item(NavDestination::settings);
  return out;
}

void SidebarNav::setCurrentIndex(int page) {
  currentIndex_ = page;
  refresh();
}

void SidebarNav::setCounts(int missedCalls, int voicemails) {
  missedCalls_ = missedCalls;
  voicemails_ = voicemails;
  refresh();
}

void SidebarNav::setChatUnread(int count) {
  chatUnread_ = count;
  refresh();
}

void SidebarNav::setSupervisor(bool isSupervisor) {
  supervisor_ = isSupervisor;
  refresh();
}

void SidebarNav::setMeetActive(bool active) {
  meetActive_ = active;
  refresh();
}

void SidebarNav::setHost(const QString& host) { logo_->setHost(host); }

// Works out everything from the fields, so the setters can be called in any order. It uses the
// calls, chat and meet items unchecked, so it may run only after the constructor has added them.
void SidebarNav::refresh() {
  const auto& l10n = AppLocalizations::of(this);
  const auto selected = destinationForPage(currentIndex_);
  for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
    // The manager page has its own entry, so no destination item is marked while it is open.
    it.value()->setSelected(it.key() == static_cast<int>(selected) && currentIndex_ != NavPage::manager);
    it.value()->setShowLabel(labelsShown_);
  }
  manager_->setVisible(supervisor_);
  manager_->setSelected(currentIndex_ == NavPage::manager);
  manager_->setShowLabel(labelsShown_);
  // Each count is limited on its own, so a negative one cannot lower the other: -1 and 3 give 3.
  item(NavDestination::calls)->setBadge(std::max(0, missedCalls_) + std::max(0, voicemails_));
  item(NavDestination::chat)->setBadge(chatUnread_);
  // The marker is left off while the user is already on the meet destination.
  item(NavDestination::meet)->setLiveLabel(meetActive_ && selected != NavDestination::meet ? l10n.navMeetLive() : QString());
  // The manager entry shares the indicator place of "more".
  if (supervisor_) selection_->bind(static_cast<int>(NavDestination::more), manager_->iconContainer());
  // Pages under "more" have no item of their own in the rail. The indicator shows for them only on
  // the manager page, and only for a supervisor; otherwise it would mark a hidden entry.
  const bool indicatorShown = selected != NavDestination::more || (supervisor_ && currentIndex_ == NavPage::manager);
  selection_->setSelected(indicatorShown ? std::optional<QVariant>(static_cast<int>(selected)) : std::nullopt);
  // The box takes its corner radius from this flag when it next paints.
  if (auto* box = dynamic_cast<SelectionBox*>(selection_->indicator())) box->compact = !labelsShown_;
}

void SidebarNav::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A rail 480 high leaves 460 and shows labels; at 479 they go.
  const bool show = height() - 12 - 8 >= kLabelHeight;
  // Refreshes only when the limit is crossed, not at each step of a window resize.
  if (show != labelsShown_) {
    labelsShown_ = show;
    refresh();
  }
}

void SidebarNav::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = AppColors::isDark();
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, AppColors::withOpacity(Qt::white, dark ? 0.10 : 0.72));
  fill.setColorAt(1, AppColors::withOpacity(Qt::white, dark ? 0.04 : 0.58));
  p.setPen(QPen(dark ? AppColors::withOpacity(Qt::white, 0.14) : QColor::fromRgba(0xFFE2E8F0), 1));
  p.setBrush(fill);
  p.drawRoundedRect(box, 16, 16);
  QLinearGradient sheen(0, 0, 0, 120);
  sheen.setColorAt(0, AppColors::withOpacity(Qt::white, dark ? 0.06 : 0.35));
  sheen.setColorAt(1, AppColors::withOpacity(Qt::white, 0));
  QPainterPath clip;
  clip.addRoundedRect(box, 16, 16);
  // Keeps the sheen, filled as a plain rectangle over the top 120, from spilling past the rounded
  // corners.
  p.setClipPath(clip);
  p.fillRect(QRectF(0, 0, width(), 120), sheen);
}

}  // namespace tesmo
