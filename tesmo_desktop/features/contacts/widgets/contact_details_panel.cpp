/*
 * Builds the details view of one contact inside a scrolling glass sheet: mute and star buttons,
 * avatar, name and number, a row of action tiles, and a row for each value the contact has. The
 * constructor lays everything out once from its own copy of the contact, and afterwards only the
 * mute icon is refreshed. Calls leave through the callback the owner passed in, mail through the
 * desktop's link handler, and muting through the notification settings, whose change signal leads
 * back to updateMute. Both the callback and the settings may be absent, and the matching buttons
 * then do nothing.
 */
#include "tesmo_desktop/features/contacts/widgets/contact_details_panel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "platform/log.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/contacts/models/contact_links.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ContactDetailsPanel"));

// The grab handle: a bar 40 by 4, muted at 30 %, 12 below the top.
class GrabHandle : public QWidget {
 public:
  explicit GrabHandle(QWidget* parent) : QWidget(parent) { setFixedHeight(ContactDetailsPanel::kHandleStrip); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(AppColors::textMutedOf(), 0.3));
    // Centred on the current width: at 300 wide the bar runs from 130 to 170.
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 12, 40, 4), 2, 2);
  }
};

// An action tile: a 22 px icon above an 11 pt label on a light surface at 50 %.
class ActionTile : public QToolButton {
 public:
  // Whether the tile is enabled is settled here, and the cursor is chosen to match; a later
  // setEnabled would leave the cursor as it was.
  ActionTile(const QString& icon, const QString& label, bool enabled, QWidget* parent) : QToolButton(parent), icon_(icon) {
    setText(label);
    setEnabled(enabled);
    setFixedSize(70, 64);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }

 protected:
  // Paints the whole tile without calling the base class, so the style's own button frame, icon
  // and text do not appear. Hovering raises the surface from 50 to 80 %, but only on an enabled
  // tile.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(AppColors::surfaceLightOf(), underMouse() && isEnabled() ? 0.8 : 0.5));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    const QColor iconColour = isEnabled() ? AppColors::brand() : AppColors::textMutedOf();
    // In a tile 70 wide the icon covers 24 to 46 across and 10 to 32 down, and the label takes 38
    // to 56 of the 64 in height, so the two do not touch.
    paintAppIcon(p, QRectF(width() / 2.0 - 11, 10, 22, 22), icon_, iconColour, isEnabled() ? 1.0 : 0.6);
    QFont f = font();
    // A size in points grows with the screen's resolution: 8.5 points are about 11 pixels at 96
    // dpi.
    f.setPointSizeF(8.5);
    p.setFont(f);
    p.setPen(isEnabled() ? AppColors::textPrimaryOf() : AppColors::textMutedOf());
    p.drawText(QRect(0, 38, width(), 18), Qt::AlignCenter, text());
  }

 private:
  QString icon_;
};

// A thin divider.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppColors::dividerOf()); }
};

void showSnack(QWidget* widget, const QString& text, int ms) {
  // When no snack bar host is found for the widget, the message is dropped.
  SnackBarHost* host = RootFrame::snackBarFor(widget);
  if (host) host->show(text, ms);
}

}  // namespace

