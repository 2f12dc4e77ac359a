// The model server's command line.
#include "config.h"

namespace config {

// Always emits the four flag/value pairs in this order, then --jinja when jinja is true; log_file
// is not part of the arguments.
std::vector<std::string> ServerConfig::to_args() const {
  std::vector<std::string> args = {
      "--model",    model_path.string(),      "--port",         std::to_string(port),
      "--ctx-size", std::to_string(ctx_size), "--n-gpu-layers", std::to_string(n_gpu_layers),
  };
  if (jinja) args.push_back("--jinja");
  return args;
}

}  // namespace config
