#!/usr/bin/env bash
# Checks every #include "folder/..." between the folders of src/ against the
# rules in the README's "Architecture" section (the block between the
# include-rules markers: a folder, a colon, and the folders it may include).
# Prints each include that breaks a rule and fails if there is one; then
# prints how many pairs of folders reach each other through includes.
set -euo pipefail
cd "$(dirname "$0")/.."

rules=$(sed -n '/<!-- include-rules -->/,/<!-- \/include-rules -->/p' README.md |
        grep -E '^ +[a-z]+:' || true)
if [ -z "$rules" ]; then
  echo "check-includes: no include rules found in README.md"
  exit 1
fi

declare -A allowed
for folder in src/*/; do
  allowed[$(basename "$folder")]=unlisted
done
while read -r line; do
  folder=${line%%:*}
  folder=${folder// /}
  allowed[$folder]=" ${line#*:} "
done <<<"$rules"

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
bad=0
while IFS=: read -r file _ target; do
  from=${file#src/}
  from=${from%%/*}
  to=$(sed -E 's|.*#include "([^/"]+)/.*|\1|' <<<"$target")
  [ "$to" = "$from" ] && continue
  echo "$from $to" >>"$edges"
  if [ "${allowed[$from]:-unlisted}" = unlisted ]; then
    echo "$file: folder $from has no include rule in README.md"
    bad=1
  elif [[ "${allowed[$from]}" != *" $to "* ]]; then
    echo "$file: $target ($from/ may not include $to/)"
    bad=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.h' -E '^[[:space:]]*#[[:space:]]*include "[^/"]+/' src)

# Pairs of folders that reach each other, directly or through others.
sort -u "$edges" | awk '
  { e[$1, $2] = 1; f[$1] = 1; f[$2] = 1 }
  END {
    for (k in f) for (i in f) for (j in f)
      if (e[i, k] && e[k, j]) e[i, j] = 1
    n = 0
    for (i in f) for (j in f)
      if (i < j && e[i, j] && e[j, i]) n++
    print "check-includes: " n " pairs of folders reach each other"
  }'
exit $bad
