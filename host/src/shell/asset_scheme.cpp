// The asset scheme: asset://localhost/<percent-encoded absolute path> serves that file when the
// asset scope allows it (judged on the file as it really is: absolute, links resolved).
// Outside the scope: 403; missing or not a regular file: 404.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "assets/content_type.h"
#include "bridge/dispatcher.h"
#include "services/page_services.h"
#include "shell/main_loop.h"
#include "shell/shell_runtime.h"
#include "shell/shell_services.h"

namespace tillora::shell {
namespace {

constexpr std::string_view kScheme = "asset";
constexpr std::string_view kOrigin = "asset://localhost";

void finish(WebKitURISchemeRequest* request, int status, const char* reason, GInputStream* stream, gint64 length,
            const std::string& content_type) {
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void refuse(WebKitURISchemeRequest* request, int status) {
  const char* reason = status == 403 ? "Forbidden" : "Not Found";
  g_autoptr(GInputStream) empty = g_memory_input_stream_new();
  finish(request, status, reason, empty, 0, "text/plain");
}

std::string type_of(const std::filesystem::path& file) {
  std::string_view known = content_type_for(file.filename().string());
  if (known != "application/octet-stream") return std::string(known);
  // Pictures and media the application table has no entry for (".gif", ".bmp", ...).
  std::string type = "application/octet-stream";
  g_autofree char* guess = g_content_type_guess(file.filename().c_str(), nullptr, 0, nullptr);
  g_autofree char* mime = guess ? g_content_type_get_mime_type(guess) : nullptr;
  if (mime) type = mime;
  return type;
}

// What a worker found for one request: an open regular file, or the status to refuse with.
struct Opened {
  int status = 404;
  int fd = -1;
  gint64 size = 0;
  std::string content_type{};
};

// On a worker: resolving the path and opening the file may wait on the disk, and must never
// hold the window. Only a regular file is served; a FIFO, a device or a socket named like a
// picture would otherwise block whoever opens or reads it.
Opened open_asset(const std::string& path, const AccessScopes* scopes) {
  services::AssetTarget target = services::asset_target(path, scopes);
  if (target.status != 200) return {target.status};
  // The resolved file, opened without following a link that might have been put there since,
  // and without waiting for a writer should it be a FIFO after all.
  const int fd = ::open(target.file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {404};
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {404};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {200, fd, static_cast<gint64>(info.st_size), type_of(target.file)};
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* shell = static_cast<const ShellRuntime*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request) ? webkit_uri_scheme_request_get_uri(request) : "";
  if (!uri.starts_with(kOrigin)) return refuse(request, 404);
  // The path as the page wrote it, still percent-encoded: decoded exactly once, on the worker.
  std::string_view path = uri.substr(kOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));

  const AccessScopes* scopes = shell->service_host->scopes();
  // Released by hand, on the main thread once answered: a holder copied into the worker's task
  // might let go last on the worker, and the web view's objects belong to the main thread.
  g_object_ref(request);
  default_task_spawner()([request, path = std::string(path), scopes] {
    Opened opened = open_asset(path, scopes);
    run_on_main([request, opened = std::move(opened)] {
      if (opened.status != 200) {
        refuse(request, opened.status);
      } else {
        // The stream reads the file in the background as the web view asks for it.
        g_autoptr(GInputStream) stream = g_unix_input_stream_new(opened.fd, TRUE);
        finish(request, 200, "OK", stream, opened.size, opened.content_type);
      }
      g_object_unref(request);
    });
  });
}

}  // namespace

void register_asset_scheme(ShellRuntime& shell) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(shell.context, scheme.c_str(), serve_asset, &shell, nullptr);
  // Like the application scheme: secure (so the page may show it) and CORS-enabled; never
  // "local", which would keep the page from loading it at all.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tillora::shell
