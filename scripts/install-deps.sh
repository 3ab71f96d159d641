#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks
# need, asking apt-get only for those that are missing; with "fuzz", also
# what the fuzz targets need, with "bench" what `make bench` alone needs.
# With --node-programs (`make run`) it then gets the Ravencoin node and
# IPFS programs when this computer has neither
# (scripts/install-node-programs.py); when they cannot be downloaded it says
# so in one line and the program starts without them.
set -euo pipefail

node_programs=0
[ "${1:-}" = "--node-programs" ] && node_programs=1

packages=(
  # make itself: a fresh Debian 12 runs this script before it has `make`.
  build-essential make cmake ninja-build ccache lld pkg-config python3
  # The format check of changed lines (tools/format_check.sh), pinned.
  clang-format-14
  libboost1.81-dev nlohmann-json3-dev libssl-dev libsodium-dev libsecp256k1-dev
  libcurl4-openssl-dev libzip-dev libbrotli-dev libqrencode-dev libicu-dev
  # The AI keys in the desktop's secret store; its tests run a keyring daemon.
  libsecret-1-dev gnome-keyring libglib2.0-bin
  libgtest-dev libgmock-dev libbenchmark-dev brotli
  # The benchmarks' fast JSON contender.
  rapidjson-dev
  argon2 librsvg2-bin zbar-tools qrencode openssl
  # An independent Digest client that checks the door relay double.
  curl
  # The certificates `make run`'s downloads are checked against (a minimal
  # Debian has none, and the packages above only recommend them).
  ca-certificates
  # A packaged Digest server (mod_auth) that the door relay client answers.
  lighttpd
  # The reference signer and verifier the update statement tests check against.
  minisign
  wrk nginx
  # The desktop windows: web views, the tray indicator, notifications.
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  # The desktop tests: a virtual display, its window manager, a session bus.
  xvfb xauth openbox dbus
  # Typing under the input methods a Korean owner's desktop may have: the
  # Korean locale's sources (made into a locale by the test itself), the
  # key presses sent through XTest, and the ibus daemon with its GTK module.
  locales libxtst-dev ibus ibus-gtk3
  # The interface's browser tests (Debian's own browser, its headless-only
  # build drives them at less than half the CPU) and Korean glyphs.
  chromium chromium-headless-shell fonts-noto-cjk
)

# The fuzz targets (`make fuzz`, also run briefly by .ci/run): clang with its libFuzzer
# and sanitizer runtimes, and the symbolizer for their reports.
if [ "${1:-}" = fuzz ]; then packages+=(clang libclang-rt-14-dev llvm); fi

# The JSON benchmark's serde_json contender: Debian's cargo and packaged
# crates, so that it builds without the network.
if [ "${1:-}" = bench ]; then packages+=(cargo librust-serde-json-dev); fi

# The interface bundle (esbuild from npm) and its module tests: Debian's
# Node.js and npm, unless a Node.js with its own npm is already there.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "these packages need root: run this again as root (su -c 'bash $0'), or install sudo" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$node_programs" -eq 1 ]; then
  python3 "$(dirname "${BASH_SOURCE[0]}")/install-node-programs.py" || true
fi
