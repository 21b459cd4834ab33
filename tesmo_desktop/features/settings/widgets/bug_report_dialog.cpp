/*
 * Collects a bug report in a form, checks it, saves it as a JSON file and then swaps the form for
 * a thank-you page that names the file. The constructor lays out both pages with empty labels, and
 * one lambda, apply, fills in the texts, so the same widgets can be relabelled for another
 * language. submitReport gathers the field values, hands them to the static saveReport and turns
 * its result into either an error line or the second page. Category and severity items carry the
 * English name as data beside the shown text, which keeps saved reports independent of the
 * language.
 */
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
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const QColor kRed(0xEF, 0x44, 0x44);
// The reasons saveReport gives (English, as the log writes them); the dialog shows them in its
// language.
const QString kFolderError = QStringLiteral("The reports folder cannot be created.");
// submitReport tells the two failures apart by comparing with kFolderError; a different reason
// from saveReport would be shown as a write failure.
const QString kWriteError = QStringLiteral("The report could not be written.");

// Function-local static, returned by reference so that setReportsDir can assign through it. The
// value is shared by the whole process, not held per dialog.
QString& reportsDirOverride() {
  static QString dir;
  return dir;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) { return settingsCaption(text, false, parent); }

// Starts hidden: the accessors for the error texts treat a hidden label as "no error", even when
// it already holds text.
QLabel* errorLabel(QWidget* parent) {
  QLabel* label = kitLabel(QString(), 11, QFont::Normal, kRed, parent);
  label->hide();
  return label;
}

}  // namespace

// The order matters: apply in the constructor pairs its translated texts with these entries by
// index, so a new or moved category needs the same change there.
const QStringList& BugReportModalContent::categories() {
  static const QStringList list{QStringLiteral("Connectivity"), QStringLiteral("Audio / Media"), QStringLiteral("UI / UX"),
                                QStringLiteral("Performance"),  QStringLiteral("Contacts"),      QStringLiteral("Other")};
  return list;
}

// Same index pairing with the translations as categories(). The constructor also preselects by
// position, so a new first entry would shift the default.
const QStringList& BugReportModalContent::severities() {
  static const QStringList list{QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"),
                                QStringLiteral("Critical")};
  return list;
}

void BugReportModalContent::setReportsDir(const QString& dir) { reportsDirOverride() = dir; }

// An override is used exactly as given; the bug-reports folder name is appended only to the
// application data path.
QString BugReportModalContent::reportsDir() {
  if (!reportsDirOverride().isEmpty()) return reportsDirOverride();
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/bug-reports");
}

// Needs no dialog, so it can be called on its own. error may be null, and it is written only on
// failure.
std::optional<QString> BugReportModalContent::saveReport(const BugReport& report, QString* error) {
  const QString dir = reportsDir();
  // mkpath also succeeds when the folder already exists, so the owner-only permissions are applied
  // again on each save. If they cannot be set, nothing is written.
  if (!QDir().mkpath(dir) ||
      !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    if (error) *error = kFolderError;
    return std::nullopt;
  }
  // Built once before the loop, so "created" stays the same across attempts while the time in the
  // file name is taken anew.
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
    // The random number is padded to eight hex digits: 48879 becomes 0000beef. Two reports saved
    // in the same second therefore still get different names, barring an equal random number.
    const QString name = QStringLiteral("report-%1-%2.json")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    QFile file(dir + QLatin1Char('/') + name);
    // NewOnly makes the open fail if the name is taken, so an earlier report is never overwritten.
    // Any other open failure also lands here, and after eight attempts the caller gets
    // kWriteError.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray body = QJsonDocument(json).toJson();
    // write may only fill QFile's buffer, so a full disk can show up as late as flush; both have
    // to succeed before the path is reported as saved.
    if (file.write(body) != body.size() || !file.flush()) {
      // Drops the partly written file, so that no truncated JSON stays behind next to complete
      // reports.
      file.remove();
      if (error) *error = kWriteError;
      return std::nullopt;
    }
    platform::logLine(QStringLiteral("settings"), QStringLiteral("bug report saved to ") + file.fileName());
    return file.fileName();
  }
  if (error) *error = kWriteError;
  return std::nullopt;
}

