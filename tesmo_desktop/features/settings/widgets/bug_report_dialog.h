#pragma once
// The bug-report dialog: subject, category, severity, description and steps to reproduce.
//
// The tenant has no endpoint that takes reports, so a valid report is written to a file in
// the program's private folder (bug-reports, 0700; the file 0600) and the dialog says where:
// it never claims that the report was sent. A report that could not be written says so and
// keeps the form filled.
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace tesmo {

struct BugReport {
  QString subject;
  QString category;
  QString severity;
  QString description;
  QString steps;
};

class BugReportModalContent : public QWidget {
  Q_OBJECT
 public:
  static const QStringList& categories();
  static const QStringList& severities();

  explicit BugReportModalContent(QWidget* parent = nullptr);

  // Where reports are kept (tests point it elsewhere); empty = <app data>/bug-reports.
  static void setReportsDir(const QString& dir);
  static QString reportsDir();
  // Writes the report as JSON into reportsDir(); the file's path, or none with the reason.
  static std::optional<QString> saveReport(const BugReport& report, QString* error);

  QLineEdit* subjectInput() const { return subject_; }
  QPlainTextEdit* descriptionInput() const { return description_; }
  QPlainTextEdit* stepsInput() const { return steps_; }
  QComboBox* categoryBox() const { return category_; }
  QComboBox* severityBox() const { return severity_; }
  QPushButton* submitButton() const { return submit_; }
  QString subjectError() const;
  QString descriptionError() const;
  QString saveError() const;
  bool isSubmitted() const;
  QString thankYouTitle() const;
  QString thankYouText() const;
  QPushButton* backButton() const { return back_; }
  std::optional<QString> savedPath() const { return savedPath_; }

  void submitReport();

 private:
  QStackedWidget* pages_;
  QLineEdit* subject_;
  QComboBox* category_;
  QComboBox* severity_;
  QPlainTextEdit* description_;
  QPlainTextEdit* steps_;
  QLabel* subjectError_;
  QLabel* descriptionError_;
  QLabel* saveError_;
  QPushButton* submit_;
  QLabel* thankTitle_;
  QLabel* thankText_;
  QPushButton* back_;
  std::optional<QString> savedPath_;
};

}  // namespace tesmo
