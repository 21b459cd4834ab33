// Painting board elements on a QPainter: one element into a board box, the three layers of a
// board view (the committed document; what is in progress; the eraser's nib) and the whole board
// for the image export.
//
// A painter is a plain description of what to draw. A view asks it to paint again only when its
// repaint test says that its inputs differ from the previous painter's; the document layer is
// kept in an image between repaints (whiteboard_layer.h).
#pragma once

#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"
#include "tesmo_meet/src/whiteboard/whiteboard_element.h"
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"
#include "tesmo_meet/src/whiteboard/whiteboard_raster.h"

class QPainter;

namespace tesmo::meet {

inline constexpr QRgb kMeetBoardViewBackground = 0xFF0B1020;
inline constexpr QRgb kMeetBoardSurface = 0xFFF8FAFC;
inline constexpr QRgb kMeetBoardSelectionColor = 0xFF2563EB;
inline constexpr QRgb kMeetBoardPenLabelText = 0xFF111827;
inline constexpr QRgb kMeetBoardPenLabelBackground = 0xEEFFFFFF;
inline constexpr QRgb kMeetBoardNibOuter = 0x66000000;
inline constexpr int kMeetBoardExportWidth = 1920;
inline constexpr int kMeetBoardExportHeight = 1080;

// Paints one element into the board box B (local pixels): points map to (B.left + x B.width,
// B.top + y B.height) and widths scale with B.height / 720.
void paintMeetBoardElement(QPainter& painter, const MeetBoardElement& element, const MeetBoardBox& board);

// Paints many elements with one painter: what it finds out about the painter's target (whether
// strokes can be drawn straight into its image, and where) is found out once. The painter's
// transform, clip and composition must not change while it is in use.
class MeetBoardElementPainter {
 public:
  explicit MeetBoardElementPainter(QPainter& painter);
  // Paints on this raster when there is one (else with the painter).
  MeetBoardElementPainter(QPainter& painter, std::optional<MeetBoardRaster> raster);

  // Keep each element's ink with it, made for this area of the device (a board view paints the
  // same elements again and again): repainting then only blends. Inks are kept only while their
  // memory stays within a budget.
  void keepInks(const QRect& deviceArea) { keepArea_ = deviceArea; }
  void stopKeepingInks() { keepArea_.reset(); }
  const std::optional<QRect>& keepArea() const { return keepArea_; }
  void paint(const MeetBoardElement& element, const MeetBoardBox& board);

  // The element's ink for a board at that placement, made for the area (device pixels) and kept
  // with the element when `keep`; none when the element paints nothing on a raster there. Text
  // inks need the application's thread.
  static std::shared_ptr<const MeetBoardInk> inkOf(const MeetBoardElement& element,
                                                   const MeetBoardPlacement& placement, const QRect& deviceArea,
                                                   bool keep);

  // A text's glyphs at that placement, not yet joined into rows (see meetBoardMakeInks); none
  // for other elements. Application thread.
  static std::shared_ptr<const MeetBoardInk> glyphsOf(const MeetBoardElement& element,
                                                      const MeetBoardPlacement& placement);
  // Paints a stroke or shape straight from the rasteriser onto the raster, keeping nothing; false
  // for text (whose glyphs need the application's thread). Any thread.
  static bool paintStraight(MeetBoardRaster& raster, const MeetBoardElement& element,
                            const MeetBoardPlacement& placement);

  QPainter& painter;
  std::optional<MeetBoardRaster> raster;

