#pragma once
// The dial-prefix dialog: choose none or one of up to ten custom prefixes that the dialer puts
// in front of every outbound number, add and remove prefixes.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tesmo {

class DialPrefixService;

class DialPrefixModalContent : public QWidget {
  Q_OBJECT
 public:
  explicit DialPrefixModalContent(DialPrefixService* service, QWidget* parent = nullptr);

  QLineEdit* input() const { return input_; }
  QPushButton* addButton() const { return add_; }
  QString errorText() const;
  QString counterText() const;
  // The option titles in order ("None" first) and the selected one.
  QStringList optionTitles() const;
  QString selectedOption() const;
  void selectOption(const QString& prefix);
  void removePrefix(const QString& prefix);
  void handleAdd();

 private:
  void rebuild();
  void setError(const QString& text);

  DialPrefixService* service_;
  QWidget* optionsBox_;
  QVBoxLayout* options_;
  QWidget* inputBox_;
  QLineEdit* input_;
  QPushButton* add_;
  QLabel* error_;
  QLabel* counter_;
};

}  // namespace tesmo
