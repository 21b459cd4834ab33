/*
 * Draws a directory row and handles the mouse on the two buttons painted in it, which are not
 * widgets. Painting, clicks and tooltips each look up the row's extension in the model and derive
 * the button places from the same inset row rectangle, so what is drawn is also what reacts.
 * Names, presence and favourite state are read from the service at each paint, and the delegate
 * keeps no copy. A click is only signalled; changing the favourite or calling is left to the
 * receiver.
 */
#include "tesmo_desktop/features/blf/widgets/team_person_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/kit_font.h"
#include "tesmo_desktop/features/blf/models/team_directory_model.h"
#include "tesmo_desktop/features/blf/models/team_presence.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/blf/widgets/people_paint.h"

namespace tesmo {

TeamPersonDelegate::TeamPersonDelegate(TeamDirectoryModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// The width is taken from the option, so only the height is fixed.
QSize TeamPersonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), kRowHeight);
}

// QRect::right() is left + width - 1. For an option rectangle of 400 by 64 at the origin, the
// inset row has right() 395 and centre y 31, so the button starts at x 349, y 14.
QRect TeamPersonDelegate::callRect(const QRect& row) {
  return QRect(row.right() - 12 - 34, row.center().y() - 17, 34, 34);
}

// One button width and a 6 px gap to the left of the call button: x 309 when that starts at 349.
// The two never overlap.
QRect TeamPersonDelegate::starRect(const QRect& row) { return callRect(row).translated(-34 - 6, 0); }

void TeamPersonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString ext = model_->extensionAt(index.row());
  const BlfService* blf = model_->service();
  // The row stays blank when there is no person, service or language to draw with. This comes
  // before save(), so the early return leaves the painter's state balanced.
  if (ext.isEmpty() || !blf || !AppLocalizationsScope::find(option.widget)) return;
  const AppLocalizations& l10n = AppLocalizations::of(option.widget);
  const TeamPresence presence = teamPresenceFor(blf->presencePtr(ext), l10n);
  const QString name = blf->displayName(ext);
  const bool own = ext == model_->ownExtension();
  const bool hovered = option.state & QStyle::State_MouseOver;
  const bool dark = AppColors::isDark();
  QPainter& p = *painter;
  // The view uses the same painter for other rows, so the pen, brush, font and render hint changed
  // below must be undone at the end.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // editorEvent and helpEvent repeat this inset. Changing it here alone would shift the painted
  // buttons away from the places that react.
  const QRect row = option.rect.adjusted(4, 2, -4, -2);
  if (hovered) {
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(AppColors::brand(), dark ? 0.12 : 0.06));
    p.drawRoundedRect(row, 10, 10);
  }

  // The avatar and its presence dot, ringed in the background colour.
  const QRectF avatar(row.left() + 12, row.center().y() - 20, 40, 40);
  // displayName can equal the extension; it is then passed as an empty name, so that digits are
  // not taken for a person's name.
  paintInitialsDisc(p, avatar, contactInitials(name == ext ? QString() : name, ext), kitFont(option.font, 12, QFont::DemiBold));
  paintPresenceDot(p, avatar, presence.color);

  // Name over extension and presence.
  const double x = avatar.right() + 12;
  // The text ends before whatever stands at the row's end: 60 px in from the edge on the own row,
  // else 8 px before the star.
  const double right = own ? row.right() - 12 - 48 : starRect(row).left() - 8;
  // A very narrow row would make this negative, so it stops at zero.
  const double width = std::max(0.0, right - x);
  const QFont nameFont = kitFont(option.font, 13, QFont::Bold);
  const QFont small = kitFont(option.font, 11, QFont::Normal);
  const QFontMetricsF nm(nameFont), sm(small);
  // Centres the two lines as one block, counting the 2 px between them.
  const double top = row.center().y() - (nm.height() + 2 + sm.height()) / 2;
  p.setFont(nameFont);
  p.setPen(AppColors::textPrimaryOf());
  p.drawText(QRectF(x, top, width, nm.height()), Qt::AlignLeft | Qt::AlignVCenter, nm.elidedText(name, Qt::ElideRight, width));
  p.setFont(small);
  const double y2 = top + nm.height() + 2;
  p.setPen(AppColors::textMutedOf());
  p.drawText(QRectF(x, y2, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter, ext);
  if (!presence.label.isEmpty()) {
    const QString sep = QStringLiteral("  ·  ");
    // Extension, separator and label are drawn one by one because the label has its own colour;
    // each starts where the measured width of the one before ends.
    const double after = x + sm.horizontalAdvance(ext);
    p.drawText(QRectF(after, y2, sm.horizontalAdvance(sep), sm.height()), Qt::AlignLeft | Qt::AlignVCenter, sep);
    const double lx = after + sm.horizontalAdvance(sep);
    // A grey presence is written in the theme's muted text colour instead of the dot's grey.
    p.setPen(presence.color == TeamPresence::grey() ? AppColors::textMutedOf() : presence.color);
    p.drawText(QRectF(lx, y2, std::max(0.0, right - lx), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(presence.label, Qt::ElideRight, std::max(0.0, right - lx)));
  }

  if (own) {
    const QString you = l10n.teamYou();
    const QFont pill = kitFont(option.font, 11, QFont::DemiBold);
    // The pill grows with the translated word, with 8 px of padding on either side, and is
    // anchored at the right.
    const double w = QFontMetricsF(pill).horizontalAdvance(you) + 16;
    const QRectF box(row.right() - 12 - w, row.center().y() - 11, w, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.15));
    p.drawRoundedRect(box, 11, 11);
    p.setFont(pill);
    p.setPen(AppColors::brand());
    p.drawText(box, Qt::AlignCenter, you);
  } else {
    const bool favorite = blf->isFavorite(ext);
    const QRect star = starRect(row);
    const QColor starColor = favorite ? TeamPresence::amber()
                                      : AppColors::withOpacity(AppColors::textMutedOf(), hovered ? 1.0 : 0.6);
    paintAppIcon(p, QRectF(star).adjusted(7, 7, -7, -7), favorite ? QStringLiteral("star") : QStringLiteral("star_border"),
                 starColor);
    const QRect call = callRect(row);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(TeamPresence::green(), hovered ? 0.25 : 0.14));
    p.drawEllipse(call);
    paintAppIcon(p, QRectF(call).adjusted(8, 8, -8, -8), QStringLiteral("phone"), TeamPresence::green());
  }
  p.restore();
}

