#include "shell/main_loop.h"

#include <glib.h>

#include <exception>
#include <memory>

namespace tillora::shell {

void run_on_main(std::function<void()> work) {
  auto* task = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception&) {
          // Nothing may unwind into the main loop; the page simply gets no answer.
        }
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tillora::shell
