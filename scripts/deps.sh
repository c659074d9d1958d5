# Sourced by the scripts: makes sure Debian packages are installed.
#   need_packages PACKAGE...
# As root, missing packages are installed (after one apt-get update);
# otherwise they are named and the script stops.
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  if ((EUID != 0)); then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them (sudo apt-get install ${missing[*]}) or run this as root." >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  if [[ -z ${DEPS_APT_UPDATED:-} ]]; then
    apt-get update -qq
    DEPS_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What building and testing need (valgrind: the end-to-end benchmark's
# short form counts instructions under callgrind).
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools zlib1g-dev
                libgtest-dev bubblewrap valgrind)

# What the fuzz stage needs besides: clang 14 with its libFuzzer and
# sanitizer runtimes.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

# What the board build (scripts/board) needs besides: Debian's cross
# compiler for armel and qemu-user, which runs its tests.
BOARD_PACKAGES=(g++-arm-linux-gnueabi qemu-user-static)

# configure_build DIR [cmake options...]: configure (once) and build.
configure_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
