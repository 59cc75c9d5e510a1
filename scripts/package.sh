#!/usr/bin/env bash
# Builds the Debian packages of Decant.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-package
out=
jobs=${DECANT_JOBS:-$(nproc)}

usage() {
  cat <<USAGE
Usage: scripts/package.sh [--build-dir DIR] [--out DIR] [--jobs N]

Builds the Debian packages of Decant:
  decant          the game, with its desktop entry and icon
  decant-data     the data the game and the server read (architecture all)
  decant-backend  the server, with its systemd unit, settings and user

Configures a build for the /usr prefix with Debian's build flags (dpkg-buildflags,
all hardening on), without tests or benchmarks, in
build-package/ (or --build-dir DIR), builds the programs, and writes the .deb files
to DIR/packages/ (or --out DIR). Installs missing build packages first, as
scripts/build.sh does. docs/operating.md says how to install and run them.

Options:
  --build-dir DIR  the build folder (default build-package)
  --out DIR        where the .deb files go (default BUILD-DIR/packages)
  --jobs N         parallel build jobs (default \$DECANT_JOBS, else every core)
  --help           show this text
USAGE
}

while [ $# -gt 0 ]; do
  case $1 in
    --help|-h) usage; exit 0 ;;
    --build-dir|--out|--jobs)
      [ $# -ge 2 ] || { echo "package.sh: $1 needs a value (see --help)" >&2; exit 2; }
      case $1 in
        --build-dir) build=$(realpath -m "$2") ;;
        --out) out=$(realpath -m "$2") ;;
        --jobs) jobs=$2 ;;
      esac
      shift 2 ;;
    *) echo "package.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case $jobs in
  ''|*[!0-9]*|0) echo "package.sh: --jobs needs a positive number, not '$jobs'" >&2; exit 2 ;;
esac
out=${out:-$build/packages}

"$root/scripts/deps.sh"
cd "$root"
# Debian's own build flags, with every hardening feature (stack protector, fortified
# calls, position-independent program, read-only relocations).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DDECANT_TESTS=OFF -DDECANT_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target decant decant-backend
mkdir -p "$out"
rm -f "$out"/decant*.deb
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
echo "package.sh: built in $out:"
for deb in "$out"/*.deb; do
  echo "  $(basename "$deb")"
done
