/*
 * Turns key presses into application actions and keeps the shortcut table behind them. A press
 * that passes the event filter's checks is looked up with actionFor(), then goes to the consumer,
 * else the handler, else dispatch(), which publishes it on actionStream. The table starts with the
 * defaults and takes in the file only when load() is called. Later changes go through setTable(),
 * which signals first and saves second. load() and save() share fileUnusable_, so a file that
 * could not be read is moved aside before it is replaced.
 */
#include "tesmo_desktop/core/desktop/key_binding_service.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextEdit>
#include <QWindow>
#include <stdexcept>

#include "platform/log.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("KeyBindingService"));

// Thrown while the file is decoded and caught in load(), which puts the message in its log line
// and falls back to the defaults.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The member names of the object under the top-level member "bindings", in the order they
// appear in the text. QJsonObject keeps its members sorted, so the file's order is read
// from the (already validated) text itself.
QStringList bindingsMemberOrder(const QByteArray& text) {
  // In {"version":1,"bindings":{"a":{"key":5}}} the key "bindings" is met at depth 1 and its brace
  // raises the depth to 2. "a" at depth 2 is recorded, while "key" at depth 3 is passed over.
  QStringList names;
  int depth = 0;
  bool inBindings = false;
  int bindingsDepth = -1;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = text[i];
    // Strings are skipped as a whole, so braces and commas inside them never disturb the depth. A
    // backslash advances by two, which keeps an escaped quote from ending the token.
    if (c == '"') {
      // A whole string token, escapes included.
      qsizetype j = i + 1;
      while (j < n && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      const QByteArray token = text.mid(i, j - i + 1);
      qsizetype k = j + 1;
      while (k < n && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r')) ++k;
      // Only a colon after the closing quote makes the string a member name; without one it is a
      // value.
      const bool isKey = k < n && text[k] == ':';
      if (isKey) {
        // Decoding through Qt resolves escapes, so the name equals the one QJsonObject holds and
        // load() can look it up. The brackets are there because the text handed to fromJson() has
        // to be an array or an object.
        const QString name =
            QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
        if (depth == 1 && name == QLatin1String("bindings")) {
          inBindings = true;  // the next object opened at depth 1 is the bindings object
        } else if (bindingsDepth >= 0 && depth == bindingsDepth) {
          // A repeated name keeps its first position, so one name yields one table row.
          if (!names.contains(name)) names.append(name);
        }
      }
      // Continues on the closing quote; the loop's own increment then steps past it.
      i = j;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
      if (inBindings && c == '{' && depth == 2 && bindingsDepth < 0) bindingsDepth = depth;
      inBindings = false;
    } else if (c == '}' || c == ']') {
      if (depth == bindingsDepth) bindingsDepth = -2;  // left the bindings object; a duplicate is ignored
      --depth;
    } else if (c == ',' && depth == 1) {
      // A plain value opens no bracket, so the comma has to drop the flag, or the next member's
      // object would pass for the bindings.
      inBindings = false;
    }
  }
  return names;
}

// A JSON integer (not a number with a fraction or exponent form).
std::optional<qint64> integerOf(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  // isDouble() is true for every JSON number, so the variant's type has to tell them apart: 65
  // arrives as LongLong, 65.5 as a double and is refused.
  const QVariant variant = value.toVariant();
  if (variant.typeId() != QMetaType::LongLong) return std::nullopt;
  return variant.toLongLong();
}

KeyBinding bindingFromJson(const QJsonValue& value) {
  if (!value.isObject()) throw LoadError("binding is not an object");
  const QJsonObject object = value.toObject();
  KeyBinding binding;
  const auto key = integerOf(object.value(QLatin1String("key")));
  if (!key) throw LoadError("key is not an integer");
  binding.key = *key;
  const QJsonValue modifiers = object.value(QLatin1String("modifiers"));
  if (!modifiers.isArray()) throw LoadError("modifiers is not an array");
  for (const QJsonValue& entry : modifiers.toArray()) {
    const auto id = integerOf(entry);
    if (!id) throw LoadError("a modifier is not an integer");
    // Repeated modifiers collapse: [1, 1, 2] becomes 1, 2.
    if (!binding.modifiers.contains(*id)) binding.modifiers.append(*id);
  }
  // A missing or null isGlobal keeps the value a new KeyBinding starts with; any other type
  // rejects the whole file.
  const QJsonValue global = object.value(QLatin1String("isGlobal"));
  if (global.isBool()) {
    binding.isGlobal = global.toBool();
  } else if (!global.isNull() && !global.isUndefined()) {
    throw LoadError("isGlobal is not a boolean");
  }
  return binding;
}

// {"version":1,"bindings":{...}} with the members in table order.
QByteArray encodeTable(const KeyBindingTable& table) {
  // Written by hand because QJsonObject would sort the members. The order has to survive a save
  // and a load, since actionFor() lets the earlier row win.
  QByteArray out = "{\n  \"version\": 1,\n  \"bindings\": {";
  bool first = true;
  for (const auto& [action, binding] : table) {
    out += first ? "\n" : ",\n";
    first = false;
    QByteArray modifiers;
    for (qint64 id : binding.modifiers) {
      if (!modifiers.isEmpty()) modifiers += ", ";
      modifiers += QByteArray::number(id);
    }
    // The name goes in without JSON escaping, so action names must be plain ASCII with no quote or
    // backslash.
    out += "    \"" + keyBindingActionName(action).toLatin1() + "\": {\"key\": " + QByteArray::number(binding.key) +
           ", \"modifiers\": [" + modifiers + "], \"isGlobal\": " + (binding.isGlobal ? "true" : "false") + "}";
  }
  out += "\n  }\n}\n";
  return out;
}

}  // namespace

