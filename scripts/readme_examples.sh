#!/usr/bin/env bash
# Runs every example of the README against two builds of tolvik-host and
# compares what they print, so that a rebuild of the host application shows
# every change of its behaviour. Each build runs in a fresh folder of its own
# with its driver/ folder first on PATH, as the README's examples assume.
#
#   scripts/readme_examples.sh OLD_BUILD NEW_BUILD [KEEP_DIR]
#
# OLD_BUILD and NEW_BUILD are build folders (as build/) of two checkouts,
# each with its store built. Output that differs from run to run (temporary
# folder names, process ids, ports, keys, the builds' own paths) is
# normalized before the comparison. Prints the differences (diff -u of the
# old output against the new) and exits 1 when there are any, 0 when the two
# builds print the same. With KEEP_DIR the outputs are kept there
# (old.txt, new.txt).
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD [KEEP_DIR]" >&2
  exit 2
fi
old_build="$(cd "$1" && pwd)"
new_build="$(cd "$2" && pwd)"
keep="${3:-}"
sample="$(cd "$(dirname "$0")/.." && pwd)/data/streams/sample-stream.json"

# The default property source of the README's store section.
write_defprop_source() {
  cat >"$1" <<'EOF'
# Comment lines and blank lines are ignored.
[Liquid]
VAPOR FRACTION = 0
SOLID FRACTION = 0

[Liquid at 77 F]
inherits = Liquid
TEMPERATURE = 77 F
PRESSURE = 14.696 psia

[WATER - Default]
inherits = Liquid at 77 F
LIQUID MASS DENSITY = 62.244 lb/ft3
LIQUID VISCOSITY = 0.890 cP
EOF
}

# The README's source with the mistakes that the store's checks find.
write_checked_source() {
  cat >"$1" <<'EOF'
[Liquid at 25 C]
VAPOR FRACTION = 0
SOLID FRACTION = 0
TEMPERATURE = 25 C
PRESSURE = 1,01325 bar

[HEXADECANE - Default]
inherits = Liquid at 25 C
FORMULA = C16H34
LIQUID MASS DENSTY = 770 kg/m3
LIQUID VISCOSITY = 3.0 mPas

[WAX - Default]
MOLECULAR WEIGHT = 350 kg/kmol
LIQUID MASS DENSITY = 900
EOF
}

# One example: its command line, then what it printed on standard output and
# standard error, and its exit status.
example() {
  echo "\$ $*"
  "$@" 2>&1
  echo "[exit $?]"
}

