#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tolvik needs, when
# any is missing. Does nothing when all are there. Run as root, or with sudo
# available.
set -euo pipefail

packages=(
  g++ make cmake clang libclang-rt-14-dev binutils python3 pkg-config
  libsqlite3-dev        # the default property store
  libudunits2-dev       # the units service
  libexpat1-dev         # the build's reduction of udunits2's XML database for the units service
  nlohmann-json3-dev    # stream files and --json output of tolvik-host
  libcli11-dev          # tolvik-host's command line
  libgtest-dev libgmock-dev  # the test suite
  libbenchmark-dev      # the benchmarks
  time                  # the peak memory of whole processes in the benchmarks (bench/process_bench.py)
  libcpp-httplib-dev    # the tests' and benchmarks' HTTP client
  libboost-dev          # Boost.Beast and Asio: the datasheet server's HTTP layer (driver/serve/http);
                        # Debian's default 1.74, as libboost1.81-dev would remove it and SciPy with it (rocketcea below)
  libxxhash-dev         # the datasheet's content versions of stream files
  unicode-data          # Unicode's database, against which the test checks the characters shown escaped
  chromium chromium-driver python3-selenium fonts-liberation  # the datasheet's browser tests
  python3-iapws rocketcea  # references of the shipped-data check (IAPWS water, the air and ammonia equations of state, NASA Glenn coefficients)
  libncrystal-data      # crystal cells, the X-ray densities of the shipped-data check
  g++-mingw-w64-x86-64  # the Windows compile of the module's sources (scripts/windows_objects.sh)
)

missing=()
for p in "${packages[@]}"; do
  [[ "$p" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "bootstrap: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
