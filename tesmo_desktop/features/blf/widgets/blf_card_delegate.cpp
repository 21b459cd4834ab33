/*
 * Paints one card per grid row straight onto the view's painter, from left to right: status bar,
 * avatar with presence dot, text column and phone icon. The model supplies the item and the
 * service behind it the current lamp, which is looked up at each paint and not stored. Tooltips
 * reuse the same three texts as the card, so they show in full what the card may have to shorten.
 * Fonts and their metrics are cached between paints.
 */
#include "tesmo_desktop/features/blf/widgets/blf_card_delegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QHelpEvent>
#include <QPainterPath>
#include <QToolTip>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/kit_font.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/models/blf_presentation.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/blf/widgets/people_paint.h"

namespace tesmo {

BlfCardDelegate::BlfCardDelegate(BlfGridModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

const BlfCardDelegate::Fonts& BlfCardDelegate::fontsFor(const QFont& base) const {
  // The text scale is part of the key because kitFont's result can change with it while the base
  // font stays the same. There is one cache slot, so the returned reference shows new fonts after
  // a call with another key.
  const QString key = base.key() + QString::number(AppTheme::textScale());
  if (fonts_.key == key) return fonts_;
  fonts_.key = key;
  fonts_.initials = kitFont(base, 12, QFont::DemiBold);
  fonts_.name = kitFont(base, 13, QFont::DemiBold);
  fonts_.small = kitFont(base, 11, QFont::Normal);
  fonts_.label = kitFont(base, 11, QFont::DemiBold);
  fonts_.badge = kitFont(base, 9, QFont::Bold);
  // The metrics are rebuilt with the fonts, since text is measured with one and drawn with the
  // other; a mismatch would misplace or cut it.
  fonts_.nameM.emplace(fonts_.name);
  fonts_.smallM.emplace(fonts_.small);
  fonts_.labelM.emplace(fonts_.label);
  fonts_.badgeM.emplace(fonts_.badge);
  return fonts_;
}

namespace {

// The line under the name: the extension, or what the key is for when its value is a status
// code's id rather than something a person reads.
QString detailLine(const BlfGridModel::Item& item, const AppLocalizations& l10n) {
  if (item.type == BlfType::agentStatus || item.type == BlfType::changeStatus) return l10n.auxStatusTooltip();
  return l10n.blfExtensionLine(item.extension);
}

}  // namespace

QStringList BlfCardDelegate::cardLines(const QModelIndex& index, const QWidget* widget) const {
  // A view may still ask about a row the model has dropped, or before the widget has its language;
  // both give no lines, and helpEvent then falls back to the base class. The row is used directly,
  // so the index must have the grid model's own row numbers.
  if (!index.isValid() || index.row() >= model_->rowCount() || !AppLocalizationsScope::find(widget)) return {};
  const BlfGridModel::Item& item = model_->item(index.row());
  const BlfService* blf = model_->service();
  const AppLocalizations& l10n = AppLocalizations::of(widget);
  return {item.name, detailLine(item, l10n), blfLamp(blf ? blf->presencePtr(item.extension) : nullptr, l10n).label};
}

bool BlfCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
  if (!event || event->type() != QEvent::ToolTip || !view) return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QStringList lines = cardLines(index, view);
  if (lines.isEmpty()) return QStyledItemDelegate::helpEvent(event, view, option, index);
  // Passing the card's rectangle lets Qt hide the tip once the pointer leaves it.
  QToolTip::showText(event->globalPos(), lines.join(QLatin1Char('\n')), view, option.rect);
  return true;
}

QSize BlfCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // The same for all rows, and the same two values paint uses for the card, so layout and drawing
  // agree.
  return QSize(cardWidth_, kCardHeight);
}

void BlfCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= model_->rowCount()) return;
  const BlfGridModel::Item& item = model_->item(index.row());
  const BlfService* blf = model_->service();
  // Borrowed from the service's table and used only for blfLamp below. It is null for an unknown
  // extension or without a service, which blfLamp is given as it is.
  const ExtensionPresence* presence = blf ? blf->presencePtr(item.extension) : nullptr;
  const QWidget* widget = option.widget;
  // Returns before save(), so no restore() is owed.
  if (!AppLocalizationsScope::find(widget)) return;  // not yet under the window's language
  const AppLocalizations& l10n = AppLocalizations::of(widget);
  const BlfLamp lamp = blfLamp(presence, l10n);
  const bool dark = AppColors::isDark();

  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Set before the first shape, so the whole card blinks, not just the lamp. Without a blink
  // function a ringing card is drawn steadily.
  if (lamp.ringing && blinkOpacity_) p.setOpacity(blinkOpacity_());
  // The half-pixel inset puts the 1 px border on whole pixels: at x = 0 the line is centred on 0.5
  // and covers 0 to 1. Otherwise antialiasing would smear it over two.
  const QRectF card(option.rect.x() + 0.5, option.rect.y() + 0.5, cardWidth_ - 1.0, kCardHeight - 1.0);

  // The card: a light shadow, the raised surface, a hairline border; hover and focus lift it.
  const bool hovered = (option.state & QStyle::State_MouseOver) && item.callable;
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::withOpacity(Qt::black, dark ? 0.28 : 0.06));
  p.drawRoundedRect(card.translated(0, 2), 12, 12);
  const QColor surface = AppColors::surfaceOf();
  p.setBrush(hovered ? AppColors::blend(AppColors::withOpacity(AppColors::brand(), 0.06), surface) : surface);
  p.setPen(QPen(AppColors::borderOf(), 1));
  p.drawRoundedRect(card, 12, 12);
  // The item's focus state alone isn't enough: the ring needs the view itself to have the keyboard
  // focus.
  if ((option.state & QStyle::State_HasFocus) && widget && widget->hasFocus()) {
    p.setPen(QPen(AppColors::brand(), 2));
    p.setBrush(Qt::NoBrush);
    // Inset by 1 px, the 2 px pen reaches from the card's edge 2 px inwards and stays inside it.
    p.drawRoundedRect(card.adjusted(1, 1, -1, -1), 11, 11);
  }

  // The status bar.
  const double inner = 12;
  // x walks rightwards through the card: the bar starts at 12, the avatar at 12 + 4 + 12 = 28, and
  // the text at 28 + 40 + 12 = 80 from the card's left edge.
  double x = card.left() + inner;
  const double midY = card.center().y();
  p.setPen(Qt::NoPen);
  p.setBrush(lamp.color);
  p.drawRoundedRect(QRectF(x, midY - 24, 4, 48), 2, 2);
  x += 4 + 12;

  // The avatar: initials on the raised circle, the presence dot at its lower right.
  const QRectF avatar(x, midY - 20, 40, 40);
  const Fonts& fonts = fontsFor(option.font);
  paintInitialsDisc(p, avatar, item.initials, fonts.initials);
  const QRectF dot(avatar.right() - 12, avatar.bottom() - 12, 12, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::withOpacity(lamp.color, 0.4));
  // A halo 2 px wider on each side, drawn first so the dot lies on top; the dot's outline in the
  // surface colour sets it off from the avatar.
  p.drawEllipse(dot.adjusted(-2, -2, 2, 2));
  p.setPen(QPen(surface, 1.5));
  p.setBrush(lamp.color);
  p.drawEllipse(dot);
  x = avatar.right() + 12;

  // The text column.
  const double right = card.right() - inner - (item.callable ? 18 + 8 : 0);
  const double textWidth = std::max(0.0, right - x);
  const QFont& nameFont = fonts.name;
  const QFont& smallFont = fonts.small;
  const QFont& labelFont = fonts.label;
  const QFontMetricsF &nameM = *fonts.nameM, &smallM = *fonts.smallM, &labelM = *fonts.labelM;
  const double lineGap = 2;
  const double total = nameM.height() + lineGap + smallM.height() + lineGap + labelM.height();
  // Centres the three lines as one block: heights of 16, 14 and 14 with two gaps make 48, so the
  // first line starts 24 above the middle.
  double y = midY - total / 2;

  const QString badge = blfTypeBadge(item.type);
  const QFont& badgeFont = fonts.badge;
  const QFontMetricsF& badgeM = *fonts.badgeM;
  const double badgeWidth = badge.isEmpty() ? 0 : badgeM.horizontalAdvance(badge) + 10;
  p.setFont(nameFont);
  p.setPen(AppColors::textPrimaryOf());
  // The badge gets its room first and the name is shortened to the rest. With 141 of text width
  // and a 30 px badge the name has 105, so the chip ends at 105 + 6 + 30 = 141 at most. The lower
  // bound of 0 covers very narrow cards.
  const double nameRoom = std::max(0.0, textWidth - (badge.isEmpty() ? 0 : badgeWidth + 6));
  const QString name = nameM.elidedText(item.name, Qt::ElideRight, nameRoom);
  p.drawText(QRectF(x, y, nameRoom, nameM.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
  if (!badge.isEmpty()) {
    // Follows the drawn width of the shortened name, so a short name has its badge right beside
    // it.
    const QRectF chip(x + nameM.horizontalAdvance(name) + 6, y + (nameM.height() - badgeM.height() - 2) / 2, badgeWidth,
                      badgeM.height() + 2);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.15));
    p.drawRoundedRect(chip, 4, 4);
    p.setFont(badgeFont);
    p.setPen(AppColors::brand());
    p.drawText(chip, Qt::AlignCenter, badge);
  }
  y += nameM.height() + lineGap;
  p.setFont(smallFont);
  p.setPen(AppColors::textMutedOf());
  p.drawText(QRectF(x, y, textWidth, smallM.height()), Qt::AlignLeft | Qt::AlignVCenter,
             smallM.elidedText(detailLine(item, l10n), Qt::ElideRight, textWidth));
  y += smallM.height() + lineGap;
  p.setFont(labelFont);
  p.setPen(lamp.color);
  p.drawText(QRectF(x, y, textWidth, labelM.height()), Qt::AlignLeft | Qt::AlignVCenter,
             labelM.elidedText(lamp.label, Qt::ElideRight, textWidth));

  if (item.callable) {
    // Fills the space reserved at the right of the text column; the 18 px here must match the 18
    // subtracted there.
    paintAppIcon(p, QRectF(card.right() - inner - 18, midY - 9, 18, 18), QStringLiteral("phone"),
                 hovered ? AppColors::brand() : AppColors::textHintOf());
  }
  // Undoes the opacity, pen, brush and font; the view goes on with the same painter, and the next
  // card would otherwise inherit the blinking.
  p.restore();
}

}  // namespace tesmo
