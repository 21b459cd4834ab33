// Feeds arbitrary bytes to the readers of what a meeting receives from outside, as the client
// and the room read them. The first byte chooses what the rest is:
//   0  a control-plane answer: the body as the transport decodes it, then every record reader
//      over it (and over the objects inside it, where the readers find their records); the
//      whiteboard and annotation documents of an answer go through the painters;
//   1  a LiveKit data packet: the packet, the room-data event it makes, the records of its
//      payload, and a whiteboard batch applied to a board and painted;
//   2  a whiteboard document as it arrives as text, painted: the board, a zoomed camera, the
//      overlay with a selection, and the QPainter path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

#include "platform/safe_text.h"
#include "tesmo_meet/src/core/meet_config.h"
#include "tesmo_meet/src/core/meet_failure.h"
#include "tesmo_meet/src/models/meet_json.h"
#include "tesmo_meet/src/core/meet_transport.h"
#include "tesmo_meet/src/livekit/livekit_data_packet.h"
#include "tesmo_meet/src/models/meet_capture_records.h"
#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/models/meet_history_records.h"
#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/models/meet_policy.h"
#include "tesmo_meet/src/models/meet_presentation_records.h"
#include "tesmo_meet/src/models/meet_room_records.h"
#include "tesmo_meet/src/models/meet_whiteboard_records.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/whiteboard/whiteboard_document.h"
#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"
#include "tesmo_meet/src/whiteboard/whiteboard_parallel.h"
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"

namespace {

using namespace tesmo::meet;
using namespace tesmo::meet::livekit;

// Small boards: the painters' work grows with the picture, the readers' with the input.
const QSize kView(160, 90);

// The board painted onto a picture of that format (the board's own rasteriser draws on
// ARGB32_Premultiplied; other formats take the QPainter path).
void paintDocument(const MeetBoardElements& elements, QImage::Format format, const MeetBoardCamera& camera = {}) {
  QImage image(kView, format);
  image.fill(Qt::white);
  QPainter painter(&image);
  MeetBoardDocumentPainter board;
  board.elements = elements;
  board.camera = camera;
  board.paint(painter, QSizeF(kView));
}

void paintBoard(const MeetBoardElements& elements) {
  paintDocument(elements, QImage::Format_ARGB32_Premultiplied);
  // Zoomed in on the middle of the board.
  paintDocument(elements, QImage::Format_ARGB32_Premultiplied, MeetBoardCamera(4, QPointF(0.4, 0.4)));
  if (elements.isEmpty()) return;
  QImage image(kView, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  MeetBoardOverlayPainter overlay;
  overlay.selected = elements.first();
  overlay.handles = true;
  overlay.fragments = elements.mid(0, 4);
  overlay.paint(painter, QSizeF(kView));
}

// The board's limits hold whatever was read: a text of at most 1,000 UTF-16 units, at most 64
// points per element, every point on the board, a width of 1 to 24, at most 10,000 entries.
void checkBoardLimits(const MeetBoardDocument& document) {
  if (document.entryCount() > kMeetBoardMaxEntries) std::abort();
  for (const MeetBoardElement& e : document.elements()) {
    if (e.text().size() > 1000 || e.points().size() > 64 || !(e.width() >= 1 && e.width() <= 24)) std::abort();
    for (const QPointF& p : e.points()) {
      if (!(p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1)) std::abort();
    }
  }
}

// A name as the views show it: nothing that hides text or turns it around, no longer than most.
void checkName(const QString& name, qsizetype most = platform::kSafeNameChars) {
  if (name.size() > most) std::abort();
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name.at(i);
    if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
      if (platform::isUnsafeTextCharacter(QChar::surrogateToUcs4(c, name.at(i + 1)))) std::abort();
      ++i;
      continue;
    }
    if (c != u' ' && platform::isUnsafeTextCharacter(c.unicode())) std::abort();
  }
}

template <typename T>
void readOne(const QJsonObject& object) {
  MeetRecordReader reader(object, QStringLiteral("record"));
  (void)T::read(reader);
  (void)reader.malformed();
  (void)reader.error();
}

// Every record reader of the meetings core over one object.
void readRecords(const QJsonObject& object, QByteArrayView text) {
  readOne<RoomLookup>(object);
  readOne<MeetToken>(object);
  readOne<CreatedMeeting>(object);
  readOne<ActiveMeeting>(object);
  readOne<JoinRequestResult>(object);
  readOne<AdmissionOutcome>(object);
  {
    MeetRecordReader reader(object);
    (void)WaitingGuest::read(reader, QStringLiteral("guest"));
  }
  readOne<MeetPolicyView>(object);
  readOne<MeetPolicyUpdate>(object);
  readOne<MeetRosterEntry>(object);
  readOne<MeetMediaAccessRequest>(object);
  readOne<MeetMediaEnableRequest>(object);
  readOne<MeetCollaborationHistoryEntry>(object);
  readOne<MeetRecording>(object);
  readOne<MeetSummary>(object);
  readOne<MeetReview>(object);
  readOne<MeetChatAttachment>(object);
  readOne<MeetChatMessage>(object);
  {
    MeetRecordReader reader(object);
    const MeetChatMessage message = MeetChatMessage::read(reader);
    checkName(message.senderName);
    for (const MeetChatAttachment& a : message.attachments) checkName(a.name, platform::kSafeFileNameChars);
    MeetRecordReader entry(object);
    const MeetRosterEntry roster = MeetRosterEntry::read(entry);
    checkName(roster.displayName);
    checkName(roster.alias.value_or(QString()));
  }
  readOne<MeetChatPage>(object);
  readOne<MeetWhiteboardBatch>(object);
  readOne<MeetWhiteboardPresentation>(object);
  readOne<MeetFilePresentation>(object);
  readOne<MeetFilePage>(object);
  readOne<MeetFileAsset>(object);
  readOne<MeetCaptureState>(object);
  readOne<MeetTranscriptSegment>(object);
  readOne<MeetRaisedHand>(object);
  readOne<MeetInteractionState>(object);
  readOne<MeetHandOutcome>(object);
  (void)MeetCapabilities::fromJson(object);
  (void)MeetMediaPolicy::fromJson(object);
  (void)MeetMediaLocks::fromJson(object);
  (void)MeetWhiteboardPresence::fromJson(object);
  {
    MeetRecordReader reader(object);
    const MeetWhiteboardState state = MeetWhiteboardState::read(reader, text);
    checkBoardLimits(state.document);
    if (!reader.malformed()) paintBoard(state.document.elements());
  }
  {
    MeetRecordReader reader(object);
    const MeetPresentationAnnotations annotations = MeetPresentationAnnotations::read(reader, text);
    if (!reader.malformed()) paintBoard(annotations.document.elements());
  }
}