# Waits for a serve started in the background to print its address.
wait_for_address() {
  for _ in $(seq 1 200); do
    grep -q '^open ' "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# The README's examples, in its order, run in the current folder.
run_examples() {
  local build="$1" work="$2"
  export PATH="$build/driver:$PATH"
  export TMPDIR="$work/tmp"
  mkdir -p "$TMPDIR"
  cd "$work" || exit 2

  echo "== A first run"
  example tolvik-host demo
  echo "the temporary folder after demo holds:"; ls -A "$TMPDIR"
  cp "$sample" s.json
  example tolvik-host show s.json
  example tolvik-host set s.json "PRIMARY FLUID COMPONENT" WATER
  example tolvik-host set s.json "PRIMARY FLUID COMPONENT" NITROGEN
  example tolvik-host set s.json "VAPOR MASS FLOW" 500
  example tolvik-host call s.json TotMassFlowUpdate
  example tolvik-host --json --trace call s.json PFCUpdate
  example tolvik-host --answer yes set s.json "BASE STREAM" S-200
  example tolvik-host components
  example tolvik-host set s.json TEMPERATURE 30 C
  example tolvik-host set s.json "PRIMARY FLUID COMPONENT" METHANE
  example tolvik-host convert s.json TEMPERATURE F
  write_defprop_source my-components.defprop
  example tolvik-host defprop build my-components.defprop my-cache
  example tolvik-host --cache-dir my-cache components
  example tolvik-host --json --cache-dir my-cache components
  example tolvik-host --json defprop build my-components.defprop my-cache2
  echo "s.json at the end:"; cat s.json

  echo "== Notes, the stream's status and the store's checks"
  cp "$sample" n.json
  example tolvik-host set n.json "PRIMARY FLUID COMPONENT" WATER
  example tolvik-host set n.json "PRIMARY FLUID COMPONENT" PROPAN
  example tolvik-host set n.json TEMPERATURE 30 C
  example tolvik-host set n.json "PRIMARY FLUID COMPONENT" PROPANE
  example tolvik-host show n.json
  cp "$sample" f.json
  example tolvik-host set f.json "LIQUID MASS FLOW" 8000 kg/h
  example tolvik-host set f.json "TOTAL MASS FLOW" 8000 kg/h
  example tolvik-host set f.json "SOLID MASS FLOW" 2 t/h
  example tolvik-host --json show f.json
  write_checked_source checked.defprop
  example tolvik-host defprop check checked.defprop
  example tolvik-host defprop build checked.defprop checked-cache
  example tolvik-host defprop build --strict checked.defprop checked-strict

  echo "== Negative numbers and --"
  for number in -40 -.5 -5. -1e-3 -0; do
    example tolvik-host set s.json TEMPERATURE "$number" F
  done
  example tolvik-host set s.json DESCRIPTION -- "-see notes-"
  example tolvik-host set s.json DESCRIPTION "-see notes-"
  example tolvik-host set s.json DESCRIPTION "$(printf 'caf\xe9')"
  example tolvik-host show --json s.json

  echo "== What a slot takes"
  cp "$sample" checked.json
  example tolvik-host set checked.json PRESSURE 5 psigg
  example tolvik-host set checked.json PRESSURE 5 furlongs
  example tolvik-host set checked.json TEMPERATURE abc
  example tolvik-host set checked.json "VAPOR MASS FLOW" "1500 kg/h"
  example tolvik-host set checked.json "VAPOR MASS FLOW" 1,500
  example tolvik-host set checked.json TEMPERATURE 1,5
  echo "checked.json unchanged: $(cmp -s checked.json "$sample" && echo yes || echo no)"
  example tolvik-host set --raw checked.json PRESSURE 5 psigg
  example tolvik-host set checked.json PRESSURE 7
  example tolvik-host show checked.json

  echo "== Changing units: convert"
  cp "$sample" units.json
  example tolvik-host set units.json "PRIMARY FLUID COMPONENT" WATER
  example tolvik-host set units.json "LIQUID MASS FLOW" 500
  example tolvik-host convert units.json TEMPERATURE C
  example tolvik-host convert units.json PRESSURE psia
  example tolvik-host convert units.json "VAPOR MASS FLOW" kg/h
  example tolvik-host convert units.json TEMPERATURE psig
  example tolvik-host --json convert units.json TEMPERATURE K

  echo "== Help"
  example tolvik-host --help
  for command in show set call convert components defprop demo serve; do
    example tolvik-host "$command" --help
  done
  example tolvik-host frobnicate

  echo "== Stream files that are refused"
  printf '{"stream": "S", "slots": [{"name": "A", "name": "B", "value": "", "tag": 0, "facets": ""}]}' >dup.json
  example tolvik-host show dup.json
  example tolvik-host set dup.json A 1
  mkfifo fifo.json
  example tolvik-host show fifo.json
  example tolvik-host set fifo.json A 1
  cp s.json linked.json && ln linked.json hard.json
  example tolvik-host set linked.json DESCRIPTION x
  example tolvik-host show missing.json

  echo "== One editor at a time"
  cp "$sample" busy.json
  flock .busy.json.lock sleep 2 &
  local holder=$!
  sleep 0.3
  TOLVIK_LOCK_WAIT=0.5 example tolvik-host set busy.json DESCRIPTION waited
  wait "$holder"
  TOLVIK_LOCK_WAIT=0 example tolvik-host set busy.json DESCRIPTION through
  example tolvik-host show busy.json

  echo "== The walkthrough, as JSON, kept"
  example tolvik-host --json demo --keep

  echo "== The datasheet: serve my-streams/ and the API by curl"
  mkdir -p my-streams && cp "$sample" my-streams/
  tolvik-host serve --port 0 my-streams/ >serve.out 2>&1 &
  local server=$!
  if wait_for_address serve.out; then
    local info=my-streams/.tolvik-serve.json origin key
    origin=$(jq -r .origin $info); key=$(jq -r .key $info)
    echo "address file keys: $(jq -c 'keys' $info)"
    example curl -s -H "X-Tolvik-Key: $key" -H "Origin: $origin" -H "Content-Type: application/json" \
      -d '{"slot": "LIQUID MASS FLOW", "value": "120"}' "$origin/api/streams/sample-stream.json/edit"
    echo
    example curl -s -H "X-Tolvik-Key: $key" -H "Origin: $origin" -H "Content-Type: application/json" \
      -d '{"slot": "LIQUID MASS FLOW", "units": "kg/h"}' "$origin/api/streams/sample-stream.json/convert"
    echo
    example curl -s -H "X-Tolvik-Key: $key" -H "Origin: $origin" -H "Content-Type: application/json" \
      -d '{"slot": "VAPOR MASS FLOW", "value": "1500 kg/h"}' "$origin/api/streams/sample-stream.json/edit"
    echo
    example curl -s -H "X-Tolvik-Key: $key" "$origin/api/streams"
    echo
    example curl -s -H "X-Tolvik-Key: $key" "$origin/api/streams/sample-stream.json"
    echo
    example curl -s -H "X-Tolvik-Key: $key" "$origin/api/components"
    echo
    example curl -s -H "X-Tolvik-Key: $key" "$origin/api/streams/missing.json"
    echo
    example curl -s -H "X-Tolvik-Key: $key" "$origin/api/streams/..%2Fs.json"
    echo
    example curl -s -H "X-Tolvik-Key: $key" -H "Origin: $origin" -H "Content-Type: application/json" \
      -d '{"slot": "TEMPERATUR", "value": "1"}' "$origin/api/streams/sample-stream.json/edit"
    echo
    example curl -s -H "X-Tolvik-Key: $key" -H "Origin: $origin" -H "Content-Type: application/json" \
      -d '{"slot": "DESCRIPTION", "value": "x", "version": "0000000000000000"}' \
      "$origin/api/streams/sample-stream.json/edit"
    echo
    # A question waiting in the page, and a command-line set meanwhile.
    local box
    box=$(curl -s -H "X-Tolvik-Key: $key" -H "Origin: $origin" -H "Content-Type: application/json" \
      -d '{"slot": "BASE STREAM", "value": "S-7"}' "$origin/api/streams/sample-stream.json/edit")
    echo "box: $(echo "$box" | jq -c '{state, box}')"
    TOLVIK_LOCK_WAIT=0.3 example tolvik-host set my-streams/sample-stream.json DESCRIPTION "from the command line"
    example curl -s -H "X-Tolvik-Key: $key" -H "Origin: $origin" -H "Content-Type: application/json" \
      -d '{"slot": "DESCRIPTION", "value": "from another tab"}' "$origin/api/streams/sample-stream.json/edit"
    echo
    local edit boxid
    edit=$(echo "$box" | jq -r .edit); boxid=$(echo "$box" | jq -r .box.id)
    curl -s -H "X-Tolvik-Key: $key" -H "Origin: $origin" -H "Content-Type: application/json" \
      -d "{\"box\": $boxid, \"answer\": \"yes\"}" "$origin/api/edits/$edit/answer" |
      jq -c '{state, messages: .outcome.messages, changes: .outcome.changes}'
  else
    echo "serve printed no address"
  fi
  kill -TERM "$server" 2>/dev/null
  wait "$server"
  echo "[serve exit $?]"
  cat serve.out
  echo "my-streams holds: $(ls -A my-streams)"

  echo "== The datasheet on a fresh working folder"
  tolvik-host serve --port 0 >fresh.out 2>&1 &
  server=$!
  wait_for_address fresh.out || echo "serve printed no address"
  kill -TERM "$server" 2>/dev/null
  wait "$server"
  echo "[serve exit $?]"
  cat fresh.out
  example tolvik-host serve --port 70000

  echo "== Units written with a line feed (not a README example: the one change of what set saves)"
  printf '%s' '{"stream": "S", "slots": [
    {"name": "TOTAL MASS FLOW", "value": "\nlb/h\n", "tag": 0, "facets": ""},
    {"name": "LIQUID MASS FLOW", "value": "\nlb/h\n", "tag": 0, "facets": ""},
    {"name": "VAPOR MASS FLOW", "value": "\nlb/h\n", "tag": 0, "facets": ""},
    {"name": "SOLID MASS FLOW", "value": "\nlb/h\n", "tag": 0, "facets": ""}]}' >feed.json
  example tolvik-host --json set feed.json "LIQUID MASS FLOW" 2
  example tolvik-host show feed.json

  echo "== The module's exports"
  nm -D --defined-only "$build/lib/Tolvik.so" | awk '{print $2, $3}'
}

