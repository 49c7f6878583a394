# check.sh - the comparison the install scripts report with; sourced.
# check NAME EXPECTED ACTUAL prints "ok" or the difference and, on a
# difference, sets fail=1 (the script exits with $fail).
fail=0
check() {
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
        fail=1
    else
        echo "ok   $1"
    fi
}
