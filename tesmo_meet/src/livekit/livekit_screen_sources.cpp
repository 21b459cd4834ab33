/*
 * Lists the screens and titled windows of an X11 display, and turns the id of a listed source back
 * into a GStreamer capture description. The id carries all that the second step needs: the display
 * and a screen index or window number. For display ":0.0" the first screen becomes
 * "x11-screen::0:0", which gives display-name=:0.0. The two id formats and the patterns that read
 * them must change together.
 */
#include "tesmo_meet/src/livekit/livekit_screen_sources.h"

#include <xcb/xcb.h>

#include <QRegularExpression>
#include <memory>

namespace tesmo::meet::livekit {

namespace {
// Asks for existing atoms only: a name nobody has interned on this server gives XCB_ATOM_NONE, as
// a failed request does.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

// Reads at most 1024 four-byte units, so a text is cut at 4096 bytes. A missing property, or one
// of another type, gives an empty string.
QString textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return {};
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
      // The length is in bytes and an id takes four: 12 bytes are 3 windows.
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
    // Override-redirect windows are those a window manager leaves alone, such as menus and
    // tooltips.
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) out << children[i];
    free(a);
  }
  free(tree);
  return out;
}

// Takes a local display with an optional screen, such as ":0" or ":10.1"; a name with a host in
// front does not match.
const QRegularExpression& displayPattern() {
  static const QRegularExpression re(QStringLiteral("^:[0-9]{1,4}(\\.[0-9]{1,2})?$"));
  return re;
}
}  // namespace

QList<LkScreenSource> listX11ScreenSources(const QString& display) {
  QList<LkScreenSource> out;
  const QString name = display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display;
  if (!displayPattern().match(name).hasMatch()) return out;
  int preferred = 0;
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(name.toUtf8().constData(), &preferred),
                                                                     xcb_disconnect);
  // xcb_connect reports failure through the connection's error state, not by null, and such a
  // connection must still be disconnected.
  if (!c || xcb_connection_has_error(c.get())) return out;
  // The screen suffix goes (":0.1" becomes ":0"), because the ids carry the screen index
  // themselves.
  const QString dpy = name.section(QLatin1Char('.'), 0, 0);
  int index = 0;
  QList<xcb_window_t> roots;
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get())); it.rem; xcb_screen_next(&it), ++index) {
    out << LkScreenSource{QStringLiteral("x11-screen:%1:%2").arg(dpy).arg(index), QStringLiteral("Screen %1").arg(index + 1),
                          false, it.data->width_in_pixels, it.data->height_in_pixels};
    roots << it.data->root;
  }
  const xcb_atom_t netName = atom(c.get(), "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(c.get(), "UTF8_STRING");
  for (xcb_window_t root : roots) {
    for (xcb_window_t w : clientList(c.get(), root)) {
      QString title = textProperty(c.get(), w, netName, utf8);
      if (title.isEmpty()) title = textProperty(c.get(), w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
      if (title.isEmpty()) continue;
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), w), nullptr);
      // A window may close after it was listed; it then has no geometry and is given as 0 by 0.
      out << LkScreenSource{QStringLiteral("x11-window:%1:%2").arg(dpy).arg(w), title, true, g ? g->width : 0, g ? g->height : 0};
      free(g);
    }
  }
  return out;
}

// The patterns match the whole id, so only a colon and digits get from it into the description.
// Any other id gives an empty string.
QString screenSourcePipeline(const QString& id) {
  static const QRegularExpression screen(QStringLiteral("^x11-screen:(:[0-9]{1,4}):([0-9]{1,2})$"));
  static const QRegularExpression window(QStringLiteral("^x11-window:(:[0-9]{1,4}):([0-9]{1,10})$"));
  if (const auto m = screen.match(id); m.hasMatch())
    return QStringLiteral("ximagesrc display-name=%1.%2 use-damage=false").arg(m.captured(1), m.captured(2));
  if (const auto m = window.match(id); m.hasMatch())
    return QStringLiteral("ximagesrc display-name=%1 xid=%2 use-damage=false").arg(m.captured(1), m.captured(2));
  return {};
}

}  // namespace tesmo::meet::livekit
