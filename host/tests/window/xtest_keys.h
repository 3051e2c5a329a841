#pragma once
// Keys and clicks sent through the X server's XTest extension from this process, for timing
// them: an xdotool run costs a process start before its first key, which a measured key must
// not carry. Xlib and XTest are opened at run time, as request_close does (the tests link no X
// library and Xlib's macros clash with the test framework). Include after window_harness.h.
#include <chrono>
#include <string>

namespace tillora::window_test {

// The X key name of a character of a code (letters and digits are their own names).
std::string key_name(char c);

class XTestKeys {
 public:
  XTestKeys();
  ~XTestKeys();
  XTestKeys(const XTestKeys&) = delete;
  XTestKeys& operator=(const XTestKeys&) = delete;

  bool ready() const { return display_ != nullptr; }

  // Press and release of one key by its keysym name ("5", "Return"); returns once the X
  // server has taken both.
  void tap(const std::string& keysym);

  // The keys of `text`, then Return unless `enter` is false, handed to the X server in one
  // go with the server itself spacing them `gap_ms` apart: a keyboard-wedge scanner's pace,
  // which no stall of this process can stretch (the server stamps each key as it takes it).
  // Returns once the server has taken them all.
  void burst(const std::string& text, unsigned gap_ms, bool enter = true);

  // A person's typing: each key taken by the server before the next one follows `gap_ms`
  // later, so a busy server cannot bunch them into what looks like a scanner's burst.
  void paced(const std::string& text, std::chrono::milliseconds gap);

  // Press and release of the first pointer button where the pointer is.
  void click();

 private:
  unsigned code_of(const std::string& keysym);

  // One character's press and release (Shift around capitals and shifted signs), the press
  // `delay_ms` after the key before it.
  void key(char c, unsigned delay_ms);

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
