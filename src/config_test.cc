/*
 * Tests the config functions: the server arguments, the release-bundle path rule, the directories
 * derived from HOME, the built-in model's memory and file checks, and the tool catalogue. HomeAt
 * points HOME at a chosen place for one test and puts it back when destroyed. TempDir gives a
 * scratch home, so model lookups see only the files the test writes.
 */
#include "config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "temp_dir.h"

namespace config {
namespace {

// Sets HOME for the duration of a test.
struct HomeAt {
  // Saves the previous HOME so the destructor can restore it; an unset HOME is saved as an empty
  // string.
  explicit HomeAt(const std::filesystem::path& home) {
    const char* old = getenv("HOME");
    if (old) saved = old;
    setenv("HOME", home.c_str(), 1);
  }
  // An empty saved value unsets HOME, so a HOME that was set but empty comes back unset.
  ~HomeAt() { saved.empty() ? unsetenv("HOME") : setenv("HOME", saved.c_str(), 1); }
  std::string saved;
};

// find_or_extract_bundled_model reads only total_gb; the chip name and available memory are fixed.
hw::HardwareInfo with_memory(double total_gb) {
  return {"Apple M2", total_gb, 1.0};
}

}  // namespace

// Only the model path and port are given. ctx-size 32768 and n-gpu-layers -1 are struct defaults,
// and jinja defaults to true, which adds the ninth string.
TEST(ConfigTest, ServerArgumentsAreTheNineFixedOnes) {
  ServerConfig config{"/models/m.gguf", 8787};
  EXPECT_EQ(config.to_args(),
            (std::vector<std::string>{"--model", "/models/m.gguf", "--port", "8787", "--ctx-size",
                                      "32768", "--n-gpu-layers", "-1", "--jinja"}));
}

TEST(ConfigTest, ReleaseBundleIsThreeLevelsBelowADotApp) {
  EXPECT_TRUE(is_release_bundle_path("/Applications/Quillomere.app/Contents/MacOS/quillomere"));
  EXPECT_TRUE(is_release_bundle_path("/x/Q.app/a/b/quillomere"));
  EXPECT_FALSE(is_release_bundle_path("/x/Q.APP/Contents/MacOS/quillomere"));
  EXPECT_FALSE(is_release_bundle_path("/x/Q.app/Contents/quillomere"));
  EXPECT_FALSE(is_release_bundle_path("/a/b/c"));
  EXPECT_FALSE(is_release_bundle_path("quillomere"));
  // This checks the real executable path, which for the test binary is not inside an .app folder.
  EXPECT_FALSE(is_release_bundle());  // this test program
}

TEST(ConfigTest, PerUserPlacesFollowHome) {
  HomeAt home("/Users/ada");
  EXPECT_EQ(quillomere_home().value(), "/Users/ada/.quillomere");
  EXPECT_EQ(models_dir().value(), "/Users/ada/Library/Application Support/Quillomere/Models");
  // The HomeAt destructor still restores the saved HOME after this unset.
  unsetenv("HOME");
  EXPECT_EQ(models_dir().error().message(), "$HOME environment variable must be set");
}

TEST(ConfigTest, BuiltinModelNeedsMemoryAndAFile) {
  TempDir home;
  HomeAt at(home.path());
  // 15.9 is below the 16.0 minimum, and the message rounds with {:.0f}, so 15.9 prints as 16 GB.
  auto small = find_or_extract_bundled_model(with_memory(15.9));
  EXPECT_EQ(small.error().message(),
            "Cannot fit bundled model (Qwen3.5-9B needs ~16 GiB).\nYour Mac has 16 GB total.\n"
            "Try: quillomere --model /path/to/smaller-model.gguf <project>");
  std::string installed =
      (home / "Library/Application Support/Quillomere/Models/Qwen3.5-9B-Q5_K_M.gguf").string();
  EXPECT_EQ(find_or_extract_bundled_model(with_memory(16.0)).error().message(),
            "Model not found at " + installed +
                ".\nThe Quillomere app downloads the model on first launch.\nFor development: "
                "download Qwen3.5-9B-Q5_K_M.gguf and place it in ~/Library/Application "
                "Support/Quillomere/Models/");
  // The $HOME/models fallback is found only because the test binary is not a release bundle.
  home.write("models/Qwen3.5-9B-Q5_K_M.gguf", "gguf");
  EXPECT_EQ(find_or_extract_bundled_model(with_memory(16.0)).value(),
            home / "models/Qwen3.5-9B-Q5_K_M.gguf");
  home.write("Library/Application Support/Quillomere/Models/Qwen3.5-9B-Q5_K_M.gguf", "gguf");
  // With both files present, the models_dir copy wins because it is checked first.
  EXPECT_EQ(find_or_extract_bundled_model(with_memory(64)).value(), installed);
  EXPECT_FALSE(find_or_extract_bundled_model(with_memory(8)).ok());  // memory is tested first
}

TEST(ConfigTest, ToolCatalogueHasFiveToolsInOrder) {
  auto tools = tool_definitions();
  ASSERT_EQ(tools.size(), 5u);
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t["function"]["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"read_file", "write_file", "edit_file", "bash", "ls"}));
  // nlohmann::json's default object keeps its keys sorted, so dump puts "function" before "type".
  // The j delimiters are needed because the text contains ")".
  EXPECT_EQ(
      tools[4].dump(),
      R"({"function":{"description":"List directory contents.","name":"ls","parameters":)"
      R"({"properties":{"path":{"description":"Path to the directory to list (relative to )"
      R"j(project directory). Defaults to current directory.","type":"string"}},"required":[],)j"
      R"("type":"object"}},"type":"function"})");
  EXPECT_EQ(tools[2]["function"]["parameters"]["required"].dump(),
            R"(["path","old_string","new_string"])");
  EXPECT_EQ(tools[0]["function"]["parameters"]["properties"]["end_line"].dump(),
            R"j({"description":"Optional end line (1-indexed, inclusive)","type":"integer"})j");
  EXPECT_EQ(tools[3]["function"]["description"],
            "Execute a shell command. Times out after 120 seconds.");
}

}  // namespace config
