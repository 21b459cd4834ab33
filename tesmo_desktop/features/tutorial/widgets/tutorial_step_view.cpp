#include "tesmo_desktop/features/tutorial/widgets/tutorial_step_view.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_media_player.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_progress_dots.h"

namespace tesmo {
namespace {

// The small full-screen badge in the media's top-right corner.
class FullscreenBadge : public QWidget {
 public:
  explicit FullscreenBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tutorialFullscreenBadge"));
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(rect(), 6, 6);
    paintAppIcon(p, QRectF(5, 5, 18, 18), QStringLiteral("fullscreen"), Qt::white);
  }
};

}  // namespace

TutorialStepView::TutorialStepView(const TutorialStep& step, int index, int count, QWidget* parent)
    : QWidget(parent), step_(step), index_(index) {
  setObjectName(QStringLiteral("tutorialStep%1").arg(index));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  scroll->viewport()->setAutoFillBackground(false);
  scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
  column->setSpacing(0);
  if (step.media != TutorialMedia::none) {
    player_ = new TutorialMediaPlayer(step.asset, step.media, content);
    player_->setCursor(Qt::PointingHandCursor);
    player_->installEventFilter(this);
    auto* badge = new FullscreenBadge(player_);
    badge->installEventFilter(this);
    column->addWidget(player_, 0, Qt::AlignHCenter);
    mediaGap_ = new QSpacerItem(0, kMediaGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(mediaGap_);
    // The badge keeps to the top-right corner as the frame changes size.
    struct Corner : QObject {
      QWidget* badge;
      explicit Corner(QWidget* b) : QObject(b), badge(b) {}
      bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
          auto* w = static_cast<QWidget*>(o);
          badge->move(w->width() - badge->width() - 8, 8);
        }
        return false;
      }
    };
    player_->installEventFilter(new Corner(badge));
  }
  title_ = kitLabel(QString(), 16, QFont::Bold, ColorRole::textPrimary, content);
  title_->setObjectName(QStringLiteral("tutorialStepTitle"));
  title_->setWordWrap(true);
  column->addWidget(title_);
  column->addSpacing(kTitleGap);
  body_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, content);
  body_->setObjectName(QStringLiteral("tutorialStepBody"));
  body_->setWordWrap(true);
  body_->setTextFormat(Qt::PlainText);
  body_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(body_);
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  scroll_ = scroll;
  // The media takes the height the text leaves.
  scroll->viewport()->installEventFilter(this);
  title_->installEventFilter(this);
  body_->installEventFilter(this);
  if (count > 1) {
    // A clear gap between a paragraph that scrolls and the dots, so its last line never reads as
    // running under them.
    outer->addSpacing(10);
    dots_ = new TutorialProgressDots(count, index, this);
    outer->addWidget(dots_);
    outer->addSpacing(8);
  }
  followLanguage(this, [this](const AppLocalizations& l) {
    title_->setText(step_.title ? (l.*step_.title)() : QString());
    body_->setText(step_.body ? (l.*step_.body)() : QString());
    fitMedia();
  });
}

QScrollArea* TutorialStepView::scrollArea() const { return scroll_; }

void TutorialStepView::fitMedia() {
  if (!player_ || !scroll_) return;
  // The whole text shows without scrolling: the 16:9 media is as wide as the column unless the
  // title and the paragraph need some of its height; then it shrinks (centred) to a thumbnail
  // that still opens the full-screen view, and a page whose text leaves no room for even that
  // gives the text all of its height (the page scrolls only when the text alone is taller).
  const QSize viewport = scroll_->viewport()->size();
  const int width = std::max(0, viewport.width() - 2 * kPagePadding);
  const int text = title_->heightForWidth(width) + kTitleGap + body_->heightForWidth(width);
  const int room = viewport.height() - 2 * kPagePadding - kMediaGap - text;
  const int natural = width * 9 / 16;
  const bool shown = room >= std::min(kSmallestMediaHeight, natural);
  const int height = std::min(room, natural);
  const QSize size = shown ? QSize(height == natural ? width : height * 16 / 9, height) : QSize(0, 0);
  if (shown == !player_->isHidden() && (!shown || player_->minimumSize() == size)) return;
  player_->setVisible(shown);
  mediaGap_->changeSize(0, shown ? kMediaGap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  if (shown) player_->setFixedSize(size);
  if (QLayout* column = player_->parentWidget()->layout()) {
    // Without the media the title moves up a little: the longest texts need those pixels.
    column->setContentsMargins(kPagePadding, shown ? kPagePadding : kPagePadding / 2, kPagePadding, kPagePadding);
    column->invalidate();
  }
}

QString TutorialStepView::title() const { return title_->text(); }
QString TutorialStepView::body() const { return body_->text(); }

bool TutorialStepView::eventFilter(QObject* watched, QEvent* event) {
  if (scroll_ && (watched == scroll_->viewport() || watched == title_ || watched == body_)) {
    // A new size of the page, or of the texts' font (the theme's text size reaches the labels
    // when they are polished).
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::FontChange || type == QEvent::Polish || type == QEvent::StyleChange) {
      fitMedia();
    }
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Q_EMIT fullscreenRequested();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tesmo
