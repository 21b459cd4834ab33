#pragma once
// The small line icons of the sidebar and the section tabs, drawn with the painter.
#include <QColor>
#include <QRectF>

class QPainter;

namespace tesmo {

enum class NavIcon { dashboard, phone, chat, people, video, supervisor, settings, inbox, history, voicemail, person, groups };

void paintNavIcon(QPainter& p, NavIcon icon, const QRectF& box, const QColor& colour, bool filled);

}  // namespace tesmo
