#pragma once
// The desktop's meeting sound player: the meetings library names a sound, the audio service
// plays its packaged file once on the meeting-sound player, at the volume of the audio
// settings. Playback errors are only logged by the audio service.
#include <QPointer>

#include "tesmo_meet/src/core/meet_sound_player.h"

namespace tesmo {

class AudioService;
class MeetService;

class TesmoMeetSoundPlayer : public meet::MeetSoundPlayer {
 public:
  explicit TesmoMeetSoundPlayer(AudioService* audio);
  // Returns at once; nothing happens once the audio service is gone.
  void play(meet::MeetSound sound) override;

 private:
  QPointer<AudioService> audio_;
};

// The root's wiring: the meeting service hands this player to the meeting screens (nothing
// without either service).
void wireMeetSounds(MeetService* meetService, AudioService* audio);

}  // namespace tesmo
