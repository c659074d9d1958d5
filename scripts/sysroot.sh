# Sourced by the scripts that build for the board (scripts/board,
# bench/emulated/run): a folder of ARM libraries from Debian's armel
# packages.
#
#   make_sysroot DIR PACKAGE...
#
# Downloads the packages with apt (armel only, a state of its own beside
# DIR, this machine's package sources) and unpacks them into DIR; nothing
# is installed on the machine. Kept while the list stands.

# The armel packages of the libraries the programs and tests link, and of
# what those stand on (for the linker; the board has its own copies).
BOARD_SYSROOT_PACKAGES=(qtbase5-dev qt5-qmake zlib1g-dev libgtest-dev
                        libqt5core5a libqt5gui5 libqt5widgets5 zlib1g libc6 libstdc++6 libgcc-s1 libatomic1
                        libgles2 libglvnd0 libdouble-conversion3 libglib2.0-0 libpcre2-8-0 libpcre2-16-0
                        libharfbuzz0b libfreetype6 libbrotli1 libgraphite2-3 libpng16-16 libicu72 libmd4c0
                        libzstd1)

make_sysroot() {
  local sysroot
  sysroot=$(realpath -m "$1"); shift
  local packages=("$@")
  local stamp=$sysroot/.packages
  if [[ -f $stamp && $(head -1 "$stamp") == "${packages[*]}" ]]; then
    return 0
  fi
  echo "== ARM libraries from Debian's armel packages into $sysroot" >&2
  local apt
  apt=$(dirname "$sysroot")/apt
  rm -rf "$sysroot" "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/debs" "$sysroot"
  : > "$apt/status"
  cat > "$apt/apt.conf" <<EOF
APT::Architecture "armel";
APT::Architectures { "armel"; };
APT::Sandbox::User "$(id -un)";
Dir::State "$apt";
Dir::State::status "$apt/status";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
EOF
  APT_CONFIG=$apt/apt.conf apt-get update -qq
  (cd "$apt/debs" && APT_CONFIG=$apt/apt.conf apt-get download -qq "${packages[@]}")
  local deb
  for deb in "$apt/debs"/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  # Links to an absolute path (libz.so, say) point into the folder.
  local link
  while IFS= read -r link; do
    ln -sfn "$sysroot$(readlink "$link")" "$link"
  done < <(find "$sysroot" -type l -lname '/*')
  # Qt's build tools are the host's (the same Qt version).
  mkdir -p "$sysroot/usr/lib/qt5/bin" "$sysroot/usr/lib/arm-linux-gnueabi/qt5/bin"
  local tool
  for tool in moc rcc uic; do
    ln -sf "/usr/lib/qt5/bin/$tool" "$sysroot/usr/lib/qt5/bin/$tool"
  done
  ln -sf /usr/lib/qt5/bin/qmake "$sysroot/usr/lib/arm-linux-gnueabi/qt5/bin/qmake"
  { echo "${packages[*]}"; ls "$apt/debs"; } > "$stamp"
  rm -rf "$apt"
}
