#pragma once
// What a past meeting left behind, read-only: its chat, whiteboard, recordings, transcript,
// summary and reviews, one tab per section the entry announces. Every section loads on its own;
// a failed one shows why with "Retry", which loads that section alone. The whiteboard is drawn
// by the whiteboard's own document painter and exported as a 1920 by 1080 PNG; a finished
// recording is downloaded (over https only) and saved where the user picks, and so is a file of
// the chat, as the room saves it. Failed exports and downloads are said on the page.
#include <QHash>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/core/meet_credential_provider.h"
#include "tesmo_meet/src/models/meet_capture_records.h"
#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/models/meet_history_records.h"
#include "tesmo_meet/src/models/meet_whiteboard_records.h"
#include "tesmo_meet/src/views/meet_chat_file_save.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace tesmo::meet {

class MeetChatPanel;
class TesmoMeetAttachmentDelegate;

// A past meeting's whiteboard as the page draws it: elements with a colour that is not a number,
// or with a point that is not two numbers, are left out whole.
MeetBoardDocument meetHistoryBoardDocument(const MeetBoardDocument& stored);

class MeetHistoryScreen : public QWidget {
  Q_OBJECT
 public:
  enum class Section { chat, whiteboard, recordings, transcript, summary, reviews };
  static QString sectionKey(Section section);
  static constexpr int kExportWidth = 1920;
  static constexpr int kExportHeight = 1080;

  MeetHistoryScreen(MeetApiService api, MeetHostAuth auth, MeetCollaborationHistoryEntry entry,
                    QPointer<TesmoMeetAttachmentDelegate> delegate, QWidget* parent = nullptr);
  // Stops the downloads still running.
  ~MeetHistoryScreen() override;

  const MeetCollaborationHistoryEntry& entry() const { return entry_; }
  QTabWidget* tabs() const { return tabs_; }
  QStringList tabTitles() const;
  bool loaded(Section section) const;
  std::optional<QString> error(Section section) const;
  // The number of loads started for the section (first load and retries).
  int loadsStarted(Section section) const { return loadsStarted_.value(section); }
  // The section's page: its content, progress ring, empty text or error with "Retry".
  QWidget* sectionPage(Section section) const;
  QPushButton* retryButton(Section section) const;
  QPushButton* exportButton() const { return export_; }
  // The download button of the recording with that id (finished recordings only), or null.
  QPushButton* downloadButton(const QString& recordingId) const;
  // While that recording downloads: its progress and its "Cancel" (null when not shown).
  QProgressBar* downloadProgress(const QString& recordingId) const { return progress_.value(recordingId); }
  QPushButton* cancelButton(const QString& recordingId) const { return cancels_.value(recordingId); }
  bool downloading(const QString& recordingId) const { return running_.contains(recordingId); }
  // The last failed export or download, said on the page.
  QLabel* notice() const { return notice_; }
  // The whiteboard as exported.
  QImage renderBoard(QSize size) const;

  QCoro::Task<void> retry(Section section);
  QCoro::Task<void> exportBoard();
  // A link chosen in the chat: asked about and opened by the room chat's rule.
  QCoro::Task<void> openLink(QUrl link);
  // What opens an agreed link (the desktop's browser or mail program; tests record it).
  void setLinkOpener(std::function<void(const QUrl&)> opener) { openLink_ = std::move(opener); }
  // The chat as the room shows it, read only; null until the chat has messages.
  MeetChatPanel* chatPanel() const;
  QCoro::Task<void> downloadRecording(MeetRecording recording);
  // A file of the chat, after the user agreed: saved where the user chooses as the room saves
  // its chat's files (a failure is said on the page).
  QCoro::Task<void> downloadAttachment(MeetChatAttachment attachment);
  // Asks where to save a chat file (the suggested base name); the path, or none. The system's
  // save dialog unless replaced (tests).
  void setSavePicker(std::function<std::optional<QString>(const QString& suggested)> picker) {
    files_->setSavePicker(std::move(picker));
  }
  // The chat files downloading now, one strip each over the page's foot.
  QList<QWidget*> downloadStrips() const { return files_->strips(); }

 Q_SIGNALS:
  void closeRequested();
  void sectionChanged(tesmo::meet::MeetHistoryScreen::Section section);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // The page, its title and its tabs in the colours of the meeting theme around it (light or
  // dark), again whenever that theme changes.
  void restyle();
  struct Slot {
    QStackedWidget* stack = nullptr;  // progress, error, content
    QLabel* errorText = nullptr;
    QPushButton* retry = nullptr;
    QWidget* content = nullptr;
  };
  bool announced(Section section) const;
  QCoro::Task<void> load(Section section);
  // Writes the page's own words (back button, title, tabs, retry buttons) in the present language.
  void retext();
  void show(Section section);
  void fillContent(Section section);
  void showNotice(const QString& text);
  // The recording's row as its download stands: the button, or the progress and "Cancel".
  void showDownload(const QString& recordingId);

  std::function<void(const QUrl&)> openLink_;
  QPointer<MeetChatPanel> chatPanel_;
  MeetApiService api_;
  MeetHostAuth auth_;
  MeetCollaborationHistoryEntry entry_;
  QPointer<TesmoMeetAttachmentDelegate> delegate_;

  std::optional<MeetChatPage> chat_;
  std::optional<MeetWhiteboardState> board_;
  std::optional<QList<MeetRecording>> recordings_;
  std::optional<QList<MeetTranscriptSegment>> transcript_;
  std::optional<MeetSummary> summary_;
  std::optional<QList<MeetReview>> reviews_;
  QHash<Section, QString> errors_;
  QHash<Section, int> loadsStarted_;
  QHash<Section, quint64> generations_;

  QTabWidget* tabs_ = nullptr;
  QHash<Section, Slot> slots_;
  QPushButton* export_ = nullptr;
  QHash<QString, QPushButton*> downloads_;
  QHash<QString, QPointer<QProgressBar>> progress_;
  QHash<QString, QPointer<QPushButton>> cancels_;
  // The downloads on their way, by recording id: how to stop each and the fraction received.
  struct Download {
    std::shared_ptr<MeetTransferCancel> cancel;
    std::optional<double> fraction;
  };
  QHash<QString, Download> running_;
  QLabel* notice_ = nullptr;
  // The chat's files on their way (stopped with the page).
  MeetChatFileSaver* files_ = nullptr;
  QPushButton* back_ = nullptr;
  QLabel* heading_ = nullptr;
  std::optional<QRgb> styledBackground_;
};

}  // namespace tesmo::meet
