#pragma once
// Keyboard shortcuts: the actions, one binding (a key plus an exact set of modifier keys),
// and the mapping between Qt's key codes and the logical key ids stored in keybindings.json.
//
// Logical key ids: a key that types a character has the Unicode value of its lower-case
// character (Space 32, M 109); other keys lie in the plane 0x100000000 and up (Backspace
// 0x100000008, Enter 0x10000000D, Escape 0x10000001B); numeric-keypad keys and the
// side-independent modifier keys in the plane 0x200000000.
//
// On Linux the Control key takes the place of the Command key: the default shortcut for
// hiding to the tray is Ctrl+W, and modifier names are shown as Ctrl, Alt, Super and Shift.
#include <QList>
#include <QMetaType>
#include <QString>
#include <Qt>
#include <optional>

namespace tesmo {

enum class KeyBindingAction {
  dial,
  answer,
  hangup,
  mute,
  hold,
  transfer,
  conference,
  openDialer,
  openContacts,
  openCallLogs,
  openVoicemails,
  deleteDigit,
  minimizeToTray,
};

inline constexpr int kKeyBindingActionCount = 13;

// Every action in declaration order.
const QList<KeyBindingAction>& allKeyBindingActions();
// "dial", "answer", ..., "minimizeToTray" (the names used in keybindings.json).
QString keyBindingActionName(KeyBindingAction action);
std::optional<KeyBindingAction> keyBindingActionFromName(const QString& name);
// The label shown in the key-bindings dialog ("Dial / Call", "Answer Call", ...).
QString keyBindingActionLabel(KeyBindingAction action);

namespace logical_key {
inline constexpr qint64 space = 0x20;
inline constexpr qint64 backspace = 0x100000008LL;
inline constexpr qint64 tab = 0x100000009LL;
inline constexpr qint64 enter = 0x10000000dLL;
inline constexpr qint64 escape = 0x10000001bLL;
inline constexpr qint64 del = 0x10000007fLL;
inline constexpr qint64 arrowDown = 0x100000301LL;
inline constexpr qint64 arrowLeft = 0x100000302LL;
inline constexpr qint64 arrowRight = 0x100000303LL;
inline constexpr qint64 arrowUp = 0x100000304LL;
inline constexpr qint64 end = 0x100000305LL;
inline constexpr qint64 home = 0x100000306LL;
inline constexpr qint64 pageDown = 0x100000307LL;
inline constexpr qint64 pageUp = 0x100000308LL;
inline constexpr qint64 insert = 0x100000407LL;
inline constexpr qint64 f1 = 0x100000801LL;  // F1..F12 follow in order
inline constexpr qint64 numpadEnter = 0x20000020dLL;
inline constexpr qint64 numpadPlane = 0x200000200LL;  // + the ASCII code of the keypad key
// Side-independent modifier keys.
inline constexpr qint64 control = 0x2000001f0LL;
inline constexpr qint64 shift = 0x2000001f2LL;
inline constexpr qint64 alt = 0x2000001f4LL;
inline constexpr qint64 meta = 0x2000001f6LL;
}  // namespace logical_key

// A set of side-independent modifier ids; kept in the order it was built (the order
// written to the file), compared as a set.
using KeyModifierSet = QList<qint64>;

bool sameModifierSet(const KeyModifierSet& a, const KeyModifierSet& b);

struct KeyBinding {
  qint64 key = 0;
  KeyModifierSet modifiers;
  bool isGlobal = false;

  // Same key and exactly the same modifiers (isGlobal takes no part).
  bool matches(qint64 logicalKey, const KeyModifierSet& pressed) const;
  // Modifier names in the order Ctrl, Alt, Super, Shift, then the key's label, joined
  // by "+": "Ctrl+W", "Esc", "Space".
  QString displayLabel() const;

  static KeyBinding defaultFor(KeyBindingAction action);

  friend bool operator==(const KeyBinding& a, const KeyBinding& b) {
    return a.key == b.key && sameModifierSet(a.modifiers, b.modifiers) && a.isGlobal == b.isGlobal;
  }
};

// The label of one logical key ("Esc", "Enter", "M", "F5", ...).
QString logicalKeyLabel(qint64 logicalKey);

// The logical key of a Qt key code; the keypad flag of the modifiers selects the keypad
// keys. None for keys that have no logical id here.
std::optional<qint64> logicalKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The side-independent modifiers held according to Qt's modifier flags, in the order
// Control, Shift, Alt, Meta.
KeyModifierSet extractPressedModifiers(Qt::KeyboardModifiers modifiers);

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::KeyBindingAction)
