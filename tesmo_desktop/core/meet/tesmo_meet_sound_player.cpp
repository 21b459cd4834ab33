#include "tesmo_desktop/core/meet/tesmo_meet_sound_player.h"

#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"

namespace tesmo {

TesmoMeetSoundPlayer::TesmoMeetSoundPlayer(AudioService* audio) : audio_(audio) {}

void TesmoMeetSoundPlayer::play(meet::MeetSound sound) {
  if (audio_) audio_->playMeetSound(meet::meetSoundBundleKey(sound));
}

void wireMeetSounds(AppServices& services) {
  if (!services.meet || !services.audio) return;
  services.meet->setSoundPlayer(std::make_shared<TesmoMeetSoundPlayer>(services.audio));
}

}  // namespace tesmo
