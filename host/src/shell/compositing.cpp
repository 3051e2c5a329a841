#include "shell/compositing.h"

namespace tillora::shell {
namespace {

// Drawn by the CPU: tills mostly have no GPU, where GL compositing runs in software and costs
// start-up time and memory without making the page smoother (see bench/webkit-startup.sh).
Compositing chosen = Compositing::cpu;

}  // namespace

Compositing compositing() { return chosen; }
void set_compositing(Compositing choice) { chosen = choice; }

}  // namespace tillora::shell