BugReportModalContent::BugReportModalContent(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bugReportDialog"));
  // Page 0 is the form and page 1 the thank-you page, by the order of the two addWidget calls
  // below. isSubmitted and submitReport rely on these indexes.
  pages_ = new QStackedWidget(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pages_);

  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(6);
  // This label and the ones below start without text; apply fills them at the end of the
  // constructor.
  QLabel* intro = kitLabel(QString(), 12, QFont::Normal, ColorRole::textMuted, form);
  intro->setWordWrap(true);
  column->addWidget(intro);
  QLabel* subjectLabel = fieldLabel(QString(), form);
  column->addWidget(subjectLabel);
  subject_ = new QLineEdit(form);
  subject_->setObjectName(QStringLiteral("bugSubject"));
  column->addWidget(subject_);
  subjectError_ = errorLabel(form);
  column->addWidget(subjectError_);
  auto* pickers = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  QLabel* categoryLabel = fieldLabel(QString(), form);
  left->addWidget(categoryLabel);
  category_ = new QComboBox(form);
  category_->setObjectName(QStringLiteral("bugCategory"));
  // Shown in the window's language; the report keeps the English name.
  for (const QString& category : categories()) category_->addItem(category, category);
  left->addWidget(category_);
  auto* right = new QVBoxLayout();
  QLabel* severityLabel = fieldLabel(QString(), form);
  right->addWidget(severityLabel);
  severity_ = new QComboBox(form);
  severity_->setObjectName(QStringLiteral("bugSeverity"));
  for (const QString& severity : severities()) severity_->addItem(severity, severity);
  // Index 1 is "Medium", the severity a report gets when the user leaves the box alone.
  severity_->setCurrentIndex(1);
  right->addWidget(severity_);
  pickers->addLayout(left, 1);
  pickers->addLayout(right, 1);
  column->addLayout(pickers);
  QLabel* descriptionLabel = fieldLabel(QString(), form);
  column->addWidget(descriptionLabel);
  description_ = new QPlainTextEdit(form);
  description_->setObjectName(QStringLiteral("bugDescription"));
  description_->setFixedHeight(72);
  column->addWidget(description_);
  descriptionError_ = errorLabel(form);
  column->addWidget(descriptionError_);
  QLabel* stepsLabel = fieldLabel(QString(), form);
  column->addWidget(stepsLabel);
  steps_ = new QPlainTextEdit(form);
  steps_->setObjectName(QStringLiteral("bugSteps"));
  steps_->setFixedHeight(72);
  column->addWidget(steps_);
  // The fields in the theme's box, like the two pickers between them.
  for (QWidget* field : std::initializer_list<QWidget*>{subject_, description_, steps_}) field->setProperty("field", true);
  QLabel* where = kitLabel(QString(), 11, QFont::Normal, ColorRole::textHint, form);
  where->setWordWrap(true);
  column->addWidget(where);
  saveError_ = errorLabel(form);
  saveError_->setObjectName(QStringLiteral("bugSaveError"));
  column->addWidget(saveError_);
  submit_ = settingsFilledButton(QString(), QString(), AppColors::brand(), form);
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
  thankTitle_ = kitLabel(QString(), 18, QFont::Bold, ColorRole::textPrimary, thanks);
  thankTitle_->setAlignment(Qt::AlignCenter);
  thanksColumn->addWidget(thankTitle_);
  thankText_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, thanks);
  thankText_->setAlignment(Qt::AlignCenter);
  thankText_->setWordWrap(true);
  // Lets the user select and copy the saved file's path out of the text.
  thankText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  thanksColumn->addWidget(thankText_);
  back_ = settingsFilledButton(QString(), QString(), AppColors::brand(), thanks);
  back_->setObjectName(QStringLiteral("backToSettings"));
  connect(back_, &QPushButton::clicked, this, [this] {
    // The content holds no pointer to the dialog around it, so it climbs the parent chain to the
    // nearest GlassModal. Without one, as when the widget is used alone, the click does nothing.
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

  // The local label pointers are captured by copy because apply is used after the constructor
  // returns. The labels belong to the pages under this widget, so they last as long as it does.
  auto apply = [=, this](const AppLocalizations& l) {
    intro->setText(l.bugReportIntro());
    subjectLabel->setText(l.bugReportSubject().toUpper());
    subject_->setPlaceholderText(l.bugReportSubjectHint());
    categoryLabel->setText(l.bugReportCategory().toUpper());
    const QStringList categoryTexts{l.bugCategoryConnectivity(), l.bugCategoryAudio(),    l.bugCategoryInterface(),
                                    l.bugCategoryPerformance(),  l.bugCategoryContacts(), l.bugCategoryOther()};
    // setItemText changes only the visible text; the item data set at creation stays English. The
    // double bound keeps the index valid if the two lists differ in length.
    for (int i = 0; i < categoryTexts.size() && i < category_->count(); ++i) category_->setItemText(i, categoryTexts[i]);
    severityLabel->setText(l.bugReportSeverity().toUpper());
    const QStringList severityTexts{l.bugSeverityLow(), l.bugSeverityMedium(), l.bugSeverityHigh(), l.bugSeverityCritical()};
    for (int i = 0; i < severityTexts.size() && i < severity_->count(); ++i) severity_->setItemText(i, severityTexts[i]);
    descriptionLabel->setText(l.bugReportDescription().toUpper());
    description_->setPlaceholderText(l.bugReportDescriptionHint());
    stepsLabel->setText(l.bugReportSteps().toUpper());
    steps_->setPlaceholderText(l.bugReportStepsHint());
    where->setText(l.bugReportWhere());
    submit_->setText(l.bugReportSubmit());
    thankTitle_->setText(l.bugReportSavedTitle());
    // The text contains the path, so it stays empty until a report is saved; afterwards a language
    // change rebuilds it from savedPath_.
    if (savedPath_) thankText_->setText(l.bugReportSavedText(*savedPath_));
    back_->setText(l.bugReportBackToSettings());
    // Set even while the labels are hidden, so submitReport only has to switch their visibility.
    subjectError_->setText(l.bugReportSubjectRequired());
    descriptionError_->setText(l.bugReportDescriptionRequired());
  };
  apply(AppLocalizations::of(this));
  followLanguage(this, apply);
}

// isHidden reports the label's own hide state, whereas isVisible would also be false while the
// dialog itself is not shown. The accessors thus work on a dialog that was never opened.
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
  const AppLocalizations& l = AppLocalizations::of(this);
  // Both labels are updated before the early return, so two empty fields are flagged together and
  // a corrected one loses its message on the next try.
  subjectError_->setVisible(!subjectOk);
  descriptionError_->setVisible(!descriptionOk);
  if (!subjectOk || !descriptionOk) return;
  QString error;
  // The braces fill BugReport by position, and all five members are QString, so swapped arguments
  // would still compile. currentData gives the English name, where currentText would give the
  // translated one.
  const auto path = saveReport({subject_->text(), category_->currentData().toString(), severity_->currentData().toString(),
                                description_->toPlainText(), steps_->toPlainText()},
                               &error);
  if (!path) {
    // The reason from saveReport serves only as a key here; the user sees the translated text. The
    // form keeps its input, so submitting again is possible.
    saveError_->setText(error == kFolderError ? l.bugReportFolderFailed() : l.bugReportWriteFailed());
    saveError_->show();
    return;
  }
  // Clears the message of an earlier failed attempt, since saveError() would otherwise still
  // return it after success.
  saveError_->hide();
  // Kept for savedPath() and for apply, which needs the path to rebuild the thank-you text.
  savedPath_ = *path;
  thankText_->setText(l.bugReportSavedText(*path));
  pages_->setCurrentIndex(1);
}

}  // namespace tesmo
