#pragma once
// The whole content of the wrap-up window: the caller's contact record for editing and,
// after a queue call, the queue's wrap-up categories, a note, earlier notes of the contact
// and the queue's script. Saving sends the contact and the note in one request and closes
// the window; a refused save keeps everything typed and shows the reason in the footer.
// The form's texts are fixed English, like the rest of this window.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_lookup.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_api.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace tesmo {

class WrapupField;
class WrapupSpinner;

struct WrapupCallDialogOptions {
  QString phoneNumber;
  QString queueExtension;
  bool showWrapUp = true;
  bool showQueueScript = false;
  QString queueScript;
  // The four number fields are obscured and read-only, and the header's number is masked.
  bool hideContactNumber = true;
};

class WrapupCallDialog : public QWidget {
  Q_OBJECT
 public:
  // Fields of the contact, by their form key (the save's field names).
  enum class Field { company, firstName, lastName, email, email2, address1, address2, phone, phone2, officePhone, whatsapp };

  WrapupCallDialog(WrapupCallApi api, WrapupCallLookup lookup, WrapupCallDialogOptions options,
                   QWidget* parent = nullptr);

  // The tab titles now shown, in order.
  QStringList tabTitles() const;
  QTabWidget* tabs() const { return tabs_; }
  QLineEdit* field(Field f) const;
  QString fieldError(Field f) const;  // "Required" after a refused save, else empty
  QComboBox* categoryBox() const { return category_; }
  QPlainTextEdit* noteEdit() const { return note_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString selectedWrapupUuid() const { return selectedUuid_; }
  // The footer's red error text, empty when there is none.
  QString errorText() const { return error_ ? *error_ : QString(); }
  // The footer's text as shown: the error, or the hint.
  QString footerText() const;
  QString headerNumberText() const;
  bool isSaving() const { return saving_; }
  // True once anything was typed or chosen that a close would discard.
  bool hasUnsavedChanges() const;

  // The primary button: validates, then saves. Does nothing while a save runs.
  void submit();

 Q_SIGNALS:
  // The window should close: true after a successful save, false on Cancel.
  void closeRequested(bool saved);

 private:
  QWidget* buildHeader();
  QWidget* buildOverview();
  QWidget* buildWrapupList();
  QWidget* buildWrapupNote();
  QWidget* buildQueueScript();
  QWidget* buildFooter();
  void restyle();
  void refreshFooter();
  bool validate();
  WrapupContact contactFromFields() const;
  QCoro::Task<void> runSave(WrapupContact contact, QString note, QString uuid);
  QString snapshot() const;

  WrapupCallApi api_;
  WrapupCallLookup lookup_;
  WrapupCallDialogOptions options_;
  QHash<Field, WrapupField*> fields_;
  QTabWidget* tabs_ = nullptr;
  QComboBox* category_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  WrapupSpinner* spinner_ = nullptr;
  QLabel* footer_ = nullptr;
  QLabel* number_ = nullptr;
  QLabel* badge_ = nullptr;
  QWidget* overview_ = nullptr;
  QString selectedUuid_;
  bool saving_ = false;
  std::optional<QString> error_;
  QString start_;  // the form's values when it opened
};

}  // namespace tesmo