KeyBindingService::KeyBindingService(QString configDir, QObject* parent)
    : QObject(parent), configDir_(configDir.isEmpty() ? defaultConfigDir() : std::move(configDir)),
      bindings_(defaultTable()) {}

QString KeyBindingService::defaultConfigDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tesmo");
}

KeyBindingTable KeyBindingService::defaultTable() {
  KeyBindingTable table;
  // One row per action, in the order of allKeyBindingActions(); that order also settles ties until
  // a file brings its own.
  for (KeyBindingAction action : allKeyBindingActions()) table.append({action, KeyBinding::defaultFor(action)});
  return table;
}

QString KeyBindingService::configFilePath() const { return configDir_ + QLatin1Char('/') + kFileName; }

KeyBinding KeyBindingService::binding(KeyBindingAction action) const {
  for (const auto& [a, b] : bindings_) {
    if (a == action) return b;
  }
  // Reached only when the table has no row for the action.
  return KeyBinding::defaultFor(action);
}

void KeyBindingService::load() {
  QDir().mkpath(configDir_);
  const QString path = configFilePath();
  // No file is a normal first start: the table stays as it is and nothing is marked unusable.
  if (!QFileInfo::exists(path)) return;
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw LoadError("the file cannot be read");
    const QByteArray text = file.readAll();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
      throw LoadError("the file is not a JSON object");
    }
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() != 1) {
      // A file of another version is not ours to read; it is kept aside before any write.
      fileUnusable_ = true;
      log(QStringLiteral("%1 has another version; the shortcuts stay as they are").arg(kFileName));
      return;
    }
    const QJsonValue bindingsValue = root.value(QLatin1String("bindings"));
    if (!bindingsValue.isObject()) throw LoadError("bindings is not an object");
    const QJsonObject bindings = bindingsValue.toObject();
    KeyBindingTable table;
    // The order comes from the text, the values from the parsed object.
    for (const QString& name : bindingsMemberOrder(text)) {
      const auto action = keyBindingActionFromName(name);
      // One unknown name rejects the file as a whole, so a table is never taken over in part.
      if (!action) throw LoadError(("Unknown action: " + name).toStdString());
      table.append({*action, bindingFromJson(bindings.value(name))});
    }
    // Actions the file does not name are added behind the named ones with their defaults. If such
    // a default shares a key with a binding from the file, the file's binding comes first and
    // wins.
    for (KeyBindingAction action : allKeyBindingActions()) {
      bool named = false;
      for (const auto& entry : table) named = named || entry.first == action;
      if (!named) table.append({action, KeyBinding::defaultFor(action)});
    }
    // Assigned only after every entry has been decoded.
    bindings_ = table;
    fileUnusable_ = false;
  } catch (const std::exception& error) {
    // Replaces whatever table was in force before, including one from an earlier successful load.
    bindings_ = defaultTable();
    fileUnusable_ = true;
    log(QStringLiteral("%1 could not be used (%2); the default shortcuts apply")
            .arg(kFileName, QString::fromUtf8(error.what())));
  }
}

