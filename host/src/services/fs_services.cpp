// fs.exists, fs.createDir, fs.readText, fs.readBytes, fs.writeText, fs.writeBytes, fs.readDir.
// Copy, remove and rename are not offered: they answer that they are not enabled.
//
// Every path is made absolute with its links resolved before the scope judges it, and the file
// then used is that same resolved path. Reading follows the file-system scope, listing its
// folder patterns only; writing and creating folders only ever happen inside the
// application-data folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <system_error>

#include "bridge/dispatcher.h"
#include "services/page_services.h"
#include "services/service_host.h"
#include "util/os_error.h"
#include "util/text.h"

namespace tillora::services {
namespace {

namespace fs = std::filesystem;

enum class Access { Read, List, Write };

bool allows(const AccessScopes& scopes, const fs::path& path, Access access) {
  switch (access) {
    case Access::Read: return scopes.allows_fs(path);
    case Access::List: return scopes.allows_fs_listing(path);
    case Access::Write: return scopes.allows_fs_write(path);
  }
  return false;
}

// A path the system cannot even look up because a name or the whole is too long is refused as
// the system refuses it; any other that cannot be resolved is outside the scope.
std::string unresolvable(const fs::path& named) {
  bool too_long = named.native().size() >= PATH_MAX;
  for (const auto& name : named) too_long = too_long || name.native().size() > NAME_MAX;
  return too_long ? os_error_text(ENAMETOOLONG) : forbidden_path(named.string());
}

// The file the call names, resolved and allowed, or the text to reject with.
Result<fs::path> allowed_path(const ServiceHost& host, const ServiceCall& call, Access access) {
  auto path = argument(call, Text{"path"});
  if (!path) return fail(path.error());
  auto base = argument(call, OptionalText{"base"});
  if (!base) return fail(base.error());
  auto named = service_path(*path, *base, host.app_data_dir());
  if (!named) return fail(named.error());
  const AccessScopes* scopes = host.scopes();
  if (!scopes) return fail("the application-data folder could not be resolved");
  auto resolved = AccessScopes::normalise(*named);
  if (!resolved) return fail(unresolvable(*named));
  if (!allows(*scopes, *resolved, access)) return fail(forbidden_path(named->string()));
  return *resolved;
}

// Runs `work` off the main loop and answers with what it gives.
void answer_later(const ServiceCall& call, std::function<Result<nlohmann::json>()> work) {
  default_task_spawner()([reply = call.reply, work = std::move(work)] {
    Result<nlohmann::json> out = fail("the file service failed");
    try {
      out = work();
    } catch (const std::exception& e) {
      out = fail(e.what());
    }
    if (out) reply->resolve(*out);
    else reply->reject(out.error());
  });
}

// Regular files only: a FIFO or a device would hold the worker until something writes to it (or
// for good), so anything else is answered as not found. The open does not wait for a writer.
Result<std::string> read_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(os_error_text(ENOENT));
  }
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Written beside the target and renamed over it, so a failed write leaves the old file whole.
Result<void> write_file(const fs::path& file, std::string_view bytes) {
  const fs::path folder = file.parent_path();
  std::string temp = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) return fail(os_error_text(errno));
  struct stat existing{};
  fchmod(fd, stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(error ? os_error_text(error) : std::string(kWriteZeroText));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(error));
  }
  return {};
}

void exists(ServiceHost& host, ServiceCall& call) {
  auto file = allowed_path(host, call, Access::Read);
  if (!file) return call.reply->reject(file.error());
  answer_later(call, [file = *file]() -> Result<nlohmann::json> {
    std::error_code ignored;
    return fs::exists(file, ignored);
  });
}

void create_dir(ServiceHost& host, ServiceCall& call) {
  auto folder = allowed_path(host, call, Access::Write);
  if (!folder) return call.reply->reject(folder.error());
  auto recursive = argument(call, Flag{"recursive", false});
  if (!recursive) return call.reply->reject(recursive.error());
  answer_later(call, [folder = *folder, recursive = *recursive]() -> Result<nlohmann::json> {
    if (recursive) {
      std::error_code error;
      fs::create_directories(folder, error);
      if (error) return fail(os_error_text(error));
      if (!fs::is_directory(folder, error)) return fail(os_error_text(EEXIST));
    } else if (::mkdir(folder.c_str(), 0755) != 0) {
      return fail(os_error_text(errno));
    }
    return nullptr;
  });
}

void read_text(ServiceHost& host, ServiceCall& call) {
  auto file = allowed_path(host, call, Access::Read);
  if (!file) return call.reply->reject(file.error());
  answer_later(call, [file = *file]() -> Result<nlohmann::json> {
    auto bytes = read_file(file);
    if (!bytes) return fail(bytes.error());
    if (!util::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    return std::move(*bytes);
  });
}

void read_bytes(ServiceHost& host, ServiceCall& call) {
  auto file = allowed_path(host, call, Access::Read);
  if (!file) return call.reply->reject(file.error());
  answer_later(call, [file = *file]() -> Result<nlohmann::json> {
    auto bytes = read_file(file);
    if (!bytes) return fail(bytes.error());
    nlohmann::json out = nlohmann::json::array();
    for (unsigned char b : *bytes) out.push_back(b);
    return out;
  });
}

void write_text(ServiceHost& host, ServiceCall& call) {
  auto file = allowed_path(host, call, Access::Write);
  if (!file) return call.reply->reject(file.error());
  auto contents = argument(call, Text{"contents"});
  if (!contents) return call.reply->reject(contents.error());
  answer_later(call, [file = *file, contents = std::move(*contents)]() -> Result<nlohmann::json> {
    auto written = write_file(file, contents);
    if (!written) return fail(written.error());
    return nullptr;
  });
}

void write_bytes(ServiceHost& host, ServiceCall& call) {
  auto file = allowed_path(host, call, Access::Write);
  if (!file) return call.reply->reject(file.error());
  auto data = argument(call, ByteList{"data"});
  if (!data) return call.reply->reject(data.error());
  answer_later(call, [file = *file, bytes = std::string(data->begin(), data->end())]() -> Result<nlohmann::json> {
    auto written = write_file(file, bytes);
    if (!written) return fail(written.error());
    return nullptr;
  });
}

void read_dir(ServiceHost& host, ServiceCall& call) {
  auto folder = allowed_path(host, call, Access::List);
  if (!folder) return call.reply->reject(folder.error());
  answer_later(call, [folder = *folder]() -> Result<nlohmann::json> {
    std::error_code error;
    std::vector<nlohmann::json> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      entries.push_back({{"name", util::utf8_lossy(it->path().filename().string())},
                         {"isDirectory", it->is_directory(ignored)},
                         {"isFile", it->is_regular_file(ignored)}});
    }
    if (error) return fail(os_error_text(error));
    std::ranges::sort(entries, {}, [](const nlohmann::json& e) { return e.at("name").get<std::string>(); });
    return nlohmann::json(std::move(entries));
  });
}

}  // namespace

void install_fs_services(ServiceRegistry& registry) {
  registry.register_service("fs.exists", exists);
  registry.register_service("fs.createDir", create_dir);
  registry.register_service("fs.readText", read_text);
  registry.register_service("fs.readBytes", read_bytes);
  registry.register_service("fs.writeText", write_text);
  registry.register_service("fs.writeBytes", write_bytes);
  registry.register_service("fs.readDir", read_dir);
}

}  // namespace tillora::services
