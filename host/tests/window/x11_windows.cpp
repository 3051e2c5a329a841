// The X11 windows of a run: found through xwininfo and xprop, closed through Xlib opened at
// run time (window_harness.h).
#include "window_harness.h"

#include <dlfcn.h>

namespace tillora::window_test {

// Finds a process's top-level windows by parsing the text that xwininfo and xprop print, and
// closes one by sending it a client message. toplevel_windows takes a fresh snapshot on each call,
// and wait_for_window repeats it until a viewable window has the wanted title. The hexadecimal id
// in the result is what request_close parses; that call opens its own display connection and
// shares no state with the others.
std::vector<XWindow> toplevel_windows(pid_t pid) {
  std::vector<XWindow> out;
  // Group 2 is the quoted title, with any backslash escapes left in; for "(has no name)" it does
  // not take part, so the title is empty.
  static const std::regex child(R"re(^\s+(0x[0-9a-f]+) (?:"((?:[^"\\]|\\.)*)"|\(has no name\)))re");
  for (const auto& line : lines_of(command_output("xwininfo -root -children 2>/dev/null"))) {
    std::smatch m;
    if (!std::regex_search(line, m, child)) continue;
    const std::string id = m[1];
    std::string owner = command_output("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
    if (owner.find("= " + std::to_string(pid)) == std::string::npos) continue;
    XWindow w{id, m[2]};
    std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
    std::smatch v;
    // If the window goes away between the commands, info is empty: the size stays 0 and viewable
    // is false.
    if (std::regex_search(info, v, std::regex(R"(Width: (\d+))"))) w.width = std::stoi(v[1]);
    if (std::regex_search(info, v, std::regex(R"(Height: (\d+))"))) w.height = std::stoi(v[1]);
    w.viewable = info.find("Map State: IsViewable") != std::string::npos;
    out.push_back(w);
  }
  return out;
}

std::optional<XWindow> wait_for_window(pid_t pid, const std::string& title, std::chrono::milliseconds timeout) {
  std::optional<XWindow> found;
  wait_until(
      [&] {
        // The assignment keeps the match and yields true, which ends the polling; on a timeout
        // found stays empty.
        for (const auto& w : toplevel_windows(pid))
          if (w.title == title && w.viewable) return (found = w).has_value();
        return false;
      },
      timeout);
  return found;
}

namespace {

// Xlib is opened at run time (the tests link no X11 library, and its macros clash with the
// test framework), so the one event needed is laid out here as Xlib lays it out.
struct XClientMessage {
  int type;                   // ClientMessage = 33
  unsigned long serial;
  int send_event;
  void* display;
  unsigned long window;
  unsigned long message_type;
  int format;
  long data[5];
};
// Xlib pads its event union to 24 longs (192 bytes where a long has 8), so a callee that reads a
// whole event stays inside this buffer.
union XAnyEventBuffer {
  XClientMessage client;
  long pad[24];
};

}  // namespace

// True means that the event was sent, not that the window has closed.
bool request_close(const std::string& window_id) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto intern_atom = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(x11, "XInternAtom"));
  auto send_event = reinterpret_cast<int (*)(void*, unsigned long, int, long, XAnyEventBuffer*)>(dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
  if (!open_display || !intern_atom || !send_event || !flush || !close_display) return false;
  void* display = open_display(nullptr);
  if (!display) return false;
  XAnyEventBuffer event{};
  event.client.type = 33;
  event.client.window = std::stoul(window_id, nullptr, 16);
  event.client.message_type = intern_atom(display, "WM_PROTOCOLS", 0);
  // Format 32 items travel in longs, even where a long has 64 bits.
  event.client.format = 32;
  event.client.data[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", 0));
  event.client.data[1] = 0;  // CurrentTime
  // With an empty event mask the event goes to the client that created the window.
  int sent = send_event(display, event.client.window, 0, 0, &event);
  flush(display);
  close_display(display);
  return sent != 0;
}

}  // namespace tillora::window_test
