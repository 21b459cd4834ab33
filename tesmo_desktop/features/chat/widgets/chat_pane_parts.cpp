/*
 * Builds the shared parts of the chat panes: a header row with its buttons and two title lines,
 * and a stack that shows one of a progress bar, an empty state or the pane's content. A header
 * starts with its row, which the titles are then added to. The stack takes its content separately
 * from its state, so the visible page changes on request.
 */
#include "tesmo_desktop/features/chat/widgets/chat_pane_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"

namespace tesmo {

QToolButton* chatHeaderButton(const QString& name, const QString& icon, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setIcon(appIcon(icon, ColorRole::textPrimary));
  b->setIconSize(QSize(22, 22));
  b->setFixedSize(38, 38);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// Returns the layout, not the widget; the header itself is reached through the row's
// parentWidget().
QHBoxLayout* chatHeaderRow(const QString& name, QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName(name);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(10);
  return row;
}

ChatHeaderTitles addChatHeaderTitles(QHBoxLayout* row) {
  // The row must already be installed on a widget, as chatHeaderRow does, because the labels are
  // parented to it.
  QWidget* header = row->parentWidget();
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  QLabel* title = kitLabel(QString(), 12, QFont::Bold, ColorRole::textPrimary, header);
  // Ignoring the width hint lets a long title shrink with the pane instead of forcing it wider;
  // the stretch of 1 below then gives the titles the spare room.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QLabel* subtitle = kitLabel(QString(), 9, QFont::Normal, ColorRole::textMuted, header);
  subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  names->addWidget(title);
  names->addWidget(subtitle);
  row->addLayout(names, 1);
  return {title, subtitle};
}

ChatLoadStack::ChatLoadStack(QWidget* parent) : QWidget(parent) {
  stack_ = new QStackedLayout(this);
  auto* loadingBox = new QWidget(this);
  auto* loadingCol = new QVBoxLayout(loadingBox);
  auto* bar = new QProgressBar(loadingBox);
  // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumSize(120, 4);
  loadingCol->addWidget(bar, 0, Qt::AlignCenter);
  loading_ = loadingBox;
  empty_ = new ChatEmptyState(this);
  // The first page added becomes current, so the stack starts out loading.
  stack_->addWidget(loading_);
  stack_->addWidget(empty_);
}

void ChatLoadStack::setContent(QWidget* content) {
  // Taking a page out of the layout doesn't delete it, so the old content widget lives on. Call
  // showState afterwards, since adding a page to a filled stack doesn't bring it forward.
  if (content_) stack_->removeWidget(content_);
  content_ = content;
  if (content_) stack_->addWidget(content_);
}

// Loading wins over empty, and without content the empty state stands in even when empty is false.
void ChatLoadStack::showState(bool loading, bool empty) {
  if (loading) {
    stack_->setCurrentWidget(loading_);
  } else if (empty || !content_) {
    stack_->setCurrentWidget(empty_);
  } else {
    stack_->setCurrentWidget(content_);
  }
}

QWidget* ChatLoadStack::currentView() const { return stack_->currentWidget(); }

}  // namespace tesmo
