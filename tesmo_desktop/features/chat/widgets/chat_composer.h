#pragma once
// The message input of a conversation: a text field of 1 to 4 lines, the attach button with a
// strip of the picked files, our emoji picker, and the send button. Enter sends, Shift+Enter
// makes a new line, and nothing is sent while an input method is composing. It sends nothing
// itself: the owner's send callback gets the text and the files, and the composer clears only
// when the owner took the message, so a refused message stays to be sent again.
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_desktop/features/chat/models/chat_attachment.h"

class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace tesmo {

class ChatEmojiPicker;

// The field: Enter and the keypad's Enter submit unless Shift is held or an input method is
// composing; every other key goes to the text.
class ChatComposerEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ChatComposerEdit(QWidget* parent = nullptr);
  bool isComposing() const { return composing_; }
  void setHint(const QString& hint);

 Q_SIGNALS:
  void submitRequested();
  void pressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool composing_ = false;
};

class ChatComposer : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool enabled = true;
    // Gets the trimmed text and the files; answers whether the message was taken.
    std::function<bool(const QString&, const QList<ChatAttachment>&)> onSend;
    std::function<void()> onTyping;
    std::optional<int> maxLength;
    QStringList allowedExtensions;  // empty: any file
    std::optional<int> maxAttachments;
    std::optional<qint64> maxAttachmentBytes;
    // Told once per pick with the texts of files that were not attached (too large, more than
    // allowed, unreadable).
    std::function<void(const QStringList&)> onAttachmentProblems;
    QString hintText;
    bool autofocus = false;
  };
  // Customer chat's limits: 20 MB per file, 5 files per message.
  static constexpr qint64 kCustomerMaxBytes = 20LL * 1024 * 1024;
  static constexpr int kCustomerMaxFiles = 5;
  static constexpr int kMaxLines = 4;

  explicit ChatComposer(Options options, QWidget* parent = nullptr);

  void setEnabledState(bool enabled);
  bool isEnabledState() const { return options_.enabled; }
  ChatComposerEdit* field() const { return field_; }
  QToolButton* sendButton() const { return send_; }
  QToolButton* attachButton() const { return attach_; }
  QToolButton* emojiButton() const { return emoji_; }
  ChatEmojiPicker* emojiPicker() const { return picker_; }
  bool isEmojiPickerShown() const;
  const QList<ChatAttachment>& attachments() const { return attachments_; }
  QString text() const;
  void setText(const QString& text);

  // The file picker (tests put their own in place of the desktop's dialog).
  using FilePicker = std::function<QStringList(QWidget* parent, const QStringList& extensions, bool multiple)>;
  void setFilePicker(FilePicker picker) { picker_fn_ = std::move(picker); }

  // The composer's actions.
  void send();
  void pickFiles();
  // Adds the files at paths as a pick would (limits and reports included).
  void addFiles(const QStringList& paths);
  void removeAttachment(int index);
  void toggleEmojiPicker();
  void onEmojiSelected(const QString& category, const QString& emoji);
  void onBackspace();
  // Where the user-perceived character that ends at pos begins (emoji sequences, flags and
  // combining marks as one).
  static int previousGraphemeStart(const QString& text, int pos);

 private:
  void updateHeight();
  void rebuildStrip();
  void applyTexts();
  Options options_;
  ChatComposerEdit* field_;
  QToolButton* attach_;
  QToolButton* emoji_;
  QToolButton* send_;
  QScrollArea* strip_;
  QWidget* stripBody_;
  QHBoxLayout* stripRow_;
  ChatEmojiPicker* picker_;
  QList<ChatAttachment> attachments_;
  FilePicker picker_fn_;
};

}  // namespace tesmo
