// The in-meeting sync against the simulator's control plane over TLS: a host (the signed-in
// member) and an admitted guest write through REST, and the data packets the room carried are
// handed to the other side's controllers as the media room would. Waits and timers run on a
// manual clock.
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

#include "tesmo_meet/src/controllers/meet_capture_controller.h"
#include "tesmo_meet/src/controllers/meet_chat_controller.h"
#include "tesmo_meet/src/controllers/meet_interaction_controller.h"
#include "tesmo_meet/src/controllers/meet_presentation_controller.h"
#include "tesmo_meet/src/controllers/meet_whiteboard_controller.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;
using testenv::ManualScheduler;
using testenv::Sim;

const QString kApi = QStringLiteral("/meet/api/v1/");

using testenv::FixedProvider;

class SoundRecorder : public MeetSoundPlayer {
 public:
  void play(MeetSound sound) override { played.append(sound); }
  QList<MeetSound> played;
};

std::shared_ptr<TesmoMeetClient> clientFor(std::shared_ptr<MeetCredentialProvider> provider = {}) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  return std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::move(provider));
}

// The ids of a whiteboard document in stacking order.
QStringList boardIds(const MeetBoardDocument& document) {
  const QByteArray text = document.toJsonText();
  QStringList ids;
  const auto elements = meetJsonMemberText(text, u"elements");
  if (!elements) return ids;
  for (const auto& [id, value] : meetJsonOrderedMembers(*elements).value_or(QList<std::pair<QString, QJsonValue>>())) ids << id;
  return ids;
}

template <typename T>
T valueOf(const MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText();
  return result.ok() ? result.value() : T();
}

QJsonObject bodyOf(const QJsonObject& request) {
  return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
}

QUrlQuery queryOf(const QJsonObject& request) {
  return QUrlQuery(request.value(QStringLiteral("query")).toString().mid(1));
}

// Runs a task while the clock moves on by `stepMs` whenever a timer waits: the test's stand-in
// for time passing while the task polls.
template <typename T>
T runWithClock(QCoro::Task<T>&& task, ManualScheduler& clock, int stepMs) {
  std::optional<T> result;
  QObject context;
  QCoro::connect(std::move(task), &context, [&result](T value) { result = std::move(value); });
  while (!result) {
    EXPECT_TRUE(testenv::waitUntil([&] { return result.has_value() || clock.pendingCount() > 0; }));
    if (!result && clock.pendingCount() > 0) clock.advance(stepMs);
  }
  return *result;
}

class MeetCollabSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "alice"}, {"token", "tk-alice"}});
    host = clientFor(std::make_shared<FixedProvider>(QStringLiteral("tk-alice")));
    meetingId = valueOf(testenv::run(host->createRoom(QStringLiteral("Planning"), QStringLiteral("instant"), {}, {}))).meetingId;
    hostId = valueOf(testenv::run(host->hostToken(meetingId))).participantId;

    guest = clientFor();
    guestToken = valueOf(testenv::run(guest->requestJoin(meetingId, QStringLiteral("Bo"), QStringLiteral("bo@guest.example")))).guestToken;
    guestId = testenv::waitingGuestId(QStringLiteral("Bo"));
    valueOf(testenv::run(host->admit(meetingId, guestId, true)));
    valueOf(testenv::run(guest->guestToken(meetingId, guestToken)));
    Sim::clearRequests();
  }

  MeetRoomContext hostContext(socketio::Scheduler* clock = nullptr) const {
    return MeetRoomContext{MeetApiService::forClient(host), MeetHostAuth(MeetBearerHostAuth{QStringLiteral("Alice")}),
                           meetingId, clock};
  }
  MeetRoomContext guestContext(socketio::Scheduler* clock = nullptr) const {
    return MeetRoomContext{MeetApiService::forClient(guest),
                           MeetHostAuth(GuestMeetModeratorAuth{guestToken, QStringLiteral("Bo")}), meetingId, clock};
  }

  // Hands the packets the room carried after `after` to the stream, as the media room would;
  // answers how many.
  int deliver(MeetRoomDataStream& stream, qint64& after) {
    const QJsonArray packets =
        Sim::call("POST", QStringLiteral("/__sim/meet/packets"), {{"meetingId", meetingId}, {"after", after}})
            .value(QStringLiteral("packets"))
            .toArray();
    for (const QJsonValue& v : packets) {
      const QJsonObject p = v.toObject();
      const auto event = MeetRoomDataEvent::fromPacket(
          p.value(QStringLiteral("topic")).toString(),
          QJsonDocument(p.value(QStringLiteral("payload")).toObject()).toJson(QJsonDocument::Compact));
      EXPECT_TRUE(event.has_value());
      if (event) stream.add(*event);
      after = p.value(QStringLiteral("seq")).toInteger();
    }
    return int(packets.size());
  }

  QString path(const QString& rest) const { return kApi + QStringLiteral("rooms/") + meetingId + QLatin1Char('/') + rest; }

  QString seedAttachment(const QString& participantId, const QString& name, const QString& mime) {
    return Sim::call("POST", QStringLiteral("/__sim/meet/attachment"),
                     {{"meetingId", meetingId}, {"participantId", participantId}, {"name", name}, {"mime", mime}})
        .value(QStringLiteral("attachment"))
        .toObject()
        .value(QStringLiteral("id"))
        .toString();
  }

  std::shared_ptr<TesmoMeetClient> host;
  std::shared_ptr<TesmoMeetClient> guest;
  QString meetingId;
  QString hostId;
  QString guestId;
  QString guestToken;
};

// ---------------------------------------------------------------------------------------------

