#include "shell/compositing.h"

#include <glib.h>

namespace tillora::shell {
namespace {

// Drawn by the CPU: tills mostly have no GPU, where GL compositing runs in software and costs
// start-up time and memory without making the page smoother (see bench/webkit-startup.sh).
Compositing chosen = Compositing::cpu;

}  // namespace

Compositing compositing() { return chosen; }
void set_compositing(Compositing choice) { chosen = choice; }

void prepare_compositing_environment() {
  if (chosen != Compositing::cpu) return;
  // GTK would otherwise load the GL driver to choose the window's visual, and WebKit would set
  // up an EGL display for handing drawn frames over as DMA buffers: neither is used when the
  // CPU draws (see bench/webkit-startup.sh for the figures).
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace tillora::shell