void controlPlaneAnswer(const QByteArray& body, int status) {
  const MeetTransportResponse response = HttpMeetTransport::decode(status, body);
  const MeetFailure failure = MeetFailure::fromResponse(status, response.json);
  (void)meetFailureCodeName(failure.code);
  readRecords(response.json, response.text);
  // The records inside: under a key, or as the elements of a list.
  int inner = 0;
  for (auto it = response.json.constBegin(); it != response.json.constEnd() && inner < 8; ++it) {
    if (it.value().isObject()) {
      readRecords(it.value().toObject(), {});
      ++inner;
    } else if (it.value().isArray()) {
      for (const QJsonValue& element : it.value().toArray()) {
        if (!element.isObject() || inner >= 8) continue;
        readRecords(element.toObject(), {});
        ++inner;
      }
    }
  }
  // A code is never longer than a code, whatever address it came in.
  if (const auto code = MeetConfig::parseMeetingInput(QString::fromUtf8(body.left(4096)))) {
    if (code->isEmpty() || code->size() > 64) std::abort();
  }
}

void dataPacket(const QByteArray& bytes) {
  const std::optional<LkDataPacket> packet = decodeLkDataPacket(bytes);
  if (!packet || !packet->isUser) return;
  // What the client writes of a packet reads back the same.
  const std::optional<LkDataPacket> again = decodeLkDataPacket(encodeLkDataPacket(*packet));
  if (!again || again->topic != packet->topic || again->payload != packet->payload ||
      again->hasSender() != packet->hasSender()) {
    std::abort();
  }
  const std::optional<MeetRoomDataEvent> event = MeetRoomDataEvent::fromPacket(packet->topic, packet->payload);
  if (!event) return;
  if (event->topic.isEmpty()) std::abort();
  // Every consumer's reader, whatever the topic says (a consumer is told the topic by the
  // server that sends it).
  readRecords(event->json, {});
  for (const QString& key : {QStringLiteral("message"), QStringLiteral("state"), QStringLiteral("segment"),
                             QStringLiteral("presentation"), QStringLiteral("policy"), QStringLiteral("hand")}) {
    const QJsonValue value = event->json.value(key);
    if (value.isObject()) readRecords(value.toObject(), {});
  }
  // A whiteboard batch applied to a board, as the room's board applies it.
  const QJsonValue batch = event->json.value(QStringLiteral("batch"));
  if (batch.isObject()) {
    if (const auto parsed = MeetWhiteboardBatch::fromJson(batch.toObject())) {
      MeetBoardDocument document;
      document.apply(parsed->operations);
      checkBoardLimits(document);
      paintBoard(document.elements());
    }
  }
  // A live pen of another participant on the overlay.
  const MeetWhiteboardPresence pen = MeetWhiteboardPresence::fromJson(event->json);
  QImage image(kView, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  MeetBoardOverlayPainter overlay;
  overlay.pens = {pen, pen};
  overlay.paint(painter, QSizeF(kView));
}

void whiteboardDocument(const QByteArray& text) {
  const MeetBoardDocument document = MeetBoardDocument::fromJsonText(text);
  checkBoardLimits(document);
  const MeetBoardElements& elements = document.elements();
  paintBoard(elements);
  paintDocument(elements, QImage::Format_RGB16);
  for (const MeetBoardElement& element : elements) (void)element.bounds();
  // Written out and read again, it holds the same entries.
  if (document.ok()) {
    const MeetBoardDocument again = MeetBoardDocument::fromJsonText(document.toJsonText());
    if (again.entryCount() != document.entryCount() || again.elements().size() != elements.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "meet_input_fuzzer";
  static char* argv[] = {name, nullptr};
  // Never destroyed: its fonts stay in use until the process ends, as in the program.
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  // One thread: a finding reproduces from its input alone.
  meetBoardSetPaintThreads(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
  switch (data[0] % 3) {
    case 0: {
      static const int statuses[] = {200, 201, 204, 302, 400, 401, 403, 404, 409, 429, 500, 502};
      controlPlaneAnswer(rest, statuses[data[1] % (sizeof statuses / sizeof statuses[0])]);
      break;
    }
    case 1: dataPacket(rest); break;
    case 2: whiteboardDocument(rest); break;
  }
  return 0;
}
