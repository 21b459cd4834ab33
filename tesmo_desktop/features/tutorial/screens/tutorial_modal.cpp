/*
 * Builds a modal dialog that lists topics beside a strip of sliding step pages, and a darker
 * second layer that enlarges the current step's media. The buttons and a sideways wheel ask the
 * strip to slide; when its offset passes the midpoint between two pages it signals the new page,
 * and the dialog takes its step index and button texts from that. Choosing another topic replaces
 * the pages and starts at step 0. All texts are written in one pass, which runs on a change of
 * language, topic or step. The enlarged view closes together with the dialog.
 */
#include "tesmo_desktop/features/tutorial/screens/tutorial_modal.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/carry_language.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/tutorial/data/tutorial_catalog.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_media_player.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_step_view.h"

namespace tesmo {
namespace {

constexpr int kTopicListWidth = 200;

// A style sheet holds a fixed colour, so the lambda runs once now and again on each theme change.
// HexArgb keeps the colour's alpha, which name() without a format would drop.
QFrame* divider(bool vertical, QWidget* parent) {
  auto* line = new QFrame(parent);
  if (vertical) {
    line->setFixedWidth(1);
  } else {
    line->setFixedHeight(1);
  }
  auto paint = [line] {
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(AppColors::dividerOf().name(QColor::HexArgb)));
  };
  paint();
  onThemeApplied(line, paint);
  return line;
}

// A row of the topic list: the topic's icon and title; the selected row on a brand tint with
// icon and title in the brand colour.
class TopicRow : public QAbstractButton {
 public:
  // The row starts without text; retranslate() fills it in, so a language change needs no new
  // rows.
  TopicRow(const TutorialTopic& topic, QWidget* parent) : QAbstractButton(parent), icon_(topic.icon) {
    setObjectName(QStringLiteral("tutorialTopic-") + topic.id);
    // A checkable button toggles itself on a click before clicked() arrives, so the dialog sets
    // the checked state again from its topic index.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    makeKeyboardFocusable(this);
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    onThemeApplied(this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a list 200 wide and a row 40 high this box is 188 by 36.
    const QRectF box = QRectF(rect()).adjusted(6, 2, -6, -2);
    const bool selected = isChecked();
    if (selected) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.10));
      p.drawRoundedRect(box, 8, 8);
    } else if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.05));
      p.drawRoundedRect(box, 8, 8);
    }
    const QColor iconColor = selected ? AppColors::brand() : AppColors::textMutedOf();
    paintAppIcon(p, QRectF(box.left() + 10, box.center().y() - 9, 18, 18), icon_, iconColor);
    QFont f = font();
    f.setPointSizeF(12.5);
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(selected ? AppColors::brand() : AppColors::textPrimaryOf());
    // The title starts 38 in, past the 18 px icon at 10 and a gap of 10, and ends 6 before the
    // box's right edge. A box 188 wide leaves it 144; a longer title is elided.
    const QRectF textBox(box.left() + 38, box.top(), box.width() - 44, box.height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(f).elidedText(text(), Qt::ElideRight, textBox.width()));
    if (hasKeyboardFocus(this)) paintFocusRing(p, box.toRect(), 8);
  }

 private:
  QString icon_;
};

// A picture scaled to fit whole in its box.
class FittedPicture : public QWidget {
 public:
  FittedPicture(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 1600 by 900 picture in a 1000 by 1000 widget becomes 1000 by 562.5 and is drawn 218.75
    // from the top, so nothing is cropped or distorted.
    const QSizeF scaled = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()),
                image_);
  }

 private:
  QImage image_;
};

// The round close button of the full-screen view.
class RoundClose : public QAbstractButton {
 public:
  explicit RoundClose(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("tutorialFullscreenClose"));
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("close"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawEllipse(rect());
    paintAppIcon(p, QRectF(10, 10, 20, 20), QStringLiteral("close"), Qt::white);
  }
};

