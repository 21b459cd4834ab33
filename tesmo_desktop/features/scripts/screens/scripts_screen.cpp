/*
 * Draws the queue scripts as a column of cards that open and close on a click. The screen asks the
 * scripts service for its list and the aux code service for queue names, then builds a fresh card
 * per script; a change signal from the scripts service runs the same rebuild again. A stacked
 * widget holds the list at index 0 and the empty notice at index 1. Each card keeps its own open
 * state, which the screen reads just before it discards the old cards. Preview lines are measured
 * from the current width whenever they are needed, so nothing about them is stored.
 */
#include "tesmo_desktop/features/scripts/screens/scripts_screen.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// Upper bound for the open and close animation; SystemAppearance turns it into the time really
// used, and zero means no animation.
constexpr int kAnimationMs = 200;

// Lays text out in lines of the given width; at most maxLines, the last one cut with an
// ellipsis when more text follows.
QStringList layoutLines(const QString& text, const QFont& font, int width, int maxLines) {
  // An empty list comes back for a width of zero or less, as before the first layout, so callers
  // must not count on having a line.
  QStringList lines;
  if (width <= 0) return lines;
  QString flat = text;
  // QTextLayout breaks a line at a line separator but not at a plain newline, so newlines are
  // swapped one for one, which also keeps the text positions unchanged.
  flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(flat, font);
  layout.beginLayout();
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    // Only the last allowed line is cut, and only when characters remain behind it. The cut starts
    // from everything left in the text, so the line is filled up to the width before the ellipsis,
    // instead of ending where the word wrap happened to stop.
    if (lines.size() == maxLines && line.textStart() + line.textLength() < flat.size()) {
      const QString rest = flat.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
      const QFontMetrics fm(font);
      lines.last() = fm.elidedText(rest, Qt::ElideRight, width);
      const QChar ellipsis(0x2026);
      // Text that continues after a line break can be short enough to fit, and elidedText then
      // adds no ellipsis. With two lines allowed, "one\ntwo\nthree" in a wide card gives "two
      // three" here, and this step makes it "two three…" to show that the layout was cut.
      if (!lines.last().endsWith(ellipsis)) {
        lines.last() = fm.elidedText(lines.last(), Qt::ElideRight, width - fm.horizontalAdvance(ellipsis)) + ellipsis;
      }
    }
  }
  layout.endLayout();
  return lines;
}

