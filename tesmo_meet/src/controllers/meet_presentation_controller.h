#pragma once
// A presented file as one room shows it: the current presentation (newest sequence wins), the
// presented asset with its rendered pages, the annotations of the page on screen and the live
// annotation pens of the others; the presentation, page and mode actions; preparing a chat
// attachment for presenting or previewing (up to 60 more reads, 2 s apart); and posting
// annotations. Answers that arrive after the presentation moved on are dropped, and an
// annotation batch stays bound to the asset and page on which its gesture started.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "tesmo_meet/src/controllers/meet_room_context.h"
#include "tesmo_meet/src/controllers/meet_topic_table.h"
#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/models/meet_presentation_records.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"

namespace tesmo::meet {

// The asset and page an annotation gesture started on.
struct MeetAnnotationTarget {
  QString assetId;
  qint64 pageNumber = 1;
  bool operator==(const MeetAnnotationTarget&) const = default;
};

struct MeetAnnotationPostResult {
  bool dropped = false;  // the page changed before the batch was posted: nothing was sent
  std::optional<QString> message;
};

// The outcome of an attachment preview: the pages to show, or a message, or neither when the
// file is to be saved through its download link instead.
struct MeetAttachmentPreview {
  std::optional<MeetFileAsset> asset;
  std::optional<QString> message;
};

class MeetPresentationController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPollIntervalMs = 2000;
  static constexpr int kMaxPolls = 60;
  static constexpr int kPenLifetimeMs = 1500;
  static constexpr int kMaxPages = 200;
  static QString anotherActiveMessage();
  static inline const QString kPrepareErrorMessage = QStringLiteral("Could not prepare this file for presentation.");
  static inline const QString kPreviewFailedMessage = QStringLiteral("This file could not be prepared for preview.");
  static inline const QString kOpenAttachmentMessage = QStringLiteral("Could not open the attachment.");
  // "Could not prepare " + name + ". A presentation has to be …"
  static QString prepareFailedMessage(const QString& name);
  // "Still preparing " + name + ". Large documents can take a while …"
  static QString stillPreparingMessage(const QString& name);

  // The name the room shows for a participant (its roster name, else the packet's).
  using NameResolver = std::function<QString(const QString& participantId, const QString& packetName)>;

  explicit MeetPresentationController(MeetRoomContext context, QObject* parent = nullptr);
  ~MeetPresentationController() override;

  void setNameResolver(NameResolver resolver) { nameFor_ = std::move(resolver); }

  const MeetFilePresentation& presentation() const { return presentation_; }
  // The presented asset: page links resolved against the public meeting base, links that the
  // control-plane rules do not allow dropped.
  const std::optional<MeetFileAsset>& asset() const { return asset_; }
  // The presented asset is ready and has pages.
  bool assetShown() const;
  const MeetPresentationAnnotations& annotations() const { return annotations_; }
  // The newest point of each live annotation pen on the page on screen (with the room's name
  // for the participant), in the order first seen.
  QList<MeetWhiteboardPresence> pens() const;

  // The presentation rules: a lower sequence than the held one is ignored; an active one on a
  // new asset fetches it; a new asset or page empties the annotations and loads the page's.
  QCoro::Task<void> apply(MeetFilePresentation presentation);
  // The repair: reads and applies the current presentation. Failures are ignored.
  QCoro::Task<void> load();
  // Loads the annotations of the page on screen (one load per page at a time unless forced).
  QCoro::Task<void> loadAnnotations(bool force = false);
  // Registers the presentation and annotation-pen topics.
  void addTopics(MeetTopicTable& table);
  // One packet through the topics above; true when it was on one of them.
  bool handleRoomData(const MeetRoomDataEvent& event);

  // Actions with the held version; a failure shows its message and reloads the presentation.
  QCoro::Task<std::optional<QString>> start(QString assetId);
  QCoro::Task<std::optional<QString>> stop();
  QCoro::Task<std::optional<QString>> goToPage(qint64 pageNumber);
  QCoro::Task<std::optional<QString>> setAnnotationMode(MeetAnnotationMode mode);

  // Converts a chat attachment and presents it once ready (refused while another presentation
  // is active). Answers the message to show.
  QCoro::Task<std::optional<QString>> presentAttachment(MeetChatAttachment attachment);
  // Prepares the rendered pages of a chat attachment (not for zip files).
  QCoro::Task<MeetAttachmentPreview> previewAttachment(MeetChatAttachment attachment);

  // The asset and page on screen, to bind a gesture to when it starts; none when nothing is
  // presented.
  std::optional<MeetAnnotationTarget> annotationTarget() const;
  // Posts a gesture's annotation batch to the page it started on; dropped (nothing sent) when
  // that page is no longer on screen, as it would land on the new one.
  QCoro::Task<MeetAnnotationPostResult> postAnnotations(MeetAnnotationTarget target, QList<QJsonObject> operations);
  // undo, redo or clear on the page on screen.
  QCoro::Task<std::optional<QString>> annotationAction(MeetAnnotationAction action);
  // The own live pen on the page it started on; dropped when that page is gone; failures ignored.
  QCoro::Task<void> sendAnnotationPresence(MeetAnnotationTarget target, QJsonObject gesture);

  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void notify();
  void clearPens();
  void applyPresentation(const QJsonObject& packet);
  void applyPen(const QJsonObject& payload);
  bool targetIsCurrent(const MeetAnnotationTarget& target) const;
  QCoro::Task<void> fetchAsset(QString assetId);
  QCoro::Task<std::optional<QString>> act(MeetPresentationAction action, std::optional<MeetAnnotationMode> mode,
                                          std::optional<QString> assetId, std::optional<qint64> pageNumber);
  MeetFileAsset shown(const MeetFileAsset& asset) const;

  MeetRoomContext context_;
  NameResolver nameFor_;
  MeetFilePresentation presentation_;
  std::optional<MeetFileAsset> asset_;
  MeetPresentationAnnotations annotations_;
  QStringList penOrder_;
  QHash<QString, MeetWhiteboardPresence> pens_;
  QHash<QString, socketio::Scheduler::Handle> penTimers_;
  std::optional<QString> assetLoading_;
  std::optional<QString> annotationsLoading_;
  bool disposed_ = false;
};

}  // namespace tesmo::meet
