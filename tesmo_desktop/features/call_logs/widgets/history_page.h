#pragma once
// The frame the history screens share: an optional large title, a header bar that the search
// field replaces while searching, and a body that shows one of a spinner, an error with Retry,
// a centred text or the list.
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

namespace tesmo {

class HistoryBusyRing;
class GlassSearchField;
class HistoryListView;

class HistoryPage : public QWidget {
  Q_OBJECT
 public:
  enum class Body { spinner, error, message, list };

  HistoryPage(bool embedded, QWidget* parent = nullptr);

  HistoryListView* list() const { return list_; }
  QHBoxLayout* headerRow() const { return headerRow_; }
  QWidget* header() const { return header_; }
  QToolButton* searchButton() const { return searchButton_; }
  GlassSearchField* searchField() const { return search_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* errorLabel() const { return errorText_; }
  QLabel* messageLabel() const { return message_; }
  QPushButton* retryButton() const { return retry_; }
  Body body() const { return body_; }
  bool searching() const { return searching_; }
  QString query() const { return query_; }
  int inset() const { return embedded_ ? 24 : 16; }

  void setBody(Body body);
  void setMessage(const QString& text);
  void setErrorText(const QString& text);
  void setSearching(bool searching);

 Q_SIGNALS:
  void queryChanged(const QString& query);
  void retryRequested();

 private:
  void applyTexts();
  bool embedded_;
  bool searching_ = false;
  QString query_;
  Body body_ = Body::spinner;
  QLabel* title_ = nullptr;
  QWidget* header_ = nullptr;
  QHBoxLayout* headerRow_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  GlassSearchField* search_ = nullptr;
  QStackedWidget* bodyStack_ = nullptr;
  HistoryBusyRing* spinner_ = nullptr;
  QLabel* errorText_ = nullptr;
  QPushButton* retry_ = nullptr;
  QLabel* message_ = nullptr;
  HistoryListView* list_ = nullptr;
};

}  // namespace tesmo
