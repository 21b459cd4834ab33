// The LiveKit session's own rules without a server: display names, the local-name decision,
// roles and avatars from metadata, the reading of data packets and their sender, the signal
// address, the disconnect reasons, the ICE servers handed to webrtcbin and its ICE restart.
#include <QUrlQuery>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "tesmo_meet/src/livekit/livekit_data_packet.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "platform/gstreamer_start.h"
#include "tesmo_meet/src/livekit/livekit_names.h"
#include "tesmo_meet/src/livekit/livekit_nice.h"
#include "tesmo_meet/src/livekit/livekit_peer.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;
using namespace tesmo::meet::livekit;

TEST(LiveKitNames, DisplayNameAndPlaceholders) {
  const QString uuid = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b");
  EXPECT_EQ(resolveMeetDisplayName(QStringLiteral("id-1"), true, QStringLiteral("Ana"), uuid), QStringLiteral("Ana"));
  EXPECT_EQ(resolveMeetDisplayName(QStringLiteral("id-1"), false, QStringLiteral("Ana"), uuid), uuid);
  EXPECT_EQ(resolveMeetDisplayName(QStringLiteral("id-2"), false, std::nullopt, QString()), QStringLiteral("id-2"));
  EXPECT_EQ(resolveMeetDisplayName(QStringLiteral("id-1"), true, QString(), QStringLiteral("Bob")), QStringLiteral("Bob"));

  EXPECT_TRUE(meetNameIsPlaceholder(QStringLiteral("  ") + uuid + QStringLiteral(" ")));
  EXPECT_TRUE(meetNameIsPlaceholder(uuid.toUpper()));
  EXPECT_FALSE(meetNameIsPlaceholder(QString(uuid).remove(QLatin1Char('-'))));
  EXPECT_FALSE(meetNameIsPlaceholder(QStringLiteral("Ana")));
}

TEST(LiveKitNames, LocalNameAction) {
  struct Case {
    const char* name;
    QString identity;
    bool mayUpdate;
    QString serverName;
    QString appName;
    MeetLocalNameAction expected;
  };
  const QString uuid = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b");
  const Case cases[] = {
      {"empty server name, allowed", "p-1", true, "", "Ana", MeetLocalNameAction::publish},
      {"empty server name, not allowed", "p-1", false, "", "Ana", MeetLocalNameAction::blockedByToken},
      {"server has a name of its own", "p-1", true, "Bob", "Ana", MeetLocalNameAction::none},
      {"server name is the identity, allowed", "p-1", true, "p-1", "Ana", MeetLocalNameAction::publish},
      {"server name is the identity, not allowed", "p-1", false, "p-1", "Ana", MeetLocalNameAction::blockedByToken},
      {"server name is a placeholder", "p-1", true, uuid, "Ana", MeetLocalNameAction::publish},
      {"same name", "p-1", true, "Ana", "Ana", MeetLocalNameAction::none},
      {"no application name", "p-1", true, "", "", MeetLocalNameAction::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meetLocalNameAction(c.identity, c.mayUpdate, c.serverName, c.appName), c.expected) << c.name;
  }
}

TEST(LiveKitNames, RoleAndAvatarFromMetadata) {
  struct Case {
    const char* metadata;
    MeetParticipantRole role;
    QString avatar;
  };
  const Case cases[] = {
      {R"({"role":"cohost"})", MeetParticipantRole::cohost, ""},
      {R"({"role":"host","avatarUrl":"  https://cdn.example/a.png  "})", MeetParticipantRole::host, "https://cdn.example/a.png"},
      {R"({"role":"Host","avatarUrl":"http://cdn.example/a.png"})", MeetParticipantRole::participant, ""},
      {R"({"role":1,"avatarUrl":42})", MeetParticipantRole::participant, ""},
      {R"(["host"])", MeetParticipantRole::participant, ""},
      {"not json", MeetParticipantRole::participant, ""},
      {"", MeetParticipantRole::participant, ""},
  };
  for (const Case& c : cases) {
    const std::optional<QString> metadata = QString::fromUtf8(c.metadata);
    EXPECT_EQ(meetParticipantRoleFromMetadata(metadata), c.role) << c.metadata;
    EXPECT_EQ(meetAvatarUrlFromMetadata(metadata), c.avatar) << c.metadata;
  }
  EXPECT_EQ(meetParticipantRoleFromMetadata(std::nullopt), MeetParticipantRole::participant);
  EXPECT_EQ(meetAvatarUrlFromMetadata(std::nullopt), QString());
}

// A packet names its sender in the packet or (older senders) in the user packet: any of the
// four fields makes it a participant's packet.
TEST(LiveKitDataPacket, ReadsTopicPayloadAndEverySenderField) {
  LkDataPacket server;
  server.topic = MeetTopics::chat;
  server.payload = QByteArray("{\"a\":1}");
  const auto read = decodeLkDataPacket(encodeLkDataPacket(server));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->isUser);
  EXPECT_TRUE(read->reliable);
  EXPECT_EQ(read->topic, MeetTopics::chat);
  EXPECT_EQ(read->payload, server.payload);
  EXPECT_FALSE(read->hasSender());

  for (int field = 0; field < 4; ++field) {
    LkDataPacket sent = server;
    QString* fields[] = {&sent.participantIdentity, &sent.participantSid, &sent.userParticipantIdentity,
                         &sent.userParticipantSid};
    *fields[field] = QStringLiteral("someone");
    const auto back = decodeLkDataPacket(encodeLkDataPacket(sent));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->hasSender()) << "field " << field;
  }
  EXPECT_FALSE(decodeLkDataPacket(QByteArray("\xff\xff\xff", 3)).has_value());
}