// The step's media over nearly black, filling the window: a picture fitted whole, or a video
// of its own (a second muted, looping player) in a 16:9 frame. A click outside the media or on
// the close button closes it.
class FullscreenView : public GlassModal {
 public:
  FullscreenView(QWidget* window, const TutorialStep& step) : GlassModal(window) {
    setObjectName(QStringLiteral("tutorialFullscreen"));
    setBarrier(QColor::fromRgbF(0, 0, 0, 0.92));
    if (step.media == TutorialMedia::video) {
      video_ = true;
      media_ = new TutorialMediaPlayer(step.asset, step.media, this);
    } else {
      const QString file = TutorialMediaPlayer::assetFile(step.asset);
      const QImage image = file.isEmpty() ? QImage() : QImage(file);
      // Without a readable picture aspect_ stays 0, and placeContent() keeps the 16:9 frame for
      // the placeholder.
      if (image.isNull()) {
        media_ = new TutorialMediaPlayer(step.asset, step.media, this);  // shows the placeholder
      } else {
        media_ = new FittedPicture(image, this);
        // A non-null image is at least 1 px high, so the divisor is not zero.
        aspect_ = double(image.width()) / image.height();
      }
    }
    media_->setObjectName(QStringLiteral("tutorialFullscreenMedia"));
    close_ = new RoundClose(this);
    connect(close_, &QAbstractButton::clicked, this, &GlassModal::reject);
    // The deletion waits for the event loop, so the dialog's own finished() handler can still
    // compare this view's pointer.
    connect(this, &GlassModal::finished, this, &QObject::deleteLater);
  }
  QWidget* media() const { return media_; }

 protected:
  // Centres the media in the area less 32 px on each side. An area of 1280 by 800 leaves 1216 by
  // 736: a video gets 1216 by 684 with its top at 58, a square picture 736 by 736 with its left at
  // 272.
  void placeContent(const QRect& area) override {
    const QRect inner = area.adjusted(32, 32, -32, -32);
    QSizeF box = QSizeF(16, 9).scaled(inner.size(), Qt::KeepAspectRatio);
    if (!video_ && aspect_ > 0) box = QSizeF(aspect_, 1).scaled(inner.size(), Qt::KeepAspectRatio);
    media_->setGeometry(QRect(inner.left() + (inner.width() - int(box.width())) / 2,
                              inner.top() + (inner.height() - int(box.height())) / 2, int(box.width()),
                              int(box.height())));
    close_->move(area.right() - 16 - close_->width(), area.top() + 16);
    // The button spans 16 to 56 px from the top while the media may begin at 32, so it has to lie
    // above the media to stay visible and clickable.
    close_->raise();
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A press that the media widget does not accept travels up to this layer, so the geometry test
    // is what keeps a click on the picture from closing the view.
    if (!media_->geometry().contains(event->position().toPoint())) reject();
  }

 private:
  QWidget* media_ = nullptr;
  QAbstractButton* close_ = nullptr;
  bool video_ = false;
  double aspect_ = 0;
};

}  // namespace

// --- pager -------------------------------------------------------------------------------

TutorialPager::TutorialPager(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tutorialPager"));
  slide_.setDuration(kSlideMs);
  slide_.setEasingCurve(QEasingCurve::OutCubic);
  // Each animation tick only moves the offset; place() derives the page positions and the current
  // page from it.
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    offset_ = v.toDouble();
    place();
  });
}

// Takes ownership of the pages and deletes the former ones at once, so it must not be called from
// a signal handler of one of the old pages.
void TutorialPager::setPages(const QList<QWidget*>& pages) {
  slide_.stop();
  qDeleteAll(pages_);
  pages_ = pages;
  // setParent() hides a widget, so the page in view becomes visible only through place() below.
  for (QWidget* page : pages_) page->setParent(this);
  // With both values at 0 place() finds no change of page and emits nothing, so the caller must
  // reset its own step index.
  offset_ = 0;
  current_ = 0;
  place();
}

