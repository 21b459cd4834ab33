#pragma once
// The ICE set-up that the call's and the meeting's webrtcbin share.
#include <QStringList>

typedef struct _GstElement GstElement;
typedef struct _GObject GObject;

namespace tesmo::media {

// Sets up webrtcbin's ICE agent: no candidates over TCP and, when addresses are named, host
// candidates on those addresses only, without port mapping through a UPnP router either (whose
// discovery would hold candidate gathering back by its 200 ms time-out). Answers the addresses
// the agent would not take.
QStringList restrictWebrtcIce(GstElement* webrtc, const QStringList& addresses);

// The libnice agent under webrtcbin's ICE agent (a new reference), or none.
GObject* webrtcNiceAgent(GstElement* webrtc);

}  // namespace tesmo::media
