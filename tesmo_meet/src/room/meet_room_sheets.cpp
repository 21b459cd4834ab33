/*
 * Builds the sheets that lie at the bottom edge of the room, and the reaction picker made from
 * them. A sheet starts as an empty dialog, is filled with tiles and rows, is placed, and is then
 * opened; placement has to come after filling because the height is taken from the content. A tap
 * closes the sheet and then starts a coroutine on the room's media object, which is held weakly
 * because the sheet does not own it.
 */
#include "tesmo_meet/src/room/meet_room_sheets.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/room/meet_room_media.h"
#include "tesmo_meet/src/room/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"

namespace tesmo::meet {
namespace {

constexpr QRgb kOrange = 0xFFF97316;
// Keeps the alpha byte in front, the form Qt style sheets read as #AARRGGBB: 0xFFF97316 becomes
// "#fff97316".
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

// A sheet row: reacts to a press and release inside it while enabled.
class MoreActionRow : public QFrame {
 public:
  MoreActionRow(std::function<void()> onTap, bool enabled, QWidget* parent)
      : QFrame(parent), onTap_(std::move(onTap)) {
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Strong focus lets Tab reach the row, without which the key handler below would get no keys;
    // a disabled row is skipped.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  }
  // Mouse and keyboard both end here, so the enabled check and the check for an empty handler hold
  // for both.
  void activate() {
    if (isEnabled() && onTap_) onTap_();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release arrives even when the pointer has left the row since the press, so dragging off
    // the row before letting go cancels the tap.
    if (rect().contains(event->position().toPoint())) activate();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) activate();
    else QFrame::keyPressEvent(event);
  }

