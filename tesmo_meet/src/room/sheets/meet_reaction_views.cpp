/*
 * Draws floating reactions, a raised-hand pill and a row of presenter buttons, each fed by one
 * setter that compares its input with what the widget already holds. For the reactions,
 * setReactions keeps one running clock per reaction id, a shared timer asks for repaints, and
 * paintEvent turns each clock into a position and look through two pure functions. No positions
 * are stored, so a late or dropped frame only skips ahead. The hand pill measures itself in
 * sizeHint and paints with the same fonts and paddings, so the two must change together. A click
 * on a presenter button only emits a signal; the highlight moves when setPresenters is called with
 * the new key.
 */
#include "tesmo_meet/src/room/sheets/meet_reaction_views.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {
const QColor kHandOrange = QColor::fromRgba(0xFFF97316);
// About 60 repaints a second while something floats.
constexpr int kFrameMs = 16;
// Pixels to either side of the column at the widest point of the sway.
constexpr double kSway = 10;
constexpr double kFloorGap = 6;

// Fast at first, then slowing: halfway through the time, 0.875 of the way is done.
double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }
// Starts at 0, overshoots to about 1.1 near t = 0.58 and settles at 1, which gives the pop its
// bounce.
double easeOutBack(double t) {
  constexpr double c1 = 1.70158;
  constexpr double c3 = c1 + 1;
  return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
}
}  // namespace

double meetReactionLaneX(qint64 sequence, bool scatter, int lanes) {
  // The sign is dropped so that the remainders below are taken from an unsigned number.
  const quint64 s = quint64(sequence < 0 ? -sequence : sequence);
  if (scatter) {
    const quint64 h = s * 2654435761ULL;  // wraps around in 64 bits
    // The last three digits of the product pick the place: sequence 1 gives 761, which becomes
    // about 0.45. The factor 0.86 keeps scattered reactions off the very edges.
    const double m = double(h % 1000);
    return (2 * m / 999 - 1) * 0.86;
  }
  // At least one lane, or the remainder would divide by zero. With three lanes, sequences 0, 1 and
  // 2 stand at about -0.67, 0 and 0.67, the middles of three equal columns.
  const int n = std::max(1, lanes);
  return (double(s % quint64(n)) + 0.5) * 2 / n - 1;
}

MeetReactionFrame meetReactionFrameAt(double t) {
  // A reaction can stay in the list after its 4 s are over, so t may exceed 1; it then holds the
  // last, fully transparent frame.
  t = std::clamp(t, 0.0, 1.0);
  const double pi = std::numbers::pi;
  MeetReactionFrame f;
  f.rise = easeOutCubic(t);
  // One and a half waves, back at the column when the float ends.
  f.sway = std::sin(3 * pi * t);
  // Grows from 0.7 to full size in the first 0.72 s, passing it slightly (about 1.03) on the way.
  const double pop = t < 0.18 ? 0.7 + 0.3 * easeOutBack(t / 0.18) : 1.0;
  f.scale = pop * (1 + 0.08 * std::sin(4 * pi * t));
  f.rotation = 0.14 * std::sin(3.4 * pi * t);
  double opacity = 1;
  // Fades in over the first 0.48 s and out over the last second: t = 0.9 gives 1 - 0.15 / 0.25 =
  // 0.4.
  if (t < 0.12) opacity = t / 0.12;
  else if (t > 0.75) opacity = std::max(0.0, 1 - (t - 0.75) / 0.25);
  f.opacity = std::clamp(opacity, 0.0, 1.0);
  return f;
}

MeetReactionLane::MeetReactionLane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetReactionLane"));
  // The lane lies over other content, so clicks must pass through to what is below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  tick_ = new QTimer(this);
  tick_->setInterval(kFrameMs);
  connect(tick_, &QTimer::timeout, this, [this] {
    bool running = false;
    for (const QElapsedTimer& t : std::as_const(started_)) running = running || t.elapsed() < kDurationMs;
    // Stops once each clock has run out, even if the reactions are still listed. The update below
    // still runs on that last tick, so the final faint frame is wiped.
    if (!running) tick_->stop();
    update();
  });
  hide();
}

