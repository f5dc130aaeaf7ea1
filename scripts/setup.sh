#!/usr/bin/env bash
# One-time (and idempotent) set-up for building, running and testing on Debian 12:
# the system packages the build and the tests need, a Node.js check, and the npm modules.
# Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libepoxy-dev libsoup-3.0-dev
  libbrotli-dev libssl-dev nlohmann-json3-dev
  libgtest-dev googletest
  # formatting check (the page uses Prettier from npm)
  clang-format
  # the archive tool's fuzz target: clang, libFuzzer and the sanitizers' runtimes, the symbolizer
  clang-14 libclang-rt-14-dev llvm-14
  # benchmarks: peak memory of a command (GNU time)
  time
  # tests: the real engines, a virtual display, a window manager, X tools, the brotli tool
  webkit2gtk-driver chromium xvfb xauth openbox xdotool xclip x11-utils imagemagick brotli
  # a session bus of a test's own, for the second start that hands over to the first; a mock
  # logind and screen saver on private buses, for the automatic locks
  dbus-daemon python3-dbusmock
  # the database upgrade's test reads the version a kill left in a copy of the page's database
  sqlite3
  # KeePassXC's command line writes and reads the interchange files of the import and export tests
  keepassxc
  # a second maker of one-time codes for the program's tests to agree with
  oathtool
  # a real file-sync tool carries a sync folder between two profiles, inside a network namespace
  # of the test's own with loopback only (ip brings its loopback up)
  syncthing iproute2
  # the Windows resource script is compiled in the tests to keep it valid
  binutils-mingw-w64-x86-64
  # icons, desktop metadata and the Debian package
  librsvg2-bin desktop-file-utils appstream lintian dpkg-dev fakeroot file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null 2>&1; then
  echo "setup: Node.js 20 or newer is needed (node was not found on PATH)." >&2
  exit 1
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js 20 or newer is needed; this is $(node --version)." >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  echo "setup: npm ci"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
