// Benchmark of the command classifier: a mixed corpus of realistic commands
// classified many times with a reused Classifier and with a fresh Classifier
// per command (as the shell policy uses it), against the bare cost of creating
// a tree-sitter parser and parsing the same texts; then pipelines of 100,
// 1,000 and 10,000 stages, whose cost per stage shows how it grows with them.
// Prints figures; the target is a fresh-Classifier cost of at most 1.5 times
// the bare parse. Times are the thread's processor time, the least of many
// short rounds that take turns, so that other work on a shared machine
// disturbs them as little as it can.
#include <time.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ostrel_core/classifier.h"

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace {

// Processor time of this thread, in microseconds.
double thread_micros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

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

// One way of handling a command; returns something derived from the result
// so that the work cannot be optimised away.
using Work = std::function<size_t(const std::string&)>;

// Microseconds per command for each way of working, the least over `rounds`
// rounds of one pass over the corpus each; the ways take turns within every
// round.
std::vector<double> best_micros_per_command(const std::vector<std::string>& corpus, int rounds,
                                            const std::vector<Work>& ways) {
  std::vector<double> best(ways.size(), 1e30);
  size_t sink = 0;
  for (int round = 0; round < rounds; ++round) {
    for (size_t way = 0; way < ways.size(); ++way) {
      double start = thread_micros();
      for (const std::string& command : corpus) sink += ways[way](command);
      double micros = (thread_micros() - start) / static_cast<double>(corpus.size());
      best[way] = std::min(best[way], micros);
    }
  }
  if (sink == 42) std::puts("");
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

size_t bare_parse_with_new_parser(const std::string& command) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_bash());
  size_t nodes = bare_parse(parser, command);
  ts_parser_delete(parser);
  return nodes;
}

std::string pipeline(size_t stages) {
  std::string text = "grep -v x";
  for (size_t i = 1; i < stages; ++i) text += " | grep -v x";
  return text;
}

// One long pipeline, classified with a fresh Classifier; the bare parse
// beside it (once only for the longest: it takes seconds). Above
// ostrel_core::kMaxPipes pipes it is exec-dynamic without being parsed.
void report_pipeline(size_t stages, const ostrel_core::Context& context) {
  std::vector<std::string> one = {pipeline(stages)};
  int parse_rounds = stages >= 10'000 ? 1 : stages >= 1'000 ? 3 : 20;
  double parse = best_micros_per_command(one, parse_rounds, {bare_parse_with_new_parser})[0];
  Work classify = [&](const std::string& command) {
    ostrel_core::Classifier classifier;
    return classifier.classify(command, context).size();
  };
  double judged =
      best_micros_per_command(one, parse_rounds == 1 ? 20 : parse_rounds, {classify})[0];
  ostrel_core::Classifier classifier;
  bool bounded = classifier.classify(one.front(), context) ==
                 ostrel_core::CapabilitySet{ostrel_core::Capability::ExecDynamic};
  double per_stage = static_cast<double>(stages);
  std::printf(
      "%6zu stages: bare parse %10.0f us (%6.2f us/stage), classify %10.0f us (%6.2f "
      "us/stage)%s\n",
      stages, parse, parse / per_stage, judged, judged / per_stage,
      bounded ? ", exec-dynamic unparsed" : "");
}

}  // namespace

int main() {
  std::vector<std::string> corpus = make_corpus();
  ostrel_core::Context context;
  context.cwd = context.repo_root = "/Users/me/code/app";
  context.home = "/Users/me";
  const int rounds = 60;
  std::printf("corpus: %zu commands, least of %d rounds of one pass, ways taking turns\n\n",
              corpus.size(), rounds);

  TSParser* shared_parser = ts_parser_new();
  ts_parser_set_language(shared_parser, tree_sitter_bash());
  ostrel_core::Classifier reused_classifier;
  std::vector<Work> ways = {
      bare_parse_with_new_parser,
      [&](const std::string& command) { return bare_parse(shared_parser, command); },
      [&](const std::string& command) {
        ostrel_core::Classifier classifier;
        return classifier.classify(command, context).size();
      },
      [&](const std::string& command) {
        return reused_classifier.classify(command, context).size();
      },
  };
  std::vector<double> micros = best_micros_per_command(corpus, rounds, ways);
  ts_parser_delete(shared_parser);

  report("bare parse (new parser + parse)", micros[0]);
  report("bare parse (reused parser)", micros[1]);
  report("classify (fresh Classifier per command)", micros[2]);
  report("classify (reused Classifier)", micros[3]);
  std::printf("\nfresh Classifier / bare parse with new parser: %.2fx (target <= 1.5x)\n",
              micros[2] / micros[0]);
  std::printf("reused Classifier / bare parse with reused parser: %.2fx\n\n",
              micros[3] / micros[1]);

  std::printf("pipelines of \"grep -v x\" stages (bounds: %zu pipes, %zu bytes, %zu nodes):\n",
              ostrel_core::kMaxPipes, ostrel_core::kMaxCommandBytes, ostrel_core::kMaxSyntaxNodes);
  for (size_t stages : {100, 1'000, 10'000}) report_pipeline(stages, context);
  return 0;
}