void MeetReactionLane::setReactions(const QList<MeetLiveReaction>& reactions,
                                    std::function<QString(const MeetLiveReaction&)> senderName, const Options& options) {
  QList<MeetLiveReaction> shown = reactions;
  // The list is oldest first, so the cap cuts from the front: five reactions with a cap of 2 keep
  // the last two. A negative cap is ignored.
  if (options.maxVisible && *options.maxVisible >= 0 && shown.size() > *options.maxVisible)
    shown = shown.mid(shown.size() - *options.maxVisible);
  // Functions cannot be compared, so the new one is taken before the early return and serves from
  // the next repaint on.
  senderName_ = std::move(senderName);
  if (shown == shown_ && options == options_) return;
  shown_ = shown;
  options_ = options;
  // A reaction that left the list takes its float with it; a new one starts its own.
  QSet<qint64> ids;
  for (const MeetLiveReaction& r : std::as_const(shown_)) {
    ids.insert(r.id);
    // Only an unknown id gets a clock; restarting known ones would make each float jump back to
    // the floor whenever the list changes.
    if (!started_.contains(r.id)) started_[r.id].start();
  }
  // Reactions cut by the cap lose their clock too, and would start afresh if shown again. Erasing
  // returns the next entry, so the loop must not advance a second time.
  for (auto it = started_.begin(); it != started_.end();) it = ids.contains(it.key()) ? std::next(it) : started_.erase(it);
  setVisible(!shown_.isEmpty());
  // If the remaining floats have all finished, the restarted timer stops itself at its first tick.
  if (shown_.isEmpty()) tick_->stop();
  else if (!tick_->isActive()) tick_->start();
  update();
}

void MeetReactionLane::paintEvent(QPaintEvent*) {
  if (shown_.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A lane 200 px high gives 164 px of travel; one of 500 px would give 410 and is held at 320.
  const double travel = std::clamp(0.82 * height(), 60.0, 320.0);
  QFont glyphFont = font();
  glyphFont.setPixelSize(std::max(1, int(std::lround(options_.size))));
  QFont nameFont = font();
  nameFont.setPixelSize(int(std::lround(std::clamp(0.42 * options_.size, 9.0, 12.0))));
  nameFont.setWeight(QFont::DemiBold);
  const QFontMetricsF names(nameFont);
  for (const MeetLiveReaction& r : std::as_const(shown_)) {
    const auto started = started_.constFind(r.id);
    const double t = started == started_.constEnd() ? 0 : double(started->elapsed()) / kDurationMs;
    const MeetReactionFrame f = meetReactionFrameAt(t);
    if (f.opacity <= 0) continue;
    // Maps -1..1 to the lane's width: in a lane 300 px wide, -0.67 lands at 50 px before the sway
    // is added.
    const double x = (meetReactionLaneX(r.id, options_.scatter, options_.lanes) + 1) / 2 * width() + f.sway * kSway;
    const double bottom = height() - kFloorGap - f.rise * travel;
    // The pill's height plus the 2 px gap above it. The glyph moves up by this much, so the pill's
    // lower edge, not the glyph's, rests at bottom.
    const double nameHeight = options_.showNames ? names.height() + 2 + 2 : 0;
    const double glyphCentre = bottom - nameHeight - options_.size / 2;
    p.save();
    p.setOpacity(f.opacity);
    // The origin goes to the glyph's centre first, so that it turns and scales about its own
    // middle.
    p.translate(x, glyphCentre);
    p.rotate(f.rotation * 180 / std::numbers::pi);
    p.scale(f.scale, f.scale);
    p.setFont(glyphFont);
    p.setPen(Qt::white);
    const double box = options_.size * 1.4;
    p.drawText(QRectF(-box / 2, -box / 2, box, box), Qt::AlignCenter, meetReactionGlyph(r.reaction));
    p.restore();
    // Drawn after the restore, so the name follows the glyph's position but stays upright and
    // unscaled.
    if (options_.showNames) {
      const double maxWidth = 4.2 * options_.size;
      // The 12 px are 6 on either side of the text. At size 30 the pill is at most 126 px wide,
      // leaving 114 for the name.
      const QString text = names.elidedText(senderNameOf(r), Qt::ElideRight, maxWidth - 12);
      const double w = std::min(maxWidth, names.horizontalAdvance(text) + 12);
      const QRectF pill(x - w / 2, glyphCentre + options_.size / 2 + 2, w, names.height() + 2);
      p.save();
      p.setOpacity(f.opacity);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 158));
      p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
      p.setFont(nameFont);
      p.setPen(Qt::white);
      p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, text);
      p.restore();
    }
  }
}

