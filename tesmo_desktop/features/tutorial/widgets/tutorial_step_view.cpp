#include "tesmo_desktop/features/tutorial/widgets/tutorial_step_view.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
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
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);
  if (step.media != TutorialMedia::none) {
    player_ = new TutorialMediaPlayer(step.asset, step.media, content);
    player_->setCursor(Qt::PointingHandCursor);
    player_->installEventFilter(this);
    auto* badge = new FullscreenBadge(player_);
    badge->installEventFilter(this);
    column->addWidget(player_);
    column->addSpacing(16);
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
  column->addSpacing(8);
  body_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, content);
  body_->setObjectName(QStringLiteral("tutorialStepBody"));
  body_->setWordWrap(true);
  body_->setTextFormat(Qt::PlainText);
  body_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(body_);
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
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
  });
}

QString TutorialStepView::title() const { return title_->text(); }
QString TutorialStepView::body() const { return body_->text(); }

bool TutorialStepView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Q_EMIT fullscreenRequested();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tesmo