# Output that differs from run to run, and each build's own paths.
normalize() {
  local build="$1" work="$2"
  sed -e "s|$work|WORK|g" -e "s|$build|BUILD|g" -e "s|$(dirname "$build")|REPO|g" \
      -e 's/tolvik-\(demo\|datasheet\)-[A-Za-z0-9]\{6\}/tolvik-\1-XXXXXX/g' \
      -e 's/process [0-9]\+/process PID/g' \
      -e 's/"pid": [0-9]\+/"pid": PID/g' \
      -e 's/127\.0\.0\.1:[0-9]\+/127.0.0.1:PORT/g' \
      -e 's/[0-9a-f]\{64\}/KEY/g' \
      -e 's/"edit":"[0-9a-f]\{32\}"/"edit":"EDIT"/g'
}

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for side in old new; do
  build_var="${side}_build"
  build="${!build_var}"
  work="$out/$side"
  mkdir -p "$work"
  (run_examples "$build" "$work") >"$out/$side.raw" 2>&1
  normalize "$build" "$work" <"$out/$side.raw" >"$out/$side.txt"
done
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$out/old.txt" "$out/new.txt" "$keep/"
fi
if diff -u --label old --label new "$out/old.txt" "$out/new.txt"; then
  echo "the two builds print the same for every example"
  exit 0
fi
exit 1
