// The meeting control-plane client without a network: configuration and link rules, the
// failure mapping, the capability document, the lenient readers, the body decoding, the
// records of rooms, policy and history, and what dispose does to the client.
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/meet_transport.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;
using tesmo::MeetService;

// A parse error leaves a null document, and its object() is empty. A slip in a test literal
// therefore reads as {} instead of failing here, and so does a literal that holds an array.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// create returns either a configuration or an error text. std::get throws when it holds the text,
// so this helper takes only addresses that create accepts; refused ones go through create
// directly.
TesmoMeetConfig config(const char* uri) { return std::get<TesmoMeetConfig>(TesmoMeetConfig::create(QUrl(QString::fromUtf8(uri)))); }

// Reads one record of the given JSON; the error when the record is malformed.
template <typename T, typename Read>
std::pair<T, QString> readRecord(const char* text, Read read) {
  // The reader gathers the error while the record is read, so it is asked for the error only after
  // read has run. The value comes back in both cases, and callers look at the error first when the
  // fields matter.
  MeetRecordReader reader(json(text));
  T value = read(reader);
  return {value, reader.error()};
}

TEST(TesmoMeetConfigTest, AcceptsOnlyUsableControlPlaneAddresses) {
  struct Case {
    const char* uri;
    const char* normalised;  // null: refused
    const char* error = nullptr;
  };
  const std::vector<Case> cases{
      {"https://t.example/meet/api/v1", "https://t.example/meet/api/v1"},
      {"https://t.example:9000/meet/api/v1///?x=1#top", "https://t.example:9000/meet/api/v1"},
      {"https://t.example/tenant/meet/api/v1", "https://t.example/tenant/meet/api/v1"},
      {"http://localhost:3000/meet/api/v1/", "http://localhost:3000/meet/api/v1"},
      {"http://127.0.0.1/meet/api/v1", "http://127.0.0.1/meet/api/v1"},
      {"http://[::1]:8080/meet/api/v1", "http://[::1]:8080/meet/api/v1"},
      {"http://localhost/meet/api", nullptr, "must end in /meet/api/v1"},
      {"http://t.example/meet/api/v1", nullptr, "must use https outside local development"},
      {"ftp://t.example/meet/api/v1", nullptr, "must use http or https"},
      {"/meet/api/v1", nullptr, "must be an absolute http(s) URI"},
      {"https:///meet/api/v1", nullptr, "must be an absolute http(s) URI"},
      {"https://t.example/meet/api", nullptr, "must end in /meet/api/v1"},
      {"https://t.example/meet/api/v2", nullptr, "must end in /meet/api/v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto made = TesmoMeetConfig::create(QUrl(QString::fromUtf8(c.uri)));
    if (c.normalised) {
      // The streamed text is evaluated only when the assertion fails, and then the variant does
      // hold the QString, so this std::get cannot throw.
      ASSERT_TRUE(std::holds_alternative<TesmoMeetConfig>(made)) << std::get<QString>(made);
      EXPECT_EQ(std::get<TesmoMeetConfig>(made).baseUri().toString(), QString::fromUtf8(c.normalised));
    } else {
      // ASSERT leaves the test at once. With EXPECT the std::get calls below would throw on an
      // accepted address and hide which case went wrong.
      ASSERT_TRUE(std::holds_alternative<QString>(made));
      // A refusal names the setting at fault and ends with the reason. The text between the two is
      // not pinned, so it may change freely.
      EXPECT_TRUE(std::get<QString>(made).contains(QStringLiteral("controlPlaneBaseUri")));
      EXPECT_TRUE(std::get<QString>(made).endsWith(QString::fromUtf8(c.error))) << std::get<QString>(made);
    }
  }
}

TEST(TesmoMeetConfigTest, EndpointsMeetingAddressAndPublicBase) {
  const TesmoMeetConfig local = config("http://localhost/meet/api/v1/");
  // endpoint takes a path with or without a leading slash and joins it with exactly one; the next
  // check passes "capabilities" bare.
  EXPECT_EQ(local.endpoint(QStringLiteral("/rooms")).toString(), QStringLiteral("http://localhost/meet/api/v1/rooms"));
  EXPECT_EQ(local.endpoint(QStringLiteral("capabilities")).path(), QStringLiteral("/meet/api/v1/capabilities"));
  // The meeting address comes from the control-plane path by replacing its /api/v1 ending with
  // /m/placeholder. What stands before /meet stays, as the /tenant prefix and port 8443 show
  // below.
  EXPECT_EQ(local.meetingUri().toString(), QStringLiteral("http://localhost/meet/m/placeholder"));
  const TesmoMeetConfig nested = config("https://t.example:8443/tenant/meet/api/v1");
  EXPECT_EQ(nested.meetingUri().toString(), QStringLiteral("https://t.example:8443/tenant/meet/m/placeholder"));

  auto client = std::make_shared<TesmoMeetClient>(nested);
  EXPECT_EQ(MeetApiService::publicMeetBase(*client), QStringLiteral("https://t.example:8443/tenant/meet"));
  const MeetApiService api = MeetApiService::forClient(client);
  // The link starts from the client's public base, which still has the tenant prefix and the port,
  // so a deployment under a sub-path hands out links that lead back to itself.
  EXPECT_EQ(api.config().meetLink(QStringLiteral("abc-defg-hij")), QStringLiteral("https://t.example:8443/tenant/meet/m/abc-defg-hij"));
  // Ids are path segments: everything but letters, digits and -_.!~*'() is encoded.
  EXPECT_EQ(api.lobbyPhotoUri(QStringLiteral("a/b c?"), QStringLiteral("f00")).toString(QUrl::FullyEncoded),
            QStringLiteral("https://t.example:8443/tenant/meet/api/v1/rooms/a%2Fb%20c%3F/lobby/photo/f00"));
  // Encoding works on UTF-8 bytes: é is the two bytes C3 A9 and so becomes %C3%A9, while the
  // listed punctuation passes unchanged.
  EXPECT_EQ(TesmoMeetClient::encodeComponent(QStringLiteral("x-_.!~*'()é")), QStringLiteral("x-_.!~*'()%C3%A9"));
  // All trailing slashes go before /m/ is added; otherwise "meet//" would give "meet///m/".
  EXPECT_EQ(MeetConfig(QStringLiteral("https://t.example/meet//")).meetLinkPrefix(), QStringLiteral("https://t.example/meet/m/"));

  // Links handed out by the control plane: https, or the control plane's own origin.
  const TesmoMeetConfig dev = config("http://localhost:3000/meet/api/v1");
  // Over https any host will do, since recordings may lie on another server.
  EXPECT_TRUE(dev.isSafeLink(QUrl(QStringLiteral("https://cdn.example/r.mp4"))));
  EXPECT_TRUE(dev.isSafeLink(QUrl(QStringLiteral("http://localhost:3000/meet/recordings/r"))));
  // Same origin means scheme, host and port together. Port 3001 is not 3000, so plain http is
  // refused here although the host is equal.
  EXPECT_FALSE(dev.isSafeLink(QUrl(QStringLiteral("http://localhost:3001/r"))));
  EXPECT_FALSE(dev.isSafeLink(QUrl(QStringLiteral("http://cdn.example/r.mp4"))));
  // User information in the address is refused even over https, where the host alone would have
  // passed.
  EXPECT_FALSE(dev.isSafeLink(QUrl(QStringLiteral("https://user:pw@cdn.example/r.mp4"))));
  EXPECT_FALSE(dev.isSafeLink(QUrl(QStringLiteral("file:///etc/passwd"))));
  // User information, query and fragment are left out, so neither the password nor the access
  // token reaches a log. Scheme, host, port and path remain to tell one server from another.
  EXPECT_EQ(meetLoggableUrl(QUrl(QStringLiteral("wss://u:p@media.example:7880/rtc?access_token=secret#x"))),
            QStringLiteral("wss://media.example:7880/rtc"));
}

TEST(MeetConfigTest, ParsesMeetingCodesFromTypedText) {
  // Surrounding spaces are ignored. A bare code needs at least six characters: "abcde" is refused
  // and "abcdef" taken. That minimum does not hold inside a link, where "ab1" is enough.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"  abc-defg-hij  ", "abc-defg-hij"},
      {"https://t.example/meet/m/abc-defg-hij?pwd=1", "abc-defg-hij"},
      {"see https://t.example/meet/m/ab1 now", "ab1"},  // inside a link, a short code is taken
      {"abcde", nullptr},
      {"abcdef", "abcdef"},
      {"two words", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const auto& [input, code] : cases) {
    SCOPED_TRACE(input);
    const auto parsed = MeetConfig::parseMeetingInput(QString::fromUtf8(input));
    // ASSERT, because the next line dereferences the optional, and doing that to an empty one is
    // undefined.
    ASSERT_EQ(parsed.has_value(), code != nullptr);
    if (code) EXPECT_EQ(*parsed, QString::fromUtf8(code));
  }
  // 64 characters is the longest code taken; one more gives no code at all.
  EXPECT_TRUE(MeetConfig::parseMeetingInput(QString(64, QLatin1Char('a'))).has_value());
  EXPECT_FALSE(MeetConfig::parseMeetingInput(QString(65, QLatin1Char('a'))).has_value());

  // A code in an address is held to a code's length, and only a meeting address gives one: an
  // https address with a host (http is joined over https), or one of the program's own.
  const QString link = QStringLiteral("https://t.example/meet/m/");
  // An optional equals a plain QString only when it holds that value, so this checks both that a
  // code was found and that it is complete.
  EXPECT_EQ(MeetConfig::parseMeetingInput(link + QString(64, QLatin1Char('a'))), QString(64, QLatin1Char('a')));
  // A code that is too long is refused whole. Cutting it to 64 characters would send the user to a
  // different meeting.
  EXPECT_FALSE(MeetConfig::parseMeetingInput(link + QString(65, QLatin1Char('a'))).has_value());
  EXPECT_FALSE(MeetConfig::parseMeetingInput(link + QString(100000, QLatin1Char('a'))).has_value());
  // The full stop that ends a sentence is not part of the code. The refused rows each contain
  // "/m/abc-123" as well, so finding that text is not enough: the scheme must be http, https or
  // tesmo, an address without a scheme is no link, user information is refused, and a match inside
  // the query does not count.
  const std::vector<std::pair<const char*, const char*>> addresses{
      {"http://t.example/meet/m/abc-123", "abc-123"},
      {"tesmo://meet/m/abc-123", "abc-123"},
      {"Join: https://t.example/meet/m/abc-123.", "abc-123"},
      {"javascript:alert(1)//meet/m/abc-123", nullptr},
      {"data:text/html,/m/abc-123", nullptr},
      {"file:///meet/m/abc-123", nullptr},
      {"ftp://t.example/meet/m/abc-123", nullptr},
      {"t.example/meet/m/abc-123", nullptr},
      {"https://user:pw@t.example/meet/m/abc-123", nullptr},
      {"https://t.example/?next=/m/abc-123", nullptr},
  };
  for (const auto& [input, code] : addresses) {
    SCOPED_TRACE(input);
    const auto parsed = MeetConfig::parseMeetingInput(QString::fromUtf8(input));
    ASSERT_EQ(parsed.has_value(), code != nullptr);
    if (code) EXPECT_EQ(*parsed, QString::fromUtf8(code));
  }
}

TEST(MeetFailureTest, AnswersMapToCodesByServerCodeThenMessageThenStatus) {
  struct Case {
    int status;
    const char* body;
    MeetFailureCode code;
    const char* message;
    const char* serverCode;  // null: none
  };
  // A recognised code wins over the status: " Declined By-Host " gives declined, though a bare 403
  // gives unauthorized. Matching ignores case and outer spaces, but serverCode keeps the text as
  // it came. A top-level code goes before the one nested in error. With no usable code the message
  // decides, so "The meeting has ended" beats status 400, and after that the status. An error that
  // is plain text serves as the message, and a numeric code is kept as text, 42 as "42".
  const std::vector<Case> cases{
      {404, R"({"error":{"code":"not-found","message":"Meeting not found"}})", MeetFailureCode::notFound, "Meeting not found", "not-found"},
      {409, R"({"code":"VERSION_CONFLICT","message":"Changed"})", MeetFailureCode::invalidRequest, "Changed", "VERSION_CONFLICT"},
      {403, R"({"code":" Declined By-Host "})", MeetFailureCode::declined, "Request failed", " Declined By-Host "},
      {400, R"({"message":"The meeting has ended"})", MeetFailureCode::roomEnded, "The meeting has ended", nullptr},
      {403, R"({"message":"Go away"})", MeetFailureCode::unauthorized, "Go away", nullptr},
      {403, R"({"message":" NOT ADMITTED "})", MeetFailureCode::notAdmitted, " NOT ADMITTED ", nullptr},
      {500, R"({"error":"boom"})", MeetFailureCode::server, "boom", nullptr},
      {502, R"({"message":"Meeting service returned an invalid response."})", MeetFailureCode::server,
       "Meeting service returned an invalid response.", nullptr},
      {429, R"({})", MeetFailureCode::rateLimited, "Request failed", nullptr},
      {418, R"({"code":42})", MeetFailureCode::invalidRequest, "Request failed", "42"},
      {302, R"({})", MeetFailureCode::unknown, "Request failed", nullptr},
      {401, R"({"code":"media_unavailable","error":{"code":"ignored"}})", MeetFailureCode::mediaUnavailable, "Request failed", "media_unavailable"},
      {400, R"({"code":"server error"})", MeetFailureCode::server, "Request failed", "server error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const MeetFailure f = MeetFailure::fromResponse(c.status, json(c.body));
    // The names are compared instead of the enum values so that a mismatch prints as words.
    EXPECT_EQ(meetFailureCodeName(f.code), meetFailureCodeName(c.code));
    EXPECT_EQ(f.message, QString::fromUtf8(c.message));
    EXPECT_EQ(f.statusCode, c.status);
    EXPECT_EQ(f.serverCode.has_value(), c.serverCode != nullptr);
    if (c.serverCode) EXPECT_EQ(*f.serverCode, QString::fromUtf8(c.serverCode));
  }
  const MeetFailure f = MeetFailure::fromResponse(404, json(R"({"message":"gone"})"));
  // The text form carries the code and the message but not the status.
  EXPECT_EQ(f.toString(), QStringLiteral("MeetException(notFound): gone"));
  // This form puts the enum's name in front, unlike the bare "notFound" inside toString.
  EXPECT_EQ(meetFailureCodeText(MeetFailureCode::rateLimited), QStringLiteral("MeetFailureCode.rateLimited"));
}

TEST(MeetTransportTest, BodiesBecomeMaps) {
  struct Case {
    QByteArray body;
    const char* map;
    bool invalid;
  };
  // Callers always get an object. A blank body is an empty one and counts as valid, an array or a
  // single value is wrapped under "data", and text that does not parse as a whole gives a fixed
  // message with the invalid flag set. A valid object followed by other text counts as unparsable
  // too.
  const std::vector<Case> cases{
      {"", "{}", false},
      {" \n ", "{}", false},
      {R"({"a":1})", R"({"a":1})", false},
      {"[1,2]", R"({"data":[1,2]})", false},
      {"\"text\"", R"({"data":"text"})", false},
      {"42", R"({"data":42})", false},
      {"<html>Bad gateway</html>", R"({"message":"Meeting service returned an invalid response."})", true},
      {"1,2", R"({"message":"Meeting service returned an invalid response."})", true},
      {"{\"a\":1} trailing", R"({"message":"Meeting service returned an invalid response."})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    // The status is 200 for every row, so the flag is shown to come from the body alone and not
    // from a failed request.
    const MeetTransportResponse r = HttpMeetTransport::decode(200, c.body);
    EXPECT_EQ(r.json, json(c.map));
    EXPECT_EQ(r.invalidBody, c.invalid);
  }
  // With the third argument true, even "{}", which parses, is reported as invalid.
  EXPECT_TRUE(HttpMeetTransport::decode(200, "{}", true).invalidBody);
}

// A large room packet is read off the window's thread; every packet still reaches the room in
// the order it came, a small one at once when nothing waits.
TEST(MeetRoomDataStreamTest, LargePacketsAreReadElsewhereAndEveryPacketKeepsItsPlace) {
  MeetRoomDataStream stream;
  QStringList seen;
  // Without a context object the lambda runs directly inside the emit. That lets the check after
  // the first packet see its event without waiting for anything.
  QObject::connect(&stream, &MeetRoomDataStream::received, [&](const MeetRoomDataEvent& e) {
    // Topic and text length are enough to tell the packets apart and keep the large one out of a
    // failure message.
    seen << e.topic + QLatin1Char(':') + QString::number(e.json.value(QStringLiteral("text")).toString().size());
  });
  // The JSON around the text, {"text":""}, adds 11 bytes, so packet(3) is 14 bytes long and
  // packet(large) is well past the limit measured in bytes.
  const auto packet = [](qsizetype textSize) {
    return QJsonDocument(QJsonObject{{"text", QString(textSize, QLatin1Char('w'))}}).toJson(QJsonDocument::Compact);
  };
  // One more than the limit. The broken packet below has exactly this many bytes, so it is a large
  // one too.
  const qsizetype large = MeetRoomDataStream::kReadHereBytes + 1;

  stream.addPacket(QStringLiteral("a"), packet(3));
  EXPECT_EQ(seen, QStringList{QStringLiteral("a:3")});  // at once
  stream.addPacket(QStringLiteral("b"), packet(large));
  stream.addPacket(QStringLiteral("c"), packet(4));
  stream.addPacket(QStringLiteral("d"), QByteArray(large, '['));  // not JSON: no event, no hold-up
  stream.addPacket(QStringLiteral("e"), packet(5));
  // Nothing more yet: the large one is read elsewhere and the later ones wait behind it.
  EXPECT_EQ(seen.size(), 1);
  // The four are b, c, d and e. The broken d is counted although it will never give an event, so
  // it has to leave the queue by itself or e would wait for ever.
  EXPECT_EQ(stream.waiting(), 4);
  // The wait is on the queue and not on the number of events, because d adds none.
  ASSERT_TRUE(testenv::waitUntil([&] { return stream.waiting() == 0; }));
  // The outer parentheses are needed: the preprocessor does not respect braces, and the commas in
  // the list would split the macro's arguments.
  EXPECT_EQ(seen, (QStringList{QStringLiteral("a:3"), QStringLiteral("b:%1").arg(large), QStringLiteral("c:4"), QStringLiteral("e:5")}));

  // Closed while one is read: nothing is delivered after.
  stream.addPacket(QStringLiteral("f"), packet(large));
  stream.close();
  // The condition never holds, so only the 300 ms limit ends this wait. It gives the reading of f,
  // begun before close, time to finish and be delivered if close had not stopped it.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(seen.size(), 4);
}

TEST(MeetCapabilitiesTest, CompatibilityNeedsVersionHealthAndTheBaseFeatures) {
  // The baseline that passes: the documents further down each differ from it in one point.
  const char* full = R"({"available":true,"apiVersion":"v1","gatewayHealthy":true,
      "features":["audio","video","screenShare","waitingRoom","moderation","chat"]})";
  EXPECT_TRUE(MeetCapabilities::fromJson(json(full)).supports(QStringLiteral("chat")));
  EXPECT_FALSE(MeetCapabilities::fromJson(json(full)).supports(QStringLiteral("whiteboard")));
  // Each document still lists "chat", so the refusal can only come from the one broken condition:
  // the version is "v1.0", the gateway is unhealthy, "moderation" is missing, or available is the
  // text "true" and not a boolean. One unmet condition turns every feature off, including those
  // listed.
  const std::vector<const char*> incompatible{
      R"({"available":true,"apiVersion":"v1.0","gatewayHealthy":true,"features":["audio","video","screenShare","waitingRoom","moderation","chat"]})",
      R"({"available":true,"apiVersion":"v1","gatewayHealthy":false,"features":["audio","video","screenShare","waitingRoom","moderation","chat"]})",
      R"({"available":true,"apiVersion":"v1","gatewayHealthy":true,"features":["audio","video","screenShare","waitingRoom","chat"]})",
      R"({"available":"true","apiVersion":"v1","gatewayHealthy":true,"features":["audio","video","screenShare","waitingRoom","moderation","chat"]})",
  };
  for (const char* doc : incompatible) {
    SCOPED_TRACE(doc);
    EXPECT_FALSE(MeetCapabilities::fromJson(json(doc)).supports(QStringLiteral("chat")));
  }
  // The second accepted shape: enabled stands for available and version for apiVersion, with the
  // number 1 turned into the text "1". Features given as an object count only where their value is
  // true, so whiteboard is left out.
  const MeetCapabilities alt = MeetCapabilities::fromJson(json(R"({"enabled":true,"version":1,"features":{"chat":true,"whiteboard":false}})"));
  EXPECT_TRUE(alt.available);
  EXPECT_EQ(alt.apiVersion, QStringLiteral("1"));
  EXPECT_EQ(alt.features, QSet<QString>{QStringLiteral("chat")});
  EXPECT_EQ(MeetCapabilities::fromJson({}), MeetCapabilities());
}

TEST(MeetJsonTest, LenientNumbersAndTexts) {
  struct Case {
    QJsonValue value;
    std::optional<qint64> integer;
    std::optional<double> number;
  };
  // Fractions are cut toward zero, so -3.9 gives -3 and "2.75" gives 2. Numbers inside text are
  // trimmed and accepted, while booleans, objects and null are not numbers. The last row lies just
  // past the largest 64-bit integer, about 9.22e18: the double survives and the integer does not.
  const std::vector<Case> cases{
      {3.9, 3, 3.9},
      {-3.9, -3, -3.9},
      {QStringLiteral(" 42 "), 42, 42.0},
      {QStringLiteral("2.75"), 2, 2.75},
      {QStringLiteral("NaN"), std::nullopt, std::nullopt},
      {QStringLiteral("Infinity"), std::nullopt, std::nullopt},
      {QStringLiteral("abc"), std::nullopt, std::nullopt},
      {true, std::nullopt, std::nullopt},
      {QJsonObject(), std::nullopt, std::nullopt},
      {QJsonValue(), std::nullopt, std::nullopt},
      // Beyond the range of a 64-bit integer: no integer (never a conversion of 1e300).
      {1e300, std::nullopt, 1e300},
      {QStringLiteral("-1e300"), std::nullopt, -1e300},
      {9.3e18, std::nullopt, 9.3e18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(meetTextForm(c.value).toStdString());
    EXPECT_EQ(asJsonIntOrNull(c.value), c.integer);
    // The rows with "NaN" and "Infinity" enter neither branch, so for them only the integer
    // reading is checked.
    if (c.number) {
      // A missing double turns into -1, a value that no row expects, so it fails the comparison
      // instead of throwing.
      EXPECT_DOUBLE_EQ(asJsonDoubleOrNull(c.value).value_or(-1), *c.number);
    } else if (!c.value.isString() || c.value.toString() == QLatin1String("abc")) {
      EXPECT_FALSE(asJsonDoubleOrNull(c.value).has_value());
    }
  }
  // The second argument is what a caller gets when the value holds no integer.
  EXPECT_EQ(asJsonInt(QStringLiteral("x"), 7), 7);
  // A whole double is written without a decimal part. That keeps a numeric code or version such as
  // 1 from turning into "1.0".
  EXPECT_EQ(meetTextForm(12.0), QStringLiteral("12"));
  EXPECT_EQ(meetTextForm(2.5), QStringLiteral("2.5"));
  EXPECT_EQ(meetTextForm(false), QStringLiteral("false"));
  EXPECT_EQ(meetTextForm(QJsonValue()), QString());
}

TEST(MeetRoomRecordsTest, LookupLobbyAndOffsets) {
  struct Case {
    const char* body;
    bool joinable;
    bool awaitingHost;
    bool malformed;
  };
  // A room that exists and has no status can be joined. "not_started" means waiting for the host,
  // and "ended" means neither. A null exists reads as false, but the text "true" makes the record
  // malformed, as does a title that is a number, even when exists is fine.
  const std::vector<Case> cases{
      {R"({"exists":true})", true, false, false},
      {R"({"exists":true,"status":"not_started"})", false, true, false},
      {R"({"exists":true,"status":"ended"})", false, false, false},
      {R"({"exists":false,"status":"live"})", false, false, false},
      {R"({"exists":null,"status":"live"})", false, false, false},
      {R"({"exists":"true"})", false, false, true},
      {R"({"exists":true,"title":5})", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto [lookup, error] = readRecord<RoomLookup>(c.body, [](MeetRecordReader& r) { return RoomLookup::read(r); });
    EXPECT_EQ(!error.isEmpty(), c.malformed) << error;
    // The fields of a malformed record are not to be relied on, so the expected values in those
    // rows are not compared.
    if (c.malformed) continue;
    EXPECT_EQ(lookup.joinable(), c.joinable);
    EXPECT_EQ(lookup.awaitingHost(), c.awaitingHost);
  }

  // A lobby needs a kind; then every part is read on its own.
  EXPECT_FALSE(MeetWebinarLobby::read(json(R"({"presenterName":"Ann","banner":{"sha256":"ab"}})")));
  // A kind of only spaces counts as none, and the whole lobby is refused although a presenter is
  // named.
  EXPECT_FALSE(MeetWebinarLobby::read(json(R"({"kind":"  ","presenterName":"Ann"})")));
  // Once the kind is there, a bad part is dropped without losing the rest. Texts are trimmed and
  // blank ones count as absent, which removes the presenter and the banner. Of the four socials
  // only the https one remains: ftp, an unparsable address and a bare number are skipped.
  const auto lobby = MeetWebinarLobby::read(json(R"({"kind":"webinar","presenterName":"  ",
      "startsAt":" 2031-09-30T15:00:00+05:30 ","timezone":" Asia/Kolkata ",
      "socials":[{"url":" https://x.example/p ","key":" x ","label":"X"},{"url":"ftp://x.example"},{"url":"::not a uri"},7],
      "banner":{"sha256":"  "},"photo":{"sha256":" f00 ","mime":"image/png"}})"));
  ASSERT_TRUE(lobby);
  EXPECT_FALSE(lobby->presenterName);
  ASSERT_TRUE(lobby->startsAt);
  EXPECT_EQ(lobby->startsAt->timeSpec(), Qt::UTC);
  // 15:00 at +05:30 is 09:30 UTC on the same day.
  EXPECT_EQ(lobby->startsAt->toString(Qt::ISODate), QStringLiteral("2031-09-30T09:30:00Z"));
  // Conversion to UTC loses the offset of the original text, so it is kept beside the time: 5 × 60
  // + 30 = 330 minutes.
  EXPECT_EQ(lobby->startsAtOffsetMinutes, 330);
  EXPECT_EQ(lobby->timezone, QStringLiteral("Asia/Kolkata"));
  // ASSERT, because first() must not be called on an empty list.
  ASSERT_EQ(lobby->socials.size(), 1);
  EXPECT_EQ(lobby->socials.first(), (MeetLobbySocial{QStringLiteral("https://x.example/p"), QStringLiteral("x"), QStringLiteral("X")}));
  EXPECT_FALSE(lobby->banner);
  EXPECT_EQ(lobby->photo, MeetLobbyImage{QStringLiteral("f00")});
  EXPECT_TRUE(lobby->hasContent());
  // A kind alone makes a valid lobby with nothing to show. The empty startsAt counts as absent and
  // does not make the record fail.
  EXPECT_FALSE(MeetWebinarLobby::read(json(R"({"kind":"webinar","startsAt":""})"))->hasContent());

  // Only the form with a colon, or a z in either place of a UTC mark, gives an offset: -08:00 is
  // -480. "+0530" and a time without an offset give none, which is different from 0 for z: the one
  // is unknown, the other is UTC.
  const std::vector<std::pair<const char*, std::optional<int>>> offsets{
      {"2031-01-01T10:00:00+05:30", 330}, {"2031-01-01T10:00:00-08:00", -480}, {"2031-01-01T10:00:00z", 0},
      {"2031-01-01T10:00:00+0530", std::nullopt}, {"", std::nullopt}, {"2031-01-01T10:00:00", std::nullopt}};
  for (const auto& [text, minutes] : offsets) EXPECT_EQ(meetParseUtcOffset(QString::fromUtf8(text)), minutes) << text;
}

TEST(MeetRoomRecordsTest, TokensMeetingsWaitingGuestsAndAdmission) {
  struct TokenCase {
    const char* body;
    bool malformed;
  };
  // A token and a server address are both required. The address comes from serverUrl, or from url
  // when serverUrl is missing or null. A serverUrl of the wrong type, such as 42, does not fall
  // back but makes the record malformed, and so does mediaLocks given as an array.
  const std::vector<TokenCase> tokens{
      {R"({"token":"t","serverUrl":"wss://media.example"})", false},
      {R"({"token":"t","url":"wss://media.example:7880"})", false},
      {R"({"token":"t","serverUrl":null,"url":"wss://media.example"})", false},
      {R"({"token":"t"})", true},
      {R"({"serverUrl":"wss://media.example"})", true},
      {R"({"token":"t","serverUrl":42})", true},
      {R"({"token":"t","serverUrl":"wss://media.example","mediaLocks":[]})", true},
      // The media server is reached over secure WebSocket; plain ws only on this machine.
      {R"({"token":"t","serverUrl":"ws://media.example"})", true},
      {R"({"token":"t","serverUrl":"https://media.example"})", true},
      {R"({"token":"t","serverUrl":"ws://127.0.0.1:7880"})", false},
  };
  for (const TokenCase& c : tokens) {
    SCOPED_TRACE(c.body);
    const auto [token, error] = readRecord<MeetToken>(c.body, [](MeetRecordReader& r) { return MeetToken::read(r); });
    EXPECT_EQ(!error.isEmpty(), c.malformed) << error;
  }
  const auto [token, error] = readRecord<MeetToken>(
      R"({"token":"t","url":"wss://m.example","policy":{"cameraLocked":true},"reviewToken":"rv"})",
      [](MeetRecordReader& r) { return MeetToken::read(r); });
  EXPECT_EQ(token.serverUrl, QStringLiteral("wss://m.example"));
  // A missing participantId is an empty text and missing locks are the default ones; only the
  // token and the address are demanded.
  EXPECT_EQ(token.participantId, QString());
  EXPECT_EQ(token.mediaLocks, MeetMediaLocks());
  // ASSERT, because the policy is optional and the next line reads through it.
  ASSERT_TRUE(token.policy);
  EXPECT_TRUE(token.policy->cameraLocked);
  EXPECT_EQ(token.reviewToken, QStringLiteral("rv"));

  struct ActiveCase {
    const char* body;
    int count;
    const char* code;
  };
  // A count is taken from a whole number or from text, so "4" gives 4. Unlike the lenient integer
  // reading, 3.5 is not cut to 3 but gives 0, as "x" does, and none of these makes the record
  // malformed. The meeting code is taken from joinUrl, and meetingId stands in when that is empty
  // or missing.
  const std::vector<ActiveCase> active{
      {R"({"meetingId":"m1","participantCount":3,"joinUrl":"https://t.example/meet/m/abc-defg-hij"})", 3, "abc-defg-hij"},
      {R"({"meetingId":"m1","participantCount":"4","joinUrl":""})", 4, "m1"},
      {R"({"meetingId":"m1","participantCount":3.5})", 0, "m1"},
      {R"({"meetingId":"m1","participantCount":"x"})", 0, "m1"},
  };
  for (const ActiveCase& c : active) {
    SCOPED_TRACE(c.body);
    const auto [m, e] = readRecord<ActiveMeeting>(c.body, [](MeetRecordReader& r) { return ActiveMeeting::read(r); });
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(m.participantCount, c.count);
    EXPECT_EQ(m.meetingCode, QString::fromUtf8(c.code));
  }
  // These three bodies each hold a known field but lack a required one, and the error says so. A
  // record without its identity would be useless to the code that joins or polls by it.
  EXPECT_FALSE(readRecord<ActiveMeeting>(R"({"title":"x"})", [](MeetRecordReader& r) { return ActiveMeeting::read(r); }).second.isEmpty());
  EXPECT_FALSE(readRecord<CreatedMeeting>(R"({"joinUrl":"x"})", [](MeetRecordReader& r) { return CreatedMeeting::read(r); }).second.isEmpty());
  EXPECT_FALSE(readRecord<JoinRequestResult>(R"({"guestToken":"g"})", [](MeetRecordReader& r) { return JoinRequestResult::read(r); }).second.isEmpty());

  // Both forms of the waiting list, sorted by request time.
  const auto waiting = [](const char* body, bool acceptArray) {
    // The flag tells whether the array form is accepted besides the object form; with false an
    // array reads as an empty list.
    return readRecord<QList<WaitingGuest>>(body, [acceptArray](MeetRecordReader& r) { return meetReadWaitingList(r, acceptArray); });
  };
  // The guest who asked at 20 comes first in the body, yet the one from 10 leads the result. The
  // bare 3 is skipped, a missing name becomes "Guest" and a missing address is empty.
  const auto [fromArray, e1] = waiting(R"({"waiting":[{"participantId":"b","requestedAt":20},{"participantId":"a","name":"Ann","email":"a@x","requestedAt":10},3]})", true);
  EXPECT_TRUE(e1.isEmpty());
  EXPECT_EQ(fromArray, (QList<WaitingGuest>{{QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("a@x"), 10},
                                            {QStringLiteral("b"), QStringLiteral("Guest"), QString(), 20}}));
  // In the object form the key is the participant id. The time may be text, and "20" still sorts
  // after 10 as a number.
  const auto [fromObject, e2] = waiting(R"({"waiting":{"b":{"requestedAt":"20"},"a":{"requestedAt":10,"name":"Ann"}}})", false);
  EXPECT_TRUE(e2.isEmpty());
  ASSERT_EQ(fromObject.size(), 2);
  EXPECT_EQ(fromObject.at(0).participantId, QStringLiteral("a"));
  EXPECT_EQ(fromObject.at(1).name, QStringLiteral("Guest"));
  EXPECT_TRUE(waiting(R"({"waiting":[{"participantId":"a"}]})", false).first.isEmpty());  // guest read: object only
  // An entry that is an object but has no id makes the list malformed, whereas the bare number in
  // the array above was only skipped.
  EXPECT_FALSE(waiting(R"({"waiting":[{"name":"no id"}]})", true).second.isEmpty());
  // In the object form an entry that is not an object is an error, because its key already names a
  // guest.
  EXPECT_FALSE(waiting(R"({"waiting":{"a":"not an object"}})", true).second.isEmpty());
  EXPECT_TRUE(waiting(R"({"waiting":"nobody"})", true).first.isEmpty());

  const auto admission = [](const char* body) {
    return readRecord<AdmissionOutcome>(body, [](MeetRecordReader& r) { return AdmissionOutcome::read(r); }).first;
  };
  // Only the boolean true in already means that this decision changed nothing. The text "true" on
  // the next line is not taken for it, and the outcome counts as applied.
  EXPECT_FALSE(admission(R"({"already":true,"decision":"admitted"})").applied);
  EXPECT_TRUE(admission(R"({"already":"true","decision":"admitted"})").applied);
  EXPECT_TRUE(admission(R"({"decision":"admitted"})").isAdmitted());
  // The decision is compared exactly, so a different case does not admit anyone; neither does a
  // missing decision.
  EXPECT_FALSE(admission(R"({"decision":"Admitted"})").isAdmitted());
  EXPECT_FALSE(admission(R"({})").isAdmitted());

  MeetLaunchRequest a{MeetLaunchKind::start, std::nullopt, QStringLiteral("Board"), QStringLiteral("ref"),
                      QStringLiteral("scheduled"), MeetMediaPolicy(), true};
  MeetLaunchRequest b = a;
  EXPECT_EQ(a, b);
  // Equal requests must have equal hashes, or a lookup in a QHash or QSet would miss them.
  EXPECT_EQ(qHash(a), qHash(b));
  // autoRun is part of the comparison, so two requests that differ only in it are not merged.
  b.autoRun = false;
  EXPECT_NE(a, b);
  EXPECT_EQ(meetRoleWireValue(MeetParticipantRole::cohost), QStringLiteral("cohost"));
  // Only the cohost role is shown to have a wire value of its own here; the host goes out as a
  // plain participant.
  EXPECT_EQ(meetRoleWireValue(MeetParticipantRole::host), QStringLiteral("participant"));
}

TEST(MeetPolicyTest, ReadingDefaultsClampAndPatch) {
  const MeetMediaPolicy defaults = MeetMediaPolicy::fromJson({});
  EXPECT_EQ(defaults, MeetMediaPolicy());
  EXPECT_EQ(defaults.version, 1);
  EXPECT_TRUE(defaults.cameraRequestsAllowed && defaults.microphoneRequestsAllowed && defaults.cohostsMayManageMedia);
  EXPECT_FALSE(defaults.cameraLocked || defaults.microphoneLocked || defaults.chatLocked || defaults.autoAdmit ||
               defaults.whiteboardLocked);
  EXPECT_EQ(defaults.hideParticipantNames, MeetNameVisibility::off);
  EXPECT_EQ(defaults.joinRequestSoundRepeats, 1);

  struct Case {
    const char* body;
    std::function<bool(const MeetMediaPolicy&)> check;
  };
  // A value of the wrong type gives the field's default, which is why "no" leaves requests allowed
  // and "true" leaves the camera unlocked. Repeats are held to 0 to 3, so 7 gives 3 and -2 gives
  // 0. But 1e300 is no integer at all, so it takes the default 1 and not the upper bound. Likewise
  // a version of 1e12, more than 32 bits hold, stays 1. Name visibility is matched with exact
  // case.
  const std::vector<Case> cases{
      {R"({"cameraRequestsAllowed":null})", [](auto& p) { return p.cameraRequestsAllowed; }},
      {R"({"cameraRequestsAllowed":"no"})", [](auto& p) { return p.cameraRequestsAllowed; }},
      {R"({"cameraRequestsAllowed":false})", [](auto& p) { return !p.cameraRequestsAllowed; }},
      {R"({"cameraLocked":"true"})", [](auto& p) { return !p.cameraLocked; }},
      {R"({"joinRequestSoundRepeats":7})", [](auto& p) { return p.joinRequestSoundRepeats == 3; }},
      {R"({"joinRequestSoundRepeats":-2})", [](auto& p) { return p.joinRequestSoundRepeats == 0; }},
      {R"({"joinRequestSoundRepeats":" 2 "})", [](auto& p) { return p.joinRequestSoundRepeats == 2; }},
      {R"({"joinRequestSoundRepeats":1e300})", [](auto& p) { return p.joinRequestSoundRepeats == 1; }},
      {R"({"hideParticipantNames":"Participants"})", [](auto& p) { return p.hideParticipantNames == MeetNameVisibility::off; }},
      {R"({"hideParticipantNames":"everyone"})", [](auto& p) { return p.hideParticipantNames == MeetNameVisibility::everyone; }},
      {R"({"version":"7"})", [](auto& p) { return p.version == 7; }},
      {R"({"version":1e12})", [](auto& p) { return p.version == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_TRUE(c.check(MeetMediaPolicy::fromJson(json(c.body))));
  }

  // Fields not named here keep their values. Designated initialisers must follow the order in
  // which the fields are declared.
  MeetMediaPolicy changed = defaults.copyWith({.cameraLocked = true, .joinRequestSoundRepeats = 9});
  EXPECT_EQ(changed.joinRequestSoundRepeats, 9);  // copyWith does not clamp
  EXPECT_TRUE(changed.cameraLocked);
  const QJsonObject patch = changed.toPatch();
  // The version is left out of a patch, so the patch holds the ten editable settings and nothing
  // else.
  EXPECT_FALSE(patch.contains(QStringLiteral("version")));
  EXPECT_EQ(patch.size(), 10);
  EXPECT_EQ(patch.value(QStringLiteral("hideParticipantNames")), QStringLiteral("off"));
  EXPECT_EQ(patch.value(QStringLiteral("joinRequestSoundRepeats")), 9);
  MeetMediaPolicy newer = defaults;
  // The version alone makes two policies differ, so an update that changes no setting is still
  // noticed as new.
  newer.version = 2;
  EXPECT_NE(newer, defaults);
  // Unequal values may share a hash in general; this pair does not, which shows that the version
  // goes into the hash.
  EXPECT_NE(qHash(newer), qHash(defaults));
}

TEST(MeetPolicyTest, FormRowsDefaultsConfirmationAndApply) {
  const auto keys = [](const QList<MeetPolicyField>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.key;
    return out;
  };
  // The order is checked as well as the keys, since the rows are listed in it.
  EXPECT_EQ(keys(kMeetPolicyFields()),
            (QStringList{"cameraLocked", "microphoneLocked", "cameraRequestsAllowed", "microphoneRequestsAllowed",
                         "autoAdmit", "cohostsMayManageMedia", "hideParticipantNames", "chatLocked", "whiteboardLocked",
                         "joinRequestSoundRepeats"}));
  // With no feature supported, two of the ten rows disappear. Supporting "chat" brings back one,
  // the chat lock, and makes nine.
  EXPECT_EQ(meetPolicyFieldsFor([](const QString&) { return false; }).size(), 8);
  const auto chatOnly = meetPolicyFieldsFor([](const QString& f) { return f == QLatin1String("chat"); });
  EXPECT_EQ(chatOnly.size(), 9);
  EXPECT_TRUE(keys(chatOnly).contains(QStringLiteral("chatLocked")));

  const QJsonObject defaults = meetPolicyDefaults();
  EXPECT_EQ(defaults.value(QStringLiteral("hideParticipantNames")), QStringLiteral("off"));
  EXPECT_EQ(defaults.value(QStringLiteral("joinRequestSoundRepeats")), 1);
  // The form's defaults and the policy's own must agree, or an untouched form would show settings
  // the meeting does not have.
  EXPECT_EQ(MeetMediaPolicy::fromJson(defaults), MeetMediaPolicy());

  // An unknown key gives an empty row, so a misspelt key in a check below shows up as a wrong
  // value and not as a crash.
  const auto row = [](const char* key) {
    for (const auto& r : kMeetPolicyFields()) {
      if (r.key == QLatin1String(key)) return r;
    }
    return MeetPolicyField();
  };
  EXPECT_EQ(row("cameraLocked").confirmMessage,
            QStringLiteral("Every participant\u2019s camera will be turned off, and they will not be able to turn it back "
                           "on until you allow it."));
  // Confirmation depends on the direction: turning the lock on acts on everyone's camera and asks
  // first, turning it off does not.
  EXPECT_TRUE(row("cameraLocked").needsConfirmation(true));
  EXPECT_FALSE(row("cameraLocked").needsConfirmation(false));
  EXPECT_EQ(row("autoAdmit").confirmTitle, QStringLiteral("Let everyone in?"));
  EXPECT_FALSE(row("cameraRequestsAllowed").needsConfirmation(false));
  EXPECT_TRUE(row("cohostsMayManageMedia").hostOnly);
  EXPECT_EQ(row("chatLocked").choices.at(1).label, QStringLiteral("Host and co-host only"));
  QStringList soundLabels;
  for (const auto& c : row("joinRequestSoundRepeats").choices) soundLabels << c.label;
  // The four labels match the range the policy allows, 0 to 3 repeats.
  EXPECT_EQ(soundLabels, (QStringList{"Off", "Once", "Twice", "3 times"}));

  const MeetMediaPolicy p;
  // apply returns a changed copy; p is const and serves unchanged for all the checks that follow.
  EXPECT_TRUE(row("cameraLocked").apply(p, true).cameraLocked);
  EXPECT_FALSE(row("cameraLocked").apply(p, QStringLiteral("true")).cameraLocked);
  // A row holds its value to the range, 9 becoming 3, where copyWith would have kept the 9.
  EXPECT_EQ(row("joinRequestSoundRepeats").apply(p, 9).joinRequestSoundRepeats, 3);
  // 2.5 is not a whole number, so the current value 1 stays; it is not rounded to 2 or 3.
  EXPECT_EQ(row("joinRequestSoundRepeats").apply(p, 2.5).joinRequestSoundRepeats, 1);
  EXPECT_EQ(row("hideParticipantNames").apply(p, QStringLiteral("participants")).hideParticipantNames,
            MeetNameVisibility::participants);
  EXPECT_EQ(row("joinRequestSoundRepeats").read(p.copyWith({.joinRequestSoundRepeats = 2})), 2);
  // Editing a setting leaves the version as it was.
  EXPECT_EQ(row("cameraLocked").apply(p, true).version, p.version);
}

TEST(MeetPolicyTest, RosterAndRequests) {
  const auto [entry, e1] = readRecord<MeetRosterEntry>(R"({"participantId":"p1"})", [](MeetRecordReader& r) { return MeetRosterEntry::read(r); });
  EXPECT_TRUE(e1.isEmpty());
  // A roster entry is readable with only an id: the name, the role and the grants have defaults,
  // and the alias stays absent.
  EXPECT_EQ(entry.displayName, QStringLiteral("Guest"));
  EXPECT_EQ(entry.role, QStringLiteral("participant"));
  EXPECT_EQ(entry.grants, MeetMediaLocks());
  EXPECT_FALSE(entry.alias);
  EXPECT_FALSE(readRecord<MeetRosterEntry>(R"({"grants":true})", [](MeetRecordReader& r) { return MeetRosterEntry::read(r); }).second.isEmpty());

  const auto access = readRecord<MeetMediaAccessRequest>(R"({"source":"Camera"})", [](MeetRecordReader& r) { return MeetMediaAccessRequest::read(r); }).first;
  // The source is matched with exact case. "Camera" is not recognised and falls back to the
  // microphone.
  EXPECT_EQ(access.source, MeetMediaSourceKind::microphone);
  EXPECT_EQ(access.participantName, QStringLiteral("Participant"));
  // A time that no integer can hold makes the record malformed, while the missing time in the
  // check above is tolerated by the reading.
  EXPECT_FALSE(readRecord<MeetMediaAccessRequest>(R"({"expiresAt":1e300})", [](MeetRecordReader& r) { return MeetMediaAccessRequest::read(r); }).second.isEmpty());

  // The time is taken once, so the second of margin added below is measured against the same
  // instant and a slow machine cannot make the request expire.
  const QDateTime now = QDateTime::currentDateTime();
  const auto enable = [](const QString& body) {
    MeetRecordReader r(QJsonDocument::fromJson(body.toUtf8()).object());
    const MeetMediaEnableRequest q = MeetMediaEnableRequest::read(r);
    return std::make_pair(q, r.error());
  };
  // A request that carries no expiry counts as already expired, so it cannot stay open without
  // end.
  EXPECT_TRUE(enable(QStringLiteral(R"({"source":"camera"})")).first.expired(now));
  const auto soon = enable(QStringLiteral(R"({"source":"camera","expiresAt":%1})").arg(now.toMSecsSinceEpoch() + 1000)).first;
  EXPECT_FALSE(soon.expired(now));
  EXPECT_EQ(soon.source, MeetMediaSource::camera);
  EXPECT_EQ(soon.requesterName, QStringLiteral("Moderator"));
  // The limit is 8,640,000,000,000,000 ms, or 100 million days, on either side of the epoch. One
  // millisecond beyond it is malformed; the limit itself is accepted on the next line.
  EXPECT_FALSE(enable(QStringLiteral(R"({"expiresAt":-8640000000000001})")).second.isEmpty());
  EXPECT_TRUE(enable(QStringLiteral(R"({"expiresAt":8640000000000000})")).second.isEmpty());

  MeetRecordReader view(json(R"({"policy":null,"mediaLocks":{"camera":true}})"));
  const MeetPolicyView v = MeetPolicyView::read(view);
  // A null policy is treated like a missing one and gives the defaults. The loop below shows that
  // any other value that is not an object makes the view malformed.
  EXPECT_FALSE(view.malformed());
  EXPECT_EQ(v.policy, MeetMediaPolicy());
  EXPECT_TRUE(v.mediaLocks.camera);
  for (const char* bad : {R"({"policy":[]})", R"({"grants":1})", R"({"mediaLocks":"x"})"}) {
    MeetRecordReader r(json(bad));
    // The returned view is dropped on purpose: only the state left in the reader is checked.
    MeetPolicyView::read(r);
    EXPECT_TRUE(r.malformed()) << bad;
  }
  MeetRecordReader update(json(R"({"policy":{"version":3},"changed":"cameraLocked"})"));
  MeetPolicyUpdate::read(update);
  EXPECT_TRUE(update.malformed());
}

TEST(MeetHistoryRecordsTest, EntriesRecordingsSummariesAndReviews) {
  const auto entry = [](const char* body) {
    return readRecord<MeetCollaborationHistoryEntry>(body, [](MeetRecordReader& r) { return MeetCollaborationHistoryEntry::read(r); }).first;
  };
  // The title falls back to the slug and then to "Meeting", so an entry always has something to
  // show.
  EXPECT_EQ(entry(R"({})").title, QStringLiteral("Meeting"));
  EXPECT_EQ(entry(R"({"slug":"design-review"})").title, QStringLiteral("design-review"));
  EXPECT_EQ(entry(R"({"title":"Sync","slug":"s"})").title, QStringLiteral("Sync"));
  // Only a boolean true sets the flag; the text "true" does not.
  EXPECT_FALSE(entry(R"({"hasChat":"true"})").hasChat);
  EXPECT_TRUE(entry(R"({"hasChat":true,"startedAt":"2024-04-01T10:00:00Z"})").hasChat);
  EXPECT_EQ(entry(R"({"startedAt":"2024-04-01T10:00:00Z"})").startedAt, QDateTime(QDate(2024, 4, 1), QTime(10, 0), Qt::UTC));
  // A date that cannot be parsed is left absent and is not replaced by some other time.
  EXPECT_FALSE(entry(R"({"startedAt":"yesterday"})").startedAt);

  const auto recording = [](const char* body) {
    return readRecord<MeetRecording>(body, [](MeetRecordReader& r) { return MeetRecording::read(r); });
  };
  EXPECT_EQ(recording(R"({"id":"r"})").first.fileName, QStringLiteral("meeting-recording.mp4"));
  EXPECT_FALSE(recording(R"({"failureCode":5})").second.isEmpty());
  // The name offered in the save dialog never carries a path.
  const std::vector<std::pair<const char*, const char*>> names{
      {"Weekly sync.mp4", "Weekly sync.mp4"},
      {"recordings/2024/Weekly sync.mp4", "Weekly sync.mp4"},
      {"..\\..\\evil.mp4", "evil.mp4"},
      {"../", "meeting-recording.mp4"},
      {"..", "meeting-recording.mp4"},
      {" a\tb.mp4 ", "a_b.mp4"},
  };
  for (const auto& [name, safe] : names) {
    // The name is set on the record directly, so the cleaning is shown to belong to saveFileName
    // and not to the reading.
    MeetRecording r;
    r.fileName = QString::fromUtf8(name);
    EXPECT_EQ(r.saveFileName(), QString::fromUtf8(safe)) << name;
  }

  const auto summary = [](const char* body) {
    return readRecord<MeetSummary>(body, [](MeetRecordReader& r) { return MeetSummary::read(r); });
  };
  EXPECT_EQ(summary(R"({})").first.status, QStringLiteral("unavailable"));
  EXPECT_EQ(summary(R"({"status":"ready","plainText":"Done."})").first.plainText, QStringLiteral("Done."));
  // An array where an object is expected is an error, whereas a missing status above only gives
  // "unavailable".
  EXPECT_FALSE(summary(R"({"structured":[1]})").second.isEmpty());
  const auto review = readRecord<MeetReview>(R"({"rating":"4","participantName":"Bob"})", [](MeetRecordReader& r) { return MeetReview::read(r); }).first;
  // The rating may arrive as text.
  EXPECT_EQ(review.rating, 4);
  EXPECT_EQ(review.comment, QString());
  EXPECT_EQ(review.participantName, QStringLiteral("Bob"));
}

TEST(MeetServiceAddressTest, ControlPlaneUriAndSameOrigin) {
  struct Case {
    const char* input;
    const char* uri;  // null: cannot be built
  };
  // An address without a scheme gets https. Whatever path, query and fragment it had is replaced
  // by /meet/api/v1, and the port stays. An explicit http is kept here even for a remote host; it
  // is the configuration made from the address that refuses it. No host means no address.
  const std::vector<Case> cases{
      {"tenant.example", "https://tenant.example/meet/api/v1"},
      {"  tenant.example  ", "https://tenant.example/meet/api/v1"},
      {"https://tenant.example/meet/m/abc-123?x=1#f", "https://tenant.example/meet/api/v1"},
      {"tenant.example:9443", "https://tenant.example:9443/meet/api/v1"},
      {"http://tenant.example", "http://tenant.example/meet/api/v1"},
      {"", nullptr},
      {"https://", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto uri = MeetService::controlPlaneUri(QString::fromUtf8(c.input));
    ASSERT_EQ(uri.has_value(), c.uri != nullptr);
    if (uri) EXPECT_EQ(uri->toString(), QString::fromUtf8(c.uri));
  }
  // Hosts are compared without regard to case and the path plays no part, so a meeting link
  // matches the bare server name.
  EXPECT_TRUE(MeetService::sameMeetOrigin(QStringLiteral("tenant.example"), QStringLiteral("https://TENANT.example/meet/m/x")));
  // Without a port https means 443, which differs from 8443.
  EXPECT_FALSE(MeetService::sameMeetOrigin(QStringLiteral("tenant.example"), QStringLiteral("tenant.example:8443")));
  EXPECT_FALSE(MeetService::sameMeetOrigin(QStringLiteral("tenant.example"), QStringLiteral("other.example")));
  // http to a remote host gives no configuration at all, so nothing matches it.
  EXPECT_FALSE(MeetService::sameMeetOrigin(QStringLiteral("http://tenant.example"), QStringLiteral("http://tenant.example")));
  EXPECT_TRUE(MeetService::sameMeetOrigin(QStringLiteral("http://localhost:3000"), QStringLiteral("http://localhost:3000/x")));
}

// Hands out a fixed token without waiting and counts how often it was asked, so a test can show
// that a call stopped before it needed credentials.
class CountingProvider : public MeetCredentialProvider {
 public:
  QCoro::Task<std::optional<QString>> accessToken(bool) override {
    ++asked;
    co_return QStringLiteral("t");
  }
  int asked = 0;
};

TEST(TesmoMeetClientTest, DisposeEndsTheStreamAndLaterCallsFailAsClosedWithoutAnEvent) {
  auto provider = std::make_shared<CountingProvider>();
  auto delegate = std::make_shared<TesmoMeetAttachmentDelegate>();
  TesmoMeetClient client(config("https://127.0.0.1:1/meet/api/v1"), provider, delegate);
  // The spy has to exist before the first event, as it records only what is emitted after it is
  // connected.
  QSignalSpy events(&client, &TesmoMeetClient::events);
  client.emitEvent(MeetEvent::connection(QStringLiteral("m1"), MeetConnectionState::connected));
  ASSERT_EQ(events.count(), 1);  // delivered before emitEvent returned
  EXPECT_EQ(events.at(0).at(0).value<MeetEvent>().state, MeetConnectionState::connected);

  testenv::run(client.dispose());
  testenv::run(client.dispose());  // a second call does nothing
  EXPECT_TRUE(client.isDisposed());
  // Emitted after dispose, so it must not arrive; the event count further down is still 1.
  client.emitEvent(MeetEvent::failed(std::nullopt));
  // Capturing starts only now, so the lines found below come from the call that follows and not
  // from the disposal.
  testenv::LogCapture logs;
  const auto result = testenv::run(client.capabilities());
  ASSERT_NE(result.failure(), nullptr);
  // Its own failure, not a network fault the user could wait out, and said in the log.
  EXPECT_NE(result.failure()->code, MeetFailureCode::network);
  EXPECT_TRUE(result.failure()->isClientClosed());
  EXPECT_EQ(result.failure()->message, QStringLiteral("This meeting's connection to the meeting service was closed."));
  EXPECT_TRUE(logs.contains(QStringLiteral("Tesmo Meet: GET https://127.0.0.1:1/meet/api/v1/capabilities")));
  EXPECT_TRUE(logs.contains(QStringLiteral("not sent: the meeting client was disposed")));
  EXPECT_EQ(events.count(), 1);
  // The closed client fails before it asks for a token. This has to be checked before the provider
  // is called directly below, since that call raises the count.
  EXPECT_EQ(provider->asked, 0);
  // Credentials and delegate belong to whoever made them: still alive and working.
  EXPECT_FALSE(delegate->isDisposed());
  QSignalSpy dragging(delegate.get(), &TesmoMeetAttachmentDelegate::draggingChanged);
  // The signal proves that the delegate still works after the client's disposal, not only that its
  // flag is unset.
  delegate->setDragging(true);
  EXPECT_EQ(dragging.count(), 1);
  EXPECT_EQ(testenv::run(provider->accessToken(false)), QStringLiteral("t"));

  testenv::run(delegate->dispose());
  EXPECT_TRUE(delegate->isDisposed());
  EXPECT_EQ(delegate->network(), nullptr);
  // A real change of value, from true to false, yet no signal follows once the delegate is
  // disposed.
  delegate->setDragging(false);
  EXPECT_EQ(dragging.count(), 1);
}

TEST(TesmoMeetClientTest, ARefusedConnectionFailsAsNetworkAfterOneEvent) {
  // Nothing listens on port 1.
  TesmoMeetClient client(config("https://127.0.0.1:1/meet/api/v1"));
  // A client made without a provider still has one, so callers need no null check; it simply
  // yields no token, even when the argument is true.
  ASSERT_NE(client.credentials(), nullptr);
  EXPECT_EQ(testenv::run(client.credentials()->accessToken(true)), std::nullopt);
  QSignalSpy events(&client, &TesmoMeetClient::events);
  const auto result = testenv::run(client.lookupRoom(QStringLiteral("abc-defg-hij")));
  ASSERT_NE(result.failure(), nullptr);
  EXPECT_EQ(result.failure()->code, MeetFailureCode::network);
  EXPECT_FALSE(result.failure()->cause.isEmpty());
  // No answer ever arrived, so there is no status to report. What went wrong is in the cause
  // instead.
  EXPECT_FALSE(result.failure()->statusCode);
  ASSERT_EQ(events.count(), 1);
  const MeetEvent event = events.at(0).at(0).value<MeetEvent>();
  EXPECT_EQ(event.kind, MeetEventKind::failure);
  // The event names no meeting, although the lookup was made for a room code.
  EXPECT_FALSE(event.meetingId);
  // The caller and the listeners get the same failure, so both can report it in the same way.
  EXPECT_EQ(event.failure, *result.failure());
}

}  // namespace
