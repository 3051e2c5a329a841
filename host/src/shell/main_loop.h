#pragma once
// Web-view and script-engine objects may only be touched on the main thread; work from other
// threads is carried there.
#include <functional>

namespace tillora::shell {

// Runs `work` on the main loop: at once when called on the main thread, else queued.
void run_on_main(std::function<void()> work);

}  // namespace tillora::shell
