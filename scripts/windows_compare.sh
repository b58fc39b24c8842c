#!/usr/bin/env bash
# Runs one edit sequence twice, each on fresh copies of the sample stream
# and of a store source of a person's own: through tolvik-host and
# Tolvik.so of the default build, and through
# tolvik-host.exe and Tolvik.dll of the Windows build under Wine. After every
# step it compares the two:
#   - every stream file of the folder, byte for byte, and the folder's names
#     (no temporary file left on either);
#   - the lock file's record, without its padding;
#   - the step's standard output (the notes and the status lines with it),
#     standard error and exit code;
# with the folders, store paths, process ids, and the history's entry ids
# and times replaced by fixed tokens first (an entry's id by its order of
# first mention in the step's output, so that an undo's reference to the
# entry it undid is still compared). Fails on any difference, printing it.
#
#   scripts/windows_compare.sh [DEFAULT_BUILD [WINDOWS_BUILD]]   (default: build build-windows)
#
# Both builds must be built (tolvik-host, Tolvik and the store).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux_build="$(cd "${1:-$root/build}" && pwd)"
windows_build="$(cd "${2:-$root/build-windows}" && pwd)"
out="$windows_build/compare"
rm -rf "$out"
mkdir -p "$out"

# The sequence: one step a line, "NAME|INPUT|ARGUMENTS", the arguments
# separated by ";" (a slot name holds blanks), {DIR} standing for the
# folder. INPUT is fed to the standard input, with printf's escapes (none:
# an empty input). Each run takes its own build's store (--cache-dir), unless
# the step names a store itself.
read -r -d '' sequence <<'EOF' || true
show|| show;s.json
pfc-water|| set;s.json;PRIMARY FLUID COMPONENT;WATER
pfc-nitrogen|| set;s.json;PRIMARY FLUID COMPONENT;NITROGEN
liquid-flow|| set;s.json;LIQUID MASS FLOW;300
vapor-flow|| set;s.json;VAPOR MASS FLOW;500
solid-flow|| set;s.json;SOLID MASS FLOW;0
total-in-balance|| call;s.json;TotMassFlowUpdate
total-out-of-balance|| set;s.json;TOTAL MASS FLOW;9999
base-stream-yes|| --answer;yes;set;s.json;BASE STREAM;S-200
base-stream-no|| --answer;no;set;s.json;BASE STREAM;S-300
base-stream-no-input|| set;s.json;BASE STREAM;S-400
base-stream-piped-yes|y\n| set;s.json;BASE STREAM;S-500
negative-temperature|| set;s.json;TEMPERATURE;-40;F
own-temperature|| set;s.json;TEMPERATURE;30;C
blocked-choice|| --json;--trace;set;s.json;PRIMARY FLUID COMPONENT;METHANE
convert|| convert;s.json;TEMPERATURE;F
flows-overflow|| set;s.json;LIQUID MASS FLOW;1.7e308
flows-overflow-2|| set;s.json;VAPOR MASS FLOW;1.7e308
refused-value|| set;s.json;TEMPERATURE;abc
missing-slot|| set;s.json;NO SUCH SLOT;1
missing-file|| show;missing.json
by-path|| set;{DIR}/s.json;DESCRIPTION;named by its path
missing-by-path|| show;{DIR}/missing.json
missing-store|| --cache-dir;{DIR}/no-store;components
missing-store-edit|| --cache-dir;{DIR}/no-store;set;s.json;PRIMARY FLUID COMPONENT;WATER
show-end|| show;s.json
history|| history;s.json
history-json|| --json;history;s.json
undo|| undo;s.json
undo-json|| --json;undo;s.json
undo-unknown-entry|| undo;s.json;--entry;0123456789abcdef
copy|| copy;s.json;copied.json
copy-over-a-file|| copy;s.json;fresh.json
rename|| rename;copied.json;renamed.json
rename-over-a-file|| rename;renamed.json;s.json
history-renamed|| history;renamed.json
new|| new;s.json;blank.json
export|| export;s.json;renamed.json
components|| components
components-json|| --json;components
store-check|| defprop;check;my.defprop
store-build-strict|| defprop;build;--strict;my.defprop;{DIR}/strict-cache
store-build|| defprop;build;my.defprop;{DIR}/my-cache
my-store-components|| --cache-dir;{DIR}/my-cache;components
my-store-formula|| --cache-dir;{DIR}/my-cache;set;fresh.json;PRIMARY FLUID COMPONENT;DODECANE
my-store-weight|| --cache-dir;{DIR}/my-cache;set;fresh.json;PRIMARY FLUID COMPONENT;WAX
show-fresh-end|| --cache-dir;{DIR}/my-cache;show;fresh.json
EOF

