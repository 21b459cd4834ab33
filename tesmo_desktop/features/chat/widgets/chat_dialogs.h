#pragma once
// The chat page's two dialogs: the tenant's chat settings (shown to permission mode 7 only;
// tokens masked, never logged) and the agent picker of a transfer. Both are layers of the
// window (GlassDialog) holding one of these panels; the panels are usable alone in tests.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/chat/models/chat_agent.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tesmo {

class ChatService;
class GlassDialog;

// The widget a chat dialog covers: the outermost ancestor of from that still has the
// window's localisation scope (the frame of the main window), else from's window.
QWidget* chatDialogHost(QWidget* from);

// Opens panel in a modal GlassDialog (named name, at most maxWidth by maxHeight). The panel's
// closeRequested closes it: accepted with a value, rejected with none; done then gets what the
// panel handed back.
template <typename Panel, typename T>
GlassDialog* openChatPanelDialog(QWidget* window, Panel* panel, void (Panel::*closeRequested)(std::optional<T>), int maxWidth,
                                 int maxHeight, const QString& name,
                                 std::type_identity_t<std::function<void(std::optional<T>)>> done) {
  auto* dialog = new GlassDialog(window, panel, maxWidth, maxHeight);
  dialog->setObjectName(name);
  auto outcome = std::make_shared<std::optional<T>>();
  QPointer<GlassDialog> ref(dialog);
  QObject::connect(panel, closeRequested, dialog, [ref, outcome](std::optional<T> value) {
    *outcome = std::move(value);
    if (ref) ref->done(outcome->has_value() ? GlassModal::Accepted : GlassModal::Rejected);
  });
  QObject::connect(dialog, &GlassModal::finished, dialog, [dialog, outcome, done](int) {
    dialog->deleteLater();
    if (done) done(*outcome);
  });
  dialog->open();
  return dialog;
}

// A masked one-line token field with a key icon and a clear button while it holds text.
class ChatTokenField : public QWidget {
  Q_OBJECT
 public:
  ChatTokenField(const QString& label, const QString& text, QWidget* parent = nullptr);
  QLineEdit* editor() const { return edit_; }
  QAction* clearAction() const { return clear_; }
  QString text() const;

 private:
  QLineEdit* edit_;
  QAction* clear_;
};

class ChatSettingsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ChatSettingsPanel(ChatService* chat, QWidget* parent = nullptr);

  // Opens the dialog over window (not waiting); it closes itself.
  static GlassDialog* open(QWidget* window, ChatService* chat);

  // The save steps: checks, then the request; true when it went out (the dialog closes).
  bool save();
  QString errorText() const;

  QLineEdit* emailField() const { return email_; }
  QCheckBox* emailAlerts() const { return alerts_; }
  QPushButton* geminiChip() const { return gemini_; }
  QPushButton* chatgptChip() const { return chatgpt_; }
  ChatTokenField* geminiToken() const { return geminiToken_; }
  ChatTokenField* chatgptToken() const { return chatgptToken_; }
  QPlainTextEdit* brainField() const { return brain_; }
  QCheckBox* aiEnabled() const { return ai_; }
  QPushButton* saveButton() const { return saveButton_; }
  QString provider() const { return provider_; }

 Q_SIGNALS:
  void closeRequested(bool saved);

 private:
  void setProvider(const QString& provider);
  struct Texts {
    QString invalidEmail;
    QString tokenRequired;
    QString saveFailed;
    QString saved;
  };
  Texts texts_;
  QPointer<ChatService> chat_;
  QLineEdit* email_;
  QCheckBox* alerts_;
  QPushButton* gemini_;
  QPushButton* chatgpt_;
  ChatTokenField* geminiToken_;
  ChatTokenField* chatgptToken_;
  QPlainTextEdit* brain_;
  QCheckBox* ai_;
  QLabel* error_;
  QPushButton* saveButton_;
  QString provider_;
};

class ChatAgentListModel;

class ChatAgentTransferPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ChatAgentTransferPanel(ChatService* chat, QWidget* parent = nullptr);

  // Opens the dialog over window; done gets the chosen agents (none: cancelled).
  static GlassDialog* open(QWidget* window, ChatService* chat,
                           std::function<void(std::optional<QList<ChatAgent>>)> done);

  void setQuery(const QString& query);
  // The agents listed now (filtered, directory order).
  QList<ChatAgent> listed() const;
  const QString& selectedKey() const { return selected_; }
  // A tap on the card of the listed agent at row: selects it, or clears the selection when it
  // is the selected one.
  void tapRow(int row);
  void setChecked(int row, bool checked);
  // Every directory agent with the selected key.
  QList<ChatAgent> result() const;
  QPushButton* transferButton() const { return transfer_; }
  QLineEdit* searchField() const;

 Q_SIGNALS:
  void closeRequested(std::optional<QList<ChatAgent>> agents);

 private:
  void refresh();
  QPointer<ChatService> chat_;
  ChatAgentListModel* model_;
  QWidget* search_;
  QLabel* empty_;
  QWidget* list_;
  QPushButton* transfer_;
  QString query_;
  QString selected_;
};

}  // namespace tesmo
