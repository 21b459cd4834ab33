/*
 * Maps each sound to its packaged file; the bundle key builds on the asset path, so file names are
 * kept in the switch alone.
 */
#include "tesmo_meet/src/core/meet_sound_player.h"

namespace tesmo::meet {

QString meetSoundAssetPath(MeetSound sound) {
  switch (sound) {
    case MeetSound::joinRequest: return QStringLiteral("assets/sounds/join_request.wav");
    case MeetSound::participantJoined: return QStringLiteral("assets/sounds/participant_join.wav");
    case MeetSound::participantLeft: return QStringLiteral("assets/sounds/participant_leave.wav");
    case MeetSound::raiseHand: return QStringLiteral("assets/sounds/raise_hand.wav");
  }
  // Only a value outside the enum gets here.
  return {};
}

QString meetSoundBundleKey(MeetSound sound) { return QStringLiteral("packages/tesmo_meet/") + meetSoundAssetPath(sound); }

}  // namespace tesmo::meet
