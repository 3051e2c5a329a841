/*
 * Finds, verifies and starts program updates. The queued requests run as closures on one worker
 * thread, while check_now and install_now do the same work on the caller's thread. A check turns
 * the manifest into a release and stores it in pending_ if it is newer than the running version;
 * an install works from a copy of pending_, so a check must have found something first.
 * queue_mutex_ guards the queue and the worker's start, pending_mutex_ guards the offer. stopping_
 * ends the worker and is also handed to the downloads.
 */
#include "update/updater.h"

#include <filesystem>
#include <system_error>

#include "deployment.h"
#include "update/fetch.h"
#include "update/minisign.h"
#include "update/package.h"
#include "update/semver.h"
#include "util/json_text.h"

namespace tillora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFetchFailed = "Could not fetch a valid release JSON from the remote";
// The manifest is a small flat document; anything much larger or deeper is not one, and a deep
// enough one would exhaust the updater's stack when read.
constexpr util::JsonBounds kManifestBounds{.max_depth = 64, .max_bytes = std::size_t{1024} * 1024};

// The search resumes behind the inserted text, so a value that itself contains the placeholder is
// not expanded again. `from` must not be empty: an empty pattern matches at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// "404 Not Found": the status as the download failure names it.
std::string status_text(long code) {
  static const std::pair<long, std::string_view> reasons[] = {
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {408, "Request Timeout"}, {410, "Gone"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (auto [number, reason] : reasons) {
    if (number == code) return std::to_string(code) + " " + std::string(reason);
  }
  // A code outside the table is given as the bare number: 418 gives "418".
  return std::to_string(code);
}

bool is_success(long status) { return status >= 200 && status < 300; }

}  // namespace

std::string_view update_status_text(UpdateStatus status) {
  switch (status) {
    case UpdateStatus::Pending: return "PENDING";
    case UpdateStatus::Downloaded: return "DOWNLOADED";
    case UpdateStatus::Done: return "DONE";
    case UpdateStatus::UpToDate: return "UPTODATE";
    case UpdateStatus::Error: return "ERROR";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new status lacks its text.
  return "ERROR";
}

// The error key is present in every report, as null when there is no error, so the reader need not
// test for it.
nlohmann::json UpdateStatusReport::to_json() const {
  return nlohmann::json{{"status", update_status_text(status)}, {"error", error ? nlohmann::json(*error) : nullptr}};
}

nlohmann::json UpdateOffer::to_json() const {
  return nlohmann::json{{"version", version}, {"date", date ? nlohmann::json(*date) : nullptr}, {"body", body}};
}

nlohmann::json UpdateCheckAnswer::to_json() const {
  nlohmann::json out{{"shouldUpdate", should_update}};
  // The manifest key is left out altogether, not set to null, when there is nothing to offer.
  if (should_update && manifest) out["manifest"] = manifest->to_json();
  return out;
}

// Fills in only what the build and the system decide; target, executable name, install mode,
// installer arguments and temp_root keep the defaults of UpdaterSettings.
UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.endpoint = TILLORA_UPDATE_ENDPOINT;
  settings.public_key = TILLORA_UPDATE_PUBKEY;
  settings.current_version = TILLORA_PRODUCT_VERSION;
  settings.user_agent = std::string("tillora-updater/") + TILLORA_PRODUCT_VERSION;
  settings.system_root = system_root_folder();
  return settings;
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<InstallerLauncher> launcher, ExitFn exit, StatusFn status)
    : settings_(std::move(settings)), launcher_(std::move(launcher)), exit_(std::move(exit)), status_(std::move(status)) {}

// The flag is set under the queue lock so that the worker cannot miss it between testing its wait
// condition and falling asleep. The join waits for a running task to return, so the members it
// uses outlive it. It must not run on the worker thread, which cannot join itself.
Updater::~Updater() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queue_ready_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void Updater::report(UpdateStatus status, std::optional<std::string> error) {
  if (status_) status_(UpdateStatusReport{status, std::move(error)});
}

// Returns a copy made under the lock, so the caller can go on using it while another check
// replaces the offer.
std::optional<PendingUpdate> Updater::pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_;
}

void Updater::enqueue(std::function<void()> task) {
  std::lock_guard lock(queue_mutex_);
  // After shutdown has begun a request is dropped without its `done` being called.
  if (stopping_) return;
  queue_.push_back(std::move(task));
  // The thread is created with the first request; an updater used only through check_now and
  // install_now never starts one. The queue lock keeps two callers from both starting it.
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  queue_ready_.notify_one();
}

void Updater::work() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Stopping wins over waiting tasks, so nothing queued is begun once shutdown has started.
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so a callback may queue further requests and other threads are not
    // held up by a long download.
    task();
  }
}

void Updater::check(CheckDoneFn done) {
  enqueue([this, done = std::move(done)] {
    auto answer = check_now();
    if (done) done(std::move(answer));
  });
}

void Updater::install(ProgressFn progress, InstallDoneFn done) {
  enqueue([this, progress = std::move(progress), done = std::move(done)] {
    auto outcome = install_now(progress);
    if (done) done(std::move(outcome));
  });
}

// Adds the status reports to run_check. A newer release causes no report here; the caller learns
// of it from the answer alone.
Result<UpdateCheckAnswer> Updater::check_now() {
  auto answer = run_check();
  if (!answer) {
    report(UpdateStatus::Error, answer.error());
  } else if (!answer->should_update) {
    report(UpdateStatus::UpToDate);
  }
  return answer;
}

