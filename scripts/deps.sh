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

# configure_once DIR [-DNAME=VALUE...]: configures the build folder DIR of the
# source tree ROOT with Ninja and these settings, unless it is configured so
# already: its cache names ROOT (the same folder, however spelled) and
# Ninja, holds each setting with the same value, and the folder has its
# build.ninja. A configured folder is left alone, so that a start never
# rewrites the CTest files that a ctest running in the folder reads; the
# build itself runs CMake again when a CMakeLists file or a CONFIGURE_DEPENDS
# glob has changed. A folder configured from another tree or with another
# generator goes to CMake, which refuses it, saying why.
configure_once() {
  local dir=$1; shift
  if ! build_configured "$dir" "$@"; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

# build_configured DIR [-DNAME=VALUE...]: whether configure_once has nothing to do.
build_configured() {
  local dir=$1; shift
  [[ -f $dir/CMakeCache.txt && -f $dir/build.ninja ]] || return 1
  # The cache's lines: NAME:TYPE=VALUE.
  local -A cached=()
  local line
  while IFS= read -r line; do
    if [[ $line =~ ^([A-Za-z0-9_.+-]+):[A-Z]+=(.*)$ ]]; then
      cached[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
    fi
  done <"$dir/CMakeCache.txt"
  [[ ${cached[CMAKE_GENERATOR]-} == Ninja ]] || return 1
  [[ -n ${cached[CMAKE_HOME_DIRECTORY]-} && ${cached[CMAKE_HOME_DIRECTORY]} -ef $ROOT ]] || return 1
  local option name
  for option in "$@"; do
    # Only settings can be compared with the cache: anything else configures.
    [[ $option =~ ^-D([A-Za-z0-9_.+-]+)(:[A-Z]+)?=(.*)$ ]] || return 1
    name=${BASH_REMATCH[1]}
    [[ -v cached[$name] && ${cached[$name]} == "${BASH_REMATCH[3]}" ]] || return 1
  done
}

# configure_build DIR [-DNAME=VALUE...]: configure_once (see above), then build.
configure_build() {
  configure_once "$@"
  cmake --build "$1" -j "$(nproc)"
}