 private:
  std::optional<QRect> keepArea_;
};

// One element for meetBoardPaintTiled: its ink, or when it has none the element itself (painted
// straight; not text), and the device pixels it may touch.
struct MeetBoardTiledItem {
  MeetBoardTiledItem(const MeetBoardElement* e, std::shared_ptr<const MeetBoardInk> i, const QRect& r)
      : element(e), ink(std::move(i)), rect(r), color(e->color()) {}
  const MeetBoardElement* element;
  std::shared_ptr<const MeetBoardInk> ink;
  QRect rect;
  QRgb color;  // the element's, at hand while tiles are painted
};

// Makes the inks of the items at those indices on all cores and keeps them with their elements,
// for that placement and area of the device: strokes and shapes from scratch, texts from the
// glyphs the item holds (MeetBoardElementPainter::glyphsOf).
void meetBoardMakeInks(std::vector<MeetBoardTiledItem>& items, const std::vector<int>& indices,
                       const MeetBoardPlacement& placement, const QRect& deviceArea);

// Paints the items in order onto the raster, in tiles spread over the processor's cores: a
// tile's pixels stay in one core's cache while every item that touches it is blended.
void meetBoardPaintTiled(const MeetBoardRaster& raster, const MeetBoardPlacement& placement,
                         const std::vector<MeetBoardTiledItem>& items);

// The same in steps: the tiles of an area (device pixels) with the items that touch each, painted
// a few tiles at a time, so that a large board can be painted between other work.
class MeetBoardTilePlan {
 public:
  static constexpr int kTile = 256;  // 256 x 256 x 4 bytes stay in a core's cache

  MeetBoardTilePlan(const QRect& area, const std::vector<MeetBoardTiledItem>& items);
  // Tiles that some item touches, in the order they are painted.
  int tileCount() const { return int(busy_.size()); }
  // The device pixels of a tile of that order.
  QRect tileRect(int order) const;
  // How many items the tiles [first, first + count) blend between them (a measure of their cost).
  qsizetype itemsIn(int first, int count) const;
  // Paints the tiles [first, first + count) on all cores.
  void paint(const MeetBoardRaster& raster, const MeetBoardPlacement& placement,
             const std::vector<MeetBoardTiledItem>& items, int first, int count) const;

 private:
  QRect area_;
  int columns_ = 0;
  std::vector<std::vector<int>> tiles_;
  std::vector<int> busy_;
};

// Inks kept with elements stop being made once all inks hold this much memory.
inline constexpr size_t kMeetBoardInkBudget = size_t(128) << 20;

// The box in local pixels that painting the element into the board box can touch (its extent,
// stroke, arrow head and anti-aliasing included).
QRectF meetBoardPaintedRect(const MeetBoardElement& element, const MeetBoardBox& board);
// The same area as smaller boxes along a stroke's path (one box per few points), so that a long
// curved stroke claims less of the view than its whole box; one box for other elements.
void meetBoardPaintedRects(const MeetBoardElement& element, const MeetBoardBox& board, QList<QRectF>& out);

// The board box as the integer pixel rectangle that the layers clip to (edges rounded).
QRect meetBoardClipRect(const MeetBoardBox& board);

// The committed document: the view's background, the board surface and every element not hidden,
// clipped to the board. A transparent painter fills nothing (a slide shows through).
struct MeetBoardDocumentPainter {
  MeetBoardElements elements;
  quint64 version = 0;
  MeetBoardCamera camera;
  QSet<QString> hiddenIds;
  bool transparent = false;

  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const MeetBoardDocumentPainter& old) const;
};

// What is in progress, clipped to the board: eraser fragments, the draft, other participants'
// live pens with their names, and the selection frame (with resize handles when asked).
struct MeetBoardOverlayPainter {
  MeetBoardCamera camera;
  QList<MeetWhiteboardPresence> pens;
  std::optional<MeetBoardElement> draft;
  MeetBoardElements fragments;
  std::optional<MeetBoardElement> selected;
  bool handles = false;

  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const MeetBoardOverlayPainter& old) const;

  static void paintSelection(QPainter& painter, const MeetBoardElement& element, const MeetBoardBox& board,
                             bool handles);
  static void paintPresence(QPainter& painter, const QList<MeetWhiteboardPresence>& pens,
                            const MeetBoardBox& board);
};

// The eraser's circle under the mouse; the radius is limited to 6..200 local pixels.
struct MeetBoardEraserNibPainter {
  QPointF position;
  double radius = 0;

  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const MeetBoardEraserNibPainter& old) const;
};

// The whole board on a 1920 x 1080 canvas, whatever the view's zoom: the board surface, then
// every element in order, without clipping.
void paintMeetBoardExport(QPainter& painter, const MeetBoardElements& elements);
// The export as an image of 1920 x 1080 pixels, and as PNG data.
QImage renderMeetBoardExport(const MeetBoardElements& elements);
QByteArray meetBoardExportPng(const MeetBoardElements& elements);

}  // namespace tesmo::meet