TEST_F(MeetCollabSimTest, ChatMessagesTravelThroughTheControlPlaneAndComeBackAsPackets) {
  MeetChatController hostChat;
  hostChat.setSelfParticipantId(hostId);
  MeetChatSync hostSync(hostContext(), &hostChat);
  MeetChatController guestChat;
  guestChat.setSelfParticipantId(guestId);
  MeetChatSync guestSync(guestContext(), &guestChat);
  MeetRoomDataStream guestRoom;
  QObject::connect(&guestRoom, &MeetRoomDataStream::received, &guestSync, [&](const MeetRoomDataEvent& e) { guestSync.handleRoomData(e); });
  QSignalSpy unseen(&guestSync, &MeetChatSync::unseenMessage);
  qint64 seen = 0;

  testenv::run(guestSync.load());  // the first load: the history, without a cursor
  const QJsonObject firstLoad = Sim::requestsTo(path("chat/messages"), "GET").last().toObject();
  EXPECT_FALSE(queryOf(firstLoad).hasQueryItem("after"));
  EXPECT_TRUE(queryOf(firstLoad).hasQueryItem("_tesmoMeet"));
  EXPECT_EQ(Sim::header(firstLoad, "authorization"), "Bearer " + guestToken);
  testenv::run(hostSync.load());

  EXPECT_EQ(testenv::run(hostSync.send(QStringLiteral("  Hello everyone  "))), std::nullopt);
  EXPECT_EQ(testenv::run(hostSync.send(QStringLiteral("   "))), std::nullopt);  // nothing to send
  const QJsonArray sends = Sim::requestsTo(path("chat/messages"), "POST");
  ASSERT_EQ(sends.size(), 1);
  const QJsonObject sent = bodyOf(sends.first().toObject());
  EXPECT_EQ(sent.keys(), (QStringList{"attachmentIds", "body", "clientMessageId"}));  // no replyToId
  EXPECT_EQ(sent.value("body").toString(), QStringLiteral("Hello everyone"));
  EXPECT_EQ(sent.value("clientMessageId").toString().size(), 36);
  EXPECT_EQ(Sim::header(sends.first().toObject(), "authorization"), QStringLiteral("Bearer tk-alice"));
  EXPECT_TRUE(hostChat.outgoing().isEmpty());
  ASSERT_EQ(hostChat.messages().size(), 1);
  const MeetChatMessage hello = hostChat.messages().first();
  EXPECT_EQ(hello.senderName, QStringLiteral("Alice Archer"));
  EXPECT_EQ(hostChat.highestCursor(), hello.cursor);

  // The guest hears it once, even when the same packet comes twice.
  EXPECT_EQ(deliver(guestRoom, seen), 1);
  qint64 again = 0;
  deliver(guestRoom, again);
  EXPECT_EQ(guestChat.unreadCount(), 1);
  EXPECT_EQ(unseen.count(), 1);

  // An edit comes back as a packet with a later cursor and a new version; no new unread.
  EXPECT_EQ(testenv::run(hostSync.edit(hello, QStringLiteral("Hello all"))), std::nullopt);
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("chat/messages/") + hello.id, "PATCH").first().toObject()),
            (QJsonObject{{"expectedVersion", 1}, {"body", "Hello all"}}));
  deliver(guestRoom, seen);
  EXPECT_EQ(guestChat.message(hello.id)->body, QStringLiteral("Hello all"));
  EXPECT_EQ(guestChat.unreadCount(), 1);

  // An edit with an old version is refused; the chat is reloaded after the cursor of its last
  // load (messages whose packets never came are read again too).
  ASSERT_TRUE(hostChat.loadedCursor().has_value());
  const qint64 loaded = *hostChat.loadedCursor();
  EXPECT_LT(loaded, hostChat.highestCursor());
  EXPECT_EQ(testenv::run(hostSync.edit(hello, QStringLiteral("stale"))), QStringLiteral("The message was changed meanwhile."));
  EXPECT_EQ(queryOf(Sim::requestsTo(path("chat/messages"), "GET").last().toObject()).queryItemValue("after"),
            QString::number(loaded));
  EXPECT_EQ(hostChat.loadedCursor(), std::optional<qint64>(hostChat.highestCursor()));

  // A reply from the guest, then the host deletes the first message.
  EXPECT_EQ(testenv::run(guestSync.send(QStringLiteral("Hi"), {}, hello.id)), std::nullopt);
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("chat/messages"), "POST").last().toObject()).value("replyToId").toString(), hello.id);
  EXPECT_EQ(testenv::run(hostSync.remove(*hostChat.message(hello.id))), std::nullopt);
  EXPECT_TRUE(hostChat.message(hello.id)->deleted);
  deliver(guestRoom, seen);
  EXPECT_TRUE(guestChat.message(hello.id)->deleted);
  EXPECT_EQ(guestChat.unreadCount(), 1);  // the own reply and the deletion count nothing

  // The host locks the chat: the guest's message fails with the control plane's words and is
  // sent again with the same id once the chat opens.
  const MeetPolicyView policy = valueOf(testenv::run(host->roomPolicy(meetingId)));
  valueOf(testenv::run(host->updateRoomPolicy(meetingId, {{"chatLocked", true}}, policy.policy.version)));
  EXPECT_EQ(testenv::run(guestSync.send(QStringLiteral("Can I?"))), QStringLiteral("Only the host and co-hosts can chat right now."));
  ASSERT_EQ(guestChat.outgoing().size(), 1);
  EXPECT_EQ(guestChat.outgoing().first().delivery, MeetChatDelivery::failed);
  const QString clientId = guestChat.outgoing().first().clientMessageId;
  valueOf(testenv::run(host->updateRoomPolicy(meetingId, {{"chatLocked", false}}, policy.policy.version + 1)));
  EXPECT_EQ(testenv::run(guestSync.retry(clientId)), std::nullopt);
  EXPECT_TRUE(guestChat.outgoing().isEmpty());
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("chat/messages"), "POST").last().toObject()).value("clientMessageId").toString(), clientId);

  // An answer that cannot be read fails the entry with the generic message.
  Sim::answer({{"method", "POST"}, {"path", path("chat/messages")}, {"status", 200}, {"body", "<html>portal</html>"}, {"count", 1}});
  EXPECT_EQ(testenv::run(guestSync.send(QStringLiteral("once more"))), MeetChatSync::kSendFailedMessage);
  EXPECT_EQ(guestChat.outgoing().first().delivery, MeetChatDelivery::failed);

  // Without an authority nothing is sent and the entry fails at once.
  MeetRoomContext none = guestContext();
  none.auth.reset();
  MeetChatController lonely;
  MeetChatSync lonelySync(none, &lonely);
  const int posts = int(Sim::requestsTo(path("chat/messages"), "POST").size());
  EXPECT_EQ(testenv::run(lonelySync.send(QStringLiteral("hello?"))), std::nullopt);
  EXPECT_EQ(lonely.outgoing().first().delivery, MeetChatDelivery::failed);
  EXPECT_EQ(Sim::requestsTo(path("chat/messages"), "POST").size(), posts);
}

