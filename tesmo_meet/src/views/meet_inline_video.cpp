/*
 * Keeps two process-wide builders, for the inline video and for the emoji tray, each in a
 * function-local static that is made on first use and so is ready however early a builder is
 * registered.
 */
#include "tesmo_meet/src/views/meet_inline_video.h"

#include <QLabel>

#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {
MeetInlineVideoBuilder& hook() {
  static MeetInlineVideoBuilder builder;
  return builder;
}
}  // namespace

void setMeetInlineVideoHook(MeetInlineVideoBuilder builder) { hook() = std::move(builder); }

bool hasMeetInlineVideoHook() { return bool(hook()); }

QWidget* buildMeetInlineVideo(const QUrl& link, QNetworkAccessManager* network, QWidget* parent) {
  if (hook()) {
    // A registered builder may still return null, for instance for a link it cannot play; the note
    // then takes its place, so the caller gets a widget either way.
    if (QWidget* view = hook()(link, network, parent)) return view;
  }
  QLabel* note = meetPlainLabel(meetText(kMeetInlineVideoMissing), parent);
  note->setObjectName(QStringLiteral("meetInlineVideoMissing"));
  note->setAlignment(Qt::AlignCenter);
  return note;
}

namespace {
MeetEmojiTrayBuilder& emojiHook() {
  static MeetEmojiTrayBuilder builder;
  return builder;
}
}  // namespace

void setMeetEmojiTrayHook(MeetEmojiTrayBuilder builder) { emojiHook() = std::move(builder); }
const MeetEmojiTrayBuilder& meetEmojiTrayHook() { return emojiHook(); }

}  // namespace tesmo::meet
