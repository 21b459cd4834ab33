#pragma once
// Painting the people views share (the presence lamps, the favourites, the team directory).
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace tesmo {

// The initials in the brand colour (white on the dark theme) on a brand-tinted disc.
void paintInitialsDisc(QPainter& p, const QRectF& disc, const QString& initials, const QFont& font);
// The presence dot at the disc's lower right (28 % of its size, 10 to 16 px), ringed in the
// surface colour.
void paintPresenceDot(QPainter& p, const QRectF& disc, const QColor& color);

}  // namespace tesmo
