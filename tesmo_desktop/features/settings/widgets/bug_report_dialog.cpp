#include "tesmo_desktop/features/settings/widgets/bug_report_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVBoxLayout>

#include "platform/log.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"

namespace tesmo {
namespace {

const QColor kRed(0xEF, 0x44, 0x44);

QString& reportsDirOverride() {
  static QString dir;
  return dir;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) { return settingsCaption(text, false, parent); }

QLabel* errorLabel(QWidget* parent) {
  QLabel* label = kitLabel(QString(), 11, QFont::Normal, kRed, parent);
  label->hide();
  return label;
}

}  // namespace

const QStringList& BugReportModalContent::categories() {
  static const QStringList list{QStringLiteral("Connectivity"), QStringLiteral("Audio / Media"), QStringLiteral("UI / UX"),
                                QStringLiteral("Performance"),  QStringLiteral("Contacts"),      QStringLiteral("Other")};
  return list;
}

const QStringList& BugReportModalContent::severities() {
  static const QStringList list{QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"),
                                QStringLiteral("Critical")};
  return list;
}

void BugReportModalContent::setReportsDir(const QString& dir) { reportsDirOverride() = dir; }

QString BugReportModalContent::reportsDir() {
  if (!reportsDirOverride().isEmpty()) return reportsDirOverride();
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/bug-reports");
}

std::optional<QString> BugReportModalContent::saveReport(const BugReport& report, QString* error) {
  const QString dir = reportsDir();
  if (!QDir().mkpath(dir) ||
      !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    if (error) *error = QStringLiteral("The reports folder cannot be created.");
    return std::nullopt;
  }
  const QJsonObject json{{QStringLiteral("subject"), report.subject},
                         {QStringLiteral("category"), report.category},
                         {QStringLiteral("severity"), report.severity},
                         {QStringLiteral("description"), report.description},
                         {QStringLiteral("steps"), report.steps},
                         {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                         {QStringLiteral("appVersion"), QStringLiteral(TESMO_APP_VERSION)},
                         {QStringLiteral("system"), QSysInfo::prettyProductName()}};
  // A name of our own that does not exist yet; the file is created exclusively.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QString name = QStringLiteral("report-%1-%2.json")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray body = QJsonDocument(json).toJson();
    if (file.write(body) != body.size() || !file.flush()) {
      file.remove();
      if (error) *error = QStringLiteral("The report could not be written.");
      return std::nullopt;
    }
    platform::logLine(QStringLiteral("settings"), QStringLiteral("bug report saved to ") + file.fileName());
    return file.fileName();
  }
  if (error) *error = QStringLiteral("The report could not be written.");
  return std::nullopt;
}

BugReportModalContent::BugReportModalContent(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bugReportDialog"));
  pages_ = new QStackedWidget(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pages_);

  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(6);
  QLabel* intro = kitLabel(QStringLiteral("We value your feedback. Please provide details about the issue you encountered."),
                           12, QFont::Normal, ColorRole::textMuted, form);
  intro->setWordWrap(true);
  column->addWidget(intro);
  column->addWidget(fieldLabel(QStringLiteral("Subject"), form));
  subject_ = new QLineEdit(form);
  subject_->setObjectName(QStringLiteral("bugSubject"));
  subject_->setPlaceholderText(QStringLiteral("e.g., Call drops after 30s"));
  column->addWidget(subject_);
  subjectError_ = errorLabel(form);
  column->addWidget(subjectError_);
  auto* pickers = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  left->addWidget(fieldLabel(QStringLiteral("Category"), form));
  category_ = new QComboBox(form);
  category_->setObjectName(QStringLiteral("bugCategory"));
  category_->addItems(categories());
  left->addWidget(category_);
  auto* right = new QVBoxLayout();
  right->addWidget(fieldLabel(QStringLiteral("Severity"), form));
  severity_ = new QComboBox(form);
  severity_->setObjectName(QStringLiteral("bugSeverity"));
  severity_->addItems(severities());
  severity_->setCurrentIndex(1);
  right->addWidget(severity_);
  pickers->addLayout(left, 1);
  pickers->addLayout(right, 1);
  column->addLayout(pickers);
  column->addWidget(fieldLabel(QStringLiteral("Description"), form));
  description_ = new QPlainTextEdit(form);
  description_->setObjectName(QStringLiteral("bugDescription"));
  description_->setPlaceholderText(QStringLiteral("What happened?"));
  description_->setFixedHeight(72);
  column->addWidget(description_);
  descriptionError_ = errorLabel(form);
  column->addWidget(descriptionError_);
  column->addWidget(fieldLabel(QStringLiteral("Steps to Reproduce"), form));
  steps_ = new QPlainTextEdit(form);
  steps_->setObjectName(QStringLiteral("bugSteps"));
  steps_->setPlaceholderText(QStringLiteral("1. Dial extension...\n2. Wait for answer..."));
  steps_->setFixedHeight(72);
  column->addWidget(steps_);
  QLabel* where = kitLabel(QStringLiteral("The report is saved on this computer for you to pass on to your administrator."), 11,
                           QFont::Normal, ColorRole::textHint, form);
  where->setWordWrap(true);
  column->addWidget(where);
  saveError_ = errorLabel(form);
  saveError_->setObjectName(QStringLiteral("bugSaveError"));
  column->addWidget(saveError_);
  submit_ = settingsFilledButton(QString(), QStringLiteral("Submit Report"), AppColors::brand(), form);
  submit_->setObjectName(QStringLiteral("submitReport"));
  connect(submit_, &QPushButton::clicked, this, &BugReportModalContent::submitReport);
  column->addWidget(submit_);
  column->addStretch(1);
  pages_->addWidget(settingsScroll(form));

  auto* thanks = new QWidget;
  auto* thanksColumn = new QVBoxLayout(thanks);
  thanksColumn->setContentsMargins(24, 24, 24, 24);
  thanksColumn->addStretch(1);
  auto* check = new QLabel(thanks);
  check->setPixmap(appIcon(QStringLiteral("check_circle"), AppColors::brand()).pixmap(64, 64));
  thanksColumn->addWidget(check, 0, Qt::AlignHCenter);
  thankTitle_ = kitLabel(QStringLiteral("Report saved"), 18, QFont::Bold, ColorRole::textPrimary, thanks);
  thankTitle_->setAlignment(Qt::AlignCenter);
  thanksColumn->addWidget(thankTitle_);
  thankText_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, thanks);
  thankText_->setAlignment(Qt::AlignCenter);
  thankText_->setWordWrap(true);
  thankText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  thanksColumn->addWidget(thankText_);
  back_ = settingsFilledButton(QString(), QStringLiteral("Back to Settings"), AppColors::brand(), thanks);
  back_->setObjectName(QStringLiteral("backToSettings"));
  connect(back_, &QPushButton::clicked, this, [this] {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      if (auto* modal = qobject_cast<GlassModal*>(w)) {
        modal->accept();
        return;
      }
    }
  });
  thanksColumn->addWidget(back_, 0, Qt::AlignHCenter);
  thanksColumn->addStretch(1);
  pages_->addWidget(thanks);
}