TEST_F(MeetCollabSimTest, HistoryPagesBackwardsFromTheOldestCursor) {
  for (int i = 1; i <= 55; ++i) {
    valueOf(testenv::run(host->sendChatMessage(meetingId, {}, QStringLiteral("m%1").arg(i), QStringLiteral("c%1").arg(i), std::nullopt)));
  }
  MeetChatController chat;
  MeetChatSync sync(guestContext(), &chat);
  testenv::run(sync.load());
  EXPECT_EQ(chat.messages().size(), 50);
  EXPECT_TRUE(chat.hasOlder());
  EXPECT_EQ(chat.oldestCursor(), 6);
  EXPECT_EQ(chat.highestCursor(), 55);
  EXPECT_EQ(testenv::run(sync.loadOlder()), std::nullopt);
  EXPECT_EQ(queryOf(Sim::requestsTo(path("chat/messages"), "GET").last().toObject()).queryItemValue("before"), "6");
  EXPECT_EQ(chat.messages().size(), 55);
  EXPECT_EQ(chat.messages().first().body, QStringLiteral("m1"));
  EXPECT_FALSE(chat.hasOlder());
  const int reads = int(Sim::requestsTo(path("chat/messages"), "GET").size());
  EXPECT_EQ(testenv::run(sync.loadOlder()), std::nullopt);  // nothing older: no request
  EXPECT_EQ(Sim::requestsTo(path("chat/messages"), "GET").size(), reads);

  // The control plane fails the page: the screen's words.
  MeetChatController other;
  MeetChatSync otherSync(guestContext(), &other);
  testenv::run(otherSync.load());
  Sim::failNext(1, path("chat/messages"), 500);
  EXPECT_EQ(testenv::run(otherSync.loadOlder()), MeetChatSync::kOlderFailedMessage);
}

TEST_F(MeetCollabSimTest, FileLinksAndUploadTargetsFollowTheControlPlaneRules) {
  const QString attachment = seedAttachment(hostId, QStringLiteral("plan.pdf"), QStringLiteral("application/pdf"));
  const MeetApiService api = MeetApiService::forClient(host);
  const MeetHostAuth auth = MeetBearerHostAuth{QStringLiteral("Alice")};
  const QUrl inlineLink = valueOf(testenv::run(api.chatAttachmentLink(auth, meetingId, attachment, true)));
  EXPECT_EQ(inlineLink.scheme(), QStringLiteral("https"));
  EXPECT_EQ(inlineLink.host(), testenv::simHost());
  EXPECT_EQ(inlineLink.path(), QStringLiteral("/meet/files/") + attachment);
  EXPECT_EQ(QUrlQuery(inlineLink).queryItemValue("disposition"), QStringLiteral("inline"));
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("chat/attachments/") + attachment + "/link", "POST").last().toObject()),
            (QJsonObject{{"disposition", "inline"}}));
  QNetworkAccessManager nam;
  QNetworkReply* reply = nam.get(QNetworkRequest(inlineLink));
  testenv::run(qCoro(reply).waitForFinished());
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  reply->deleteLater();

  // Links elsewhere only over https; plain http to another origin is refused.
  Sim::call("POST", QStringLiteral("/__sim/meet/link-base"), {{"base", "https://files.tenant.example"}});
  EXPECT_EQ(valueOf(testenv::run(api.chatAttachmentLink(auth, meetingId, attachment, false))).host(),
            QStringLiteral("files.tenant.example"));
  Sim::call("POST", QStringLiteral("/__sim/meet/link-base"), {{"base", QStringLiteral("http://%1:8443").arg(testenv::simHost())}});
  const auto plain = testenv::run(api.chatAttachmentLink(auth, meetingId, attachment, false));
  ASSERT_NE(plain.malformed(), nullptr);
  EXPECT_EQ(plain.malformed()->reason, kMeetInvalidFileLink);
  Sim::answer({{"path", path("chat/attachments/") + attachment + "/link"}, {"status", 200}, {"body", QJsonObject{{"url", ""}}}, {"count", 1}});
  EXPECT_EQ(testenv::run(api.chatAttachmentLink(auth, meetingId, attachment, false)).malformed()->reason, kMeetInvalidFileLink);

  // Upload targets: on the control plane, with the token of the authority.
  const MeetAttachmentUploadRequest chat = testenv::run(host->attachmentUploadRequest(meetingId));
  EXPECT_EQ(chat.uri.toString(), QStringLiteral("https://%1:8443/meet/api/v1/rooms/%2/chat/attachments").arg(testenv::simHost(), meetingId));
  EXPECT_EQ(chat.headers, (QList<std::pair<QString, QString>>{{"authorization", "Bearer tk-alice"}}));
  EXPECT_EQ(chat.maxBytes, 26214400);
  EXPECT_TRUE(chat.accept.endsWith(QStringLiteral(".pot,.zip")));
  const MeetAttachmentUploadRequest slides = testenv::run(guest->presentationUploadRequest(meetingId, guestToken));
  EXPECT_TRUE(slides.uri.path().endsWith(QStringLiteral("/presentation/assets")));
  EXPECT_EQ(slides.headers, (QList<std::pair<QString, QString>>{{"authorization", "Bearer " + guestToken}}));
  EXPECT_FALSE(slides.accept.contains(QStringLiteral(".zip")));
  auto empty = clientFor(std::make_shared<FixedProvider>(QString()));
  EXPECT_TRUE(testenv::run(empty->attachmentUploadRequest(meetingId)).headers.isEmpty());
  EXPECT_TRUE(testenv::run(guest->attachmentUploadRequest(meetingId)).headers.isEmpty());
}

