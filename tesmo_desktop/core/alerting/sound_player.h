#pragma once
// The App's sound files and the player it plays them with.
#include <QString>

#include "platform/sound_player.h"

namespace tesmo {

using platform::ReleaseMode;
using platform::SoundPlayer;

// The folder "assets" beside the App library (sounds live in "assets/sounds").
QString appAssetsDir();
// A sound path as the services name it: "sounds/..." is a shipped asset, anything else a
// file on disk. Asset paths that would leave the assets folder resolve to an empty text.
QString resolveSoundPath(const QString& path);

}  // namespace tesmo
