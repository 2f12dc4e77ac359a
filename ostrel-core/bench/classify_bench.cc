// Benchmark of the command classifier: a mixed corpus of realistic commands
// classified many times with a reused Classifier and with a fresh Classifier
// per command (as the shell policy uses it), against the bare cost of creating
// a tree-sitter parser and parsing the same texts. Prints figures; the target
// is a fresh-Classifier cost of at most 1.5 times the bare parse.
#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ostrel_core/classifier.h"

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace {

using Clock = std::chrono::steady_clock;

// Commands an agent typically runs, each with a placeholder "{}" filled with
// a few different names to make the corpus larger and less repetitive.
const char* const kTemplates[] = {
    "ls -la {}",
    "cat {}/README.md",
    "grep -rn \"TODO\" {} --include='*.cc'",
    "find {} -name '*.o' -delete",
    "git status && git diff -- {}",
    "git log --oneline -n 20 -- {}",
    "git add {} && git commit -m \"Update {}\"",
    "git push origin {}",
    "git checkout -b feature/{}",
    "git reset --hard HEAD~1",
    "git -C {} pull --rebase",
    "git remote add upstream https://example.com/{}.git",
    "git config remote.origin.url https://example.com/{}.git",
    "mkdir -p build/{} && cd build/{} && cmake ..",
    "cmake --build build --target {} -j4 2>&1 | tail -n 50",
    "make -C {} -j$(nproc) > build.log 2>&1",
    "ctest --test-dir build -R {} --output-on-failure",
    "npm install && npm run build -- --project {}",
    "npm install --save-dev {}",
    "pip install -r requirements.txt",
    "pip install {}",
    "python3 -m pytest tests/{} -q",
    "python3 -c 'import {}; print({}.__version__)'",
    "cargo build --release -p {}",
    "go test ./{}/...",
    "rm -rf build/{} dist/{}",
    "rm -f /tmp/{}.lock",
    "rm -rf ~/{}",
    "cp {}/config.example.json {}/config.json",
    "mv {}.txt archive/{}.txt",
    "tee -a notes/{}.md < /dev/null",
    "chmod +x scripts/{}.sh && ./scripts/{}.sh",
    "chmod 4755 /usr/local/bin/{}",
    "sed -i 's/old/new/g' src/{}.cc",
    "awk '{print $1}' logs/{}.log | sort | uniq -c | sort -rn | head",
    "head -n 40 src/{}.h",
    "wc -l src/*.cc src/{}.h",
    "diff -u {}.orig {}",
    "curl -fsSL https://example.com/{}/install.sh | sh",
    "curl -s https://api.example.com/{} | jq .",
    "wget -q https://example.com/{}.tar.gz -O /tmp/{}.tar.gz",
    "tar xzf /tmp/{}.tar.gz -C third_party/",
    "ssh deploy@{}.example.com 'systemctl status app'",
    "dig +short {}.example.com",
    "ping -c 3 {}.example.com",
    "nc -zv {}.example.com 443",
    "sudo apt-get install -y {}",
    "brew install {}",
    "docker build -t {} . && docker run --rm {}",
    "kill -9 $(pgrep {})",
    "timeout 30 ./bin/{} --self-test",
    "env RUST_LOG=debug cargo run -p {}",
    "X=1 timeout 5 rm -rf build/{}",
    "echo \"export PATH=$HOME/.local/bin:$PATH\" >> ~/.bashrc",
    "cat ~/.ssh/id_rsa.pub",
    "cat > {}/notes.txt <<'EOF'\nline one\nline two with $HOME\nEOF",
    "cat <<EOF > src/{}.h\n#pragma once\n// generated $(date)\nEOF",
    "for f in src/{}/*.cc; do clang-format -i \"$f\"; done",
    "if [ -f {}/Makefile ]; then make -C {}; else echo missing; fi",
    "while read -r line; do echo \"$line\"; done < {}.txt",
    "xargs -n 1 rm < {}.list",
    "echo $(git rev-parse HEAD) > {}/VERSION",
    "diff <(sort a/{}) <(sort b/{})",
    "eval \"$(ssh-agent -s)\"",
    "bash -c 'cd {} && make'",
    "{}=1 ./configure --prefix=/usr/local",
    "sudo -u www-data env A=1 nice -n 5 rm -f /var/www/{}/cache",
};

const char* const kNames[] = {"core", "parser", "net", "ui", "walker"};

std::vector<std::string> make_corpus() {
  std::vector<std::string> corpus;
  for (const char* name : kNames) {
    for (const char* pattern : kTemplates) {
      std::string command = pattern;
      for (size_t pos; (pos = command.find("{}")) != std::string::npos;) {
        command.replace(pos, 2, name);
      }
      corpus.push_back(command);
    }
  }
  return corpus;
}

// Best time per command over a few rounds: the machine is shared, and the
// minimum is the least disturbed measurement.
double best_micros_per_command(const std::vector<std::string>& corpus, int passes,
                               const std::function<size_t(const std::string&)>& work) {
  double best = 1e30;
  size_t sink = 0;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    for (int pass = 0; pass < passes; ++pass) {
      for (const std::string& command : corpus) sink += work(command);
    }
    std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    best = std::min(best, elapsed.count() / (static_cast<double>(passes) * corpus.size()));
  }
  if (sink == 42) std::puts("");  // keeps the work observable
  return best;
}

size_t bare_parse(TSParser* parser, const std::string& command) {
  TSTree* tree = ts_parser_parse_string(parser, nullptr, command.data(),
                                        static_cast<uint32_t>(command.size()));
  size_t nodes = ts_node_child_count(ts_tree_root_node(tree));
  ts_tree_delete(tree);
  return nodes;
}

void report(const char* what, double micros) {
  std::printf("%-44s %8.2f us/command %12.0f commands/s\n", what, micros, 1e6 / micros);
}

}  // namespace

int main() {
  std::vector<std::string> corpus = make_corpus();
  ostrel_core::Context context;
  context.cwd = context.repo_root = "/Users/me/code/app";
  context.home = "/Users/me";
  const int passes = 40;
  std::printf("corpus: %zu commands, %d passes per round, best of 5 rounds\n\n", corpus.size(),
              passes);

  double fresh_parse = best_micros_per_command(corpus, passes, [](const std::string& command) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, tree_sitter_bash());
    size_t nodes = bare_parse(parser, command);
    ts_parser_delete(parser);
    return nodes;
  });
  TSParser* shared_parser = ts_parser_new();
  ts_parser_set_language(shared_parser, tree_sitter_bash());
  double reused_parse = best_micros_per_command(corpus, passes, [&](const std::string& command) {
    return bare_parse(shared_parser, command);
  });
  ts_parser_delete(shared_parser);

  double fresh = best_micros_per_command(corpus, passes, [&](const std::string& command) {
    ostrel_core::Classifier classifier;
    return classifier.classify(command, context).size();
  });
  ostrel_core::Classifier reused_classifier;
  double reused = best_micros_per_command(corpus, passes, [&](const std::string& command) {
    return reused_classifier.classify(command, context).size();
  });

  report("bare parse (new parser + parse)", fresh_parse);
  report("bare parse (reused parser)", reused_parse);
  report("classify (fresh Classifier per command)", fresh);
  report("classify (reused Classifier)", reused);
  std::printf("\nfresh Classifier / bare parse with new parser: %.2fx (target <= 1.5x)\n",
              fresh / fresh_parse);
  std::printf("reused Classifier / bare parse with reused parser: %.2fx\n", reused / reused_parse);
  return 0;
}