// ---------------------------------------------------------------------------------------------

TEST_F(MeetCollabSimTest, WhiteboardWritesUndoLockAndVersionConflicts) {
  MeetWhiteboardController hostBoard;
  hostBoard.setSelfParticipantId(hostId);
  MeetWhiteboardSync hostSync(hostContext(), &hostBoard);
  MeetWhiteboardController guestBoard;
  guestBoard.setSelfParticipantId(guestId);
  MeetWhiteboardSync guestSync(guestContext(), &guestBoard);
  MeetRoomDataStream guestRoom;
  QObject::connect(&guestRoom, &MeetRoomDataStream::received, &guestSync, [&](const MeetRoomDataEvent& e) { guestSync.handleRoomData(e); });
  qint64 seen = 0;
  const auto stroke = [](const char* id) {
    return QJsonObject{{"type", "stroke"}, {"element", QJsonObject{{"id", id}, {"kind", "pen"}}}};
  };

  EXPECT_EQ(testenv::run(hostSync.submit({})), std::nullopt);  // never an empty list
  EXPECT_EQ(testenv::run(hostSync.submit({stroke("e-b"), stroke("e-a")})), std::nullopt);
  const QJsonObject posted = Sim::requestsTo(path("whiteboard/operations"), "POST").first().toObject();
  EXPECT_EQ(bodyOf(posted).keys(), (QStringList{"clientBatchId", "expectedVersion", "operations"}));
  EXPECT_EQ(bodyOf(posted).value("expectedVersion").toInt(), 0);
  EXPECT_EQ(boardIds(hostBoard.document()), (QStringList{"e-b", "e-a"}));
  EXPECT_EQ(hostBoard.undoDepth(), 1);
  EXPECT_EQ(hostBoard.status(), MeetWhiteboardStatus::ready);
  EXPECT_EQ(hostBoard.unseenCount(), 0);

  // The guest gets the batch as a packet (unseen, the board being closed), and a snapshot
  // keeps the order in which the elements were drawn.
  deliver(guestRoom, seen);
  EXPECT_EQ(guestBoard.sequence(), 1);
  EXPECT_EQ(guestBoard.unseenCount(), 1);
  testenv::run(guestSync.load());
  EXPECT_EQ(queryOf(Sim::requestsTo(path("whiteboard"), "GET").last().toObject()).queryItemValue("after"), "1");
  EXPECT_EQ(boardIds(guestBoard.document()), (QStringList{"e-b", "e-a"}));
  EXPECT_EQ(guestBoard.undoDepth(), 0);

  // Undo, then nothing left to undo: no message, the depth is marked exhausted and the board
  // is read again in full.
  EXPECT_EQ(testenv::run(hostSync.perform(MeetWhiteboardAction::undo)), std::nullopt);
  EXPECT_TRUE(boardIds(hostBoard.document()).isEmpty());
  EXPECT_EQ(hostBoard.redoDepth(), 1);
  const int reads = int(Sim::requestsTo(path("whiteboard"), "GET").size());
  EXPECT_EQ(testenv::run(hostSync.perform(MeetWhiteboardAction::undo)), std::nullopt);
  EXPECT_EQ(hostBoard.status(), MeetWhiteboardStatus::ready);
  EXPECT_FALSE(hostBoard.canUndo());
  EXPECT_TRUE(hostBoard.undoExhausted());
  const QJsonArray whiteboardReads = Sim::requestsTo(path("whiteboard"), "GET");
  ASSERT_EQ(whiteboardReads.size(), reads + 1);
  EXPECT_FALSE(queryOf(whiteboardReads.last().toObject()).hasQueryItem("after"));
  EXPECT_EQ(testenv::run(hostSync.perform(MeetWhiteboardAction::redo)), std::nullopt);
  EXPECT_EQ(boardIds(hostBoard.document()), (QStringList{"e-b", "e-a"}));
  EXPECT_EQ(hostBoard.undoDepth(), 1);

  // The guest writes with the version it holds, which is behind: syncing, no message, and the
  // reset read brings the board up to date so that the next write goes through.
  EXPECT_EQ(testenv::run(guestSync.submit({stroke("e-c")})), std::nullopt);
  EXPECT_EQ(guestBoard.status(), MeetWhiteboardStatus::syncing);
  EXPECT_EQ(guestBoard.version(), hostBoard.version());
  EXPECT_EQ(testenv::run(guestSync.submit({stroke("e-c")})), std::nullopt);
  EXPECT_EQ(guestBoard.status(), MeetWhiteboardStatus::ready);
  EXPECT_EQ(boardIds(guestBoard.document()), (QStringList{"e-b", "e-a", "e-c"}));

  // The host locks the board; the guest's room reads it again on the lock packet, and its
  // next write is refused.
  testenv::run(hostSync.load());
  EXPECT_EQ(testenv::run(hostSync.setLocked(false)), std::nullopt);  // already unlocked: nothing sent
  EXPECT_TRUE(Sim::requestsTo(path("whiteboard/lock"), "POST").isEmpty());
  EXPECT_EQ(testenv::run(hostSync.setLocked(true)), std::nullopt);
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("whiteboard/lock"), "POST").first().toObject()).value("locked"), QJsonValue(true));
  EXPECT_TRUE(hostBoard.locked());
  deliver(guestRoom, seen);
  EXPECT_TRUE(testenv::waitUntil([&] { return guestBoard.locked(); }));
  EXPECT_EQ(testenv::run(guestSync.submit({stroke("e-d")})), QStringLiteral("The host locked the whiteboard."));
  EXPECT_EQ(guestBoard.status(), MeetWhiteboardStatus::permissionChanged);

  // A snapshot whose history is shorter than its version.
  Sim::call("POST", QStringLiteral("/__sim/meet/whiteboard-history"), {{"limit", 2}});
  EXPECT_EQ(testenv::run(hostSync.submit({stroke("e-e")})), std::nullopt);
  testenv::run(hostSync.load(true));
  EXPECT_TRUE(hostBoard.historyTruncated());
  EXPECT_EQ(hostBoard.undoDepth(), 1);  // of the two batches kept, one is an own change
}