bool TeamPersonDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  // Returning false leaves the event to the view, so other clicks on the row keep their usual
  // handling.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const QString ext = model_->extensionAt(index.row());
  // The own row shows a pill in place of the buttons, so their places must not react there.
  if (ext.isEmpty() || ext == model_->ownExtension()) return false;
  const QRect row = option.rect.adjusted(4, 2, -4, -2);
  const QPoint at = mouse->position().toPoint();
  if (starRect(row).contains(at)) {
    Q_EMIT starClicked(ext);
    return true;
  }
  if (callRect(row).contains(at)) {
    Q_EMIT callClicked(ext);
    return true;
  }
  return false;
}

bool TeamPersonDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  const QString ext = model_->extensionAt(index.row());
  const BlfService* blf = model_->service();
  // These cases have no button to explain and go to the base class, which shows the model's own
  // tooltip if there is one.
  if (!blf || ext.isEmpty() || ext == model_->ownExtension() || event->type() != QEvent::ToolTip ||
      !AppLocalizationsScope::find(view)) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const AppLocalizations& l10n = AppLocalizations::of(view);
  const QRect row = option.rect.adjusted(4, 2, -4, -2);
  QString tip;
  // The star's tooltip names what a click would do, so it depends on the current favourite state.
  if (starRect(row).contains(event->pos())) tip = blf->isFavorite(ext) ? l10n.teamRemoveFavorite() : l10n.teamAddFavorite();
  if (callRect(row).contains(event->pos())) tip = l10n.teamCallPerson(blf->displayName(ext));
  if (tip.isEmpty()) return QStyledItemDelegate::helpEvent(event, view, option, index);
  QToolTip::showText(event->globalPos(), tip, view);
  return true;
}

}  // namespace tesmo