bool KeyBindingService::keepUnusableFileAside(const QString& path) {
  // True means the path is free to be written; false tells save() to stop before it replaces the
  // file.
  if (!fileUnusable_) return true;
  if (!QFileInfo::exists(path)) {
    fileUnusable_ = false;
    return true;
  }
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString backup = QStringLiteral("%1.%2.bak").arg(path, stamp);
  // The stamp counts whole seconds, so a second backup within the same second gets -1 after the
  // stamp, the next one -2.
  for (int n = 1; QFileInfo::exists(backup); ++n) backup = QStringLiteral("%1.%2-%3.bak").arg(path, stamp).arg(n);
  if (!QFile::rename(path, backup)) {
    log(QStringLiteral("could not keep the unusable %1 aside; it is left as it is").arg(kFileName));
    // The flag stays set, so the next save tries the move again.
    return false;
  }
  log(QStringLiteral("kept the unusable %1 as %2").arg(kFileName, QFileInfo(backup).fileName()));
  fileUnusable_ = false;
  return true;
}

bool KeyBindingService::save() {
  if (!QDir().mkpath(configDir_)) {
    log(QStringLiteral("could not create %1; shortcuts not saved").arg(configDir_));
    return false;
  }
  const QString path = configFilePath();
  // Has to come before the commit below, which replaces whatever file is at this path.
  if (!keepUnusableFileAside(path)) return false;
  // QSaveFile writes to a temporary file and puts it in place on commit(). It remembers a failed
  // write, and commit() then returns false, so the result of write() needs no check of its own.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    log(QStringLiteral("could not write %1: %2").arg(kFileName, file.errorString()));
    return false;
  }
  file.write(encodeTable(bindings_));
  if (!file.commit()) {
    log(QStringLiteral("could not write %1: %2").arg(kFileName, file.errorString()));
    return false;
  }
  return true;
}

std::optional<KeyBindingAction> KeyBindingService::actionFor(qint64 logicalKey,
                                                             const KeyModifierSet& modifiers) const {
  for (const auto& [action, binding] : bindings_) {
    if (binding.matches(logicalKey, modifiers)) return action;
  }
  return std::nullopt;
}

std::optional<KeyBindingAction> KeyBindingService::conflictFor(qint64 logicalKey, const KeyModifierSet& modifiers,
                                                               KeyBindingAction editing) const {
  for (const auto& [action, binding] : bindings_) {
    // The action being edited is skipped, so entering its present shortcut again is not a
    // conflict.
    if (action != editing && binding.matches(logicalKey, modifiers)) return action;
  }
  return std::nullopt;
}

void KeyBindingService::setTable(KeyBindingTable table) {
  // The table is in place before the signal, so listeners already read the new bindings. If the
  // save fails, that is logged and the new table stays in force in memory.
  bindings_ = std::move(table);
  Q_EMIT changed();
  save();
}

// Does not look for clashes; call conflictFor() first. If two actions end up with the same
// shortcut, actionFor() returns the one earlier in the table.
void KeyBindingService::updateBinding(KeyBindingAction action, const KeyBinding& binding) {
  KeyBindingTable table = bindings_;
  for (auto& entry : table) {
    if (entry.first == action) entry.second = binding;
  }
  setTable(table);
}

