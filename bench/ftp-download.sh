#!/usr/bin/env bash
# Times the download of a 256 MB file from the local update server (scripts/update-server,
# on loopback) with the program's FTP client (ftp_get) and with curl, same login, passive
# mode, in the same run; prints the median of each and the ratio ours / curl.
#   bench/ftp-download.sh [ROUNDS]   (default 5)
# Installs the test packages (the server, curl, GoogleTest) if missing and builds ftp_get in
# build/bench with the tests on.
set -euo pipefail
[[ "${1:-}" =~ ^(-h|--help)$ ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-5}"
[[ "$rounds" =~ ^[1-9][0-9]{0,2}$ ]] && [ $# -le 1 ] \
  || { echo "usage: bench/ftp-download.sh [ROUNDS] (1 to 999)" >&2; exit 2; }
"$root/scripts/install-deps" --tests >&2
(cd "$root" && cmake --preset bench -DVORN_BUILD_TESTS=ON >/dev/null)
(cd "$root" && cmake --build --preset bench --target ftp_get -j2 >/dev/null)
ftp_get="$root/build/bench/tests/update/ftp_get"

work="$(mktemp -d "${TMPDIR:-/tmp}/vorn-ftp-bench-XXXXXX")"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/served/docs/Quillo/Programs" "$work/served/bench" "$work/out"
head -c 1000000 /dev/urandom > "$work/served/docs/Quillo/Programs/Vorn10.exe"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/served/bench/big.bin"

"$root/scripts/update-server" --port 0 --root "$work/served" > "$work/server.out" &
server=$!
for _ in $(seq 1 100); do
  grep -q listening "$work/server.out" 2>/dev/null && break
  sleep 0.1
done
port="$(sed -n 's/.*listening on 127.0.0.1://p' "$work/server.out")"
[ -n "$port" ] || { echo "the update server did not start" >&2; exit 1; }

now() { echo "${EPOCHREALTIME/,/.}"; }
ours=()
theirs=()
for i in $(seq 1 "$rounds"); do
  rm -f "$work/out/ours" "$work/out/curl"
  t0=$(now)
  "$ftp_get" 127.0.0.1 "$port" tavo brimtu47 /bench/big.bin "$work/out/ours"
  t1=$(now)
  curl -s -S --disable-epsv -o "$work/out/curl" "ftp://tavo:brimtu47@127.0.0.1:$port/bench/big.bin"
  t2=$(now)
  if [ "$i" = 1 ]; then
    cmp "$work/served/bench/big.bin" "$work/out/ours"
    cmp "$work/served/bench/big.bin" "$work/out/curl"
  fi
  ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
  theirs+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')")
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
m_ours="$(median "${ours[@]}")"
m_curl="$(median "${theirs[@]}")"
printf 'download of 256 MB over loopback FTP, median of %d rounds\n' "$rounds"
printf '  TIdFTP (ftp_get): %.3f s   runs: %s\n' "$m_ours" "${ours[*]}"
printf '  curl:             %.3f s   runs: %s\n' "$m_curl" "${theirs[*]}"
printf 'ratio ours / curl: %.2f (goal: at most 1.2)\n' "$(awk -v a="$m_ours" -v b="$m_curl" 'BEGIN {print a / b}')"
