#pragma once
// The icons of the sidebar and the section tabs (Material Design, through app_icon.h).
#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace tesmo {

enum class NavIcon { dashboard, phone, chat, people, video, supervisor, settings, inbox, history, voicemail, person, groups };

// The icon's design name: outlined, or filled for the selected item.
QString navIconName(NavIcon icon, bool filled);
void paintNavIcon(QPainter& p, NavIcon icon, const QRectF& box, const QColor& colour, bool filled);

}  // namespace tesmo
