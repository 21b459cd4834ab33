#pragma once
// The in-meeting chat panel: a header, the message list (a model over the room's chat
// controller and a delegate that paints day separators and bubbles) and the composer. It holds
// no chat data of its own: it shows the controller and sends every write out through the
// callbacks it was given. Whatever a participant wrote is drawn as plain text; only web links
// found in it are marked, and a click on one goes to onOpenLink.
#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/controllers/meet_chat_controller.h"
#include "tesmo_meet/src/rules/meet_file_review.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_chat_rows.h"

class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace tesmo::meet {

// What the room gives the panel. Optional callbacks may be empty; what they serve is then not
// offered.
struct MeetChatPanelInputs {
  std::function<void(const QString& text, std::optional<QString> replyToId, const QStringList& attachmentIds)> onSend;
  std::function<void(const MeetChatMessage& message, const QString& text)> onEdit;
  std::function<void(const MeetChatMessage& message)> onDelete;
  std::function<void(const MeetChatOutgoing& entry)> onRetry;
  std::function<void(const MeetChatOutgoing& entry)> onDiscard;
  std::function<QCoro::Task<void>()> onLoadOlder;
  std::function<void(const QUrl& link)> onOpenLink;
  std::function<void(const MeetChatAttachment& attachment)> onOpenAttachment;
  std::function<void()> onClose;
  // Picks a file and uploads it, reporting the fraction sent (none for an empty file); the
  // uploaded attachment, or none when nothing was picked or the upload failed or was cancelled.
  std::function<QCoro::Task<std::optional<MeetChatAttachment>>(std::function<void(std::optional<double>)> progress)>
      onPickAttachment;
  // Stops the running upload.
  std::function<void()> onCancelUpload;
  // Uploads a dropped or pasted file, reporting the fraction sent; the uploaded attachment, or
  // none when the upload failed or was cancelled.
  std::function<QCoro::Task<std::optional<MeetChatAttachment>>(MeetIncomingFile file,
                                                               std::function<void(std::optional<double>)> progress)>
      onUploadFile;
  // Builds the emoji tray; a chosen emoji goes to insert. Without it the panel's own row of
  // emoji is shown.
  std::function<QWidget*(QWidget* parent, std::function<void(const QString&)> insert)> emojiTray;
  // Withdraws an uploaded attachment that will not be sent.
  std::function<void(const MeetChatAttachment& attachment)> onCancelAttachment;
  MeetChatNameFor nameFor;
  QString selfId;
  QString selfName;
  bool canChat = true;
  bool canModerate = false;
  // A finished meeting's chat, read only: no header, no composer and no note about who may write.
  bool archive = false;
  MeetAvatarPalette* avatarPalette = nullptr;  // the room's, so chat avatars match the tiles
};

// The words the rows show, looked up once per language rather than for every row painted.
struct MeetChatRowTexts {
  QString you;
  QString deleted;
  QString notSent;
  QString retry;
  QString discard;
  QString sending;
  QString edited;
  QString sent;
  // In the language of the installed translator.
  static MeetChatRowTexts current();
};

// The rows of the list, oldest first, rebuilt whenever the controller notifies.
class MeetChatListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RowRole = Qt::UserRole + 1 };
  MeetChatListModel(MeetChatController* chat, QString selfId, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const MeetChatRow& rowAt(int row) const { return rows_.at(row); }
  const QList<MeetChatRow>& rows() const { return rows_; }
  // The bubble's text as a screen reader reads it.
  QString accessibleText(const MeetChatRow& row) const;
  void setNameFor(MeetChatNameFor nameFor) { nameFor_ = std::move(nameFor); }
  QString senderLabel(const MeetChatRow& row) const;
  QString selfName() const { return selfName_; }
  void setSelfName(const QString& name) { givenSelfName_ = name; }
  const MeetChatRowTexts& texts() const { return texts_; }
  void setTexts(MeetChatRowTexts texts) { texts_ = std::move(texts); }
  void refresh();
  // Whether the rows were made from the controller's present messages and entries.
  bool current() const;

 private:
  QPointer<MeetChatController> chat_;
  QString selfId_;
  QString givenSelfName_;
  QString selfName_;
  MeetChatNameFor nameFor_;
  MeetChatRowTexts texts_ = MeetChatRowTexts::current();
  // The rows refer into these lists (held once here, not copied into the rows).
  QList<MeetChatMessage> messages_;
  QList<MeetChatOutgoing> outgoing_;
  QList<MeetChatRow> rows_;
};

class MeetChatPanel;

