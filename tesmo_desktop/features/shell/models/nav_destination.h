#pragma once
// The eleven centre pages of the navigation window and the seven sidebar destinations they
// belong to, and the memory of which sub-page of a destination was last open.
#include <QHash>
#include <QList>
#include <QString>

namespace tesmo {

// Sidebar destinations, in sidebar order.
enum class NavDestination { home = 0, calls = 1, chat = 2, people = 3, meet = 4, more = 5, settings = 6 };

// Pages of the navigation window.
namespace NavPage {
constexpr int dashboard = 0;
constexpr int callLogs = 1;
constexpr int voicemails = 2;
constexpr int chat = 3;
constexpr int contacts = 4;
constexpr int blf = 5;
constexpr int manager = 6;
constexpr int scripts = 7;
constexpr int settings = 8;
constexpr int meet = 9;
constexpr int allCalls = 10;
constexpr int count = 11;
}  // namespace NavPage

// The destination of a page (home for any page outside 0 .. 10).
NavDestination destinationForPage(int page);

// The sub-pages of a destination in tab order (calls: 10, 1, 2; people: 4, 5; others: none).
QList<int> sectionPages(NavDestination destination);

// Badge text of a count: empty for 0 or less, "99+" from 100 on.
QString badgeText(int count);

class NavSectionMemory {
 public:
  // Stores the page as its destination's last sub-page when it is one.
  void remember(int page);
  // The stored page of the destination, or its default page.
  int indexFor(NavDestination destination) const;

 private:
  QHash<int, int> pages_;
};

}  // namespace tesmo
