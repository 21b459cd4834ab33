/*
 * Covers the message layer between the app and its host: the codec that turns variants into bytes,
 * the channels that carry calls, and the registry that runs registrants on engines. A call goes
 * from invokeMethod on one side to the handler set by the other side under the same channel name
 * and engine, and comes back as a success, an error or not implemented. Each test that needs
 * engines creates them and deletes them at its end.
 */
#include <QPoint>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "tests/support/test_env.h"

namespace {

using platform::ChannelSide;
using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;
using platform::StandardCodec;

TEST(StandardCodec, RoundTripsEveryCarriedType) {
  const QVariantMap nested{{QStringLiteral("id"), QStringLiteral("n-1")}, {QStringLiteral("list"), QVariantList{1, 2.5, true}}};
  // The values reach past the easy ones: 1 << 40 is 1099511627776 and does not fit in 32 bits, and
  // the byte array is given its length of 3 because it starts with a NUL, where a plain C string
  // would end.
  const QList<QVariant> cases = {
      QVariant::fromValue(nullptr), QVariant(true), QVariant(false), QVariant(qint64(-42)),
      QVariant(qint64(1) << 40),    QVariant(3.25), QVariant(QStringLiteral("Grüße ✓")), QVariant(QByteArray("\x00\x01\xff", 3)),
      QVariant(QVariantList{QStringLiteral("a"), 1, QVariant::fromValue(nullptr)}), QVariant(nested)};
  for (const QVariant& value : cases) {
    const auto bytes = StandardCodec::encode(value);
    ASSERT_TRUE(bytes.has_value()) << value.typeName();
    const auto decoded = StandardCodec::decode(*bytes);
    ASSERT_TRUE(decoded.has_value()) << value.typeName();
    // The second encoding is compared with the first, not variant with variant, so a number that
    // comes back as another integer type still passes if it is carried the same way.
    EXPECT_EQ(StandardCodec::encode(*decoded), bytes) << value.typeName();
  }
  // Equal bytes would not expose a codec that turned every value into the same one, so a number
  // and a text are also compared with what was put in.
  EXPECT_EQ(StandardCodec::decode(*StandardCodec::encode(QVariant(7)))->toLongLong(), 7);
  EXPECT_EQ(StandardCodec::decode(*StandardCodec::encode(QVariant(QStringLiteral("Grüße ✓"))))->toString(),
            QStringLiteral("Grüße ✓"));
}

TEST(StandardCodec, RefusesWhatItCannotCarryAndMalformedBytes) {
  EXPECT_FALSE(StandardCodec::encode(QVariant(QPoint(1, 2))).has_value());
  // An item that cannot be carried makes the whole list fail; it is not dropped or replaced by
  // null.
  EXPECT_FALSE(StandardCodec::encode(QVariantList{QVariant(QPoint(1, 2))}).has_value());
  const QByteArray good = *StandardCodec::encode(QVariantList{1, QStringLiteral("x")});
  // Decoding must use up exactly the bytes given: one byte fewer and one byte more are both
  // refused.
  EXPECT_FALSE(StandardCodec::decode(good.left(good.size() - 1)).has_value());  // truncated
  EXPECT_FALSE(StandardCodec::decode(good + '\0').has_value());                // trailing byte
  EXPECT_FALSE(StandardCodec::decode(QByteArray("\x63")).has_value());          // unknown tag
  // A list claiming four billion items must not allocate or crash.
  EXPECT_FALSE(StandardCodec::decode(QByteArray("\x0c\xff\xff\xff\xff", 5)).has_value());
}

TEST(MethodChannel, CallsReachTheOtherSideAndUnknownChannelsAreNotImplemented) {
  platform::Engine* engine = platform::Engine::create(QStringLiteral("test-engine"));
  // Both ends share the engine and the channel name; only the side differs, and it decides whose
  // calls reach whose handler.
  MethodChannel host(engine, QStringLiteral("tesmo/notifications"), ChannelSide::host);
  MethodChannel app(engine, QStringLiteral("tesmo/notifications"), ChannelSide::app);
  host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method == QLatin1String("show")) {
      const QVariantMap args = call.arguments.toMap();
      if (!args.contains(QStringLiteral("id"))) co_return MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Missing id/title"));
      // Giving the id back lets the caller see that the arguments came through, not merely that
      // something answered.
      co_return MethodResult::success(args.value(QStringLiteral("id")));
    }
    co_return MethodResult::notImplemented();
  });

  const MethodResult ok = testenv::run(app.invokeMethod(QStringLiteral("show"), QVariantMap{{QStringLiteral("id"), QStringLiteral("n1")}}));
  EXPECT_TRUE(ok.isSuccess());
  EXPECT_EQ(ok.value.toString(), QStringLiteral("n1"));

  const MethodResult bad = testenv::run(app.invokeMethod(QStringLiteral("show"), QVariantMap{}));
  EXPECT_EQ(bad.kind, MethodResult::Kind::error);
  EXPECT_EQ(bad.errorCode, QStringLiteral("INVALID_ARGS"));
  EXPECT_EQ(bad.errorMessage, QStringLiteral("Missing id/title"));

  EXPECT_EQ(testenv::run(app.invokeMethod(QStringLiteral("nope"))).kind, MethodResult::Kind::notImplemented);
  // Above, the handler itself turned the method down; here no handler exists for the name. The
  // caller gets the same kind for both.
  MethodChannel missing(engine, QStringLiteral("tesmo/none"));
  EXPECT_EQ(testenv::run(missing.invokeMethod(QStringLiteral("show"))).kind, MethodResult::Kind::notImplemented);

  // The App's own end of the channel does not answer the App's calls.
  MethodChannel reverse(engine, QStringLiteral("tesmo/notifications"), ChannelSide::host);
  // This call goes from the host side towards the app, where no handler was set. The arguments are
  // well formed, so only the direction can be the reason for the answer.
  EXPECT_EQ(testenv::run(reverse.invokeMethod(QStringLiteral("show"), QVariantMap{{QStringLiteral("id"), 1}})).kind,
            MethodResult::Kind::notImplemented);

  // Arguments the codec cannot carry are refused before they are sent.
  EXPECT_EQ(testenv::run(app.invokeMethod(QStringLiteral("show"), QVariant(QPoint()))).errorCode, QStringLiteral("INVALID_ARGS"));
  delete engine;
}

TEST(PluginRegistry, RegistrantsRunOnEveryEngineExistingAndLater) {
  platform::Engine* first = platform::Engine::create(QStringLiteral("first"));
  // The registrant is not withdrawn when the test ends and may run again for later engines. Shared
  // ownership keeps the list alive for it, where a reference to a local would dangle.
  auto seenList = std::make_shared<QStringList>();
  QStringList& seen = *seenList;
  platform::PluginRegistry::addRegistrantForAllEngines(QStringLiteral("probe"), [seenList](platform::Engine& e) { *seenList << e.name(); });
  // One engine is older than the registration and this one is newer, so the two checks below cover
  // both catching up and later creation.
  platform::Engine* second = platform::Engine::create(QStringLiteral("wrapup"), {QStringLiteral("{\"businessId\":\"wrapup_call\"}")});
  EXPECT_TRUE(seen.contains(QStringLiteral("first")));
  EXPECT_TRUE(seen.contains(QStringLiteral("wrapup")));
  EXPECT_EQ(second->arguments().value(0), QStringLiteral("{\"businessId\":\"wrapup_call\"}"));
  EXPECT_TRUE(platform::PluginRegistry::pluginNames().contains(QStringLiteral("probe")));
  delete second;
  delete first;
}

}  // namespace