TEST(LiveKitSignal, AddressCarriesTokenAndOptions) {
  const QUrl url = livekitSignalUrl(QStringLiteral("https://media.example:7880/base/"), QStringLiteral("tok.en"));
  EXPECT_EQ(url.scheme(), QStringLiteral("wss"));
  EXPECT_EQ(url.path(), QStringLiteral("/base/rtc"));
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("access_token")), QStringLiteral("tok.en"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("auto_subscribe")), QStringLiteral("1"));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("reconnect")));

  const QUrlQuery resume(livekitSignalUrl(QStringLiteral("wss://media.example"), QStringLiteral("t"), true, QStringLiteral("PA_1")));
  EXPECT_EQ(resume.queryItemValue(QStringLiteral("reconnect")), QStringLiteral("1"));
  EXPECT_EQ(resume.queryItemValue(QStringLiteral("sid")), QStringLiteral("PA_1"));
}

TEST(LiveKitSignal, DisconnectReasons) {
  const std::pair<LkDisconnectReason, MeetDisconnectReason> table[] = {
      {LkDisconnectReason::clientInitiated, MeetDisconnectReason::left},
      {LkDisconnectReason::roomDeleted, MeetDisconnectReason::roomEnded},
      {LkDisconnectReason::participantRemoved, MeetDisconnectReason::removed},
      {LkDisconnectReason::serverShutdown, MeetDisconnectReason::server},
      {LkDisconnectReason::signalClose, MeetDisconnectReason::network},
      {LkDisconnectReason::connectionTimeout, MeetDisconnectReason::network},
      {LkDisconnectReason::duplicateIdentity, MeetDisconnectReason::unknown},
      {LkDisconnectReason::roomClosed, MeetDisconnectReason::unknown},
  };
  for (const auto& [from, to] : table) EXPECT_EQ(LiveKitMeetRoomSession::reasonFor(from), to) << int(from);
}

// The join answer's ICE servers as webrtcbin takes them: the first STUN server, every TURN URL
// with its credentials percent-encoded (a TURN server's password is often base64), the transport
// kept; TURN without credentials and other schemes left out.
TEST(LiveKitIceServers, WebrtcForms) {
  const QList<LkIceServer> servers{
      {{QStringLiteral("stun:stun.example.org:19302"), QStringLiteral("stun:second.example.org")}, {}, {}},
      {{QStringLiteral("turn:turn.example.org:3478?transport=udp"), QStringLiteral("turn:turn.example.org:3478?transport=tcp"),
        QStringLiteral("turns:turn.example.org:443?transport=tcp"), QStringLiteral("turn:[2001:db8::1]")},
       QStringLiteral("1700000000:ana"),
       QStringLiteral("a+b/c=d@e:f")},
      {{QStringLiteral("turn:open.example.org:3478")}, {}, {}},
      {{QStringLiteral("https://example.org"), QStringLiteral("turn:")}, QStringLiteral("u"), QStringLiteral("p")},
  };
  const LkWebrtcIceServers forms = webrtcIceServers(servers);
  EXPECT_EQ(forms.stun, QStringLiteral("stun://stun.example.org:19302"));
  EXPECT_EQ(forms.turn, (QStringList{QStringLiteral("turn://1700000000%3Aana:a%2Bb%2Fc%3Dd%40e%3Af@turn.example.org:3478?transport=udp"),
                                     QStringLiteral("turn://1700000000%3Aana:a%2Bb%2Fc%3Dd%40e%3Af@turn.example.org:3478?transport=tcp"),
                                     QStringLiteral("turns://1700000000%3Aana:a%2Bb%2Fc%3Dd%40e%3Af@turn.example.org:443?transport=tcp"),
                                     QStringLiteral("turn://1700000000%3Aana:a%2Bb%2Fc%3Dd%40e%3Af@[2001:db8::1]:3478")}));
  EXPECT_EQ(webrtcIceServers({}).stun, QString());
}

// libnice is not linked but looked up when a restart first needs it: webrtcbin's own agent
// restarts through it (the library GStreamer's ICE plug-in loaded).
TEST(LiveKitIce, RestartReachesWebrtcbinsNiceAgent) {
  ASSERT_TRUE(platform::GstreamerStart::instance().waitReady());
  GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
  ASSERT_NE(webrtc, nullptr);
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  ASSERT_NE(ice, nullptr);
  GObject* agent = nullptr;
  g_object_get(ice, "agent", &agent, nullptr);
  ASSERT_NE(agent, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(agent), "NiceAgent");
  EXPECT_TRUE(restartNiceAgent(agent));
  EXPECT_FALSE(restartNiceAgent(nullptr));
  g_object_unref(agent);
  g_object_unref(ice);
  gst_object_unref(webrtc);
}

}  // namespace