TEST_F(MeetCollabSimTest, WhiteboardPresentingAndLivePens) {
  ManualScheduler clock;
  MeetWhiteboardController hostBoard(&clock);
  hostBoard.setSelfParticipantId(hostId);
  MeetWhiteboardSync hostSync(hostContext(&clock), &hostBoard);
  MeetRoomDataStream hostRoom;
  QObject::connect(&hostRoom, &MeetRoomDataStream::received, &hostSync, [&](const MeetRoomDataEvent& e) { hostSync.handleRoomData(e); });
  MeetWhiteboardController guestBoard;
  MeetWhiteboardSync guestSync(guestContext(), &guestBoard);
  qint64 seen = 0;

  EXPECT_EQ(testenv::run(guestSync.togglePresenting()), std::nullopt);
  EXPECT_TRUE(guestBoard.presenting());
  EXPECT_EQ(guestBoard.presenterName(), QStringLiteral("Bo"));
  const QJsonObject gesture{{"gestureId", "g1"}, {"phase", "start"}, {"tool", "pen"},
                            {"point", QJsonArray{0.25, 0.5}}, {"color", 4280902635.0}, {"width", 4}};
  testenv::run(guestSync.sendPresence(gesture));
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("whiteboard/presence"), "POST").first().toObject()), gesture);
  deliver(hostRoom, seen);
  EXPECT_TRUE(hostBoard.presenting());
  EXPECT_EQ(hostBoard.presenterId(), guestId);
  ASSERT_EQ(hostBoard.presence().size(), 1);
  EXPECT_EQ(hostBoard.presence().first().participantId, guestId);  // added by the server
  EXPECT_EQ(hostBoard.presence().first().participantName, QStringLiteral("Bo"));
  EXPECT_EQ(hostBoard.presence().first().point, QPointF(0.25, 0.5));
  clock.advance(1500);
  EXPECT_TRUE(hostBoard.presence().isEmpty());

  // A stale version: the message is shown and the board read again.
  MeetWhiteboardController stale;
  MeetWhiteboardSync staleSync(hostContext(), &stale);
  EXPECT_EQ(testenv::run(hostSync.submit({QJsonObject{{"type", "stroke"}, {"element", QJsonObject{{"id", "x"}}}}})), std::nullopt);
  EXPECT_EQ(testenv::run(staleSync.togglePresenting()), QStringLiteral("The whiteboard changed meanwhile."));
  EXPECT_EQ(stale.version(), hostBoard.version());
}

// ---------------------------------------------------------------------------------------------

