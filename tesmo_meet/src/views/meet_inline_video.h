#pragma once
// Views the program lends the meetings: the inline video of a preview (a builder that plays a
// video link in a view; without one a short note stands in its place) and the chat's emoji tray.
#include <QNetworkAccessManager>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace tesmo::meet {

// In English; shown through meetText (in the user's language).
inline constexpr char kMeetInlineVideoMissing[] = "Video preview is available in the web meeting.";

// Builds a view that plays link (fetched with network) inside parent.
using MeetInlineVideoBuilder = std::function<QWidget*(const QUrl& link, QNetworkAccessManager* network, QWidget* parent)>;

// Registers the builder for the whole process (empty to remove it).
void setMeetInlineVideoHook(MeetInlineVideoBuilder builder);
bool hasMeetInlineVideoHook();
// The registered view for link, or the centred note when none is registered.
QWidget* buildMeetInlineVideo(const QUrl& link, QNetworkAccessManager* network, QWidget* parent);

// The chat's emoji tray as the program makes it (its own emoji picker); none when unset.
using MeetEmojiTrayBuilder = std::function<QWidget*(QWidget* parent, std::function<void(const QString&)> insert)>;
void setMeetEmojiTrayHook(MeetEmojiTrayBuilder builder);
const MeetEmojiTrayBuilder& meetEmojiTrayHook();

}  // namespace tesmo::meet
