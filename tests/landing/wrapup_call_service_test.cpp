// The wrap-up service: which calls offer their window again, one window per call or per
// number and queue, the window's own engine and arguments, and the notices.
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

class WrapupCallServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainWindow = std::make_unique<QWidget>();
    mainWindow->resize(920, 660);
    service = std::make_unique<WrapupCallService>(mainWindow.get(), &calls);
    service->setTenantDomain([] { return QStringLiteral("tenant.example"); });
    service->initialize();
  }
  void TearDown() override {
    service.reset();
    for (const auto& [window, args] : WrapupCallService::openWindows()) delete window;
  }

  static LocalContactRequest request(const QString& callId, const QString& number = QStringLiteral("+4940123456"),
                                     const QString& queue = QStringLiteral("9001")) {
    LocalContactRequest r;
    r.callId = callId;
    r.phoneNumber = number;
    r.queueExtension = queue;
    r.showWrapUp = true;
    r.hideContactNumber = false;
    r.lookup = QJsonObject{{QStringLiteral("result"), QStringLiteral("success")},
                           {QStringLiteral("wrapupCodes"), QJsonArray{QJsonObject{{QStringLiteral("wrapup_uuid"), 7},
                                                                                  {QStringLiteral("wrapup_note"), QStringLiteral("Sale")}}}}};
    return r;
  }

  testenv::FakeCallSource calls;
  std::unique_ptr<QWidget> mainWindow;
  std::unique_ptr<WrapupCallService> service;
};

TEST_F(WrapupCallServiceTest, PresentingForTheCurrentCallOpensOneWindowAndOffersItAgain) {
  QSignalSpy changed(service.get(), &WrapupCallService::changed);
  calls.publish(CallStatus::incoming, QStringLiteral("c1"));
  testenv::run(service->presentLocalContact(request(QStringLiteral("c1"))));
  EXPECT_TRUE(service->canShowForCall(QStringLiteral("c1")));
  EXPECT_FALSE(service->canShowForCall(QString()));
  EXPECT_EQ(changed.count(), 1);

  auto windows = WrapupCallService::openWindows();
  ASSERT_EQ(windows.size(), 1);
  QWidget* window = windows.first().first;
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Wrap-up call"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(900, 720));
  EXPECT_EQ(window->minimumSize(), QSize(720, 560));
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("phoneNumber"))->text(), QStringLiteral("+4940123456"));
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("queuePill"))->text(), QStringLiteral("Queue 9001"));
  // The window's engine carries the arguments as its only input.
  const auto args = windows.first().second;
  EXPECT_EQ(args.domain, QStringLiteral("tenant.example"));
  EXPECT_EQ(args.callId, QStringLiteral("c1"));
  ASSERT_EQ(args.lookup.wrapupCodes.size(), 1);
  EXPECT_EQ(args.lookup.wrapupCodes.first().wrapupUuid, QStringLiteral("7"));

  // Presenting again for the call (answer after ring) shows the same window.
  testenv::run(service->presentLocalContact(request(QStringLiteral("c1"))));
  ASSERT_EQ(WrapupCallService::openWindows().size(), 1);
  // A new call from the same number through the same queue is a call of its own: its own
  // window, so one call's note never lands on another call.
  testenv::run(service->presentLocalContact(request(QStringLiteral("c2"))));
  windows = WrapupCallService::openWindows();
  ASSERT_EQ(windows.size(), 2);
  EXPECT_EQ(windows.at(1).second.callId, QStringLiteral("c2"));
  EXPECT_FALSE(service->canShowForCall(QStringLiteral("c2")));  // c2 is not the current call
  // Without a call id, the window of the same number and queue is shown again.
  testenv::run(service->presentLocalContact(request(QString())));
  EXPECT_EQ(WrapupCallService::openWindows().size(), 2);

  // The same number through another queue is another window.
  testenv::run(service->presentLocalContact(request(QStringLiteral("c3"), QStringLiteral("+4940123456"), QString())));
  EXPECT_EQ(WrapupCallService::openWindows().size(), 3);

  // After the user closed it, the title bar's button opens it again with the call's data.
  for (const auto& [w, a] : WrapupCallService::openWindows()) delete w;
  testenv::run(service->showForCall(QStringLiteral("c1")));
  windows = WrapupCallService::openWindows();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows.first().second.callId, QStringLiteral("c1"));
  testenv::run(service->showForCall(QStringLiteral("c9")));
  EXPECT_EQ(WrapupCallService::openWindows().size(), 1);
}

