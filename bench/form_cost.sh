#!/bin/bash
# Cost of parsing a URL-encoded form: a 1 MiB POST body of about 8,000
# fields, names and values with "%XX" escapes and '+', posted to
# getaudrelay as shipped (the bench preset: Release) and to a floor parser
# (bench/urlencoded_floor.c: reads the body and decodes it in place, no
# entry list) built beside it. Prints the instructions of each whole
# process (callgrind; deterministic, so one run each) and their ratio.
# Goal: getaudrelay within 1.5 times the floor's instructions.
# usage: bench/form_cost.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh bench >&2
source bench/presets.sh
bench_build bench
build=$bench_root/host
floor=$build/bench/urlencoded_floor

# The body: field0000=... of about 130 bytes each, words joined by '+',
# every few words an escaped comma, slash or non-ASCII pair.
body=$bench_root/form_cost_body
awk 'BEGIN {
    srand(7); total = 0; n = 0; out = ""
    split("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima", w, " ")
    while (total < 1048576) {
        f = sprintf("%sfield%04d=", n ? "&" : "", n)
        for (k = 0; k < 14; k++) {
            f = f w[int(rand() * 12) + 1]
            r = int(rand() * 4)
            f = f (r == 0 ? "%2C+" : r == 1 ? "%2F" : r == 2 ? "+" : "%C3%A9+")
        }
        printf "%s", f; total += length(f); n++
    }
}' >"$body"
size=$(stat -c %s "$body")
fields=$(tr -cd '&' <"$body" | wc -c)
post() { env -i REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
             CONTENT_LENGTH="$size" GATEWAY_INTERFACE=CGI/1.1 "$@" <"$body"; }
callgrind() { post valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
              sed -n 's/.*Collected : \([0-9]*\).*/\1/p'; }
post "$floor" | grep -q "$((fields + 1)) fields" || { echo "the floor parser failed" >&2; exit 1; }
post "$build/getaudrelay" | grep -q '"success":"true"' || { echo "getaudrelay failed" >&2; exit 1; }
ir=$(callgrind "$build/getaudrelay"); ir0=$(callgrind "$floor")
echo
echo "URL-encoded POST of $size bytes, $((fields + 1)) fields, against the floor parser"
printf '%-34s %12s %12s %7s\n' "" getaudrelay floor ratio
printf '%-34s %12s %12s %7s\n' "instructions, $(uname -m) (callgrind)" "$ir" "$ir0" \
    "$(awk -v a="$ir" -v b="$ir0" 'BEGIN { printf "%.3f", a / b }')"
if awk -v a="$ir" -v b="$ir0" 'BEGIN { exit !(a <= 1.5 * b) }'; then
    echo "goal met: within 1.5 times the floor's instructions"
else
    echo "goal MISSED: above 1.5 times the floor's instructions"
fi
