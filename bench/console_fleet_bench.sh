#!/usr/bin/env bash
# The console before a fleet of SNMP devices (1000 and 10,000 by default),
# against the built Larkcore in a network namespace of its own: the first full
# device list's cost per device and the 100 ms tick's gaps (see
# console_fleet_bench.cpp), then the window's longest gap while the map loads
# a 5000 x 6000 picture. Past the service's SNMP table the devices are not
# monitored, as in a large fleet. Builds its own optimised tree (build-bench,
# or $LARK_BENCH_BUILD) when needed.
# usage: bench/console_fleet_bench.sh [--devices N]... [--seconds S]
set -euo pipefail
sizes=() seconds=20
while [ $# -gt 0 ]; do
  case $1 in
    --devices) sizes+=("$2"); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--devices N]... [--seconds S]" >&2; exit 2 ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000)
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if [ "${LARK_BENCH_NETNS:-}" != 1 ]; then
  . "$(dirname "$0")/build.sh"
  lark_bench_build Larkcore console_fleet_bench
  export LARK_BENCH_BUILD=$bench_build LARK_BENCH_NETNS=1
  args=()
  for n in "${sizes[@]}"; do args+=(--devices "$n"); done
  exec unshare --user --map-root-user --net bash "$script" "${args[@]}" --seconds "$seconds"
fi
ip link set lo up
here=$(cd "$(dirname "$script")/.." && pwd)
build=$LARK_BENCH_BUILD
work=$(mktemp -d)
svc=
trap 'kill $svc 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# Device i at 127.1.(i / 250).(1 + i % 250):16161, where no agent answers;
# groups of at most 250 devices under the root.
fleet_map() {  # devices
  local devices=$1 groups=$((($1 + 249) / 250))
  printf '[Main]\r\nNumber=%d\r\n' $((1 + groups + devices))
  for ((k = 0; k <= groups + devices; k++)); do printf 'Index%d.ID=%d\r\n' "$k" "$k"; done
  node() {  # id parent title ip kind mib
    printf '[ID%d]\r\nPreviousID=%d\r\nTitle=%s\r\nIP=%s\r\nCOM=\r\nUPSID=1\r\nBaud=0\r\nCommType=0\r\n' "$1" "$2" "$3" "$4"
    printf 'Port=%s\r\nCommunity=public\r\nComm.Stop=No\r\nSaveInDatabase=No\r\nupsGroupSNMP=%d\r\n' \
      "$([ "$5" = 2 ] && echo 16161 || echo 0)" "$5"
    printf 'iconRect.left=0\r\niconRect.top=0\r\niconRect.right=32\r\niconRect.bottom=32\r\n'
    printf 'groupRect.left=0\r\ngroupRect.top=0\r\ngroupRect.right=602\r\ngroupRect.bottom=422\r\n'
    printf 'Sync.DateTime=0\r\nBitmap=\r\nLocation=\r\nMIB.Type=%d\r\n' "$6"
  }
  node 0 0 Main "" 1 0
  for ((g = 1; g <= groups; g++)); do node "$g" 0 "Group $g" "" 1 0; done
  for ((i = 0; i < devices; i++)); do
    node $((groups + 1 + i)) $((1 + i / 250)) "UPS $i" "127.1.$((i / 250)).$((1 + i % 250))" 2 5
  done
}

"$build/bench/console_fleet_bench" --header
for devices in "${sizes[@]}"; do
  rm -rf "$work/service" "$work/console"
  cp -r "$here/data" "$work/service"
  fleet_map "$devices" >"$work/service/Bench.UMF"
  sed -i 's/^Load File=.*\r$/Load File=Bench.UMF\r/' "$work/service/manager.ini"
  mkdir -p "$work/console"
  cp -r "$here/data/English" "$work/console/"
  LARK_INSTALL_DIR=$work/service LARK_STATE_DIR=$work/state "$build/service/Larkcore" 2>"$work/service.log" &
  svc=$!
  for _ in $(seq 600); do grep -q "running on" "$work/service.log" && break; sleep 0.1; done
  "$build/bench/console_fleet_bench" --devices "$devices" --console "$work/console" --seconds "$seconds" \
    || { tail -n 20 "$work/service.log" >&2; exit 1; }
  kill "$svc"
  wait "$svc" 2>/dev/null || true
  svc=
done
echo
"$build/bench/console_fleet_bench" --picture-header
"$build/bench/console_fleet_bench" --picture 5000 6000
