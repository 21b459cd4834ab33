/*
 * Maps pages to sidebar destinations and back. On the way back, a destination with sub-pages leads
 * to the one last remembered, or to a fixed default page if none is stored yet.
 */
#include "tesmo_desktop/features/shell/models/nav_destination.h"

namespace tesmo {

NavDestination destinationForPage(int page) {
  switch (page) {
    case NavPage::callLogs:
    case NavPage::voicemails:
    case NavPage::allCalls:
      return NavDestination::calls;
    case NavPage::chat:
      return NavDestination::chat;
    case NavPage::contacts:
    case NavPage::blf:
      return NavDestination::people;
    case NavPage::manager:
    case NavPage::scripts:
      return NavDestination::more;
    case NavPage::settings:
      return NavDestination::settings;
    case NavPage::meet:
      return NavDestination::meet;
    // The dashboard has no case of its own and lands here along with unknown page numbers.
    default:
      return NavDestination::home;
  }
}

QList<int> sectionPages(NavDestination destination) {
  switch (destination) {
    case NavDestination::calls:
      return {NavPage::allCalls, NavPage::callLogs, NavPage::voicemails};
    case NavDestination::people:
      return {NavPage::contacts, NavPage::blf};
    default:
      return {};
  }
}

QString badgeText(int count) {
  if (count <= 0) return {};
  if (count >= 100) return QStringLiteral("99+");
  return QString::number(count);
}

void NavSectionMemory::remember(int page) {
  const auto destination = destinationForPage(page);
  // Only pages listed in sectionPages are stored. Voicemails (2) is kept under calls (1), while
  // scripts (7) belongs to more, which lists no sub-pages, so indexFor(more) goes on returning
  // manager (6).
  if (sectionPages(destination).contains(page)) pages_.insert(static_cast<int>(destination), page);
}

int NavSectionMemory::indexFor(NavDestination destination) const {
  const auto stored = pages_.constFind(static_cast<int>(destination));
  if (stored != pages_.constEnd()) return *stored;
  switch (destination) {
    case NavDestination::home:
      return NavPage::dashboard;
    case NavDestination::calls:
      return NavPage::allCalls;
    case NavDestination::chat:
      return NavPage::chat;
    case NavDestination::people:
      return NavPage::contacts;
    case NavDestination::meet:
      return NavPage::meet;
    case NavDestination::more:
      return NavPage::manager;
    case NavDestination::settings:
      return NavPage::settings;
  }
  // Reached only with a value that is none of the enumerators, such as a cast integer.
  return NavPage::dashboard;
}

}  // namespace tesmo
