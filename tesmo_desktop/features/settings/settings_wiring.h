#pragma once
// What the root connects for the settings feature: each layout's banners run the changelog
// check after their first frame (a version not seen before shows the new-version banner, whose
// link opens the What's New page), and a required update found by a layout's check opens the
// blocking update dialog over the window. After a layout's first frame the program may ask,
// once, whether it should open phone-number links.
#include <QObject>

#include "tesmo_desktop/features/app_services.h"

namespace tesmo {

class LayoutBanners;

// Installs the hook that every new LayoutBanners runs; context owns the connections.
void wireSettings(const AppServices& services, QObject* context);
// Undoes wireSettings (the root's dispose).
void unwireSettings();

// The changelog check of one layout: marks a new version seen and shows it in its banner.
void runChangelogCheck(LayoutBanners* banners);

}  // namespace tesmo
