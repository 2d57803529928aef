#!/bin/sh
# Runs the instruction exerciser under kalomi-cpm and accepts the run only
# when every one of its 67 groups reports OK and none reports ERROR.
# Usage: check_zexdoc.sh KALOMI_CPM ZEXDOC_COM
# Exit status 77 means the exerciser is not available (test skipped), unless
# KALOMI_REQUIRE_FIXTURES is set: then a missing fixture fails the test.
runner=$1
program=$2
expected=67

if [ ! -f "$program" ]; then
    if [ -n "${KALOMI_REQUIRE_FIXTURES:-}" ]; then
        echo "fixture $program not found"
        exit 1
    fi
    echo "skipped: fixture $program not found"
    exit 77
fi

output=$("$runner" "$program") || {
    echo "$output"
    echo "kalomi-cpm failed on $program"
    exit 1
}
echo "$output"
ok=$(printf '%s\n' "$output" | grep -c 'OK')
errors=$(printf '%s\n' "$output" | grep -c 'ERROR')
if [ "$ok" -ne "$expected" ] || [ "$errors" -ne 0 ]; then
    echo "expected $expected groups OK and no ERROR, got $ok OK and $errors ERROR"
    exit 1
fi
