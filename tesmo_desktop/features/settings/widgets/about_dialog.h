#pragma once
// The About dialog: product name and versions, what the product does, its compliance claims,
// "Check for Updates" (opens the product's download page) and the legal notice.
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace tesmo {

class AboutModalContent : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kDefaultServerVersion = QStringLiteral("8.7.62.65032726");
  static inline const QUrl kProductPage{QStringLiteral("https://www.tesmo.net/download")};

  explicit AboutModalContent(const QString& serverVersion, QWidget* parent = nullptr);

  // Tests replace the system's URL opener; it answers whether the address could be opened.
  static void setUrlOpener(std::function<bool(const QUrl&)> opener);

  QLabel* serverVersionLabel() const { return serverVersion_; }
  QPushButton* checkForUpdatesButton() const { return check_; }
  // The failure of the last "Check for Updates", empty after a success.
  QString errorText() const;

 private:
  void launchUrl();

  QString version_;
  QLabel* logo_;
  QLabel* serverVersion_;
  QPushButton* check_;
  QLabel* error_;
};

}  // namespace tesmo
