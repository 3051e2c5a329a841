#pragma once
// Keys and clicks sent through the X server's XTest extension from this process, for timing
// them: an xdotool run costs a process start before its first key, which a measured key must
// not carry. Xlib and XTest are opened at run time, as request_close does (the tests link no X
// library and Xlib's macros clash with the test framework). Include after window_harness.h.
#include <dlfcn.h>

#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace tillora::window_test {

// The X key name of a character of a code (letters and digits are their own names).
inline std::string key_name(char c) {
  static const std::map<char, std::string> names{{'-', "minus"}, {'.', "period"}, {'/', "slash"},
                                                 {'_', "underscore"}, {' ', "space"}, {'+', "plus"}};
  auto it = names.find(c);
  return it != names.end() ? it->second : std::string(1, c);
}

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

  // The keys of `text`, then Return unless `enter` is false, handed to the X server in one
  // go with the server itself spacing them `gap_ms` apart: a keyboard-wedge scanner's pace,
  // which no stall of this process can stretch (the server stamps each key as it takes it).
  // Returns once the server has taken them all.
  void burst(const std::string& text, unsigned gap_ms, bool enter = true) {
    for (char c : text) key(c, gap_ms);
    if (enter) key('\n', gap_ms);
    sync_(display_, 0);
  }

  // A person's typing: each key taken by the server before the next one follows `gap_ms`
  // later, so a busy server cannot bunch them into what looks like a scanner's burst.
  void paced(const std::string& text, std::chrono::milliseconds gap) {
    for (char c : text) {
      key(c, 0);
      sync_(display_, 0);
      std::this_thread::sleep_for(gap);
    }
  }

  // Press and release of the first pointer button where the pointer is.
  void click() {
    fake_button_(display_, 1, 1, 0);
    sync_(display_, 0);
    fake_button_(display_, 1, 0, 0);
    sync_(display_, 0);
  }

 private:
  unsigned code_of(const std::string& keysym) { return keysym_to_keycode_(display_, string_to_keysym_(keysym.c_str())); }

  // One character's press and release (Shift around capitals and shifted signs), the press
  // `delay_ms` after the key before it.
  void key(char c, unsigned delay_ms) {
    const bool shift = std::isupper(static_cast<unsigned char>(c)) || c == '_' || c == '+';
    const unsigned code = code_of(c == '\n' ? "Return" : key_name(c));
    const unsigned shift_code = code_of("Shift_L");
    if (shift) fake_key_(display_, shift_code, 1, delay_ms);
    fake_key_(display_, code, 1, shift ? 0 : delay_ms);
    fake_key_(display_, code, 0, 0);
    if (shift) fake_key_(display_, shift_code, 0, 0);
  }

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
