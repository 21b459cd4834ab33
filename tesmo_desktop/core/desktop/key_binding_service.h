#pragma once
// The table of keyboard shortcuts: one binding per action, stored in keybindings.json in the
// folder "tesmo" of the user's data directory (on Linux ~/.local/share/tesmo/, Qt's
// GenericDataLocation). Matched actions are published on actionStream.
//
// A file that cannot be used (unreadable, not JSON, an unknown action, a wrong type, another
// version) leaves the defaults in force and stays untouched; the next change first moves it
// aside as keybindings.json.<time>.bak before the new table is written, so nothing is lost.
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "tesmo_desktop/core/desktop/key_binding.h"

namespace tesmo {

using KeyBindingTable = QList<std::pair<KeyBindingAction, KeyBinding>>;

class KeyBindingService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kFileName = QStringLiteral("keybindings.json");

  // configDir empty = defaultConfigDir(). The table holds the defaults; no file access.
  explicit KeyBindingService(QString configDir = {}, QObject* parent = nullptr);

  // <GenericDataLocation>/tesmo
  static QString defaultConfigDir();
  static KeyBindingTable defaultTable();
  QString configFilePath() const;

  // Reads the file and replaces the table (no change signal).
  void load();
  // Writes the whole table in one piece (atomically). Failures are logged, not raised;
  // the result tells whether the file was written.
  bool save();

  KeyBindingTable bindings() const { return bindings_; }
  KeyBinding binding(KeyBindingAction action) const;

  // The first action in table order whose binding has this key and exactly these modifiers.
  std::optional<KeyBindingAction> actionFor(qint64 logicalKey, const KeyModifierSet& modifiers) const;
  // The first other action in table order with this key and exactly these modifiers.
  std::optional<KeyBindingAction> conflictFor(qint64 logicalKey, const KeyModifierSet& modifiers,
                                              KeyBindingAction editing) const;

  void updateBinding(KeyBindingAction action, const KeyBinding& binding);
  // Gives the displaced action its default first, then sets the new binding.
  void overrideBinding(KeyBindingAction action, const KeyBinding& binding, KeyBindingAction displaced);
  void resetToDefaults();

  // Publishes the action on actionStream (nothing after dispose).
  void dispatch(KeyBindingAction action);
  // Closes the stream: listeners are released and nothing is published afterwards.
  void dispose();
  bool isDisposed() const { return disposed_; }

  // Sheets and overlays drawn inside the main window register here; while any of them is
  // visible (or Qt has a modal dialog or a popup open) key presses trigger no shortcut, so
  // the key that closes a sheet (Escape) does not also hang up the call.
  void watchModal(QWidget* overlay);
  bool isModalOpen() const;

  // A screen that carries out the call actions itself (the call screen: hold and mute)
  // registers here; while one of them is visible, nobody else acts on those actions, so one key
  // press toggles the call once.
  void claimCallActions(QWidget* handler);
  bool callActionsClaimed() const;

 Q_SIGNALS:
  // The table changed (update, override, reset).
  void changed();
  // The broadcast stream of dispatched actions.
  void actionStream(tesmo::KeyBindingAction action);

 private:
  void setTable(KeyBindingTable table);
  bool keepUnusableFileAside(const QString& path);

  QString configDir_;
  KeyBindingTable bindings_;
  bool fileUnusable_ = false;  // the file on disk could not be used; keep it aside before writing
  bool disposed_ = false;
  QList<QPointer<QWidget>> overlays_;
  QList<QPointer<QWidget>> callActionHandlers_;
};

// Routes the key presses of the application's windows through the table. Installed on the
// application (qApp->installEventFilter): it looks at each key press once, when Qt hands it
// to the window, and consumes it only when a consumer says its action took effect. Ignored: key repeats, key presses while a text
// input has focus, and key presses while a dialog, popup or watched sheet is open.
class KeyBindingEventFilter : public QObject {
  Q_OBJECT
 public:
  // The handler runs for every match; without one, matches are dispatched on actionStream.
  using Handler = std::function<void(KeyBindingAction)>;

  KeyBindingEventFilter(KeyBindingService* service, Handler handler = {}, QObject* parent = nullptr);

  // A handler that says whether its action took effect: a key whose action took effect does
  // that alone (the focused button or list never sees it too); one that did nothing goes on
  // to the focused widget. Replaces the handler given at construction.
  using Consumer = std::function<bool(KeyBindingAction)>;
  void setConsumer(Consumer consumer) { consumer_ = std::move(consumer); }

  // Restricts matching to the key presses of one top-level window (the main window).
  void setWindow(QWidget* window) { window_ = window; }

  // True when a text input field has keyboard focus.
  static bool textInputHasFocus();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<KeyBindingService> service_;
  Handler handler_;
  Consumer consumer_;
  QPointer<QWidget> window_;
};

}  // namespace tesmo