// The contact and the callback are moved into members first, so the body and its lambdas read
// contact_ and onCall_; the parameters are spent by then. isTeamMember adds the voicemail tile,
// changes the label of the number and leaves out the status rows.
ContactDetailsPanel::ContactDetailsPanel(ContactModel contact, std::function<void(const QString&)> onCall,
                                         bool isTeamMember, NotificationSettingsService* notificationSettings,
                                         QWidget* parent)
    : QWidget(parent),
      contact_(std::move(contact)),
      onCall_(std::move(onCall)),
      teamMember_(isTeamMember),
      settings_(notificationSettings) {
  setObjectName(QStringLiteral("contactDetailsPanel"));
  const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  auto* content = new QWidget;
  content->setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new GrabHandle(content));

  auto* main = new QWidget(content);
  auto* body = new QVBoxLayout(main);
  body->setContentsMargins(20, 8, 20, 20);
  body->setSpacing(0);

  // Profile: the mute switch and the star in the top-right corner, then avatar, name, phone.
  auto* corner = new QHBoxLayout;
  corner->setSpacing(16);
  corner->addStretch(1);
  mute_ = new QToolButton(main);
  mute_->setObjectName(QStringLiteral("contactMute"));
  mute_->setAutoRaise(true);
  mute_->setIconSize(QSize(22, 22));
  connect(mute_, &QToolButton::clicked, this, [this] {
    if (!settings_) return;
    // The stored preference is read at the click, not taken from the icon, so a change made
    // elsewhere is respected. Silent goes to none, and any other preference goes to silent.
    const MutePreference now = settings_->getMutePreference(contact_.phone);
    // A plain slot cannot await, so QCoro::connect looks after the task. The continuation is empty
    // because the icon follows the settings' changed signal.
    QCoro::connect(settings_->setMutePreference(contact_.phone, now == MutePreference::silent ? MutePreference::none : MutePreference::silent),
                   this, [] {});
  });
  corner->addWidget(mute_);
  star_ = new QToolButton(main);
  star_->setObjectName(QStringLiteral("contactFavorite"));
  star_->setAutoRaise(true);
  star_->setIconSize(QSize(22, 22));
  star_->setIcon(appIcon(QStringLiteral("star_border"), AppColors::withOpacity(AppColors::textMutedOf(), 0.5)));
  // The star only shows a message for two seconds; its icon and the contact stay as they are.
  connect(star_, &QToolButton::clicked, this, [this] {
    showSnack(this, AppLocalizations::of(this).contactsFavoritesUnavailable(), 2000);
  });
  corner->addWidget(star_);
  body->addLayout(corner);
  if (settings_) connect(settings_, &NotificationSettingsService::changed, this, &ContactDetailsPanel::updateMute);
  // Called once by hand, since the button has no icon until then and no signal comes at all when
  // there are no settings.
  updateMute();

  const QString name = contact_.fullName();
  ContactAvatar::Options avatar;
  avatar.name = name;
  avatar.size = 100;
  avatar.fallback = QStringLiteral("?");
  // The image address is set only when there is one with text in it; otherwise the avatar has the
  // name and the "?" fallback to work with.
  if (contact_.image && !contact_.image->isEmpty()) avatar.imageUrl = *contact_.image;
  auto* picture = new ContactAvatar(avatar, main);
  picture->setObjectName(QStringLiteral("contactAvatar"));
  body->addWidget(picture, 0, Qt::AlignHCenter);
  body->addSpacing(12);
  QLabel* nameLabel = kitLabel(name, 20, QFont::Bold, ColorRole::textPrimary, main);
  nameLabel->setObjectName(QStringLiteral("contactName"));
  nameLabel->setAlignment(Qt::AlignCenter);
  nameLabel->setWordWrap(true);
  body->addWidget(nameLabel);
  body->addSpacing(2);
  QLabel* phoneLabel = kitLabel(contact_.phone, 14, QFont::Normal, ColorRole::textMuted, main);
  phoneLabel->setAlignment(Qt::AlignCenter);
  body->addWidget(phoneLabel);
  body->addSpacing(24);

  // Actions.
  auto* actions = new QHBoxLayout;
  actions->setSpacing(0);
  // Captures by reference, which holds because it is used only while the constructor runs. The
  // action itself is moved into the connection and so outlives it. The key becomes the object name
  // that actionTile searches for.
  auto addTile = [&](const QString& key, const QString& icon, const QString& label, bool enabled, std::function<void()> run) {
    auto* tile = new ActionTile(icon, label, enabled, main);
    tile->setObjectName(key);
    connect(tile, &QToolButton::clicked, this, [run = std::move(run)] { run(); });
    tiles_.append(tile);
    // One stretch before each tile and one after the last spread them evenly: three tiles of 70 in
    // a row 310 wide leave 100, so each of the four gaps is 25.
    actions->addStretch(1);
    actions->addWidget(tile);
  };
  addTile(QStringLiteral("call"), QStringLiteral("phone"), l10n.contactsActionCall(), true, [this] {
    if (onCall_) onCall_(contact_.phone);
  });
  if (teamMember_) {
    addTile(QStringLiteral("voicemail"), QStringLiteral("voicemail"), l10n.contactsActionVoicemail(), true, [this] { callVoicemail(); });
  }
  // Without a mail address the tile is still shown but disabled, so the row keeps its arrangement
  // from contact to contact.
  addTile(QStringLiteral("email"), QStringLiteral("email"), l10n.contactsActionEmail(), contact_.email.has_value(), [this] {
    if (contact_.email) sendEmail(*contact_.email);
  });
  actions->addStretch(1);
  body->addLayout(actions);
  body->addSpacing(32);

  // Details: one row per value (fixed English labels).
  auto addRow = [&](const QString& label, const QString& value) {
    // The label and value are also kept as plain text in rows_, in the order shown.
    rows_.append({label, value});
    body->addWidget(kitLabel(label, 13, QFont::Medium, ColorRole::textMuted, main));
    body->addSpacing(4);
    QLabel* v = kitLabel(value, 15, QFont::Normal, ColorRole::textPrimary, main);
    v->setWordWrap(true);
    // Lets the user select a value with the mouse and copy it; plain labels do not allow that.
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(v);
    body->addSpacing(12);
    body->addWidget(new Divider(main));
    body->addSpacing(16);
  };
  // A missing value and an empty one count alike, so neither produces a row with a heading and
  // nothing below it.
  auto present = [](const std::optional<QString>& v) { return v && !v->isEmpty(); };
  if (!contact_.phone.isEmpty()) addRow(teamMember_ ? l10n.contactDetailsExtension() : l10n.contactDetailsPhone(), contact_.phone);
  if (present(contact_.email)) addRow(l10n.contactDetailsEmail(), *contact_.email);
  if (present(contact_.companyname)) addRow(l10n.contactDetailsCompany(), *contact_.companyname);
  if (present(contact_.phone2)) addRow(l10n.contactDetailsSecondaryPhone(), *contact_.phone2);
  if (present(contact_.officePhone)) addRow(l10n.contactDetailsOfficePhone(), *contact_.officePhone);
  // The first address line decides whether the row exists: a second line goes below it after a
  // line break, but is not shown on its own.
  if (present(contact_.address1)) {
    QString address = *contact_.address1;
    if (contact_.address2) address += QLatin1Char('\n') + *contact_.address2;
    addRow(l10n.contactDetailsAddress(), address);
  }
  if (!teamMember_) {
    if (present(contact_.status)) addRow(l10n.contactDetailsStatus(), *contact_.status);
    if (present(contact_.status2)) addRow(l10n.contactDetailsStatusNote(), *contact_.status2);
  }
  body->addSpacing(60);
  // Takes up the spare height, so the rows stay together at the top when the panel is taller than
  // its content.
  body->addStretch(1);
  column->addWidget(main, 1);

  auto* scroll = new QScrollArea;
  // The content follows the width of the view, so long values wrap instead of running out
  // sideways; that is why the horizontal scroll bar can be turned off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The second selector reaches the content widget, which sits inside the scroll area's viewport.
  // Without a transparent background it would cover the glass sheet behind it.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // The scroll area takes ownership of the content here, which is why that widget was created
  // without a parent.
  scroll->setWidget(content);
  auto* sheet = new GlassSheet(scroll, true, this);
  sheet->setObjectName(QStringLiteral("contactSheet"));
  outer->addWidget(sheet);
}