MeetRaisedHandChip::MeetRaisedHandChip(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("meetRaisedHandChip"));
  setCursor(Qt::PointingHandCursor);
  // May be squeezed below its hint but not stretched; paintEvent then shortens the name.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString MeetRaisedHandChip::sentence() const {
  const QString first = meetText("%1 raised their hand").arg(name_);
  return others_ == 0 ? first : first + meetText(", and %1 more waiting", others_);
}

void MeetRaisedHandChip::setHands(const QString& firstName, int others, bool compact, const MeetColors& colors) {
  if (firstName == name_ && others == others_ && compact == compact_ && colors == colors_) return;
  name_ = firstName;
  // A negative count is kept as 0, which hides the badge and the second half of the sentence.
  others_ = std::max(0, others);
  compact_ = compact;
  colors_ = colors;
  setToolTip(meetPlainToolTip(meetText("%1 \u2014 open the raised-hands queue").arg(sentence())));
  setAccessibleName(meetText("%1. Show raised hands").arg(sentence()));
  setText(sentence());
  // The hint depends on the name, the count and the compact flag, so the layout has to ask again.
  updateGeometry();
  update();
}

QSize MeetRaisedHandChip::sizeHint() const {
  QFont nameFont = font();
  nameFont.setPixelSize(compact_ ? 12 : 13);
  nameFont.setWeight(QFont::DemiBold);
  QFont badgeFont = font();
  badgeFont.setPixelSize(compact_ ? 11 : 12);
  badgeFont.setBold(true);
  const double icon = compact_ ? 14 : 16;
  const double gap = compact_ ? 4 : 6;
  // Names count for at most 200 px; longer ones are cut when painted.
  double w = 2 * (compact_ ? 8 : 10) + icon + gap + std::min(200.0, QFontMetricsF(nameFont).horizontalAdvance(name_));
  if (others_ > 0) w += gap + QFontMetricsF(badgeFont).horizontalAdvance(QStringLiteral("+%1").arg(others_)) + 12;
  const double h = std::max(icon, QFontMetricsF(nameFont).height()) + 2 * (compact_ ? 4 : 6);
  return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void MeetRaisedHandChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = QColor::fromRgba(colors_.surfaceRaised);
  if (isDown() || underMouse()) fill = fill.darker(110);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const double padX = compact_ ? 8 : 10;
  const double icon = compact_ ? 14 : 16;
  const double gap = compact_ ? 4 : 6;
  QFont glyph = font();
  glyph.setPixelSize(int(icon));
  p.setFont(glyph);
  p.setPen(kHandOrange);
  p.drawText(QRectF(padX, 0, icon, height()), Qt::AlignCenter, QStringLiteral("\u270B"));
  QFont nameFont = font();
  nameFont.setPixelSize(compact_ ? 12 : 13);
  nameFont.setWeight(QFont::DemiBold);
  QFont badgeFont = font();
  badgeFont.setPixelSize(compact_ ? 11 : 12);
  badgeFont.setBold(true);
  const QString badge = QStringLiteral("+%1").arg(others_);
  const double badgeWidth = others_ > 0 ? QFontMetricsF(badgeFont).horizontalAdvance(badge) + 12 : 0;
  const double nameLeft = padX + icon + gap;
  // The name takes what is left after the icon, paddings and badge, so in a narrow pill it shrinks
  // while the badge keeps its full width.
  const double nameWidth = std::max(0.0, width() - nameLeft - padX - (others_ > 0 ? gap + badgeWidth : 0));
  p.setFont(nameFont);
  p.setPen(QColor::fromRgba(colors_.text));
  p.drawText(QRectF(nameLeft, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetricsF(nameFont).elidedText(name_, Qt::ElideRight, nameWidth));
  if (others_ > 0) {
    const double h = QFontMetricsF(badgeFont).height() + 2;
    const QRectF pill(nameLeft + nameWidth + gap, (height() - h) / 2, badgeWidth, h);
    p.setPen(Qt::NoPen);
    p.setBrush(kHandOrange);
    p.drawRoundedRect(pill, h / 2, h / 2);
    p.setFont(badgeFont);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, badge);
  }
}