TEST_F(MeetCollabSimTest, AttachmentsArePreparedPresentedAndAnnotatedOnThePageTheGestureStartedOn) {
  ManualScheduler clock;
  MeetPresentationController hostView(hostContext(&clock));
  MeetPresentationController guestView(guestContext(&clock));
  MeetRoomDataStream guestRoom;
  QObject::connect(&guestRoom, &MeetRoomDataStream::received, &guestView, [&](const MeetRoomDataEvent& e) { guestView.handleRoomData(e); });
  qint64 seen = 0;

  // Both rooms read the presentation first, as their repair does.
  testenv::run(hostView.load());
  testenv::run(guestView.load());
  MeetChatAttachment deck;
  deck.id = seedAttachment(hostId, QStringLiteral("deck.pdf"), QStringLiteral("application/pdf"));
  deck.name = QStringLiteral("deck.pdf");
  EXPECT_EQ(runWithClock(hostView.presentAttachment(deck), clock, 2000), std::nullopt);
  const QString assetId = Sim::requestsTo(path("presentation/start"), "POST").isEmpty()
                              ? QString()
                              : bodyOf(Sim::requestsTo(path("presentation/start"), "POST").first().toObject()).value("assetId").toString();
  ASSERT_FALSE(assetId.isEmpty());
  // Queued at the first answer, converting at the second read, ready at the third; then the
  // presented asset is read once more for its pages.
  EXPECT_EQ(Sim::requestsTo(path("presentation/assets/") + assetId, "GET").size(), 3);
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("presentation/start"), "POST").first().toObject()).keys(),
            (QStringList{"assetId", "clientActionId", "expectedVersion"}));
  EXPECT_TRUE(hostView.presentation().active());
  ASSERT_TRUE(testenv::waitUntil([&] { return hostView.assetShown(); }));
  ASSERT_EQ(hostView.asset()->pages.size(), 3);
  const QUrl page1 = hostView.asset()->pages.first().url;
  EXPECT_EQ(page1.toString(), QStringLiteral("https://%1:8443/meet/api/v1/rooms/%2/presentation/assets/%3/pages/1.png")
                                  .arg(testenv::simHost(), meetingId, assetId));
  QNetworkAccessManager nam;
  QNetworkReply* reply = nam.get(QNetworkRequest(page1));
  testenv::run(qCoro(reply).waitForFinished());
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  reply->deleteLater();

  // The guest follows from the packets: the asset and the page's annotations are loaded.
  deliver(guestRoom, seen);
  ASSERT_TRUE(testenv::waitUntil([&] { return guestView.assetShown(); }));
  EXPECT_EQ(guestView.presentation().pageNumber, 1);
  EXPECT_TRUE(testenv::waitUntil([&] { return !Sim::requestsTo(path("presentation/annotations"), "GET").isEmpty(); }));

  // A stroke begun on page 1 is finished after the page turned: it is not posted at all.
  const std::optional<MeetAnnotationTarget> started = hostView.annotationTarget();
  ASSERT_TRUE(started);
  EXPECT_EQ(testenv::run(hostView.goToPage(2)), std::nullopt);
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("presentation/page"), "POST").first().toObject()).value("pageNumber").toInt(), 2);
  const QJsonObject ink{{"type", "stroke"}, {"element", QJsonObject{{"id", "ink-1"}, {"kind", "pen"}}}};
  const MeetAnnotationPostResult late = testenv::run(hostView.postAnnotations(*started, {ink}));
  EXPECT_TRUE(late.dropped);
  EXPECT_TRUE(Sim::requestsTo(path("presentation/annotations"), "POST").isEmpty());

  // On the page on screen it is posted with the version held, and the guest reloads that page.
  const MeetAnnotationTarget onPage2 = *hostView.annotationTarget();
  EXPECT_EQ(onPage2.pageNumber, 2);
  ASSERT_TRUE(testenv::waitUntil([&] { return hostView.annotations().describes(assetId, 2); }));
  const MeetAnnotationPostResult drawn = testenv::run(hostView.postAnnotations(onPage2, {ink}));
  EXPECT_FALSE(drawn.dropped);
  EXPECT_EQ(drawn.message, std::nullopt);
  const QJsonObject batch = Sim::requestsTo(path("presentation/annotations"), "POST").first().toObject();
  EXPECT_EQ(bodyOf(batch).value("pageNumber").toInt(), 2);
  EXPECT_EQ(bodyOf(batch).value("expectedVersion").toInt(), 0);
  EXPECT_EQ(hostView.annotations().version, 1);
  EXPECT_TRUE(hostView.annotations().document.contains(QStringLiteral("ink-1")));
  deliver(guestRoom, seen);
  ASSERT_TRUE(testenv::waitUntil([&] { return guestView.annotations().describes(assetId, 2) && guestView.annotations().version == 1; }));
  EXPECT_TRUE(guestView.annotations().document.contains(QStringLiteral("ink-1")));
  // Only the presenter draws in this mode; undo brings the page back.
  EXPECT_EQ(testenv::run(guestView.postAnnotations(*guestView.annotationTarget(), {ink})).message,
            QStringLiteral("Only the presenter can draw on this file."));
  EXPECT_EQ(testenv::run(hostView.annotationAction(MeetAnnotationAction::undo)), std::nullopt);
  EXPECT_EQ(hostView.annotations().document.entryCount(), 0);
  EXPECT_FALSE(bodyOf(Sim::requestsTo(path("presentation/annotations/undo"), "POST").first().toObject()).contains("expectedVersion"));

  // Someone who is not the presenter cannot turn pages: the message, and the presentation read again.
  const int reads = int(Sim::requestsTo(path("presentation"), "GET").size());
  EXPECT_EQ(testenv::run(guestView.goToPage(3)), QStringLiteral("Only the presenter can do this."));
  EXPECT_EQ(Sim::requestsTo(path("presentation"), "GET").size(), reads + 1);
  // While one file is presented, another is refused without a request.
  MeetChatAttachment other;
  other.id = seedAttachment(guestId, QStringLiteral("other.pdf"), QStringLiteral("application/pdf"));
  EXPECT_EQ(testenv::run(guestView.presentAttachment(other)), MeetPresentationController::anotherActiveMessage());
  EXPECT_TRUE(Sim::requestsTo(path("presentation/assets/from-attachment"), "POST").size() == 1);

  EXPECT_EQ(testenv::run(hostView.stop()), std::nullopt);
  EXPECT_FALSE(hostView.presentation().active());
  EXPECT_FALSE(hostView.asset().has_value());
}