// Paints day separators and bubbles; its geometry is also what clicks are tested against.
// Only rows that are shown are laid out: the others have an estimate of their height (from the
// length of their text) until they come into view, and the panel then measures them.
class MeetChatDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // The newest rows are always measured, as many as fill the list and a little more (at most
  // this many): a chat opens at its newest message.
  static constexpr int kMeasuredTail = 24;
  static constexpr int kTailSlack = 80;

  explicit MeetChatDelegate(MeetChatPanel* panel);
  ~MeetChatDelegate() override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Whether the row's height is measured at the list's width (not an estimate).
  bool measured(int row) const;
  // The height the list has for the row now: measured, or the estimate.
  int heightOf(int row) const;
  // Lays the row out and keeps its height; the height.
  int measure(int row) const;
  // The rows were made anew: heights are kept for the messages and entries that are the same.
  void rowsReset() const;
  // Rows laid out exactly, to measure or to paint them (since the last reset of the counter):
  // for the benchmark and tests.
  int layoutsDone() const { return layouts_; }
  void resetLayoutCount() { layouts_ = 0; }
  // The rows' words changed (a new language): every row is laid out again.
  void textsChanged() const { measuredWidth_ = -1; }

 private:
  // What decides a row's height besides the width: kept with the height.
  struct Known {
    int version = 0;  // a message's version, an entry's delivery
    bool grouped = false;
    bool mine = false;
    int height = 0;
  };
  void checkWidth() const;
  int estimate(const MeetChatRow& row) const;
  // The first of the newest rows that are measured (found on first use after a reset).
  int tailStart() const;
  QPixmap avatar(const QString& name, const QColor& color, qreal dpr, const QImage& photo) const;
  // What a sender's avatar shows of their picture (by colour seed).
  const QImage& photoOf(const QString& seed) const;

  MeetChatPanel* panel_;
  // The laid-out rows painted lately, by row (cleared with the rows and on a new width).
  struct Painted;
  mutable QHash<int, std::shared_ptr<const Painted>> painted_;
  // Measured heights at the current width by message id and by entry id: long chats are
  // measured once, and a rebuild of the rows keeps them.
  mutable QHash<QString, Known> messageHeights_;
  mutable QHash<QString, Known> outgoingHeights_;
  // Per row: the measured height, or minus the estimate, or 0 when not asked yet.
  mutable QList<int> rowHeights_;
  mutable int tailStart_ = -1;
  // Heights kept by id from before the rows were last made: only then is an id looked up (a
  // panel that just opened has none, and asks nothing of its thousands of rows).
  mutable qsizetype heightsFromBefore_ = 0;
  mutable QHash<QString, QPixmap> avatars_;
  mutable QHash<QString, MeetAvatarPicture> pictures_;
  mutable int measuredWidth_ = -1;
  // For estimates at the current width.
  mutable double charWidth_ = 7;
  mutable int lineHeight_ = 18;
  mutable int smallLine_ = 14;
  mutable int layouts_ = 0;
};

// The text field: Enter (also the keypad's) sends, Shift+Enter adds a line; at most 8192
// characters.
class MeetChatComposer : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxChars = 8192;
  explicit MeetChatComposer(QWidget* parent = nullptr);

 Q_SIGNALS:
  void submitted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // The field's frame and padding come with its style, which may arrive after it was made.
  bool event(QEvent* event) override;

 private:
  void limit();
  void fitHeight();
};

class MeetChatPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAtLatestSlack = 40;
  static constexpr int kOlderSlack = 240;

  MeetChatPanel(MeetChatController* chat, MeetChatPanelInputs inputs, QWidget* parent = nullptr);
  ~MeetChatPanel() override;

  // The room's rights changed (policy, co-host).
  void setRights(bool canChat, bool canModerate);
  const MeetChatPanelInputs& inputs() const { return inputs_; }
  MeetChatController* controller() const { return chat_; }

  MeetChatListModel* model() const { return model_; }
  QListView* list() const { return list_; }
  MeetChatComposer* composer() const { return composer_; }
  const std::optional<MeetChatMessage>& replyTarget() const { return replyTarget_; }
  const std::optional<MeetChatAttachment>& pendingAttachment() const { return pending_; }
  bool uploading() const { return uploading_; }
  bool atLatest() const { return atLatest_; }
  bool loadingOlder() const { return loadingOlder_; }
  MeetColors colors() const { return colors_; }
  const MeetChatRowTexts& rowTexts() const { return model_->texts(); }
  // A day separator's text: "Today", "Yesterday" or the date in the language's own form (kept
  // per day until the language or the date changes).
  QString dayLabel(const QDate& day) const;

  // The message menu of a row ("Reply", "Copy", "Edit", "Delete" as the rights allow), open at
  // the given place; none for rows without one.
  QMenu* showActions(int row, const QPoint& globalPos = {});
  void beginReply(const MeetChatMessage& message);
  void editMessage(const MeetChatMessage& message);
  void send();
  // Picks and uploads a file (the attach button).
  void attach();
  // Files dropped on or pasted into the meeting: reviewed (one accepted file per message), the
  // review's note shown, and the kept file uploaded as the pending attachment. A paste counts
  // only while the composer has the focus; nothing is taken while an upload runs.
  void acceptTransfer(const MeetFileTransfer& transfer);
  // Files are being dragged over the meeting: the drop overlay shows while the panel takes files.
  void setDragging(bool dragging);
  bool acceptsFiles() const;
  bool dropOverlayShown() const;
  // The note of the last transfer (refused files, a file still uploading); empty when none.
  QString transferError() const { return transferError_; }
  void setTransferError(const QString& text);
  bool emojiTrayOpen() const;
  void setEmojiTrayOpen(bool open);
  // The tray, once it was first opened.
  QWidget* emojiTray() const { return emojiTray_; }
  // Puts the emoji in place of the composer's selection (at the end without one) and the caret
  // after it; false, changing nothing, when the text would pass the composer's limit.
  bool insertEmoji(const QString& emoji);
  // The emoji of the panel's own tray, in order.
  static const QStringList& trayEmoji();
  // Removes the pending attachment and withdraws it.
  void removeAttachment();
  void loadOlder();
  void jumpToLatest();
  // The part of the chat in view: the row at the top edge (by its message or entry) and how
  // much of it is above the edge, or the newest message.
  struct ScrollPlace {
    QString id;
    double offset = 0;  // the part of the row above the edge, as a fraction of its height
    bool atLatest = true;
  };
  ScrollPlace scrollPlace() const;
  // Shows that part again (after a move or a new width).
  void restoreScrollPlace(const ScrollPlace& place);
  // Shows that part again after the list's next layout (the panel is being moved).
  void holdScrollPlace(const ScrollPlace& place) { heldPlace_ = place; }
  // The bubble's width limit for a list of this width.
  static int maxBubbleWidth(int listWidth);

 Q_SIGNALS:
  // A running upload reported progress (a fraction, or -1 when the size is unknown).
  void uploadProgress(double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A theme switched to while the panel is up: its colours follow.
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  // Measures the rows in view whose height is still an estimate, lays the list out again when
  // one differs, and keeps what is shown in place (or at the newest message).
  void measureShown();
  void onScroll();
  void updateAtLatest();
  void placeJump();
  void updateComposer();
  void applyColors();
  // Sets every text of the panel and its rows in the present language.
  void applyTexts();
  // The banners above the composer and the locked note, made when first shown.
  void buildErrorBanner();
  void ensureReplyBanner();
  void ensurePendingBanner();
  void ensureUploadRow();
  void ensureRestricted();
  void placeBanner(QWidget* banner);
  void ensureDropOverlay();
  void ensureEmojiTray();
  void uploadIncoming(const MeetIncomingFile& file);
  // Runs one upload (a pick or a dropped file) with the progress bar; its attachment becomes the
  // pending one.
  void runUpload(const std::function<QCoro::Task<std::optional<MeetChatAttachment>>(
                     std::function<void(std::optional<double>)> progress)>& start);

  QPointer<MeetChatController> chat_;
  MeetChatPanelInputs inputs_;
  MeetColors colors_;
  MeetChatListModel* model_ = nullptr;
  QListView* list_ = nullptr;
  QStackedLayout* listStack_ = nullptr;
  QLabel* empty_ = nullptr;
  // The header's words: coloured by the panel itself, as a program style sheet keeps a parent's
  // palette from its children.
  QLabel* headerTitle_ = nullptr;
  QLabel* headerSubtitle_ = nullptr;
  QLabel* headerIcon_ = nullptr;
  QPushButton* older_ = nullptr;
  QPushButton* jump_ = nullptr;
  QWidget* replyBanner_ = nullptr;
  QLabel* replyName_ = nullptr;
  QLabel* replyBody_ = nullptr;
  QWidget* composerRow_ = nullptr;
  MeetChatComposer* composer_ = nullptr;
  QToolButton* sendButton_ = nullptr;
  QToolButton* attachButton_ = nullptr;
  QWidget* uploadRow_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* pendingBanner_ = nullptr;
  QLabel* pendingName_ = nullptr;
  std::optional<MeetChatAttachment> pending_;
  bool uploading_ = false;
  QLabel* restricted_ = nullptr;
  QWidget* errorBanner_ = nullptr;
  QLabel* errorText_ = nullptr;
  QString transferError_;
  QWidget* dropOverlay_ = nullptr;
  QToolButton* emojiButton_ = nullptr;
  QWidget* emojiTray_ = nullptr;
  QWidget* listArea_ = nullptr;
  mutable QHash<QDate, QString> dayLabels_;
  mutable QDate dayLabelsToday_;
  bool textsApplied_ = false;
  std::optional<MeetChatMessage> replyTarget_;
  bool atLatest_ = true;
  bool loadingOlder_ = false;
  bool rebuilding_ = false;
  bool measuring_ = false;
  bool measurePending_ = false;
  // Rows were made while the panel was hidden: the list is placed when it shows.
  bool layoutDeferred_ = false;
  // The rows in view when the width changed, found again after the next layout.
  std::optional<ScrollPlace> heldPlace_;
  bool restoringPlace_ = false;
  friend class MeetChatDelegate;
};

}  // namespace tesmo::meet
