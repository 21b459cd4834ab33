#pragma once
// The one dialog for choosing the agents of a team chat room. Create mode asks for a room name
// and members and creates the room itself (it stays open, showing why, when the creation
// fails); edit mode only hands back the chosen extensions. The agent list is a model painted by
// a delegate (the directory may be large).
#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_desktop/features/chat/models/chat_agent.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace tesmo {

class ChatService;
class GlassDialog;
class GlassSearchField;

class TeamChatAgentModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  void set(QList<ChatAgent> agents, QList<bool> online, QStringList selected, bool enabled);
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(agents_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  const ChatAgent& agent(int row) const { return agents_.at(row); }
  bool online(int row) const { return online_.value(row); }
  bool isSelected(int row) const { return selected_.contains(agents_.at(row).extension.trimmed()); }
  bool isEnabled() const { return enabled_; }
  const QList<ChatAgent>& agents() const { return agents_; }

 private:
  QList<ChatAgent> agents_;
  QList<bool> online_;
  QStringList selected_;
  bool enabled_ = true;
};

class TeamChatMemberPicker : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { create, edit };
  TeamChatMemberPicker(ChatService* chat, Mode mode, QStringList initial, QWidget* parent = nullptr);

  // Create mode: done when the dialog closes (the room is then open, or was never made).
  static GlassDialog* showCreate(QWidget* window, ChatService* chat, std::function<void()> done = {});
  // Edit mode: done gets the chosen extensions, or none when closed without saving.
  static GlassDialog* showEdit(QWidget* window, ChatService* chat, const QStringList& current,
                               std::function<void(std::optional<QStringList>)> done);

  Mode mode() const { return mode_; }
  void setQuery(const QString& query);
  void toggle(int row);
  // The confirm button's action.
  void submit();
  QStringList selected() const { return selected_; }
  int selectedCount() const;
  bool isSubmitting() const { return submitting_; }
  QString errorText() const;
  bool isNameInvalid() const;

  QLineEdit* nameField() const { return name_; }
  QLabel* nameError() const { return nameError_; }
  GlassSearchField* searchField() const { return search_; }
  QListView* list() const { return list_; }
  TeamChatAgentModel* model() const { return model_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  QToolButton* closeButton() const { return close_; }
  QLabel* countLabel() const { return count_; }

 Q_SIGNALS:
  // Closing: with the chosen set (edit) or none.
  void closeRequested(std::optional<QStringList> chosen);

 private:
  void refresh();
  QList<ChatAgent> agents() const;
  QPointer<ChatService> chat_;
  QPointer<QWidget> textsFrom_;
  Mode mode_;
  QStringList selected_;
  QString query_;
  QString error_;
  bool submitting_ = false;
  QLineEdit* name_ = nullptr;
  QLabel* nameError_ = nullptr;
  GlassSearchField* search_;
  QListView* list_;
  QLabel* empty_;
  QStackedLayout* stack_;
  TeamChatAgentModel* model_;
  QLabel* count_;
  QLabel* errorLabel_;
  QPushButton* cancel_;
  QPushButton* confirm_;
  QToolButton* close_;
};

}  // namespace tesmo
