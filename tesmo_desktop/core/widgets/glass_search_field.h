#pragma once
// The search field of the kit: search icon, hint (whole as the tooltip while it is cut), and a
// clear button that shows with the text.
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>

class QToolButton;
class QLabel;

namespace tesmo {

class GlassSearchField : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString hintText;
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onSubmitted;
    std::function<void()> onCleared;
    bool alwaysShowClear = false;
    QString clearTooltip;
    bool autofocus = false;
    bool inputEnabled = true;
    int height = 40;
  };

  // The field edits the caller's line edit (the "controller"); the caller keeps ownership of
  // its text state, the field only shows it.
  GlassSearchField(Options options, QWidget* parent = nullptr);

  QLineEdit* editor() const { return editor_; }
  QToolButton* clearButton() const { return clear_; }
  void setInputEnabled(bool enabled);
  bool isClearShown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyColors();
  void updateClear();
  Options options_;
  QLineEdit* editor_;
  QToolButton* clear_;
  QLabel* icon_;
  bool focused_ = false;
};

}  // namespace tesmo
