#pragma once
// The room's side of the in-meeting chat: it builds the chat panel over the room's chat
// controller, performs every write the panel asks for against the control plane (queued sends
// with retry and discard, edits, deletes, older pages), shows failures as the room's toasts,
// and opens links from messages after the user confirms, only over https (or mailto).
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/models/meet_presentation_records.h"
#include "tesmo_meet/src/views/meet_chat_file_save.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"

namespace tesmo::meet {

class MeetRoomState;

class MeetRoomChat : public QObject {
  Q_OBJECT
 public:
  // The panel lives in host (the room view); it is built on the first open.
  MeetRoomChat(MeetRoomState* state, QWidget* host);
  ~MeetRoomChat() override;

  MeetChatPanel* panel() const { return panel_; }
  bool isOpen() const;
  void toggle();
  void close();
  // Follows the room: rights (policy, co-host) and whether chat exists at all.
  void refresh();
  // Opens the link in the system's browser; tests replace it.
  void setLinkOpener(std::function<void(const QUrl&)> opener) { openLink_ = std::move(opener); }
  // Asks the user for one file to attach (the accepted extensions, comma-separated); the path,
  // or none. The system's file dialog unless replaced (tests).
  void setFilePicker(std::function<std::optional<QString>(const QString& accept)> picker) { pickFile_ = std::move(picker); }
  // Asks where to save a download (the suggested base name); the path, or none. The system's
  // save dialog unless replaced (tests).
  void setSavePicker(std::function<std::optional<QString>(const QString& suggested)> picker) {
    files_->setSavePicker(std::move(picker));
  }
  // The private folder of pasted images (made on first use; removed with the room's chat).
  QString pasteFolder();
  // Opens an attachment after the user confirms: the private preview, or a download.
  void openAttachment(const MeetChatAttachment& attachment);

  // A link is opened only over https, and mail links; true when this one may be.
  static bool linkAllowed(const QUrl& link);

  // The panel docks beside the stage in a room at least 720 wide whose shorter side is at
  // least 600; otherwise it opens as a sheet over the stage. The room tells its size on every
  // resize; an open panel moves at once.
  static bool docks(const QSize& room);
  void setRoomSize(const QSize& size);
  bool docked() const { return docked_; }
  // The bottom sheet (made on the first narrow opening), or null.
  QWidget* sheet() const { return sheet_; }
  // The attachments downloading now, one strip each over the room's foot (the file's name, how
  // far it is, "Cancel"), newest last.
  QList<QWidget*> downloadStrips() const { return files_->strips(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 Q_SIGNALS:
  void openChanged(bool open);

 private:
  void ensurePanel();
  QWidget* ensureSheet();
  // Puts the panel in the dock or the sheet as the room's size says, showing what holds it.
  void place();
  void layOutSheet(bool shown);
  bool canChat() const;
  bool canModerate() const;
  void edit(const MeetChatMessage& message, const QString& text);
  void remove(const MeetChatMessage& message);
  static QCoro::Task<void> loadOlder(QPointer<MeetRoomChat> self);
  static QCoro::Task<std::optional<MeetChatAttachment>> pickAndUpload(QPointer<MeetRoomChat> self,
                                                                      std::function<void(std::optional<double>)> progress);
  static QCoro::Task<std::optional<MeetChatAttachment>> uploadIncoming(QPointer<MeetRoomChat> self, MeetIncomingFile file,
                                                                       std::function<void(std::optional<double>)> progress);
  static QCoro::Task<void> withdraw(QPointer<MeetRoomChat> self, MeetChatAttachment attachment);
  QCoro::Task<void> confirmAndOpen(QUrl link);
  // A modal question with Cancel and the confirm button; true only for the confirm button.
  QCoro::Task<bool> confirm(QString name, QString title, QString text, QString confirmLabel, QString confirmName);
  QWidget* room() const;
  static QCoro::Task<void> open(QPointer<MeetRoomChat> self, MeetChatAttachment attachment);
  static QCoro::Task<void> download(QPointer<MeetRoomChat> self, MeetChatAttachment attachment);
  static QCoro::Task<void> preview(QPointer<MeetRoomChat> self, MeetChatAttachment attachment);
  void showPreview(const MeetChatAttachment& attachment, const MeetFileAsset& asset);
  void report(QCoro::Task<std::optional<QString>> task);

  QPointer<MeetRoomState> state_;
  QPointer<QWidget> host_;
  QPointer<MeetChatPanel> panel_;
  QPointer<QWidget> sheet_;
  QPointer<QWidget> scrim_;
  QSize roomSize_;
  bool docked_ = true;
  std::function<void(const QUrl&)> openLink_;
  std::function<std::optional<QString>(const QString&)> pickFile_;
  std::shared_ptr<MeetTransferCancel> upload_;
  // The downloads on their way, one strip each over the room's foot (all stopped with the room).
  MeetChatFileSaver* files_ = nullptr;
  // Pasted images wait here, readable by this user only, until the meeting ends.
  std::unique_ptr<QTemporaryDir> pasteFolder_;
};

}  // namespace tesmo::meet
