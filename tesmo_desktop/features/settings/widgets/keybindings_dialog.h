#pragma once
// The key-bindings dialog: the thirteen actions in three sections, each with its key chip; a
// tap records a new combination from the keyboard, a combination that belongs to another
// action asks "Override?" (the other action gets its default back), and "Reset to Defaults"
// restores every binding.
//
// While a row records, the recorder sees every key press first and no key press reaches the
// program's shortcuts: pressing H to record it must not also hold the call.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "tesmo_desktop/core/desktop/key_binding.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tesmo {

class KeyBindingService;

struct KeyBindingConflict {
  KeyBindingAction action;
  KeyBinding binding;
  KeyBindingAction other;
};

class KeyBindingsModalContent : public QWidget {
  Q_OBJECT
 public:
  explicit KeyBindingsModalContent(KeyBindingService* service, QWidget* parent = nullptr);
  ~KeyBindingsModalContent() override;

  // Sections and their actions, in display order.
  static const QList<std::pair<QString, QList<KeyBindingAction>>>& sections();

  std::optional<KeyBindingAction> recordingAction() const { return recording_; }
  std::optional<KeyBindingConflict> pendingConflict() const { return conflict_; }
  bool isRecorderInstalled() const { return recorderInstalled_; }
  QWidget* row(KeyBindingAction action) const;
  // The chip text of a row ("Press a key..." while it records).
  QString chipText(KeyBindingAction action) const;
  QWidget* conflictBanner() const { return banner_; }
  QString conflictText() const;
  QPushButton* overrideButton() const { return override_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* resetButton() const { return reset_; }

  void tapRow(KeyBindingAction action);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startRecording(KeyBindingAction action);
  void stopRecording();
  void installRecorder();
  void removeRecorder();
  void rebuild();

  QPointer<KeyBindingService> service_;
  std::optional<KeyBindingAction> recording_;
  std::optional<KeyBindingConflict> conflict_;
  bool recorderInstalled_ = false;
  QWidget* banner_;
  QLabel* bannerText_;
  QPushButton* override_;
  QPushButton* cancel_;
  QPushButton* reset_;
  QHash<int, QWidget*> rows_;
  QHash<int, QLabel*> chips_;
  QHash<int, QLabel*> rowIcons_;
};

}  // namespace tesmo
