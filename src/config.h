// Fixed settings and places: where llama-server and the built-in model are
// looked for, the model server's command line, and the tool catalogue offered
// to the model. Nothing here creates, downloads or unpacks a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"
#include "hw.h"

namespace config {

inline constexpr uint32_t DEFAULT_CONTEXT_TOKENS = 32768;
inline constexpr uint16_t DEFAULT_PORT = 8787;

struct BuiltinModel {
  std::string_view display_name;
  std::string_view file_name;
  std::string_view quantization;
  double size_gib;
  double min_ram_gb;
};

inline constexpr BuiltinModel BUILTIN_MODEL{
    "Qwen3.5-9B", "Qwen3.5-9B-Q5_K_M.gguf", "Q5_K_M", 6.1, 16.0,
};

// $HOME/.quillomere; fails when HOME is not set.
Result<std::filesystem::path> quillomere_home();
// $HOME/Library/Application Support/Quillomere/Models; fails when HOME is not set.
Result<std::filesystem::path> models_dir();

// True when the executable sits three levels below a folder named "*.app".
bool is_release_bundle();
bool is_release_bundle_path(const std::filesystem::path& executable);

// The llama-server executable: the explicit path, else beside our executable,
// else (development builds) ~/.quillomere/bin, else `which llama-server`.
Result<std::filesystem::path> find_llama_server(const std::optional<std::string>& explicit_path);

// The built-in model's file, when the machine has the memory for it.
Result<std::filesystem::path> find_or_extract_bundled_model(const hw::HardwareInfo& hardware);

struct ServerConfig {
  std::filesystem::path model_path;
  uint16_t port = DEFAULT_PORT;
  uint32_t ctx_size = DEFAULT_CONTEXT_TOKENS;
  int32_t n_gpu_layers = -1;
  bool jinja = true;
  // Where the server's output is kept; without one it is discarded.
  std::optional<std::filesystem::path> log_file = std::nullopt;

  std::vector<std::string> to_args() const;
};

// The five tools offered to the model, built fresh on every call.
nlohmann::json tool_definitions();

}  // namespace config