 private:
  std::function<void()> onTap_;
};

// A modal bottom sheet over the room on the panel colour.
QDialog* sheet(QWidget* room, const QString& name) {
  auto* dialog = new QDialog(room, Qt::Dialog | Qt::FramelessWindowHint);
  dialog->setObjectName(name);
  dialog->setModal(true);
  // The dialog frees itself after closing, so a caller must not delete it or keep a plain pointer
  // to it past that moment.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const MeetColors colors = MeetTheme::colors(room);
  // The selector names this one dialog, which keeps the background and round corners off the
  // widgets inside it.
  dialog->setStyleSheet(QStringLiteral("QDialog#%1 { background: %2; border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                            .arg(name, css(colors.surface)));
  return dialog;
}

// Centres the sheet along the room's lower edge, at most 560 wide. In a room of 1000 by 700 a
// sheet 200 high gets x = (1000 - 560) / 2 = 220 and y = 700 - 200 = 500; a room 400 wide is
// filled from x = 0. The point is mapped to global coordinates because a dialog is a window of its
// own.
void placeAtBottom(QDialog* dialog, QWidget* room) {
  dialog->adjustSize();
  const int width = std::min(room->width(), 560);
  dialog->resize(width, dialog->sizeHint().height());
  const QPoint bottom = room->mapToGlobal(QPoint((room->width() - width) / 2, room->height() - dialog->height()));
  dialog->move(bottom);
}

}  // namespace

QDialog* meetBottomSheet(QWidget* room, const QString& name) { return sheet(room, name); }
void meetPlaceSheet(QDialog* dialog, QWidget* room) { placeAtBottom(dialog, room); }

QWidget* meetMoreAction(const QString& icon, const QString& label, const QString& subtitle, int badge, bool active,
                        bool enabled, std::function<void()> onTap, QWidget* parent) {
  const MeetColors colors = MeetTheme::colors(parent);
  auto* row = new MoreActionRow(std::move(onTap), enabled, parent);
  row->setObjectName(QStringLiteral("meetMoreAction"));
  row->setAccessibleName(label);
  row->setMinimumHeight(56);
  const QRgb content = enabled ? colors.text : colors.textMuted;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 6, 16, 6);
  line->setSpacing(16);
  auto* glyph = meetPlainLabel(icon, row, 22);
  glyph->setWordWrap(false);
  glyph->setFixedWidth(30);
  // Active wins over disabled here: the icon of an active row keeps the accent colour even when
  // its title is muted.
  glyph->setStyleSheet(QStringLiteral("color: %1;").arg(css(active ? colors.accent : content)));
  line->addWidget(glyph);
  if (badge >= 1) {
    // The badge is a child of the icon and in no layout, so it lies over the icon's corner and
    // moves no text; a count of 0 creates none.
    auto* count = meetPlainLabel(QString::number(badge), glyph, 10, true);
    count->setObjectName(QStringLiteral("meetMoreActionBadge"));
    count->setWordWrap(false);
    count->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 7px; padding: 0 4px;").arg(css(kOrange)));
    count->move(14, 0);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = meetPlainLabel(label, row, 15);
  title->setObjectName(QStringLiteral("meetMoreActionTitle"));
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  title->setStyleSheet(QStringLiteral("color: %1;").arg(css(content)));
  texts->addWidget(title);
  if (!subtitle.isEmpty()) {
    auto* sub = meetPlainLabel(subtitle, row, 12);
    sub->setObjectName(QStringLiteral("meetMoreActionSubtitle"));
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(css(colors.textMuted)));
    texts->addWidget(sub);
  }
  line->addLayout(texts, 1);
  return row;
}

QWidget* openMeetReactionPicker(QWidget* room, MeetRoomState* state, MeetRoomMedia* media) {
  if (!state || !state->interactions() || !media) return nullptr;
  QDialog* dialog = sheet(room, QStringLiteral("meetReactionPicker"));
  // The media object can go away while the sheet is open, so the handlers test this pointer before
  // each use.
  QPointer<MeetRoomMedia> handlers(media);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(16, 16, 16, 16);
  auto* tiles = new QHBoxLayout();
  tiles->setSpacing(8);
  tiles->addStretch();
  const MeetColors colors = MeetTheme::colors(room);
  for (const MeetReaction reaction : meetReactions()) {
    auto* tile = new QToolButton(dialog);
    tile->setObjectName(QStringLiteral("meetReaction_") + meetReactionWire(reaction));
    tile->setText(meetReactionGlyph(reaction));
    tile->setAccessibleName(meetReactionDescription(reaction));
    tile->setToolTip(meetReactionDescription(reaction));
    tile->setFixedSize(56, 56);
    tile->setStyleSheet(QStringLiteral("QToolButton { font-size: 26px; border: none; border-radius: 12px; background: %1; }")
                            .arg(css(colors.controlFill)));
    QObject::connect(tile, &QToolButton::clicked, dialog, [dialog, handlers, reaction] {
      // Closing only schedules the deletion, so the values captured here are still valid on the
      // next line.
      dialog->close();
      if (handlers) QCoro::connect(handlers->sendReaction(reaction), handlers.data(), [] {});
    });
    tiles->addWidget(tile);
  }
  tiles->addStretch();
  column->addLayout(tiles);
  auto* separator = new QFrame(dialog);
  separator->setFrameShape(QFrame::HLine);
  column->addWidget(separator);
  // The hand as it was when the sheet opened.
  const bool raised = media->ownHandRaised();
  // Without a raised hand the added U+FE0E asks for the plain text form of the same sign. Icon,
  // label and accent all come from the one value read above, while the tap itself just asks for a
  // toggle.
  QWidget* hand = meetMoreAction(raised ? QStringLiteral("\u270B") : QStringLiteral("\u270B\uFE0E"),
                                 raised ? QStringLiteral("Lower my hand") : QStringLiteral("Raise my hand"), QString(), 0,
                                 raised, true, [dialog, handlers] {
                                   dialog->close();
                                   if (handlers) QCoro::connect(handlers->toggleOwnHand(), handlers.data(), [] {});
                                 }, dialog);
  hand->setObjectName(QStringLiteral("meetReactionHand"));
  column->addWidget(hand);
  placeAtBottom(dialog, room);
  // Returns at once, unlike exec(), so the room's event loop keeps running under the sheet.
  dialog->open();
  return dialog;
}

}  // namespace tesmo::meet
