// The address-book service's callers never stay suspended: whoever waits for an opening under
// way is let go when it ends, also when the service ends right then or during it.
#include <gtest/gtest.h>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "eds_session.h"
#include "tesmo_desktop/features/contacts/services/device_address_book_service.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::DeviceAddressBookResult;
using tesmo::DeviceAddressBookService;

struct Caller {
  bool done = false;
  DeviceAddressBookResult result;
};

void ask(DeviceAddressBookService* service, QObject* context, Caller& caller, std::function<void()> then = {}) {
  QCoro::connect(service->entries(), context, [&caller, then](DeviceAddressBookResult r) {
    caller.result = std::move(r);
    caller.done = true;
    if (then) then();
  });
}

TEST(DeviceAddressBookServiceEnd, ACallerWaitingForAnOpeningIsLetGoWhenTheServiceEnds) {
  testenv::EdsSession eds;
  ASSERT_TRUE(eds.startBus());  // a session bus without the address-book service: the opening asks the bus first

  struct Case {
    const char* name;
    bool endAfterFirstAnswer;  // the service ends as the first caller gets its answer, or at once
  };
  for (const Case& c : {Case{"ends while the opening is under way", false}, Case{"ends as the opening ends", true}}) {
    SCOPED_TRACE(c.name);
    QObject context;
    auto* service = new DeviceAddressBookService(nullptr);
    Caller first, second;
    ask(service, &context, first, [&] {
      if (c.endAfterFirstAnswer) delete std::exchange(service, nullptr);
    });
    ask(service, &context, second);
    ASSERT_FALSE(first.done);  // the opening waits for the bus's answer
    ASSERT_FALSE(second.done);
    if (!c.endAfterFirstAnswer) {
      delete std::exchange(service, nullptr);
      EXPECT_TRUE(second.done);  // let go at once, not left for an event that never comes
    }
    EXPECT_TRUE(testenv::waitUntil([&] { return first.done && second.done; }));
    EXPECT_FALSE(second.result.available);
    EXPECT_FALSE(first.result.available);
    delete service;
  }
}

}  // namespace
