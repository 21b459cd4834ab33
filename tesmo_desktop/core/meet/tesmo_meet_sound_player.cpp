/*
 * Plays the sounds the meetings library asks for by passing each one's bundle key to the audio
 * service, and installs that player in the meeting service when both services exist.
 */
#include "tesmo_desktop/core/meet/tesmo_meet_sound_player.h"

#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"

namespace tesmo {

TesmoMeetSoundPlayer::TesmoMeetSoundPlayer(AudioService* audio) : audio_(audio) {}

void TesmoMeetSoundPlayer::play(meet::MeetSound sound) {
  if (audio_) audio_->playMeetSound(meet::meetSoundBundleKey(sound));
}

void wireMeetSounds(MeetService* meetService, AudioService* audio) {
  if (!meetService || !audio) return;
  meetService->setSoundPlayer(std::make_shared<TesmoMeetSoundPlayer>(audio));
}

}  // namespace tesmo