Result<UpdateCheckAnswer> Updater::run_check() {
  std::string endpoint = settings_.endpoint;
  endpoint = replace_all(endpoint, "{{current_version}}", settings_.current_version);
  endpoint = replace_all(endpoint, "{{target}}", "windows");
  endpoint = replace_all(endpoint, "{{arch}}", "x86_64");
  // Tested after the placeholders are filled in, so the address that is judged is the very one
  // that is fetched.
  if (!update::is_acceptable_update_url(endpoint)) {
    return fail("The update endpoint must use https: " + endpoint);
  }

  auto response =
      update::fetch(endpoint, "application/json", settings_.user_agent, {}, &stopping_, kManifestBounds.max_bytes);
  if (!response) return fail(std::string(kFetchFailed));
  // 204 means that there is no release to offer. It must be tested before is_success, which
  // accepts it as well and would pass its empty body on to the JSON reader.
  if (response->status == 204) return UpdateCheckAnswer{false, std::nullopt};
  if (!is_success(response->status)) return fail(std::string(kFetchFailed));

  auto document = util::parse_bounded_json(response->body, kManifestBounds);
  if (!document) return fail(std::string(kFetchFailed));
  auto release = read_update_manifest(*document, settings_.target);
  if (!release) return fail(release.error());

  auto current = parse_semver(settings_.current_version);
  if (!current) return fail("Unable to extract the new version: " + current.error());
  // Equal precedence is no update either: with 2.0.1 running, 2.0.1+7 compares as 0 and 2.0.1-rc.1
  // as -1, while 2.0.2 gives 1 and is offered. An earlier pending offer stays in place on this
  // path.
  if (compare_precedence(release->semver, *current) <= 0) return UpdateCheckAnswer{false, std::nullopt};

  // Copied out before the release is moved into pending_ below.
  UpdateOffer offer{release->version, release->pub_date, release->notes};
  {
    std::lock_guard lock(pending_mutex_);
    pending_ = PendingUpdate{std::move(*release)};
  }
  return UpdateCheckAnswer{true, std::move(offer)};
}

Result<void> Updater::install_now(const ProgressFn& progress) {
  // A snapshot: a check that replaces the offer meanwhile does not change this installation.
  auto offer = pending();
  if (!offer) {
    report(UpdateStatus::Error, std::string(kNoPendingOffer));
    return fail(std::string(kNoPendingOffer));
  }
  report(UpdateStatus::Pending);
  // run_install reports Downloaded on its way, so a successful run gives Pending, Downloaded and,
  // if exit_ returns, Done.
  auto outcome = run_install(*offer, progress);
  if (!outcome) {
    report(UpdateStatus::Error, outcome.error());
    return outcome;
  }
  // The installer has started: end the process so that it can replace the program. Should the
  // shell's exit return (it never does in the product), the page hears that the work is done.
  if (exit_) exit_(0);
  report(UpdateStatus::Done);
  return {};
}

Result<void> Updater::run_install(const PendingUpdate& offer, const ProgressFn& progress) {
  const auto& release = offer.release;
  if (!update::is_acceptable_update_url(release.url)) {
    return fail("The update package address must use https: " + util::text_excerpt(release.url));
  }
  // The key is checked before anything is downloaded: a build without a usable key installs nothing.
  auto key = parse_minisign_public_key(settings_.public_key);
  if (!key) return fail(key.error());

  auto response = update::fetch(release.url, "application/octet-stream", settings_.user_agent, progress, &stopping_);
  if (!response) return fail("Network error: " + response.error());
  if (!is_success(response->status)) {
    return fail("Download request failed with status: " + status_text(response->status));
  }
  report(UpdateStatus::Downloaded);

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(response->body.data());
  // The signature covers the downloaded bytes as they came, so it is checked before
  // unpack_installer gets to read them; a mismatch ends the installation here.
  auto verified = verify_minisign(std::span(bytes, response->body.size()), release.signature, *key);
  if (!verified) return fail(verified.error());

  std::error_code ec;
  // With `ec` given, temp_directory_path returns an empty path on failure instead of throwing, and
  // the next line then supplies a fixed folder.
  fs::path temp_root = settings_.temp_root.empty() ? fs::temp_directory_path(ec) : settings_.temp_root;
  if (temp_root.empty()) temp_root = "/tmp";
  auto unpacked = update::unpack_installer(response->body, temp_root);
  if (!unpacked) return fail(unpacked.error());

  std::string stem = settings_.executable_name;
  // "tillora.exe" has 11 characters and is cut to 7, "tillora", so the task's package becomes
  // tillora.msi directly under temp_root, not in the unpacked folder.
  if (stem.ends_with(".exe")) stem.resize(stem.size() - 4);
  InstallerLaunchRequest request{
      .package = unpacked->file,
      .is_msi = unpacked->is_msi,
      .with_elevated_task = release.with_elevated_task,
      .executable_name = settings_.executable_name,
      .elevated_task_package = temp_root / (stem + ".msi"),
      .mode = settings_.install_mode,
      .extra_args = settings_.installer_args,
      .system_root = settings_.system_root,
  };
  if (!launcher_) return fail("No installer launcher is configured");
  auto launched = launch_installer(request, *launcher_);
  if (!launched) {
    // No installer is going to read the folder now. `ec` keeps a failed removal from throwing, so
    // the launch error is what the caller gets. After a successful launch the folder stays,
    // because the installer's package lies in it.
    fs::remove_all(unpacked->folder, ec);
    return fail(launched.error());
  }
  return {};
}

}  // namespace tillora
