#pragma once
// The icons of the program, one small API for every screen.
//
// Material Design icons, named as the design names them; the style is the name's suffix:
//   "phone"           filled
//   "phone_outlined"  outlined
//   "phone_rounded"   round
//   "phone_sharp"     sharp
// They are the official SVGs of the npm package @material-design-icons/svg (Apache-2.0,
// tools/material-icons, installed by scripts/install-deps), packed at build time into one file
// beside the App library (material_icon_pack.h), and drawn in one colour: a ColorRole, so the icon follows every
// change of theme by itself, or a fixed QColor.
//
//   button->setIcon(appIcon("push_pin_outlined", ColorRole::textPrimary));  // follows the theme
//   button->setIcon(appIcon("fact_check", AppColors::brand()));             // a fixed colour
//   paintAppIcon(painter, QRectF(8, 8, 18, 18), "history", colour);         // painting widgets
//
// A disabled widget draws its icon faded (QIcon::Disabled at 38 %). A name the set does not
// have draws nothing and is logged once; hasAppIcon tells beforehand.
//
// applicationIcon() is the program's own icon (window, tray, sidebar, desktop entry), in its
// own colours.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include "tesmo_desktop/core/theme/app_colors.h"

class QPainter;

namespace tesmo {

QIcon appIcon(const QString& name, ColorRole role);
QIcon appIcon(const QString& name, const QColor& color);
// Draws the icon into box (kept square, centred) at the given opacity.
void paintAppIcon(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                  double opacity = 1.0);
bool hasAppIcon(const QString& name);
// The icon's path (":/material/outlined/phone.svg", served from the pack), empty for an unknown name.
QString appIconResource(const QString& name);

// The application icon, and its SVG's resource path. Its pixels at the window sizes are read from
// applicationIconPixelsPath() (drawn from the SVG at build time), else drawn from the SVG.
QIcon applicationIcon();
QString applicationIconPixelsPath();
// The images of an application icon pixels file, one per size; none, logged, when it cannot be
// read or is not such a file.
QList<QImage> readApplicationIconPixels(const QString& path);
inline const QString kApplicationIconResource = QStringLiteral(":/tesmo/app_icon.svg");
// Draws the application icon into box (kept square, centred).
void paintApplicationIcon(QPainter& painter, const QRectF& box);

// The opacity of a disabled icon.
inline constexpr double kDisabledIconOpacity = 0.38;

}  // namespace tesmo