TEST_F(MeetCollabSimTest, AFileThatStaysQueuedIsRead61TimesBeforeStillPreparing) {
  ManualScheduler clock;
  MeetPresentationController view(hostContext(&clock));
  Sim::call("POST", QStringLiteral("/__sim/meet/conversion"), {{"mode", "never"}});
  MeetChatAttachment big;
  big.id = seedAttachment(hostId, QStringLiteral("big.pptx"), QString());
  big.name = QStringLiteral("big.pptx");
  testenv::run(view.load());
  const qint64 startedAt = clock.now();
  EXPECT_EQ(runWithClock(view.presentAttachment(big), clock, 2000),
            QStringLiteral("Still preparing big.pptx. Large documents can take a while — try presenting it again in a moment."));
  const QJsonArray first = Sim::requestsTo(path("presentation/assets/from-attachment"), "POST");
  ASSERT_EQ(first.size(), 1);
  QString assetId;
  for (const QJsonValue& r : Sim::requests()) {
    const QString p = r.toObject().value("path").toString();
    if (p.startsWith(path("presentation/assets/")) && !p.endsWith("from-attachment")) assetId = p.section('/', -1);
  }
  EXPECT_EQ(Sim::requestsTo(path("presentation/assets/") + assetId, "GET").size(), 60);  // 1 + 60 reads in all
  EXPECT_EQ(clock.now() - startedAt, 120000);  // 2 s apart
  EXPECT_TRUE(Sim::requestsTo(path("presentation/start"), "POST").isEmpty());

  // A file the conversion refuses, and a preview that is ready after one more read.
  Sim::call("POST", QStringLiteral("/__sim/meet/conversion"), {{"mode", "reads"}, {"reads", 1}});
  MeetChatAttachment archive;
  archive.id = seedAttachment(hostId, QStringLiteral("notes.zip"), QStringLiteral("application/zip"));
  archive.name = QStringLiteral("notes.zip");
  archive.mime = QStringLiteral("application/zip");
  EXPECT_EQ(runWithClock(view.presentAttachment(archive), clock, 2000),
            QStringLiteral("Could not prepare notes.zip. A presentation has to be a PDF, PPTX, XLSX, JPEG, or PNG of at most 200 pages."));
  const MeetAttachmentPreview zipPreview = runWithClock(view.previewAttachment(archive), clock, 2000);
  EXPECT_FALSE(zipPreview.asset || zipPreview.message);  // saved through its link instead
  MeetChatAttachment photo;
  photo.id = seedAttachment(hostId, QStringLiteral("photo.png"), QStringLiteral("image/png"));
  photo.mime = QStringLiteral("image/png");
  const MeetAttachmentPreview preview = runWithClock(view.previewAttachment(photo), clock, 2000);
  ASSERT_TRUE(preview.asset);
  EXPECT_EQ(preview.asset->pages.size(), 1);
  EXPECT_EQ(preview.asset->pages.first().url.scheme(), QStringLiteral("https"));
  EXPECT_EQ(Sim::requestsTo(path("chat/attachments/") + photo.id + "/preview", "POST").size(), 1);
  EXPECT_EQ(Sim::requestsTo(path("chat/attachments/") + photo.id + "/preview", "GET").size(), 1);
}

// ---------------------------------------------------------------------------------------------

TEST_F(MeetCollabSimTest, RecordingAndTranscriptionWithNoticesCaptionsAndRetries) {
  MeetCaptureController hostCapture;
  MeetCaptureSync hostSync(hostContext(), &hostCapture, true);
  MeetCaptureController guestCapture;
  MeetCaptureSync guestSync(guestContext(), &guestCapture, false);
  MeetRoomDataStream guestRoom;
  QObject::connect(&guestRoom, &MeetRoomDataStream::received, &guestSync, [&](const MeetRoomDataEvent& e) { guestSync.handleRoomData(e); });
  QSignalSpy guestNotices(&guestSync, &MeetCaptureSync::noticeRequested);
  QSignalSpy hostNotices(&hostSync, &MeetCaptureSync::noticeRequested);
  qint64 seen = 0;

  // Both rooms read the state first, as their repair does.
  testenv::run(hostSync.load());
  testenv::run(guestSync.load());
  EXPECT_EQ(guestNotices.count(), 0);
  EXPECT_EQ(Sim::header(Sim::requestsTo(path("capture"), "GET").last().toObject(), "authorization"), "Bearer " + guestToken);

  EXPECT_EQ(testenv::run(hostSync.toggle(MeetCaptureSync::Kind::recording, false)), std::nullopt);
  const QJsonObject start = Sim::requestsTo(path("recording/start"), "POST").first().toObject();
  EXPECT_EQ(bodyOf(start).keys(), (QStringList{"clientActionId", "expectedVersion"}));  // no language
  EXPECT_EQ(Sim::header(start, "authorization"), QStringLiteral("Bearer tk-alice"));
  EXPECT_TRUE(hostCapture.state().recordingActive());
  EXPECT_EQ(hostNotices.count(), 0);  // never for the host

  // The guest learns of it at its next read, once; the packet of the same version adds nothing.
  testenv::run(guestSync.load());
  ASSERT_EQ(guestNotices.count(), 1);
  EXPECT_EQ(meetCaptureNoticeText(guestNotices.first().first().value<MeetCaptureState>()),
            QStringLiteral("This meeting is being recorded. Continuing acknowledges this notice."));
  testenv::run(guestSync.load());
  deliver(guestRoom, seen);
  EXPECT_EQ(guestNotices.count(), 1);
  testenv::run(guestSync.acknowledge());
  EXPECT_EQ(Sim::requestsTo(path("capture/acknowledge"), "POST").size(), 1);

  // A transcription in German: its segments become captions at the guest.
  EXPECT_EQ(testenv::run(hostSync.toggle(MeetCaptureSync::Kind::transcription, false, QStringLiteral("de"))), std::nullopt);
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("transcription/start"), "POST").first().toObject()).value("language").toString(), "de");
  for (const char* text : {"Guten Tag", "Willkommen"}) {
    Sim::call("POST", QStringLiteral("/__sim/meet/transcript-segment"), {{"meetingId", meetingId}, {"text", text}, {"language", "de"}});
  }
  guestCapture.setCaptionsVisible(false);
  deliver(guestRoom, seen);
  EXPECT_EQ(guestNotices.count(), 2);  // now recorded and transcribed
  EXPECT_TRUE(guestCapture.captionsVisible());  // a new transcription shows the captions again
  ASSERT_EQ(guestCapture.segments().size(), 2);
  EXPECT_EQ(guestCapture.captions().last().text, QStringLiteral("Willkommen"));
  EXPECT_EQ(guestCapture.captionLanguageLabel(), QStringLiteral("German"));
  EXPECT_EQ(valueOf(testenv::run(host->transcript(meetingId))).size(), 2);

  // A host room that holds an old state: its stop meets 409, reads the state again and, since
  // the transcription still runs, tries once more with the fresh version.
  MeetCaptureController staleCapture;
  MeetCaptureSync staleSync(hostContext(), &staleCapture, true);
  MeetCaptureState oldState;
  oldState.version = 1;
  oldState.transcriptionStatus = QStringLiteral("active");
  staleCapture.applyState(oldState);
  EXPECT_EQ(testenv::run(staleSync.toggle(MeetCaptureSync::Kind::transcription, true)), std::nullopt);
  const QJsonArray stops = Sim::requestsTo(path("transcription/stop"), "POST");
  ASSERT_EQ(stops.size(), 2);
  EXPECT_EQ(bodyOf(stops.at(0).toObject()).value("expectedVersion").toInt(), 1);
  EXPECT_EQ(bodyOf(stops.at(1).toObject()).value("expectedVersion").toInt(), staleCapture.state().version - 1);
  EXPECT_FALSE(staleCapture.state().transcriptionActive());

  // The same from a room that saw recording off: after the reload it runs, so nothing more is
  // sent.
  MeetCaptureController behind;
  MeetCaptureSync behindSync(hostContext(), &behind, true);
  EXPECT_EQ(testenv::run(behindSync.toggle(MeetCaptureSync::Kind::recording, false)), std::nullopt);
  EXPECT_EQ(Sim::requestsTo(path("recording/start"), "POST").size(), 2);
  EXPECT_TRUE(behind.state().recordingActive());
  // A room whose view of the state is already different sends nothing at all.
  EXPECT_EQ(testenv::run(behindSync.toggle(MeetCaptureSync::Kind::recording, false)), std::nullopt);
  EXPECT_EQ(Sim::requestsTo(path("recording/start"), "POST").size(), 2);
}

