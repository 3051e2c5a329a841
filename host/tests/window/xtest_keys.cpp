// Keys and clicks through XTest (xtest_keys.h).
#include "xtest_keys.h"

#include <dlfcn.h>

#include <cctype>
#include <map>
#include <thread>

namespace tillora::window_test {

// Turns characters into X key events and sends them, like pointer clicks, through XTest on a
// display connection that the object owns. The constructor loads both libraries and connects;
// ready() must hold before a key or click is sent, as the senders use the display and function
// pointers unchecked. Text passes through key(), which finds the key by key_name and code_of.
std::string key_name(char c) {
  static const std::map<char, std::string> names{{'-', "minus"}, {'.', "period"}, {'/', "slash"},
                                                 {'_', "underscore"}, {' ', "space"}, {'+', "plus"}};
  auto it = names.find(c);
  return it != names.end() ? it->second : std::string(1, c);
}

XTestKeys::XTestKeys() {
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
  // Connecting only with the full set of functions lets a non-null display_ vouch for all of them.
  if (open_display && string_to_keysym_ && keysym_to_keycode_ && sync_ && close_display_ && fake_key_ && fake_button_)
    display_ = open_display(nullptr);
}

XTestKeys::~XTestKeys() {
  // The display closes first, since close_display_ points into libX11.
  if (display_) close_display_(display_);
  if (xtst_) dlclose(xtst_);
  if (x11_) dlclose(x11_);
}

void XTestKeys::tap(const std::string& keysym) {
  const unsigned code = keysym_to_keycode_(display_, string_to_keysym_(keysym.c_str()));
  fake_key_(display_, code, 1, 0);
  sync_(display_, 0);
  fake_key_(display_, code, 0, 0);
  sync_(display_, 0);
}

void XTestKeys::burst(const std::string& text, unsigned gap_ms, bool enter) {
  for (char c : text) key(c, gap_ms);
  if (enter) key('\n', gap_ms);
  sync_(display_, 0);
}

void XTestKeys::paced(const std::string& text, std::chrono::milliseconds gap) {
  for (char c : text) {
    key(c, 0);
    // The sync waits until the server has taken the key, so the sleep starts after that.
    sync_(display_, 0);
    std::this_thread::sleep_for(gap);
  }
}

void XTestKeys::click() {
  fake_button_(display_, 1, 1, 0);
  sync_(display_, 0);
  fake_button_(display_, 1, 0, 0);
  sync_(display_, 0);
}

unsigned XTestKeys::code_of(const std::string& keysym) {
  return keysym_to_keycode_(display_, string_to_keysym_(keysym.c_str()));
}

void XTestKeys::key(char c, unsigned delay_ms) {
  // A key code names a physical key, so 'a' and 'A' share one and Shift tells them apart.
  const bool shift = std::isupper(static_cast<unsigned char>(c)) || c == '_' || c == '+';
  const unsigned code = code_of(c == '\n' ? "Return" : key_name(c));
  const unsigned shift_code = code_of("Shift_L");
  // Only the first event carries the delay: with 5, 'A' sends Shift down after 5 ms, then the
  // other three events with no delay.
  if (shift) fake_key_(display_, shift_code, 1, delay_ms);
  fake_key_(display_, code, 1, shift ? 0 : delay_ms);
  fake_key_(display_, code, 0, 0);
  if (shift) fake_key_(display_, shift_code, 0, 0);
}

}  // namespace tillora::window_test
