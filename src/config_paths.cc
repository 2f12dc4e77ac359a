// Discovery of llama-server and the built-in model file.
#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "config.h"
#include "platform.h"
#include "process.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace config {
namespace {

// Fails only when HOME is unset; whatever HOME holds is used as the base path.
Result<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (!home) return Error("$HOME environment variable must be set");
  return fs::path(home);
}

// The error_code overload is used so that an I/O or permission error counts as "not there" rather
// than throwing.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

const char* const kPackagingMessage =
    "llama-server not found in app bundle.\n"
    "The release build requires llama-server at Contents/MacOS/llama-server.\n"
    "This is a packaging error — run scripts/package-macos.sh to rebuild.";

const char* const kInstallMessage =
    "llama-server not found. Install it or provide --llama-server <path>.\n"
    "For development: brew install llama.cpp";

}  // namespace

Result<fs::path> quillomere_home() {
  return TRY(home_dir()) / ".quillomere";
}

Result<fs::path> models_dir() {
  return TRY(home_dir()) / "Library" / "Application Support" / "Quillomere" / "Models";
}

// Climbs three parents, so ".../Quillomere.app/Contents/MacOS/quillomere" ends at
// "Quillomere.app". has_relative_path stops short paths such as "quillomere" early. The suffix
// test is case-sensitive, so "Q.APP" does not count.
bool is_release_bundle_path(const fs::path& executable) {
  fs::path ancestor = executable;
  for (int i = 0; i < 3; ++i) {
    if (!ancestor.has_relative_path()) return false;
    ancestor = ancestor.parent_path();
  }
  std::string name = ancestor.filename().string();
  return utf8::is_valid(name) && name.ends_with(".app");
}

bool is_release_bundle() {
  auto exe = platform::executable_path();
  return exe && is_release_bundle_path(*exe);
}

// The lookups go in this order: the explicit path, then beside the executable, then a packaging
// error inside an .app bundle, then ~/.quillomere/bin, then which. An explicit path that is
// missing fails at once, without trying the rest.
Result<fs::path> find_llama_server(const std::optional<std::string>& explicit_path) {
  if (explicit_path) {
    if (entry_exists(*explicit_path)) return fs::path(*explicit_path);
    return Error(fmt::format("llama-server not found at {}", *explicit_path));
  }
  auto exe = platform::executable_path();
  if (exe && exe->has_parent_path()) {
    fs::path beside = exe->parent_path() / "llama-server";
    if (entry_exists(beside)) return beside;
  }
  if (is_release_bundle()) return Error(kPackagingMessage);
  // An unset HOME ends the search here with HOME's error, before which is tried.
  fs::path dev = TRY(quillomere_home()) / "bin" / "llama-server";
  if (entry_exists(dev)) return dev;
  auto which = capture_stdout({"which", "llama-server"});
  if (which.ok()) {
    // The trailing newline from which is trimmed. A failed run or empty output falls through to
    // the install message.
    std::string found(utf8::trim(utf8::lossy(which.value())));
    if (!found.empty()) return fs::path(found);
  }
  return Error(kInstallMessage);
}

// Memory is checked before any file, so a machine below min_ram_gb fails even when the file
// exists. The function only looks for the file: first in models_dir, then, outside a release
// bundle, in $HOME/models.
Result<fs::path> find_or_extract_bundled_model(const hw::HardwareInfo& hardware) {
  const BuiltinModel& model = BUILTIN_MODEL;
  if (hardware.total_gb < model.min_ram_gb) {
    return Error(fmt::format(
        "Cannot fit bundled model ({} needs ~{:.0f} GiB).\nYour Mac has {:.0f} GB total.\n"
        "Try: quillomere --model /path/to/smaller-model.gguf <project>",
        model.display_name, model.min_ram_gb, hardware.total_gb));
  }
  fs::path installed = TRY(models_dir()) / model.file_name;
  if (entry_exists(installed)) return installed;
  if (!is_release_bundle()) {
    // HOME is set here, because models_dir succeeded through TRY above.
    const char* home = std::getenv("HOME");
    fs::path fallback = fs::path(home ? home : "") / "models" / model.file_name;
    if (entry_exists(fallback)) return fallback;
  }
  return Error(fmt::format(
      "Model not found at {}.\nThe Quillomere app downloads the model on first launch.\n"
      "For development: download {} and place it in "
      "~/Library/Application Support/Quillomere/Models/",
      installed.string(), model.file_name));
}

}  // namespace config