# A person's own store source for the store's steps: a finding of each kind
# that the content checks tell (a number with a comma, a misspelt property,
# units unknown to the units service, no phase, a number without units), and
# a formula and a molecular weight of the person's own. The unknown units
# lie in a set that no step picks: a hook that converts them gives the units
# service's reason, which is udunits2's on Linux and "not known to this
# build" on Windows.
read -r -d '' own_source <<'EOF' || true
[Liquid at 20 C]
SOLID FRACTION = 0
VAPOR FRACTION = 0
PRESSURE = 1,013 bar
TEMPERATURE = 20 C

[DODECANE - Default]
inherits = Liquid at 20 C
FORMULA = C12H26
LIQUID VISCOSITY = 1.34 mPa*s
LIQUID MASS DENSTY = 750 kg/m3

[WAX - Default]
VAPOR FRACTION = 0
SOLID FRACTION = 1
MOLECULAR WEIGHT = 350 kg/kmol
SOLID MASS DENSITY = 900 kg/m3

[TAR - Default]
LIQUID MASS DENSITY = 900
LIQUID VISCOSITY = 3.0 mPas
EOF

# Runs the sequence with the host command given, in a folder of its own;
# writes each step's results into results/NN-NAME.*.
run_sequence() {
  local side=$1 cache=$2
  shift 2
  local work="$out/$side/work" results="$out/$side/results"
  mkdir -p "$work" "$results"
  cp "$root/data/streams/sample-stream.json" "$work/s.json"
  cp "$root/data/streams/sample-stream.json" "$work/fresh.json"  # for the own store's steps
  printf '%s\n' "$own_source" >"$work/my.defprop"
  local n=0 name input args line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    name="${line%%|*}"
    input="${line#*|}"
    input="${input%|*}"
    IFS=';' read -r -a args <<<"${line##*|}"
    args[0]="${args[0]# }"
    args=("${args[@]//\{DIR\}/$work}")
    local store=(--cache-dir "$cache")
    case " ${args[*]} " in *" --cache-dir "*) store=() ;; esac
    n=$((n + 1))
    local id
    id="$(printf '%02d-%s' "$n" "$name")"
    local status=0
    (cd "$work" && printf '%b' "$input" | "$@" "${store[@]}" "${args[@]}" \
       >"$results/$id.out" 2>"$results/$id.err") || status=$?
    echo "$status" >"$results/$id.status"
    # Every file of the folder, by name; the lock file's record without its
    # padding.
    (cd "$work" && ls -A | LC_ALL=C sort) >"$results/$id.names"
    for f in "$work"/*.json; do cp "$f" "$results/$id.$(basename "$f")"; done
    if [ -f "$work/.s.json.lock" ]; then tr -d '\0' <"$work/.s.json.lock" >"$results/$id.lock"; fi
  done <<<"$sequence"
}

# Fixed tokens for what differs by nature between the two runs: the folder
# (as a POSIX path, and as Wine shows it, on drive Z: with backslashes), the
# store's folder, the process ids, the history's entry ids and times.
normalize() {
  local side=$1 cache=$2 work="$out/$1/work"
  local wine_work wine_cache
  wine_work="Z:${work//\//\\}"
  wine_cache="Z:${cache//\//\\}"
  WORK="$work" CACHE="$cache" WINE_WORK="$wine_work" WINE_CACHE="$wine_cache" /usr/bin/python3 - \
    "$out/$side/results"/*.out "$out/$side/results"/*.err "$out/$side/results"/*.lock <<'PY'
import os, re, sys
for path in sys.argv[1:]:
    text = open(path, "rb").read().decode("utf-8", "surrogateescape")
    for key, token in (("WINE_CACHE", "<STORE>"), ("CACHE", "<STORE>"), ("WINE_WORK", "<DIR>"), ("WORK", "<DIR>")):
        value = os.environ[key]
        text = text.replace(value, token)
        # Inside JSON a backslash is written twice.
        text = text.replace(value.replace("\\", "\\\\"), token)
    text = re.sub(r"(process |\"pid\": ?)[0-9]+", r"\1<PID>", text)
    text = re.sub(r"\b[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z\b", "<TIME>", text)
    ids = {}
    text = re.sub(r"\b[0-9a-f]{16}\b", lambda m: ids.setdefault(m.group(0), "<ENTRY%d>" % (len(ids) + 1)), text)
    open(path, "wb").write(text.encode("utf-8", "surrogateescape"))
PY
}

linux_cache="$linux_build/cache"
windows_cache="$windows_build/cache"
run_sequence linux "$linux_cache" "$linux_build/driver/tolvik-host"
run_sequence windows "$windows_cache" "$root/scripts/wine.sh" "$windows_build/wine" "$windows_build/bin/tolvik-host.exe"
normalize linux "$linux_cache"
normalize windows "$windows_cache"

steps=$(ls "$out/linux/results" | sed -n 's/\.status$//p' | wc -l)
if diff -r "$out/linux/results" "$out/windows/results" >"$out/differences"; then
  echo "windows_compare: $steps steps, every stream file, output, error and exit code alike"
else
  echo "windows_compare: the Windows build differs from the Linux build:" >&2
  cat "$out/differences" >&2
  exit 1
fi
