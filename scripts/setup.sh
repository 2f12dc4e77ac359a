#!/usr/bin/env bash
# Installs everything quillomere needs to build on a Debian machine: the
# toolchain and libraries from Debian's packages, and the tree-sitter Bash
# grammar sources from the npm registry (pinned by checksum). With --tests it
# also installs what the tests and the style check need (GoogleTest, Python,
# clang-format). Safe to run again; when everything is present it only checks
# and returns.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

with_tests=false
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=true ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
  esac
done

packages=(
  g++ cmake make pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev libfmt-dev
  libtree-sitter-dev libseccomp-dev
)
# Tools that may come from elsewhere on a developer machine (nodejs bundles
# npm, pyenv brings python3): only installed when the command is missing.
declare -A command_packages=([npm]=npm [bash]=bash)
if $with_tests; then
  packages+=(libgtest-dev libgmock-dev)
  command_packages+=([python3]=python3 [clang-format]=clang-format)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
for c in "${!command_packages[@]}"; do
  command -v "$c" >/dev/null 2>&1 || missing+=("${command_packages[$c]}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Bash grammar: parser.c, scanner.c and the tree_sitter/ headers of one
# exact release, unpacked into an ignored folder that the build compiles.
grammar_version=0.23.3
grammar_sha256=10f4d67f56e07bc6cc34c49afb34e232269c1e0a19933880dfdb5dd738a8fc7d
grammar_dir="$root/third_party/tree-sitter-bash"
stamp="$grammar_dir/.version"
if [ "$(cat "$stamp" 2>/dev/null)" != "$grammar_version $grammar_sha256" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "tree-sitter-bash@$grammar_version" >/dev/null)
  tarball="$work/tree-sitter-bash-$grammar_version.tgz"
  echo "$grammar_sha256  $tarball" | sha256sum --check --quiet - || {
    echo "setup: checksum mismatch for tree-sitter-bash@$grammar_version" >&2
    exit 1
  }
  tar -xzf "$tarball" -C "$work" package/src/parser.c package/src/scanner.c package/src/tree_sitter
  rm -rf "$grammar_dir"
  mkdir -p "$grammar_dir"
  cp -r "$work/package/src/." "$grammar_dir/"
  echo "$grammar_version $grammar_sha256" >"$stamp"
  echo "setup: tree-sitter-bash $grammar_version unpacked"
fi
