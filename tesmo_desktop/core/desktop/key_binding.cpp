/*
 * Two constant tables drive the shortcuts: one describes each action with its stored name, label
 * and default key, the other pairs Qt's special keys with logical ids and labels. A key press is
 * turned into a logical id by logicalKeyFromQt() and a modifier set by extractPressedModifiers(),
 * and KeyBinding::matches() compares both with a binding. The label functions go the other way,
 * from logical ids back to text for display.
 */
#include "tesmo_desktop/core/desktop/key_binding.h"

#include <QChar>
#include <array>

namespace tesmo {
namespace {

// One row per action; name is the stable text used for lookup, while label is display text only.
struct ActionInfo {
  KeyBindingAction action;
  const char* name;
  const char* label;
  qint64 key;
  qint64 modifier;  // 0 = none
  bool isGlobal;
};

// The Command+W of the original platform is Ctrl+W here.
const std::array<ActionInfo, kKeyBindingActionCount> kActions{{
    {KeyBindingAction::dial, "dial", "Dial / Call", logical_key::enter, 0, false},
    {KeyBindingAction::answer, "answer", "Answer Call", logical_key::space, 0, true},
    {KeyBindingAction::hangup, "hangup", "Hang Up", logical_key::escape, 0, true},
    {KeyBindingAction::mute, "mute", "Toggle Mute", 'm', 0, false},
    {KeyBindingAction::hold, "hold", "Toggle Hold", 'h', 0, false},
    {KeyBindingAction::transfer, "transfer", "Transfer Call", 't', 0, false},
    {KeyBindingAction::conference, "conference", "Open Conference", 'n', 0, false},
    {KeyBindingAction::openDialer, "openDialer", "Open Dialer", 'd', 0, false},
    {KeyBindingAction::openContacts, "openContacts", "Open Contacts", 'c', 0, false},
    {KeyBindingAction::openCallLogs, "openCallLogs", "Open Call Logs", 'l', 0, false},
    {KeyBindingAction::openVoicemails, "openVoicemails", "Open Voicemails", 'v', 0, false},
    {KeyBindingAction::deleteDigit, "deleteDigit", "Delete Digit", logical_key::backspace, 0, false},
    {KeyBindingAction::minimizeToTray, "minimizeToTray", "Minimize to Tray", 'w', logical_key::control, false},
}};

// Indexes the table by the enum's value, so the rows must stay in the declaration order of
// KeyBindingAction; a swapped row would give an action another one's name and default key.
const ActionInfo& infoOf(KeyBindingAction action) { return kActions[static_cast<std::size_t>(action)]; }

struct SpecialKey {
  int qtKey;
  qint64 logical;
  const char* label;
};

// Read in both directions, by Qt code and by logical id. Super has no row because several Qt codes
// lead to it, and the keypad's Enter has an id of its own; both are handled before the table is
// searched.
const std::array<SpecialKey, 17> kSpecialKeys{{
    {Qt::Key_Backspace, logical_key::backspace, "Backspace"},
    {Qt::Key_Tab, logical_key::tab, "Tab"},
    {Qt::Key_Return, logical_key::enter, "Enter"},
    {Qt::Key_Escape, logical_key::escape, "Esc"},
    {Qt::Key_Delete, logical_key::del, "Delete"},
    {Qt::Key_Down, logical_key::arrowDown, "Arrow Down"},
    {Qt::Key_Left, logical_key::arrowLeft, "Arrow Left"},
    {Qt::Key_Right, logical_key::arrowRight, "Arrow Right"},
    {Qt::Key_Up, logical_key::arrowUp, "Arrow Up"},
    {Qt::Key_End, logical_key::end, "End"},
    {Qt::Key_Home, logical_key::home, "Home"},
    {Qt::Key_PageDown, logical_key::pageDown, "Page Down"},
    {Qt::Key_PageUp, logical_key::pageUp, "Page Up"},
    {Qt::Key_Insert, logical_key::insert, "Insert"},
    {Qt::Key_Control, logical_key::control, "Ctrl"},
    {Qt::Key_Shift, logical_key::shift, "Shift"},
    {Qt::Key_Alt, logical_key::alt, "Alt"},
}};

}  // namespace

const QList<KeyBindingAction>& allKeyBindingActions() {
  static const QList<KeyBindingAction> all = [] {
    QList<KeyBindingAction> list;
    for (const auto& info : kActions) list.append(info.action);
    return list;
  }();
  return all;
}

QString keyBindingActionName(KeyBindingAction action) { return QString::fromLatin1(infoOf(action).name); }

// The match is exact and case-sensitive; an unknown name gives nullopt, so the caller has to
// decide what to do with it.
std::optional<KeyBindingAction> keyBindingActionFromName(const QString& name) {
  for (const auto& info : kActions) {
    if (name == QLatin1String(info.name)) return info.action;
  }
  return std::nullopt;
}

QString keyBindingActionLabel(KeyBindingAction action) { return QString::fromUtf8(infoOf(action).label); }

// Checks containment both ways, so order and repeats do not matter: {Ctrl, Shift} equals {Shift,
// Ctrl}. One direction alone would let {Ctrl} pass for {Ctrl, Shift}.
bool sameModifierSet(const KeyModifierSet& a, const KeyModifierSet& b) {
  for (qint64 m : a) {
    if (!b.contains(m)) return false;
  }
  for (qint64 m : b) {
    if (!a.contains(m)) return false;
  }
  return true;
}

bool KeyBinding::matches(qint64 logicalKey, const KeyModifierSet& pressed) const {
  // An extra held modifier prevents a match: a binding for M without modifiers does not react to
  // Ctrl+M.
  return key == logicalKey && sameModifierSet(modifiers, pressed);
}

QString KeyBinding::displayLabel() const {
  QStringList parts;
  // The set keeps the order it was built in, so this fixed order makes {Shift, Ctrl} with W read
  // "Ctrl+Shift+W" in either case.
  const std::array<std::pair<qint64, const char*>, 4> order{{{logical_key::control, "Ctrl"},
                                                              {logical_key::alt, "Alt"},
                                                              {logical_key::meta, "Super"},
                                                              {logical_key::shift, "Shift"}}};
  for (const auto& [id, name] : order) {
    if (modifiers.contains(id)) parts.append(QString::fromLatin1(name));
  }
  parts.append(logicalKeyLabel(key));
  return parts.join(QLatin1Char('+'));
}

KeyBinding KeyBinding::defaultFor(KeyBindingAction action) {
  const ActionInfo& info = infoOf(action);
  KeyBinding binding;
  binding.key = info.key;
  // The table's 0 must not enter the set: no key press yields a modifier 0, so the binding would
  // never match.
  if (info.modifier != 0) binding.modifiers.append(info.modifier);
  binding.isGlobal = info.isGlobal;
  return binding;
}

QString logicalKeyLabel(qint64 logicalKey) {
  // These three come first because the steps below would miss or mislabel them: Space lies just
  // outside the character range, Super has no table row, and the keypad's Enter falls inside the
  // keypad range, where it would be shown as a control character.
  if (logicalKey == logical_key::space) return QStringLiteral("Space");
  if (logicalKey == logical_key::meta) return QStringLiteral("Super");
  if (logicalKey == logical_key::numpadEnter) return QStringLiteral("Numpad Enter");
  for (const auto& special : kSpecialKeys) {
    if (special.logical == logicalKey) return QString::fromLatin1(special.label);
  }
  // Covers 24 function keys by their distance from f1: f1 + 4 gives "F5".
  if (logicalKey >= logical_key::f1 && logicalKey < logical_key::f1 + 24) {
    return QStringLiteral("F%1").arg(logicalKey - logical_key::f1 + 1);
  }
  if (logicalKey > logical_key::numpadPlane && logicalKey < logical_key::numpadPlane + 0x80) {
    // The offset within the plane is the character's ASCII code: 0x200000235 minus 0x200000200 is
    // 0x35, shown as "Numpad 5".
    return QStringLiteral("Numpad ") + QChar(char16_t(logicalKey - logical_key::numpadPlane));
  }
  // Ids in the Unicode range are characters, stored in lower case and shown in upper case: 109
  // becomes "M".
  if (logicalKey > 0x20 && logicalKey < 0x110000) {
    const char32_t code = char32_t(logicalKey);
    QString text = QString::fromUcs4(&code, 1);
    return text.toUpper();
  }
  return QStringLiteral("Key 0x%1").arg(logicalKey, 0, 16);
}

std::optional<qint64> logicalKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers) {
  // The keypad flag is tested first because Qt gives a keypad digit the same key code as the one
  // in the main row. Keypad 5 becomes 0x200000235, the other 5 stays 0x35. Keypad keys not listed
  // here, such as arrows with Num Lock off, fall through and share the id of the ordinary key.
  if (modifiers.testFlag(Qt::KeypadModifier)) {
    if (qtKey == Qt::Key_Enter || qtKey == Qt::Key_Return) return logical_key::numpadEnter;
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || qtKey == Qt::Key_Asterisk || qtKey == Qt::Key_Plus ||
        qtKey == Qt::Key_Comma || qtKey == Qt::Key_Minus || qtKey == Qt::Key_Period || qtKey == Qt::Key_Slash ||
        qtKey == Qt::Key_Equal) {
      return logical_key::numpadPlane + qtKey;
    }
  }
  // Qt names the main key Key_Return and the keypad's Key_Enter, so this holds even when the
  // keypad flag is not set.
  if (qtKey == Qt::Key_Enter) return logical_key::numpadEnter;
  // Qt reports Shift+Tab as Key_Backtab; mapping it to Tab lets a binding of Tab with Shift match.
  if (qtKey == Qt::Key_Backtab) return logical_key::tab;
  if (qtKey == Qt::Key_Meta || qtKey == Qt::Key_Super_L || qtKey == Qt::Key_Super_R) return logical_key::meta;
  if (qtKey == Qt::Key_AltGr) return logical_key::alt;
  for (const auto& special : kSpecialKeys) {
    if (special.qtKey == qtKey) return special.logical;
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return logical_key::f1 + (qtKey - Qt::Key_F1);
  // Keys that type a character: Qt names letters by their upper-case code.
  if (qtKey >= 0x20 && qtKey < 0x01000000 && qtKey != Qt::Key_unknown) {
    // Lower-casing gives the stored form: Key_M is 77 and becomes 109, the 'm' of the default
    // table. Shift does not alter the id and counts only through the modifier set.
    const char32_t code = QChar::toLower(char32_t(qtKey));
    return qint64(code);
  }
  return std::nullopt;
}

KeyModifierSet extractPressedModifiers(Qt::KeyboardModifiers modifiers) {
  KeyModifierSet set;
  if (modifiers.testFlag(Qt::ControlModifier)) set.append(logical_key::control);
  if (modifiers.testFlag(Qt::ShiftModifier)) set.append(logical_key::shift);
  if (modifiers.testFlag(Qt::AltModifier)) set.append(logical_key::alt);
  if (modifiers.testFlag(Qt::MetaModifier)) set.append(logical_key::meta);
  return set;
}

}  // namespace tesmo
