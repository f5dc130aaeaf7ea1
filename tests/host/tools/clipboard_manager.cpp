// A stand-in for a desktop's clipboard manager in the end-to-end tests. It owns the
// CLIPBOARD_MANAGER selection; when a program asks it to keep the clipboard past the program's
// end (a SAVE_TARGETS request, which GTK makes as its main loop ends), it fetches the
// clipboard's text as a real manager would and prints it.
//
//   clipboard-manager
//
// It prints "ready" once it owns the selection, then per request "saved HEX" (the text's bytes
// in hexadecimal) or "saved none" when the clipboard gave nothing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

// Waits for the answer to our own conversion, serving nothing else meanwhile.
XSelectionEvent awaitNotify(Display* display, Window window) {
  XEvent event;
  for (;;) {
    XNextEvent(display, &event);
    if (event.type == SelectionNotify && event.xselection.requestor == window) {
      return event.xselection;
    }
  }
}

void printSaved(Display* display, Window window, const XSelectionEvent& notify) {
  if (notify.property == None) {
    std::puts("saved none");
    return;
  }
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, window, notify.property, 0, 1 << 20, True, AnyPropertyType, &type,
                     &format, &count, &after, &data);
  std::fputs("saved ", stdout);
  for (unsigned long i = 0; data && i < count; ++i) std::printf("%02x", data[i]);
  std::puts(data && count ? "" : "none");
  if (data) XFree(data);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
  const Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom keep = XInternAtom(display, "TAVRIN_TEST_SAVED", False);
  XSetSelectionOwner(display, manager, window, CurrentTime);
  if (XGetSelectionOwner(display, manager) != window) return 2;
  std::puts("ready");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = None;
    reply.time = request.time;
    if (request.target == saveTargets) {
      XConvertSelection(display, clipboard, utf8, keep, window, CurrentTime);
      printSaved(display, window, awaitNotify(display, window));
      std::fflush(stdout);
      reply.property = request.property == None ? request.target : request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
  }
}