// An index out of range is ignored, so callers may ask for a page before the first or after the
// last.
void TutorialPager::animateToPage(int index) {
  if (index < 0 || index >= pages_.size()) return;
  slide_.stop();
  // Starting from the present offset lets a slide be redirected without a jump: at 0.4 on the way
  // to page 1, a call for page 0 runs from 0.4 back to 0.
  slide_.setStartValue(offset_);
  slide_.setEndValue(double(index));
  slide_.start();
}

// Emits pageChanged() within the call, through place(), if the page differs from the current one.
void TutorialPager::jumpToPage(int index) {
  if (index < 0 || index >= pages_.size()) return;
  slide_.stop();
  offset_ = index;
  place();
}

void TutorialPager::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Page positions are multiples of the width, so a resize moves them, even in the middle of a
  // slide.
  place();
}

void TutorialPager::wheelEvent(QWheelEvent* event) {
  // A sideways scroll turns the page.
  const int dx = event->angleDelta().x();
  // One swipe can send many small events. Those that arrive during a slide go to the base class;
  // otherwise each would restart the slide. Vertical scrolling takes the same way.
  if (dx == 0 || isSliding()) return QWidget::wheelEvent(event);
  // On page 1 a negative dx leads to page 2 and a positive one to page 0. At either end the target
  // is out of range and nothing moves.
  animateToPage(current_ + (dx < 0 ? 1 : -1));
  event->accept();
}

// Turns the offset into positions. With a width of 500 and an offset of 0.25, page 0 lies at -125
// and page 1 at 375, while page 2 is 1.75 pages away and hidden.
void TutorialPager::place() {
  const int w = width();
  for (int i = 0; i < pages_.size(); ++i) {
    const double at = (i - offset_) * w;
    QWidget* page = pages_[i];
    page->setGeometry(int(std::round(at)), 0, w, height());
    // At rest the neighbours are exactly one page away and are hidden; the small tolerance still
    // hides them when rounding leaves the offset slightly off a whole number. A media player
    // inside a hidden page gets a hide event and pauses its video.
    page->setVisible(std::abs(i - offset_) < 1.0 - 1e-6);
  }
  // The page changes at the midpoint, not at the end of the slide: on the way from 0 to 1 the
  // ease-out curve reaches 0.5 after about 45 of the 220 ms. The comparison with current_ makes
  // the signal fire once per change, and the range test covers an empty strip.
  const int nearest = int(std::round(offset_));
  if (nearest != current_ && nearest >= 0 && nearest < pages_.size()) {
    current_ = nearest;
    Q_EMIT pageChanged(current_);
  }
}

// --- dialog ------------------------------------------------------------------------------