MeetPresenterSwitcher::MeetPresenterSwitcher(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetPresenterSwitcher"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(16, 8, 16, 8);
  outer->setSpacing(8);
  label_ = new QLabel(this);
  followMeetTexts(label_, [this] { label_->setText(meetText("Presenting")); });
  label_->setTextFormat(Qt::PlainText);
  outer->addWidget(label_);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  row_ = new QWidget(scroll);
  auto* chips = new QHBoxLayout(row_);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(8);
  // Keeps the chips to the left; new ones are inserted before this stretch.
  chips->addStretch();
  scroll->setWidget(row_);
  outer->addWidget(scroll, 1);
  setFixedHeight(52);
  hide();
}

QList<QAbstractButton*> MeetPresenterSwitcher::chips() const {
  return row_->findChildren<QAbstractButton*>(QStringLiteral("meetPresenterChip"), Qt::FindDirectChildrenOnly);
}

void MeetPresenterSwitcher::setPresenters(const QList<Presenter>& presenters, const QString& focusedKey,
                                          const MeetColors& colors) {
  const bool changed = presenters != presenters_ || focusedKey != focusedKey_;
  presenters_ = presenters;
  focusedKey_ = focusedKey;
  setVisible(presenters.size() >= 2);
  label_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(meetCss(colors.textMuted)));
  setAccessibleName(meetText("%1 people are presenting", presenters.size()));
  if (!changed && !chips().isEmpty()) return;
  // Deleting a chip also takes it out of the layout, leaving only the stretch, so inserting can
  // count from 0 again.
  qDeleteAll(chips());
  auto* layout = static_cast<QHBoxLayout*>(row_->layout());
  int at = 0;
  for (const Presenter& presenter : presenters) {
    const bool selected = presenter.key == focusedKey;
    auto* chip = new QPushButton(row_);
    chip->setObjectName(QStringLiteral("meetPresenterChip"));
    chip->setProperty("tileKey", presenter.key);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    QFont f = chip->font();
    f.setPixelSize(13);
    f.setWeight(selected ? QFont::Bold : QFont::Medium);
    // Measured with the size and weight the style sheet below sets, or the cut would be wrong. The
    // mark of the selected chip comes on top of the 160 px, and the tooltip keeps the full name.
    const QString shown = QFontMetricsF(f).elidedText(presenter.name, Qt::ElideRight, 160);
    chip->setText(selected ? QStringLiteral("\u25C9 ") + shown : shown);
    chip->setToolTip(meetPlainToolTip(presenter.name));
    chip->setAccessibleName((selected ? meetText("%1, showing now") : meetText("Show %1's presentation")).arg(presenter.name));
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 15px;"
                                       " padding: 7px 12px; font-size: 13px; font-weight: %3; }")
                            .arg(meetCss(selected ? colors.accent : colors.surfaceRaised), meetCss(colors.text),
                                 selected ? QStringLiteral("700") : QStringLiteral("500")));
    // A copy, because the click comes long after the caller's list may be gone.
    const QString key = presenter.key;
    connect(chip, &QPushButton::clicked, this, [this, key] { Q_EMIT focusRequested(key); });
    layout->insertWidget(at++, chip);
  }
}

}  // namespace tesmo::meet
