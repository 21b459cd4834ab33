#pragma once
// The inline video of a meeting preview: the program registers a builder that plays a video
// link in a view; without one a short note stands in its place.
#include <QNetworkAccessManager>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace tesmo::meet {

inline const QString kMeetInlineVideoMissing = QStringLiteral("Video preview is available in the web meeting.");

// Builds a view that plays link (fetched with network) inside parent.
using MeetInlineVideoBuilder = std::function<QWidget*(const QUrl& link, QNetworkAccessManager* network, QWidget* parent)>;

// Registers the builder for the whole process (empty to remove it).
void setMeetInlineVideoHook(MeetInlineVideoBuilder builder);
bool hasMeetInlineVideoHook();
// The registered view for link, or the centred note when none is registered.
QWidget* buildMeetInlineVideo(const QUrl& link, QNetworkAccessManager* network, QWidget* parent);

}  // namespace tesmo::meet
