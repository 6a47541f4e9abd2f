/* Test helper: asks every mapped top-level window of a process to close, the
 * way a window manager does (WM_DELETE_WINDOW), or reports whether one of them
 * is visible. Usage: x11_close close|visible <pid> */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Gives -1 when the property is absent or has another type, so such a window matches no ordinary
   pid. */
static long window_pid(Display* d, Window w, Atom pid_atom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  long pid = -1;
  /* A property of the wrong type still yields Success but with count 0, so the status alone is not
     enough. Xlib returns format-32 items as an array of longs, hence the read through unsigned
     long. */
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != NULL && count == 1)
    pid = (long)*(unsigned long*)data;
  if (data) XFree(data);
  return pid;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  /* Any word other than "close" only queries and sends nothing. */
  const int close = strcmp(argv[1], "close") == 0;
  const long pid = atol(argv[2]);
  Display* d = XOpenDisplay(NULL);
  if (!d) return 3;
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  int found = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    /* IsViewable also requires that the ancestors are mapped. */
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (window_pid(d, children[i], pid_atom) != pid) continue;
    found = 1;
    if (close) {
      XEvent ev;
      memset(&ev, 0, sizeof ev);
      ev.xclient.type = ClientMessage;
      ev.xclient.window = children[i];
      ev.xclient.message_type = protocols;
      /* Format 32 selects the data.l members filled in below. */
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = (long)del;
      ev.xclient.data.l[1] = CurrentTime;
      /* With an empty event mask the event goes to the client that created the window. */
      XSendEvent(d, children[i], False, NoEventMask, &ev);
    }
  }
  if (children) XFree(children);
  XFlush(d);
  XCloseDisplay(d);
  /* Exit codes: 0 found, 1 no match, 2 bad usage, 3 no display. */
  return found ? 0 : 1;
}
