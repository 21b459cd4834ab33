#pragma once
// The meeting sounds and the player the desktop hands to the meetings library: the library
// names a sound, the desktop plays the packaged file through its audio service.
#include <QString>

namespace tesmo::meet {

enum class MeetSound { joinRequest, participantJoined, participantLeft, raiseHand };

// "assets/sounds/raise_hand.wav", …
QString meetSoundAssetPath(MeetSound sound);
// "packages/tesmo_meet/" followed by the asset path: the key the file ships under.
QString meetSoundBundleKey(MeetSound sound);

class MeetSoundPlayer {
 public:
  virtual ~MeetSoundPlayer() = default;
  // Starts the sound and returns at once; callers never wait for it and a failure never
  // reaches them.
  virtual void play(MeetSound sound) = 0;
};

}  // namespace tesmo::meet