TEST_F(WrapupCallServiceTest, EndedAndFailedCallsDropTheirRecordOnce) {
  QSignalSpy changed(service.get(), &WrapupCallService::changed);
  for (const CallStatus end : {CallStatus::ended, CallStatus::failed}) {
    changed.clear();
    calls.publish(CallStatus::connected, QStringLiteral("c1"));
    testenv::run(service->presentLocalContact(request(QStringLiteral("c1"))));
    ASSERT_TRUE(service->canShowForCall(QStringLiteral("c1")));
    calls.publish(end, QStringLiteral("c1"));
    EXPECT_FALSE(service->canShowForCall(QStringLiteral("c1")));
    EXPECT_EQ(changed.count(), 2);  // recorded, dropped
    calls.publish(end, QStringLiteral("c1"));
    EXPECT_EQ(changed.count(), 2);  // nothing left to drop
    // The window stays open after the call.
    EXPECT_EQ(WrapupCallService::openWindows().size(), 1);
  }
  // With no call running, a request opens a window but offers nothing for the title bar.
  testenv::run(service->presentLocalContact(request(QStringLiteral("c1"), QStringLiteral("12345"), QString())));
  EXPECT_FALSE(service->canShowForCall(QStringLiteral("c1")));
}

TEST_F(WrapupCallServiceTest, ContactWindowWithoutWrapUpAndEngineWithoutArguments) {
  auto r = request(QString(), QStringLiteral("4940123456"), QString());
  r.showWrapUp = false;
  testenv::run(service->presentLocalContact(r));
  const auto windows = WrapupCallService::openWindows();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows.first().first->windowTitle(), QStringLiteral("Contact"));
  EXPECT_EQ(windows.first().first->findChild<QLabel*>(QStringLiteral("queuePill")), nullptr);

  // An engine whose arguments are not wrap-up arguments (the main window's) gets no window.
  platform::Engine* plain = platform::Engine::create(QStringLiteral("plain"), {});
  EXPECT_EQ(startWrapupCallEngine(plain), nullptr);
  platform::Engine* other = platform::Engine::create(QStringLiteral("other"), {QStringLiteral(R"({"businessId":"meeting"})")});
  EXPECT_EQ(startWrapupCallEngine(other), nullptr);
  delete plain;
  delete other;
}

TEST_F(WrapupCallServiceTest, UnreadableLookupsAndFailedWindowsOpenNothing) {
  QSignalSpy changed(service.get(), &WrapupCallService::changed);
  calls.publish(CallStatus::incoming, QStringLiteral("c1"));
  auto bad = request(QStringLiteral("c1"));
  bad.lookup.insert(QStringLiteral("wrapupCodes"), QJsonObject{{QStringLiteral("wrapup_uuid"), QStringLiteral("x")}});
  EXPECT_FALSE(testenv::run(service->presentLocalContact(bad)));
  EXPECT_FALSE(service->canShowForCall(QStringLiteral("c1")));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(WrapupCallService::openWindows().isEmpty());

  // A window that cannot be created: the notice says so, and the next request tries again.
  int attempts = 0;
  service->setWindowFactory([&attempts](const QString&) { return ++attempts > 1 && false; });
  EXPECT_TRUE(testenv::run(service->presentLocalContact(request(QStringLiteral("c1")))));
  auto* bar = mainWindow->findChild<QLabel*>(QStringLiteral("snackBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), QStringLiteral("Unable to open the contact window.")) << bar->text();
  testenv::run(service->presentLocalContact(request(QStringLiteral("c1"))));
  EXPECT_EQ(attempts, 2);
}

TEST_F(WrapupCallServiceTest, NoticesAndTheInstanceSlot) {
  EXPECT_EQ(WrapupCallService::instance(), service.get());
  service->showNotice(QStringLiteral("first"));
  service->showNotice(QStringLiteral("Could not open the Cliniko in your browser."));
  auto* bar = mainWindow->findChild<QLabel*>(QStringLiteral("snackBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), QStringLiteral("Could not open the Cliniko in your browser."));

  // A newer service takes the slot; disposing the older one leaves it there.
  auto newer = std::make_unique<WrapupCallService>(nullptr, &calls);
  service->dispose();
  EXPECT_EQ(WrapupCallService::instance(), newer.get());
  newer->showNotice(QStringLiteral("nowhere to show"));  // no main window: nothing happens
  newer.reset();
  EXPECT_EQ(WrapupCallService::instance(), nullptr);
}

}  // namespace
