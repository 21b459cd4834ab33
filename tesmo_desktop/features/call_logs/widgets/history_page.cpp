/*
 * Builds the frame around a history list: a title when the page is not embedded, a header bar, a
 * search field and a stacked body. The header and the search field take turns: setSearching shows
 * one and hides the other, and closing the search also empties the query. Typed text is stored in
 * query_ and then announced with queryChanged, so a listener can read query() straight away. Which
 * body is visible follows from the Body value, used directly as an index into the stack. Texts
 * that depend on the language are set in applyTexts.
 */
#include "tesmo_desktop/features/call_logs/widgets/history_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// The divider line under the header bar.
class HeaderBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The line takes the bottom pixel row; the header layout's bottom margin of 1 keeps child
    // widgets off it.
    p.fillRect(QRect(0, height() - 1, width(), 1), AppColors::dividerOf());
  }
};

}  // namespace

HistoryPage::HistoryPage(bool embedded, QWidget* parent) : QWidget(parent), embedded_(embedded) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!embedded) {
    title_ = kitLabel(QString(), 24, QFont::Bold, ColorRole::textPrimary, this);
    title_->setObjectName(QStringLiteral("historyTitle"));
    title_->setContentsMargins(inset(), 12, inset(), 4);
    column->addWidget(title_);
  }
  header_ = new HeaderBar(this);
  header_->setObjectName(QStringLiteral("historyHeader"));
  header_->setMinimumHeight(48);
  headerRow_ = new QHBoxLayout(header_);
  headerRow_->setContentsMargins(inset(), 0, inset(), 1);
  headerRow_->setSpacing(12);
  column->addWidget(header_);

  GlassSearchField::Options options;
  options.alwaysShowClear = true;
  options.autofocus = true;
  options.height = 42;
  // query_ is set before the signal because CallsAllScreen reads query() while handling it, not
  // the signal's argument.
  options.onChanged = [this](const QString& text) {
    query_ = text;
    Q_EMIT queryChanged(text);
  };
  options.onCleared = [this] { setSearching(false); };
  search_ = new GlassSearchField(options, this);
  search_->setObjectName(QStringLiteral("historySearch"));
  search_->setContentsMargins(inset(), 4, inset(), 4);
  search_->hide();
  column->addWidget(search_);

  // The button gets its parent here but no place in headerRow_; the screen that uses the page adds
  // it, which lets the screen put its own widgets before it.
  searchButton_ = new QToolButton(header_);
  searchButton_->setObjectName(QStringLiteral("historySearchButton"));
  searchButton_->setAutoRaise(true);
  searchButton_->setIcon(appIcon(QStringLiteral("search"), ColorRole::textMuted));
  searchButton_->setIconSize(QSize(20, 20));
  connect(searchButton_, &QToolButton::clicked, this, [this] { setSearching(true); });

  // Pages must be added in the order of the Body enum (spinner 0, error 1, message 2, list 3),
  // since setBody turns the enum value into the stack index.
  bodyStack_ = new QStackedWidget(this);
  auto* spinnerPage = new QWidget(bodyStack_);
  auto* spinnerBox = new QVBoxLayout(spinnerPage);
  spinner_ = new HistoryBusyRing(32, spinnerPage);
  spinnerBox->addWidget(spinner_, 0, Qt::AlignCenter);
  bodyStack_->addWidget(spinnerPage);

  auto* errorPage = new QWidget(bodyStack_);
  auto* errorBox = new QVBoxLayout(errorPage);
  errorBox->addStretch(1);
  auto* errorIcon = new QLabel(errorPage);
  errorIcon->setPixmap(appIcon(QStringLiteral("error_outline"), ColorRole::missedRed).pixmap(40, 40));
  errorBox->addWidget(errorIcon, 0, Qt::AlignCenter);
  errorText_ = kitLabel(QString(), 13.5, QFont::Normal, ColorRole::textMuted, errorPage);
  errorText_->setObjectName(QStringLiteral("historyError"));
  errorBox->addWidget(errorText_, 0, Qt::AlignCenter);
  retry_ = new QPushButton(errorPage);
  retry_->setObjectName(QStringLiteral("historyRetry"));
  connect(retry_, &QPushButton::clicked, this, &HistoryPage::retryRequested);
  errorBox->addWidget(retry_, 0, Qt::AlignCenter);
  errorBox->addStretch(1);
  bodyStack_->addWidget(errorPage);

  message_ = kitLabel(QString(), 13.5, QFont::Normal, ColorRole::textMuted, bodyStack_);
  message_->setObjectName(QStringLiteral("historyMessage"));
  message_->setAlignment(Qt::AlignCenter);
  bodyStack_->addWidget(message_);

  list_ = new HistoryListView(bodyStack_);
  // The list starts 8 pixels further out than the header content: 24 - 8 = 16 when embedded, 16 -
  // 8 = 8 otherwise.
  list_->setContentsMargins(inset() - 8, 4, inset() - 8, 0);
  bodyStack_->addWidget(list_);
  column->addWidget(bodyStack_, 1);
  setBody(Body::spinner);
  // Registered last because applyTexts uses the search button, the search field and the retry
  // button, which must exist by then.
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
}

void HistoryPage::applyTexts() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  searchButton_->setToolTip(l10n.contactsSearchHint());
  search_->editor()->setPlaceholderText(l10n.contactsSearchHint());
  search_->clearButton()->setToolTip(l10n.commonCancel());
  retry_->setText(l10n.commonRetry());
}

void HistoryPage::setBody(Body body) {
  body_ = body;
  bodyStack_->setCurrentIndex(int(body));
}

void HistoryPage::setMessage(const QString& text) { message_->setText(text); }
void HistoryPage::setErrorText(const QString& text) { errorText_->setText(text); }

void HistoryPage::setSearching(bool searching) {
  // A repeated call does nothing, so queryChanged is not sent again. As searching_ is updated
  // before the editor is cleared, a nested setSearching(false) coming from onCleared also ends
  // here.
  if (searching_ == searching) return;
  searching_ = searching;
  if (!searching) {
    search_->editor()->clear();
    // Emptied and announced explicitly, so that listeners drop their filter whether or not
    // clearing the editor reaches onChanged.
    query_.clear();
    Q_EMIT queryChanged(QString());
  }
  header_->setVisible(!searching);
  search_->setVisible(searching);
  if (searching) search_->editor()->setFocus();
}

}  // namespace tesmo
