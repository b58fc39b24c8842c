#!/usr/bin/env bash
# Gets what the Windows build needs and Debian does not ship for mingw-w64:
#   scripts/windows_deps.sh [BUILD_DIR]      (default build-windows)
# - Wine and the mingw-w64 -posix compilers, from Debian (apt-get);
# - SQLite, built from its Debian source package (apt-get source, with source
#   lists made from this machine's own package lists) into one sqlite3.dll;
# - GoogleTest, built from Debian's sources in /usr/src/googletest;
# - nlohmann-json, CLI11 and xxHash's header, header-only, copied from their
#   Debian packages.
# Everything lands in BUILD_DIR/deps: prefix/ is what the build finds
# (CMake's TOLVIK_WINDOWS_DEPS). Steps already done are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build="${1:-build-windows}"
mkdir -p "$build"
deps="$(cd "$build" && pwd)/deps"
prefix="$deps/prefix"
mingw=x86_64-w64-mingw32
mkdir -p "$deps" "$prefix/include" "$prefix/bin" "$prefix/lib"

packages=(
  wine64                            # runs the Windows build's programs and tests
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix  # the cross compilers with std::thread and std::mutex
  dpkg-dev                          # dpkg-source, which unpacks SQLite's source package
  tcl                               # SQLite's amalgamation is made by a Tcl script
  googletest                        # GoogleTest's sources (/usr/src/googletest)
  nlohmann-json3-dev libcli11-dev libxxhash-dev  # header-only (xxHash compiled in from its header)
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows deps: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The toolchain the rest is built with.
cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" -DTOLVIK_WINDOWS_DEPS="$prefix"
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix")
jobs="${JOBS:-$(nproc)}"

# SQLite: the source package of the version installed here, unpacked with
# Debian's patches, its amalgamation made on this machine, then compiled
# once into sqlite3.dll (one copy of SQLite in the process: the SDK and the
# tests share it). The compile options are those of Debian's own build that
# change behaviour.
if [ ! -f "$prefix/bin/sqlite3.dll" ]; then
  apt_dir="$deps/apt"
  rm -rf "$apt_dir" "$deps/sqlite"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/sqlite"
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && sed -E 's/^Types:.*/Types: deb-src/' "$list" > "$apt_dir/sources.list.d/$(basename "$list")"
  done
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && sed -nE 's/^deb (.*)/deb-src \1/p' "$list" > "$apt_dir/sources.list.d/$(basename "$list")"
  done
  apt_options=(-o Dir::Etc::SourceList="$apt_dir/none.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
               -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq
  version=$(dpkg-query -W -f='${source:Version}' libsqlite3-0)
  (cd "$deps/sqlite" && apt-get "${apt_options[@]}" source -qq --download-only "sqlite3=$version" >/dev/null)
  # apt has checked the files against the signed package lists; dpkg-source
  # would look for the maintainer's key as well, which is not installed.
  dpkg-source --no-check -x "$deps"/sqlite/sqlite3_*.dsc "$deps/sqlite/src" >/dev/null
  mkdir -p "$deps/sqlite/amalgamation"
  (cd "$deps/sqlite/amalgamation" && ../src/configure --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  "$mingw-gcc-posix" -O2 -shared -o "$prefix/bin/sqlite3.dll" \
    -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a" \
    -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 -DSQLITE_SECURE_DELETE \
    -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS \
    -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_ENABLE_COLUMN_METADATA \
    "$deps/sqlite/amalgamation/sqlite3.c"
  cp "$deps/sqlite/amalgamation/sqlite3.h" "$deps/sqlite/amalgamation/sqlite3ext.h" "$prefix/include/"
fi

# GoogleTest (with GoogleMock), static, with its thread support.
if [ ! -f "$prefix/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$deps/googletest" "${cmake_cross[@]}" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest" -j "$jobs" >/dev/null
  cmake --install "$deps/googletest" >/dev/null
fi

# Header-only libraries, with their CMake package files.
for dir in nlohmann CLI; do
  [ -d "$prefix/include/$dir" ] || cp -r "/usr/include/$dir" "$prefix/include/"
done
for header in xxhash.h xxh3.h; do
  [ -f "$prefix/include/$header" ] || cp "/usr/include/$header" "$prefix/include/"
done
mkdir -p "$prefix/share/cmake"
for package in nlohmann_json CLI11; do
  for found in /usr/share/cmake/"$package" /usr/lib/cmake/"$package" /usr/share/"$package"/cmake; do
    if [ -d "$found" ] && [ ! -d "$prefix/share/cmake/$package" ]; then cp -r "$found" "$prefix/share/cmake/$package"; fi
  done
done
echo "windows deps: ready in $prefix"