TEST_F(MeetCollabSimTest, HandsReactionsAndTheirPolls) {
  ManualScheduler clock;
  auto sounds = std::make_shared<SoundRecorder>();
  MeetInteractionController hostHands(true, sounds, &clock);
  MeetInteractionSync hostSync(hostContext(&clock), &hostHands);
  MeetRoomDataStream hostRoom;
  hostHands.listen(&hostRoom);
  MeetInteractionController guestHands(false, sounds, &clock);
  MeetInteractionSync guestSync(guestContext(&clock), &guestHands);
  MeetRoomDataStream guestRoom;
  guestHands.listen(&guestRoom);
  qint64 hostSeen = 0;
  qint64 guestSeen = 0;

  hostSync.start();
  guestSync.start();
  ASSERT_TRUE(testenv::waitUntil([&] { return hostHands.ready() && guestHands.ready(); }));
  EXPECT_EQ(Sim::requestsTo(path("interactions"), "GET").size(), 2);

  EXPECT_EQ(testenv::run(guestSync.toggleOwnHand(guestId)), std::nullopt);
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("hand"), "POST").first().toObject()), (QJsonObject{{"raised", true}}));
  EXPECT_FALSE(guestHands.isHandRaised(guestId));  // not before the packet
  deliver(hostRoom, hostSeen);
  deliver(guestRoom, guestSeen);
  EXPECT_EQ(hostHands.queuePosition(guestId), 1);
  EXPECT_EQ(sounds->played, QList<MeetSound>{MeetSound::raiseHand});  // the host's room only
  EXPECT_TRUE(guestHands.isHandRaised(guestId));

  // A guest cannot lower the host's hand; the host lowers the guest's.
  EXPECT_EQ(testenv::run(guestSync.lowerHand(hostId)), QStringLiteral("Only the host and co-hosts can lower other hands."));
  EXPECT_EQ(testenv::run(hostSync.lowerHand(guestId)), std::nullopt);
  EXPECT_EQ(bodyOf(Sim::requestsTo(path("hand"), "POST").last().toObject()), (QJsonObject{{"raised", false}, {"participantId", guestId}}));
  deliver(hostRoom, hostSeen);
  EXPECT_FALSE(hostHands.isHandRaised(guestId));

  // Reactions: shown when their packet comes back, gone 4 s later; too many are refused.
  EXPECT_EQ(testenv::run(guestSync.react(MeetReaction::celebrate)), std::nullopt);
  deliver(hostRoom, hostSeen);
  ASSERT_EQ(hostHands.reactionsFor(guestId).size(), 1);
  EXPECT_EQ(hostHands.reactions().first().displayName, QStringLiteral("Bo"));
  clock.advance(4000);
  EXPECT_TRUE(hostHands.reactions().isEmpty());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(testenv::run(guestSync.react(MeetReaction::clap)), std::nullopt);
  EXPECT_EQ(testenv::run(guestSync.react(MeetReaction::clap)), MeetInteractionSync::kTooQuickMessage);

  // The snapshot is read again every 30 s until the room is left.
  const int polls = int(Sim::requestsTo(path("interactions"), "GET").size());
  clock.advance(30000);
  EXPECT_TRUE(testenv::waitUntil([&] { return Sim::requestsTo(path("interactions"), "GET").size() == polls + 2; }));
  hostSync.stop();
  guestSync.stop();
  clock.advance(60000);
  QTest::qWait(100);
  EXPECT_EQ(Sim::requestsTo(path("interactions"), "GET").size(), polls + 2);
  EXPECT_EQ(clock.pendingCount(), 0);
}

}  // namespace
