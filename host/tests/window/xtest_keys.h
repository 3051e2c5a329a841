#pragma once
// Keys and clicks sent through the X server's XTest extension from this process, for timing
// them: an xdotool run costs a process start before its first key, which a measured key must
// not carry. Xlib and XTest are opened at run time, as request_close does (the tests link no X
// library and Xlib's macros clash with the test framework). Include after window_harness.h.
#include <dlfcn.h>

namespace tillora::window_test {

class XTestKeys {
 public:
  XTestKeys() {
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11_ || !xtst_) return;
    auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
    string_to_keysym_ = reinterpret_cast<unsigned long (*)(const char*)>(dlsym(x11_, "XStringToKeysym"));
    keysym_to_keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11_, "XKeysymToKeycode"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(x11_, "XSync"));
    close_display_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
    fake_key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeKeyEvent"));
    fake_button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeButtonEvent"));
    if (open_display && string_to_keysym_ && keysym_to_keycode_ && sync_ && close_display_ && fake_key_ && fake_button_)
      display_ = open_display(nullptr);
  }
  ~XTestKeys() {
    if (display_) close_display_(display_);
    if (xtst_) dlclose(xtst_);
    if (x11_) dlclose(x11_);
  }
  XTestKeys(const XTestKeys&) = delete;
  XTestKeys& operator=(const XTestKeys&) = delete;

  bool ready() const { return display_ != nullptr; }

  // Press and release of one key by its keysym name ("5", "Return"); returns once the X
  // server has taken both.
  void tap(const std::string& keysym) {
    const unsigned code = keysym_to_keycode_(display_, string_to_keysym_(keysym.c_str()));
    fake_key_(display_, code, 1, 0);
    sync_(display_, 0);
    fake_key_(display_, code, 0, 0);
    sync_(display_, 0);
  }

  // Press and release of the first pointer button where the pointer is.
  void click() {
    fake_button_(display_, 1, 1, 0);
    sync_(display_, 0);
    fake_button_(display_, 1, 0, 0);
    sync_(display_, 0);
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  unsigned long (*string_to_keysym_)(const char*) = nullptr;
  unsigned char (*keysym_to_keycode_)(void*, unsigned long) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*close_display_)(void*) = nullptr;
  int (*fake_key_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*fake_button_)(void*, unsigned, int, unsigned long) = nullptr;
};

}  // namespace tillora::window_test