// The collapsed card's two lines of the script (13, muted, line height 1.4).
class PreviewText : public QWidget {
 public:
  PreviewText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    QFont f = font();
    // 13 pixels at 96 dpi are 9.75 points.
    f.setPointSizeF(13 * 0.75);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The mouse events go to the card beneath, which handles the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  double lineHeight() const { return QFontMetricsF(font()).height() * 1.4; }
  QStringList lines() const { return layoutLines(text_, font(), width(), 2); }
  // At least one line of height is reserved, because lines() is empty while the width is still
  // zero.
  QSize sizeHint() const override { return QSize(200, qCeil(lineHeight() * std::max<qsizetype>(1, lines().size()))); }
  // Setting the height here causes another resize event, but the width is then the same, so the
  // second call arrives at the same height and the chain ends.
  void resizeEvent(QResizeEvent*) override { setFixedHeight(qCeil(lineHeight() * std::max<qsizetype>(1, lines().size()))); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(AppColors::textMutedOf());
    double y = 0;
    for (const QString& line : lines()) {
      p.drawText(QRectF(0, y, width(), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += lineHeight();
    }
  }

 private:
  QString text_;
};

}  // namespace

// --- the card ----------------------------------------------------------------------------

ScriptCard::ScriptCard(const QString& extension, const QString& queueName, const QString& content, QWidget* parent)
    : QWidget(parent), extension_(extension), queueName_(queueName), content_(content) {
  setObjectName(QStringLiteral("scriptCard"));
  setCursor(Qt::PointingHandCursor);
  // Maximum makes the size hint the upper limit, so spare room in the list is not spread over the
  // cards.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* badge = new QLabel(this);
  badge->setFixedSize(32, 32);
  badge->setAlignment(Qt::AlignCenter);
  badge->setPixmap(appIcon(QStringLiteral("description_outlined"), AppColors::brand()).pixmap(16, 16));
  badge->setStyleSheet(QStringLiteral("background: rgba(53,157,217,38); border-radius: 8px;"));
  row->addWidget(badge, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  titleLabel_ = kitLabel(title(), 14, QFont::DemiBold, ColorRole::textPrimary, this);
  titleLabel_->setObjectName(QStringLiteral("scriptTitle"));
  titles->addWidget(titleLabel_);
  subtitleLabel_ = kitLabel(QString(), 12, QFont::Normal, ColorRole::textMuted, this);
  subtitleLabel_->setObjectName(QStringLiteral("scriptSubtitle"));
  titles->addWidget(subtitleLabel_);
  row->addLayout(titles, 1);
  arrow_ = new QLabel(this);
  arrow_->setFixedSize(20, 20);
  row->addWidget(arrow_, 0, Qt::AlignVCenter);
  column->addLayout(row);

  // The preview and the details below are two alternatives in the same column; setExpanded shows
  // one and hides the other. The top margin sits inside each box, so it disappears along with it.
  auto* previewBox = new QWidget(this);
  auto* previewColumn = new QVBoxLayout(previewBox);
  previewColumn->setContentsMargins(0, 10, 0, 0);
  previewColumn->addWidget(new PreviewText(content_, previewBox));
  preview_ = previewBox;
  column->addWidget(preview_);

  details_ = new QWidget(this);
  auto* detailColumn = new QVBoxLayout(details_);
  detailColumn->setContentsMargins(0, 12, 0, 0);
  detailColumn->setSpacing(12);
  auto* divider = new QFrame(details_);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(AppColors::dividerOf().name(QColor::HexArgb)));
  detailColumn->addWidget(divider);
  full_ = kitLabel(content_, 13, QFont::Normal, ColorRole::textPrimary, details_);
  full_->setObjectName(QStringLiteral("scriptContent"));
  full_->setWordWrap(true);
  // Selecting by mouse and keyboard is what allows copying, and also the reason why
  // mouseReleaseEvent has to look for a selection.
  full_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  full_->setCursor(Qt::IBeamCursor);
  detailColumn->addWidget(full_);
  column->addWidget(details_);
  // Matches the initial expanded_ value of false. setExpanded returns early when nothing changes,
  // so it would not correct a different start.
  details_->hide();

  applyTexts();
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  // The arrow is a pixmap drawn in a fixed colour and must be made anew, while the card's
  // background and border are read in paintEvent and need just a repaint.
  onThemeApplied(this, [this] {
    applyTexts();
    update();
  });
}

QString ScriptCard::title() const { return queueName_.isEmpty() ? extension_ : queueName_; }

// isVisible() is false as long as the window is not shown, so a queue name alone is enough to
// return the text; without one the label is hidden and the result is empty.
QString ScriptCard::subtitle() const { return subtitleLabel_->isVisible() || !queueName_.isEmpty() ? subtitleLabel_->text() : QString(); }

// Relies on the PreviewText being the only child widget of preview_: the first child found is cast
// without a check, so another widget placed there could make the cast wrong.
QStringList ScriptCard::previewLines() const {
  auto* text = preview_->findChild<QWidget*>();
  return text ? static_cast<PreviewText*>(text)->lines() : QStringList();
}

// Can be repeated at will, as it derives the labels and the arrow from the stored fields. Without
// a localization scope the extension line has no text yet, though it keeps its place under a queue
// name.
void ScriptCard::applyTexts() {
  titleLabel_->setText(title());
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(this);
  subtitleLabel_->setText(queueName_.isEmpty() || !scope ? QString() : scope->table().scriptsExtension(extension_));
  subtitleLabel_->setVisible(!queueName_.isEmpty());
  arrow_->setPixmap(appIcon(expanded_ ? QStringLiteral("keyboard_arrow_up_rounded") : QStringLiteral("keyboard_arrow_down_rounded"),
                            ColorRole::textMuted)
                        .pixmap(20, 20));
}

// Swaps the visible part first and animates afterwards, so the target height already counts the
// part now shown. A call with the current state does nothing, which avoids a needless animation.
void ScriptCard::setExpanded(bool expanded, bool animate) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  preview_->setVisible(!expanded);
  details_->setVisible(expanded);
  applyTexts();
  const int ms = animate ? SystemAppearance::instance().animationMs(kAnimationMs) : 0;
  if (ms > 0) {
    // The card grows or shrinks to its new height.
    const int from = height();
    const int to = sizeHint().height();
    // Only the height limit is animated; the layout follows it, and the contents are not scaled.
    auto* grow = new QPropertyAnimation(this, "maximumHeight", this);
    grow->setDuration(ms);
    grow->setEasingCurve(QEasingCurve::InOutCubic);
    grow->setStartValue(from);
    grow->setEndValue(to);
    // The limit must be lifted at the end. If it stayed at the target height, a narrower window
    // that wraps the script into more lines would cut off its end.
    connect(grow, &QPropertyAnimation::finished, this, [this] { setMaximumHeight(QWIDGETSIZE_MAX); });
    grow->start(QAbstractAnimation::DeleteWhenStopped);
  }
}

void ScriptCard::mouseReleaseEvent(QMouseEvent* event) {
  // A click that ends a text selection in the opened script does not close the card.
  if (event->button() == Qt::LeftButton && !(expanded_ && full_->hasSelectedText())) toggle();
  QWidget::mouseReleaseEvent(event);
}

void ScriptCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  // Half a pixel of inset puts the one pixel border on whole pixels, keeping it sharp and inside
  // the widget.
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(box, AppColors::isDark() ? AppColors::surfaceLightOf() : AppColors::surfaceOf());
  p.setPen(QPen(AppColors::dividerOf(), 1));
  p.drawPath(box);
}

// --- the screen --------------------------------------------------------------------------

ScriptsScreen::ScriptsScreen(ScriptsService* scripts, AuxCodeService* auxCodes, bool compactHeader, QWidget* parent)
    : QWidget(parent), scripts_(scripts), auxCodes_(auxCodes) {
  setObjectName(QStringLiteral("scriptsScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!compactHeader) titleBarGap::follow(this, 32, 12);
  auto* header = new QVBoxLayout;
  header->setContentsMargins(24, compactHeader ? 8 : 0, 24, 8);
  title_ = kitLabel(QString(), 20, QFont::DemiBold, ColorRole::textPrimary, this);
  title_->setObjectName(QStringLiteral("pageTitle"));
  header->addWidget(title_);
  column->addLayout(header);

  body_ = new QStackedWidget(this);
  auto* scroll = new QScrollArea(body_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  scroll->viewport()->setAutoFillBackground(false);
  listHost_ = new QWidget;
  listHost_->setAutoFillBackground(false);
  list_ = new QVBoxLayout(listHost_);
  list_->setContentsMargins(24, 8, 24, 24);
  list_->setSpacing(8);
  // The stretch stays the last item and holds the cards at the top; rebuild inserts in front of
  // it.
  list_->addStretch(1);
  scroll->setWidget(listHost_);
  // The order of the two addWidget calls on body_ sets the indexes that rebuild and
  // showsEmptyState use: the list first, the empty page second.
  body_->addWidget(scroll);

  auto* empty = new QWidget(body_);
  empty->setObjectName(QStringLiteral("scriptsEmpty"));
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setContentsMargins(24, 24, 24, 24);
  emptyColumn->addStretch(1);
  auto* icon = new QLabel(empty);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(appIcon(QStringLiteral("description_outlined"), ColorRole::textMuted).pixmap(56, 56));
  emptyColumn->addWidget(icon);
  emptyColumn->addSpacing(16);
  emptyTitle_ = kitLabel(QString(), 16, QFont::DemiBold, ColorRole::textPrimary, empty);
  emptyTitle_->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyTitle_);
  emptyColumn->addSpacing(4);
  emptyText_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, empty);
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setWordWrap(true);
  emptyColumn->addWidget(emptyText_);
  // One part of stretch above and two below place the notice at a third of the free height, not in
  // the middle.
  emptyColumn->addStretch(2);
  body_->addWidget(empty);
  column->addWidget(body_, 1);

  followLanguage(this, [this](const AppLocalizations& l) {
    title_->setText(l.scriptsTitle());
    emptyTitle_->setText(l.scriptsEmptyTitle());
    emptyText_->setText(l.scriptsEmptyBody());
  });
  if (scripts_) connect(scripts_, &ScriptsService::changed, this, &ScriptsScreen::rebuild);
  // The service may have been filled before this screen existed, so its present list is taken
  // without waiting for a signal.
  rebuild();
}

bool ScriptsScreen::showsEmptyState() const { return body_->currentIndex() == 1; }

// Replaces the cards rather than updating them. With no scripts service the list is empty and the
// notice is shown.
void ScriptsScreen::rebuild() {
  // Queue names at build time; a later change of the queues alone does not rebuild.
  QHash<QString, QString> names;
  if (auxCodes_) {
    for (const QueueInfo& q : auxCodes_->queues()) {
      // If two queues share an extension, the later one gives the name. A script whose extension
      // is not found gets an empty name, and its card falls back to the extension as title.
      if (!q.queueExtension.isEmpty()) names.insert(q.queueExtension, q.queueName);
    }
  }
  QList<bool> expanded;
  for (ScriptCard* card : std::as_const(cards_)) {
    expanded.append(card->isExpanded());
    // Taken out of the layout at once, though deleted later, so that just the stretch is left and
    // the indexes used for the new cards are right.
    list_->removeWidget(card);
    card->deleteLater();
  }
  cards_.clear();
  const QList<QueueScript> scripts = scripts_ ? scripts_->scripts() : QList<QueueScript>();
  for (int i = 0; i < scripts.size(); ++i) {
    auto* card = new ScriptCard(scripts[i].extension, names.value(scripts[i].extension), scripts[i].content, listHost_);
    // A card in the same place keeps whether it was open.
    if (i < expanded.size() && expanded[i]) card->setExpanded(true, false);
    list_->insertWidget(i, card);
    cards_.append(card);
  }
  body_->setCurrentIndex(scripts.isEmpty() ? 1 : 0);
}

}  // namespace tesmo
