#!/usr/bin/env bash
# Compiles the module's sources for Windows with the mingw-w64 cross compiler
# (objects only: the stand-in host stays on Linux) and checks with the cross
# nm that the objects need nothing but the names that the platform headers
# (hostsdk/include/platform/host/) declare and the C and C++ runtimes: no
# Windows system library, no POSIX call, nothing of the stand-in host's own;
# and that they export the hooks of the hook table, no more and no fewer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

cross=x86_64-w64-mingw32
cxx="$cross-g++"
nm="$cross-nm"
out="${BUILD_DIR:-build-windows-objects}"
rm -rf "$out"
mkdir -p "$out/objects"

mapfile -t sources < <(find module -name '*.cc' ! -name '*_test.cc' | sort)
for source in "${sources[@]}"; do
  object="$out/objects/$(echo "${source%.cc}" | tr / _).o"
  "$cxx" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter ${CI:+-Werror} \
    -Imodule -Imodule/include -Ihostsdk/include/platform -c "$source" -o "$object"
done

# What the objects need from outside themselves.
"$nm" -u "$out"/objects/*.o | awk 'NF == 2 { print $2 }' | sort -u > "$out/undefined"
"$nm" --defined-only "$out"/objects/*.o | awk 'NF == 3 { print $3 }' | sort -u > "$out/defined"
comm -23 "$out/undefined" "$out/defined" > "$out/needed"

# What the C and C++ runtimes define: the DLL start-up object and the
# libraries that g++ links into every DLL, less the Windows system libraries.
runtime_libs=()
for lib in dllcrt2.o libstdc++.a libgcc.a libgcc_eh.a libmingw32.a libmingwex.a libmsvcrt.a libmoldname.a; do
  path=$("$cxx" -print-file-name="$lib")
  [ -f "$path" ] || { echo "windows objects: the cross runtime lacks $lib" >&2; exit 1; }
  runtime_libs+=("$path")
done
"$nm" --defined-only "${runtime_libs[@]}" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u > "$out/runtime"

# The names that the platform headers declare (comments left out): classes
# and enumerations, whose members count with them, and functions.
sed -E 's://.*$::' hostsdk/include/platform/host/*.h > "$out/host_headers"
grep -oE '\b(class|struct|enum)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*' "$out/host_headers" |
  awk '{ print $2 }' | sort -u > "$out/host_classes"
grep -oE '\b[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(' "$out/host_headers" | sed -E 's/[[:space:]]*\($//' |
  grep -vxE 'if|for|while|return|sizeof|operator' | sort -u > "$out/host_functions"

status=0
while read -r symbol; do
  grep -qxF "$symbol" "$out/runtime" && continue
  demangled=$("$cross-c++filt" "$symbol")
  # A member (or the class's vtable) counts with its class, a free function by
  # its name.
  name=$(echo "$demangled" | sed -E 's/^(vtable for |typeinfo for |typeinfo name for )//; s/[(<].*$//')
  if [[ "$name" == *::* ]]; then
    grep -qxF "${name%%::*}" "$out/host_classes" && continue
  else
    grep -qxF "$name" "$out/host_functions" && continue
  fi
  echo "windows objects: the module needs $demangled ($symbol), which neither the platform headers nor the C and C++ runtimes provide" >&2
  status=1
done < "$out/needed"

# The objects export the hooks of the table, and nothing else.
"$cxx" -E -P -x c++ -Imodule/include module/include/tolvik/exports.map.in |
  tr ' ;\t' '\n\n\n' | sed -n '/^global:$/,/^local:$/p' | grep -vE '^(global:|local:)?$' | sort -u > "$out/table_exports"
for object in "$out"/objects/*.o; do "$cross-strings" -a "$object"; done |
  { grep -oE -- '-export:"?[A-Za-z_][A-Za-z0-9_]*' || true; } | sed -E 's/^-export:"?//' | sort -u > "$out/exports"
if ! diff "$out/table_exports" "$out/exports" > "$out/exports.diff"; then
  echo "windows objects: the exports differ from the hook table (< table, > objects):" >&2
  cat "$out/exports.diff" >&2
  status=1
fi

[ "$status" -eq 0 ] && echo "windows objects: ${#sources[@]} sources compiled; $(wc -l < "$out/needed") names needed, all from the platform headers and the C and C++ runtimes; $(wc -l < "$out/exports") hooks exported"
exit "$status"