TutorialModal::TutorialModal(QWidget* context, bool preLoginOnly)
    : GlassModal(context), topics_(tutorialTopics(preLoginOnly)) {
  setObjectName(QStringLiteral("tutorialModal"));
  setBarrier(QColor::fromRgbF(0, 0, 0, 0.5));
  // The layer lies over the whole window, outside the frame's language: it takes the opener's.
  carryLanguage(context, this);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 12, 8, 10);
  title_ = kitLabel(QString(), 16, QFont::Bold, ColorRole::textPrimary, body);
  title_->setObjectName(QStringLiteral("tutorialTitle"));
  header->addWidget(title_, 1);
  auto* close = new QToolButton(body);
  close->setObjectName(QStringLiteral("tutorialClose"));
  close->setAutoRaise(true);
  close->setIconSize(QSize(20, 20));
  close->setAccessibleName(QStringLiteral("close"));
  close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 6px; }"));
  auto paintClose = [close] { close->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted)); };
  paintClose();
  onThemeApplied(close, paintClose);
  connect(close, &QToolButton::clicked, this, &GlassModal::reject);
  close_ = close;
  header->addWidget(close);
  column->addLayout(header);
  column->addWidget(divider(false, body));

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  auto* list = new QWidget(body);
  list->setObjectName(QStringLiteral("tutorialTopicList"));
  list->setFixedWidth(kTopicListWidth);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 8, 0, 8);
  listColumn->setSpacing(0);
  for (int i = 0; i < topics_.size(); ++i) {
    auto* row = new TopicRow(topics_[i], list);
    // The row number doubles as the topic number: rows_ and topics_ have the same order, and
    // neither changes after construction.
    connect(row, &QAbstractButton::clicked, this, [this, i] { selectTopic(i); });
    rows_ << row;
    listColumn->addWidget(row);
  }
  listColumn->addStretch(1);
  middle->addWidget(list);
  middle->addWidget(divider(true, body));
  pager_ = new TutorialPager(body);
  connect(pager_, &TutorialPager::pageChanged, this, &TutorialModal::setStep);
  middle->addWidget(pager_, 1);
  column->addLayout(middle, 1);
  column->addWidget(divider(false, body));

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 10, 16, 12);
  back_ = new QPushButton(body);
  back_->setObjectName(QStringLiteral("tutorialBack"));
  back_->setCursor(Qt::PointingHandCursor);
  connect(back_, &QPushButton::clicked, this, &TutorialModal::prevStep);
  footer->addWidget(back_);
  footer->addStretch(1);
  next_ = new QPushButton(body);
  next_->setObjectName(QStringLiteral("tutorialNext"));
  next_->setCursor(Qt::PointingHandCursor);
  connect(next_, &QPushButton::clicked, this, &TutorialModal::nextStep);
  footer->addWidget(next_);
  column->addLayout(footer);
  auto paintButtons = [this] {
    back_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; font-size: 13pt;"
                                        " padding: 8px 12px; } QPushButton:disabled { color: %2; }")
                             .arg(AppColors::brand().name(), AppColors::textHintOf().name(QColor::HexArgb)));
    // darker(110) divides the colour's brightness by 1.1, so a value of 220 becomes 200 under the
    // pointer.
    next_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                        " font-size: 13pt; font-weight: 600; padding: 8px 20px; }"
                                        " QPushButton:hover { background: %2; }")
                             .arg(AppColors::brand().name(), AppColors::brand().darker(110).name()));
  };
  paintButtons();
  onThemeApplied(this, paintButtons);

  surface_ = new GlassDialogSurface(body, false, this);
  // Comes after the title, rows, pager and buttons exist, because retranslate() writes to them.
  followLanguage(body, [this](const AppLocalizations&) { retranslate(); });
  // Needs at least one topic, since topic 0 is read without a test.
  showTopic();
  // The enlarged view is made over the window, not inside this dialog, so it has to be closed
  // explicitly or it would stay up.
  connect(this, &GlassModal::finished, this, [this] {
    if (fullscreen_) fullscreen_->reject();
  });
}

// Returns null without a context. The returned pointer dangles some time after the dialog closes,
// so a caller that keeps it needs a QPointer. A dialog made with the constructor directly does not
// get this self-deletion.
TutorialModal* TutorialModal::show(QWidget* context, bool preLoginOnly) {
  if (!context || !context->window()) return nullptr;
  auto* modal = new TutorialModal(context, preLoginOnly);
  connect(modal, &GlassModal::finished, modal, &QObject::deleteLater);
  modal->open();
  return modal;
}

// Null for an index out of range, as the pager then returns a null page and the cast passes it on.
TutorialStepView* TutorialModal::stepView(int index) const { return qobject_cast<TutorialStepView*>(pager_->page(index)); }

