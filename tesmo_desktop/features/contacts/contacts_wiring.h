#pragma once
// The contacts page as the layouts build it, given the running services it follows.
#include <QWidget>

namespace tesmo {

struct AppServices;

// embedded: the navigation window's page (true) or the compact window's (false).
QWidget* buildContactsPage(const AppServices& services, bool embedded);

}  // namespace tesmo
