/*
 * Finds the top-level windows on the X display whose window type lists the splash type, and sends
 * each a WM_DELETE_WINDOW client message, as a window manager would when the user closes one. The
 * display comes from $DISPLAY for this one call and is closed by a deleter on every return path.
 * Only the root window's direct children are examined.
 */
#include "setup/tests/posix/window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <vector>

namespace setup_test {

namespace {

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The top-level windows whose window type (_NET_WM_WINDOW_TYPE, which GTK
// sets from the window's type hint) is a splash.
std::vector<::Window> splash_windows(Display* display) {
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom splash = XInternAtom(display, "_NET_WM_WINDOW_TYPE_SPLASH", False);
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  std::vector<::Window> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return found;
  for (unsigned int i = 0; i < count; ++i) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    // Offset and length are counted in 32-bit units, so up to 16 atoms are read. A window may list
    // several types, and a window that lists the splash type is added.
    if (XGetWindowProperty(display, children[i], type, 0, 16, False, XA_ATOM, &actual, &format, &items, &after,
                           &value) == Success &&
        value != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(value);
      for (unsigned long k = 0; k < items; ++k) {
        if (atoms[k] == splash) found.push_back(children[i]);
      }
    }
    if (value != nullptr) XFree(value);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool ask_splash_to_close() {
  const std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
  if (!display) return false;
  const std::vector<::Window> splashes = splash_windows(display.get());
  for (const ::Window window : splashes) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // For WM_PROTOCOLS, l[0] names the protocol being invoked and l[1] is its timestamp.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
  }
  // Sends the queued events to the server now.
  XFlush(display.get());
  // True whenever a splash was found, whether or not it then closes.
  return !splashes.empty();
}

}  // namespace setup_test
