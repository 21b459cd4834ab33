#pragma once
// The meeting views draw the program's icons (Material Design, named as the design names them,
// "mic" filled and "mic_outlined" outlined) through a source the embedding host installs once:
// the meetings package does not carry the icon set itself. Without a source every icon is null
// and the views fall back to their text.
#include <QColor>
#include <QIcon>
#include <QString>
#include <functional>

namespace tesmo::meet {

using MeetIconSource = std::function<QIcon(const QString& name, const QColor& color)>;

void setMeetIconSource(MeetIconSource source);
bool hasMeetIcons();
// The named icon in one colour; a null icon without a source.
QIcon meetIcon(const QString& name, const QColor& color);

}  // namespace tesmo::meet
