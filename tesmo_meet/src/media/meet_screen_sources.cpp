/*
 * Lists the screens and titled windows of an X11 display and turns a listed id into a thumbnail or
 * a GStreamer capture description. The id is the only link between these steps: it carries the
 * display and the screen number or window id, so no connection or other state is kept between
 * calls. Listing and thumbnail each open their own connection and close it on return, while the
 * pipeline text is built without contacting the server. The format written by
 * listX11ScreenSources() and the id patterns must therefore change together.
 */
#include "tesmo_meet/src/media/meet_screen_sources.h"
#include "tesmo_meet/src/views/meet_texts.h"

#include <xcb/xcb.h>

#include <QRegularExpression>
#include <memory>

namespace tesmo::meet {

namespace {
// The argument 1 means "only if it exists": a name that nobody has interned on this server gives
// XCB_ATOM_NONE instead of a new atom. The callers use that to skip the property.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

// Empty covers a missing property, one of another type and a window that closed meanwhile. The
// length 1024 is in 32-bit units, so at most 4096 bytes of a title are read.
QString textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return {};
  // xcb replies are allocated with malloc and belong to the caller, hence the free() after each
  // one; free() accepts the null of a failed request.
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr);
  QString out;
  if (r && r->format == 8) out = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  free(r);
  return out;
}

QList<xcb_window_t> clientList(xcb_connection_t* c, xcb_window_t root) {
  QList<xcb_window_t> out;
  const xcb_atom_t list = atom(c, "_NET_CLIENT_LIST");
  if (list != XCB_ATOM_NONE) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (r && r->format == 32) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
      // The value length is in bytes and a window id takes four, so 12 bytes hold 3 ids.
      for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) out << ids[i];
    }
    free(r);
    if (!out.isEmpty()) return out;
  }
  // No window manager: the root's mapped children.
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    // Hidden windows are left out, and so are override-redirect ones, which menus and tooltips
    // typically are.
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) out << children[i];
    free(a);
  }
  free(tree);
  return out;
}

// Accepts local displays such as ":0" or ":99.0"; a name with a host, such as "localhost:0", does
// not match and the listing stays empty.
const QRegularExpression& displayPattern() {
  static const QRegularExpression re(QStringLiteral("^:[0-9]{1,4}(\\.[0-9]{1,2})?$"));
  return re;
}
}  // namespace

QList<MeetScreenSource> listX11ScreenSources(const QString& display) {
  QList<MeetScreenSource> out;
  const QString name = display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display;
  if (!displayPattern().match(name).hasMatch()) return out;
  int preferred = 0;
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(name.toUtf8().constData(), &preferred),
                                                                     xcb_disconnect);
  // xcb_connect() reports failure through a connection in an error state, which must still be
  // disconnected; the unique_ptr does that on every return.
  if (!c || xcb_connection_has_error(c.get())) return out;
  // ":0.1" becomes ":0", because the ids carry the screen number separately.
  const QString dpy = name.section(QLatin1Char('.'), 0, 0);
  int index = 0;
  QList<xcb_window_t> roots;
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get())); it.rem; xcb_screen_next(&it), ++index) {
    out << MeetScreenSource{QStringLiteral("x11-screen:%1:%2").arg(dpy).arg(index), meetText("Screen %1", index + 1),
                          false, it.data->width_in_pixels, it.data->height_in_pixels};
    roots << it.data->root;
  }
  // Atoms belong to the server, not to a screen, so one lookup serves all the roots.
  const xcb_atom_t netName = atom(c.get(), "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(c.get(), "UTF8_STRING");
  for (xcb_window_t root : roots) {
    for (xcb_window_t w : clientList(c.get(), root)) {
      QString title = textProperty(c.get(), w, netName, utf8);
      // Older programs may set just WM_NAME, so it is the fallback for the title.
      if (title.isEmpty()) title = textProperty(c.get(), w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
      if (title.isEmpty()) continue;
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), w), nullptr);
      // A window that closes before its geometry is read stays in the list with size 0 by 0.
      out << MeetScreenSource{QStringLiteral("x11-window:%1:%2").arg(dpy).arg(w), title, true, g ? g->width : 0, g ? g->height : 0};
      free(g);
    }
  }
  return out;
}

namespace {
const QRegularExpression& screenIdPattern() {
  static const QRegularExpression re(QStringLiteral("^x11-screen:(:[0-9]{1,4}):([0-9]{1,2})$"));
  return re;
}
const QRegularExpression& windowIdPattern() {
  static const QRegularExpression re(QStringLiteral("^x11-window:(:[0-9]{1,4}):([0-9]{1,10})$"));
  return re;
}
}  // namespace

QImage screenSourceThumbnail(const QString& id, QSize bounds) {
  QString display;
  int screenIndex = 0;
  // XCB_WINDOW_NONE marks a screen id, whose root window is looked up after connecting.
  xcb_window_t window = XCB_WINDOW_NONE;
  if (const auto m = screenIdPattern().match(id); m.hasMatch()) {
    display = m.captured(1);
    screenIndex = m.captured(2).toInt();
  } else if (const auto w = windowIdPattern().match(id); w.hasMatch()) {
    display = w.captured(1);
    window = xcb_window_t(w.captured(2).toULongLong());
  } else {
    return {};
  }
  int preferred = 0;
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(display.toUtf8().constData(), &preferred),
                                                                     xcb_disconnect);
  if (!c || xcb_connection_has_error(c.get())) return {};
  if (window == XCB_WINDOW_NONE) {
    int index = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get())); it.rem; xcb_screen_next(&it), ++index)
      if (index == screenIndex) window = it.data->root;
    // The display has no screen with that number, for instance when the id is older than the
    // current setup.
    if (window == XCB_WINDOW_NONE) return {};
  }
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr);
  if (!g) return {};
  const int width = g->width;
  const int height = g->height;
  const int depth = g->depth;
  free(g);
  // Only the usual true-colour layouts (32 bits a pixel in memory) are read.
  if (width <= 0 || height <= 0 || (depth != 24 && depth != 32)) return {};
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      c.get(), xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width), uint16_t(height), ~0u), nullptr);
  // The server refuses the request when, for example, the window is not viewable or reaches
  // outside the screen.
  if (!image) return {};
  QImage out;
  const int length = xcb_get_image_data_length(image);
  // Guards the view against reading past the reply. It also rejects depth 24 packed into three
  // bytes: a row of 1920 pixels would have 5760 bytes instead of 7680.
  if (length >= width * height * 4) {
    const QImage view(xcb_get_image_data(image), width, height, length / height, QImage::Format_RGB32);
    out = view.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);  // a deep copy
  }
  free(image);
  return out;
}

// "x11-screen::0:1" gives display-name=:0.1, and "x11-window::0:4194307" gives display-name=:0
// xid=4194307. Just the captured groups, a colon and digits, enter the description, so the id
// cannot add elements or properties to it.
QString screenSourcePipeline(const QString& id) {
  const QRegularExpression& screen = screenIdPattern();
  const QRegularExpression& window = windowIdPattern();
  if (const auto m = screen.match(id); m.hasMatch())
    return QStringLiteral("ximagesrc display-name=%1.%2 use-damage=false").arg(m.captured(1), m.captured(2));
  if (const auto m = window.match(id); m.hasMatch())
    return QStringLiteral("ximagesrc display-name=%1 xid=%2 use-damage=false").arg(m.captured(1), m.captured(2));
  return {};
}

}  // namespace tesmo::meet
