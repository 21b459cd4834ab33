#pragma once
// The presence features as the program hosts them, over the root's presence service and
// dialling through the softphone: the busy-lamp field, the favourites block and the team
// directory it opens.
#include <QWidget>

#include "tesmo_desktop/features/app_services.h"

namespace tesmo {

class BlfScreen;
class FavoritesStrip;

BlfScreen* makeBlfScreen(const AppServices& services, bool compactHeader, QWidget* parent = nullptr);
// The favourites block; its All tile opens the team directory over the block's window.
FavoritesStrip* makeFavoritesStrip(const AppServices& services, QWidget* parent = nullptr);

}  // namespace tesmo