QString BugReportModalContent::subjectError() const { return subjectError_->isHidden() ? QString() : subjectError_->text(); }
QString BugReportModalContent::descriptionError() const {
  return descriptionError_->isHidden() ? QString() : descriptionError_->text();
}
QString BugReportModalContent::saveError() const { return saveError_->isHidden() ? QString() : saveError_->text(); }
bool BugReportModalContent::isSubmitted() const { return pages_->currentIndex() == 1; }
QString BugReportModalContent::thankYouTitle() const { return thankTitle_->text(); }
QString BugReportModalContent::thankYouText() const { return thankText_->text(); }

void BugReportModalContent::submitReport() {
  // Only empty inputs fail; white space alone counts as text.
  const bool subjectOk = !subject_->text().isEmpty();
  const bool descriptionOk = !description_->toPlainText().isEmpty();
  subjectError_->setText(QStringLiteral("Subject required"));
  subjectError_->setVisible(!subjectOk);
  descriptionError_->setText(QStringLiteral("Description required"));
  descriptionError_->setVisible(!descriptionOk);
  if (!subjectOk || !descriptionOk) return;
  QString error;
  const auto path = saveReport({subject_->text(), category_->currentText(), severity_->currentText(),
                                description_->toPlainText(), steps_->toPlainText()},
                               &error);
  if (!path) {
    saveError_->setText(error + QStringLiteral(" Nothing was saved or sent."));
    saveError_->show();
    return;
  }
  saveError_->hide();
  savedPath_ = *path;
  thankTitle_->setText(QStringLiteral("Report saved"));
  thankText_->setText(QStringLiteral("Thank you. Your report was saved on this computer (it was not sent):\n") + *path +
                      QStringLiteral("\nPlease pass it on to your administrator."));
  pages_->setCurrentIndex(1);
}

}  // namespace tesmo