void KeyBindingService::overrideBinding(KeyBindingAction action, const KeyBinding& binding,
                                        KeyBindingAction displaced) {
  // Both rows change in one copy, so listeners get one signal and the file is written once. The
  // new binding is set last and therefore stands even if both actions are the same.
  KeyBindingTable table = bindings_;
  for (auto& entry : table) {
    if (entry.first == displaced) entry.second = KeyBinding::defaultFor(displaced);
  }
  for (auto& entry : table) {
    if (entry.first == action) entry.second = binding;
  }
  setTable(table);
}

void KeyBindingService::resetToDefaults() { setTable(defaultTable()); }

void KeyBindingService::dispatch(KeyBindingAction action) {
  if (disposed_) return;
  Q_EMIT actionStream(action);
}

void KeyBindingService::dispose() {
  // Only publishing ends here. The table can still be changed and saved afterwards, but the
  // listeners connected until now no longer hear of it.
  disposed_ = true;
  disconnect(this, &KeyBindingService::actionStream, nullptr, nullptr);
  disconnect(this, &KeyBindingService::changed, nullptr, nullptr);
}

void KeyBindingService::watchModal(QWidget* overlay) {
  if (!overlay) return;
  // Deleted widgets leave null pointers behind, which are cleared here so the list does not grow.
  // The service does not own the overlays.
  overlays_.removeAll(nullptr);
  if (!overlays_.contains(overlay)) overlays_.append(overlay);
}

bool KeyBindingService::isModalOpen() const {
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return true;
  for (const auto& overlay : overlays_) {
    // A hidden overlay stays registered and counts again as soon as it is shown.
    if (overlay && overlay->isVisible()) return true;
  }
  return false;
}

void KeyBindingService::claimCallActions(QWidget* handler) {
  if (!handler) return;
  callActionHandlers_.removeAll(nullptr);
  if (!callActionHandlers_.contains(handler)) callActionHandlers_.append(handler);
}

// Neither dispatch() nor the event filter looks at this; code that acts on call actions has to ask
// before it does.
bool KeyBindingService::callActionsClaimed() const {
  for (const auto& handler : callActionHandlers_) {
    if (handler && handler->isVisible()) return true;
  }
  return false;
}

KeyBindingEventFilter::KeyBindingEventFilter(KeyBindingService* service, Handler handler, QObject* parent)
    : QObject(parent), service_(service), handler_(std::move(handler)) {}

bool KeyBindingEventFilter::textInputHasFocus() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)) return true;
  // A read-only text view takes no typing, so shortcuts keep working while it has focus.
  if (auto* edit = qobject_cast<QTextEdit*>(focus)) return !edit->isReadOnly();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(focus)) return !edit->isReadOnly();
  // Catches other widgets that accept text through an input method.
  return focus->testAttribute(Qt::WA_InputMethodEnabled);
}

bool KeyBindingEventFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  // Each key press reaches the window first and is then passed on to the focused widget;
  // only the first delivery counts.
  auto* window = qobject_cast<QWindow*>(watched);
  if (!window || !service_ || service_->isDisposed()) return false;
  // Without a window set, presses in any window count. A window that has no native handle yet
  // matches none.
  if (window_ && window_->windowHandle() != window) return false;
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  if (keyEvent->isAutoRepeat()) return false;
  // Checked before the lookup, so neither consumer nor handler hears of a key meant for a text
  // field or an open sheet.
  if (service_->isModalOpen() || textInputHasFocus()) return false;
  const auto key = logicalKeyFromQt(keyEvent->key(), keyEvent->modifiers());
  if (!key) return false;
  const auto action = service_->actionFor(*key, extractPressedModifiers(keyEvent->modifiers()));
  if (!action) return false;
  // The consumer takes precedence: when one is set, neither the handler nor actionStream gets the
  // action.
  if (consumer_) {
    // The action alone: the press (and so the release) never reaches the focused widget.
    return consumer_(*action);
  }
  if (handler_) {
    handler_(*action);
  } else {
    service_->dispatch(*action);
  }
  return false;  // other handlers of the window still see the key
}

}  // namespace tesmo
