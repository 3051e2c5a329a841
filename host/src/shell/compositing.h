#pragma once
// How the web view draws its pages: composited with OpenGL (which falls back to software GL
// on a machine without a GPU) or drawn by the CPU alone. No GTK or WebKit type appears here.

namespace tillora::shell {

enum class Compositing { cpu, gl };

// The policy the window's web view gets. The default is the till's; the benchmark build sets
// the other one to measure the difference.
Compositing compositing();
void set_compositing(Compositing choice);

// Before the toolkit starts: drawing by the CPU also keeps the toolkit and the web view from
// setting up OpenGL at start-up, which in software costs about half a second before the page
// even starts loading. A setting already in the environment is left as it is.
void prepare_compositing_environment();

}  // namespace tillora::shell
