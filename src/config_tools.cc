// The tool catalogue sent with every chat request.
#include "config.h"

namespace config {
namespace {

using nlohmann::json;

// One schema property, {"type": type, "description": description}.
json parameter(const char* type, const char* description) {
  return {{"type", type}, {"description", description}};
}

// Wraps a tool in a function entry: type "function", then name, description and an object schema
// for parameters whose required array lists the mandatory properties. properties and required are
// taken by value and moved into place.
json tool(const char* name, const char* description, json properties, json required) {
  return {{"type", "function"},
          {"function",
           {{"name", name},
            {"description", description},
            {"parameters",
             {{"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)}}}}}};
}

}  // namespace

// Builds the array anew on each call, in the order read_file, write_file, edit_file, bash, ls.
// Callers and tests index it by position, so reordering changes what tools[2] and the others are.
// Each braced {name, parameter(...)} pair becomes a key of the properties object. ls alone has an
// empty required array, so its path may be omitted.
json tool_definitions() {
  return json::array({
      tool("read_file", "Read the contents of a file. Returns the file content with line numbers.",
           {{"path",
             parameter("string", "Path to the file to read (relative to project directory)")},
            {"start_line", parameter("integer", "Optional start line (1-indexed)")},
            {"end_line", parameter("integer", "Optional end line (1-indexed, inclusive)")}},
           json::array({"path"})),
      tool("write_file",
           "Write content to a file. Creates parent directories if needed. Overwrites existing "
           "content.",
           {{"path",
             parameter("string", "Path to the file to write (relative to project directory)")},
            {"content", parameter("string", "Content to write to the file")}},
           json::array({"path", "content"})),
      tool("edit_file",
           "Replace an exact string match in a file. The old_string must appear exactly once in "
           "the file.",
           {{"path",
             parameter("string", "Path to the file to edit (relative to project directory)")},
            {"old_string",
             parameter("string",
                       "The exact string to find and replace (must be unique in the file)")},
            {"new_string", parameter("string", "The string to replace it with")}},
           json::array({"path", "old_string", "new_string"})),
      tool("bash", "Execute a shell command. Times out after 120 seconds.",
           {{"command", parameter("string", "The shell command to execute")}},
           json::array({"command"})),
      tool("ls", "List directory contents.",
           {{"path", parameter("string",
                               "Path to the directory to list (relative to project directory). "
                               "Defaults to current directory.")}},
           json::array()),
  });
}

}  // namespace config