// Centres the box in the area. A window of 1280 by 800 gives 720 by 680 at (280, 60); one only 660
// high gives a height of 628 instead of 561, with 16 px above and below.
QRect TutorialModal::boxFor(const QRect& area) {
  const int width = std::min(qRound(area.width() * 0.9), kMaxWidth);
  // 85 % of the window's height, but in a low window up to 16 px from its top and bottom: at
  // 660 px the longest step's text (the credentials step in French or Japanese) needs that much
  // to be read without scrolling.
  const int height = std::max(qRound(area.height() * 0.85), std::min(kMinHeight, area.height() - 32));
  return QRect(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
}

void TutorialModal::placeContent(const QRect& area) { surface_->setGeometry(boxFor(area)); }

void TutorialModal::mousePressEvent(QMouseEvent* event) {
  // A click on the barrier dismisses the dialog.
  if (!surface_->geometry().contains(event->position().toPoint())) reject();
}

// Builds fresh views for the current topic; setPages() deletes those of the former topic, along
// with any media they hold.
void TutorialModal::showTopic() {
  // The rows form no exclusive group, so this loop is also what unchecks the former row.
  for (int i = 0; i < rows_.size(); ++i) static_cast<QAbstractButton*>(rows_[i])->setChecked(i == topicIndex_);
  QList<QWidget*> pages;
  const TutorialTopic& topic = topics_[topicIndex_];
  for (int i = 0; i < topic.steps.size(); ++i) {
    auto* view = new TutorialStepView(topic.steps[i], i, topic.steps.size());
    connect(view, &TutorialStepView::fullscreenRequested, this, &TutorialModal::openFullscreen);
    pages << view;
  }
  // Set here because setPages() does not signal its return to page 0.
  stepIndex_ = 0;
  pager_->setPages(pages);
  retranslate();
}

// Runs from the pager's signal, so Back and Next change halfway through a slide.
void TutorialModal::setStep(int index) {
  stepIndex_ = index;
  retranslate();
}

void TutorialModal::retranslate() {
  const AppLocalizations& l = AppLocalizations::of(this);
  title_->setText(l.tutorialTitle());
  for (int i = 0; i < rows_.size(); ++i) {
    // The title is a pointer to a member function, called on the table of the language in use;
    // each topic must therefore have one set.
    const QString text = (l.*topics_[i].title)();
    rows_[i]->setText(text);
    rows_[i]->setAccessibleName(text);
    rows_[i]->update();
  }
  const int steps = topics_[topicIndex_].steps.size();
  back_->setText(l.tutorialBack());
  back_->setEnabled(stepIndex_ > 0);
  // With three steps, steps 0 and 1 offer Next and step 2 offers Finish. A topic of one step shows
  // Finish at once, with Back disabled.
  next_->setText(stepIndex_ >= steps - 1 ? l.tutorialFinish() : l.tutorialNext());
}

// Leaves stepIndex_ alone; it follows once the slide passes its midpoint. A second click before
// that asks for the same page again, so no step is skipped. On the last step the dialog closes as
// accepted.
void TutorialModal::nextStep() {
  const int steps = topics_[topicIndex_].steps.size();
  if (stepIndex_ < steps - 1) {
    pager_->animateToPage(stepIndex_ + 1);
  } else {
    accept();
  }
}

void TutorialModal::prevStep() {
  if (stepIndex_ != 0) pager_->animateToPage(stepIndex_ - 1);
}

void TutorialModal::selectTopic(int index) {
  if (index < 0 || index >= topics_.size()) return;
  // Choosing the current topic keeps the step in view, whereas showTopic() would go back to step
  // 0.
  if (index == topicIndex_) {
    static_cast<QAbstractButton*>(rows_[index])->setChecked(true);  // a click does not unselect it
    return;
  }
  topicIndex_ = index;
  showTopic();
}

void TutorialModal::openFullscreen() {
  // One enlarged view at a time; a further request is ignored until it has closed.
  if (fullscreen_) return;
  const TutorialTopic& topic = topics_[topicIndex_];
  if (stepIndex_ < 0 || stepIndex_ >= topic.steps.size()) return;
  auto* view = new FullscreenView(window(), topic.steps[stepIndex_]);
  // The view lies over the window like the dialog itself, so it needs the language handed on in
  // the same way.
  carryLanguage(this, view);
  fullscreen_ = view;
  connect(view, &GlassModal::finished, this, [this, view] {
    // Cleared on closing rather than on the later deletion, so the view can be opened again at
    // once. The comparison keeps an older view from clearing a newer one.
    if (fullscreen_ == view) fullscreen_ = nullptr;
  });
  view->open();
}

}  // namespace tesmo