// Finds a tile by the key given to addTile: "call", "voicemail" or "email". The result is null
// when no such tile was built, as with "voicemail" for a contact who is not a team member, so
// callers must check it.
QToolButton* ContactDetailsPanel::actionTile(const QString& name) const {
  for (QToolButton* t : tiles_) {
    if (t->objectName() == name) return t;
  }
  return nullptr;
}

void ContactDetailsPanel::callVoicemail() {
  // The prefix goes directly before the number, so extension 101 is passed on as "*99101".
  if (onCall_) onCall_(QStringLiteral("*99") + contact_.phone);
}

// False means either that the text gave no mail link or that the desktop could not open it. The
// log line leaves the address itself out.
bool ContactDetailsPanel::sendEmail(const QString& address) {
  const std::optional<QUrl> link = mailLinkFor(address);
  if (!link) {
    log(QStringLiteral("not a mail address; no mail link opened"));
    return false;
  }
  return QDesktopServices::openUrl(*link);
}

void ContactDetailsPanel::updateMute() {
  // Without settings the contact counts as not silenced, so the plain bell is shown.
  const bool silent = settings_ && settings_->getMutePreference(contact_.phone) == MutePreference::silent;
  // The state is also stored as a property on the button, where it can be read without comparing
  // icons.
  mute_->setProperty("silent", silent);
  mute_->setIcon(silent ? appIcon(QStringLiteral("notifications_off"), AppColors::brand())
                        : appIcon(QStringLiteral("notifications_none"), ColorRole::textMuted));
}

}  // namespace tesmo
