#pragma once
// The start's own steps with their times, written to stderr when TILLORA_STARTUP_TRACE is
// set: what the process does before the page's first byte is where a slow start is cut.
#include <string_view>

namespace tillora {

// "startup: <step> at <ms> ms after the process began (wall clock <epoch ms>)"; the wall
// clock lets a program that started this one measure from its own exec.
void note_startup_step(std::string_view step);

}  // namespace tillora
