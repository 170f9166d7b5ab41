#!/usr/bin/env bash
# cmake/ThirdPartyNotices.cmake on a small tree of libraries and npm packages: one section a
# package, its versions named once, a licence given once when its versions share it and each
# apart when they do not, a package without a licence file given the licence of its package.json
# and the copyright of its README or author; and the build stopped, with no file left behind, when
# a licence cannot be found. Run by ctest as
#   third_party_notices_test.sh <cmake> <ThirdPartyNotices.cmake>
set -euo pipefail
cmake="$1"
script="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# package FOLDER NAME VERSION [MORE JSON]: a package.json in FOLDER.
package() {
  mkdir -p "$1"
  printf '{ "name": "%s", "version": "%s"%s }\n' "$2" "$3" "${4:-}" >"$1/package.json"
}
modules="$work/node_modules"
package "$modules/alpha" alpha 1.0.0
printf 'Copyright (c) Alpha Person\r\nMIT text of alpha\r\n' >"$modules/alpha/LICENSE"
# Two versions sharing one licence, the newer nested below another package.
package "$modules/@scope/beta" @scope/beta 2.0.0
printf 'Copyright Beta Authors\nthe licence of beta\n' >"$modules/@scope/beta/license.md"
package "$modules/alpha/node_modules/@scope/beta" @scope/beta 10.0.0
cp "$modules/@scope/beta/license.md" "$modules/alpha/node_modules/@scope/beta/LICENSE.txt"
# Two versions under different licences.
package "$modules/gamma" gamma 1.0.0
echo 'Gamma licence one' >"$modules/gamma/Licence"
package "$modules/alpha/node_modules/gamma" gamma 2.0.0
echo 'Gamma licence two' >"$modules/alpha/node_modules/gamma/COPYING"
# No licence file: the licence its package.json names, the copyright of its README or its author.
package "$modules/delta" delta 3.1.4 ', "license": "ISC", "author": "Not Used"'
printf '# delta\nUse it.\n\nCopyright (c) 2020 Delta Holder\n' >"$modules/delta/README.md"
package "$modules/epsilon" epsilon 0.1.0 ', "license": { "type": "MIT" }, "author": { "name": "Eps Author" }'
# A licence file beside a folder that only looks like one.
package "$modules/zeta" zeta 5.0.0
mkdir "$modules/zeta/license-parts"
echo 'Zeta licence' >"$modules/zeta/LICENSE-MIT"

printf 'Some Library 1.2\t%s\tA note about it.\n' "$modules/alpha/LICENSE" >"$work/components.list"
cat >"$work/packages.txt" <<EOF
$modules/alpha
$modules/@scope/beta
$modules/alpha/node_modules/@scope/beta
$modules/gamma
$modules/alpha/node_modules/gamma
$modules/delta
$modules/epsilon
$modules/zeta
$modules/delta
EOF

notices() {  # notices PACKAGES OUTPUT: runs the script, its messages in OUTPUT.log
  "$cmake" -DCOMPONENTS="$work/components.list" -DPACKAGES="$1" -DOUTPUT="$2" -P "$script" >"$2.log" 2>&1
}
notices "$work/packages.txt" "$work/notices.txt" || fail "the script failed: $(cat "$work/notices.txt.log")"
text="$(tr -d '\r' <"$work/notices.txt")"
if grep -qv $'\r$' "$work/notices.txt"; then fail "lines without Windows line ends"; fi

# The contents: the libraries, then the packages in order of their names, each once.
contents="$(sed -n '/^=/q; p' <<<"$text")"
expected=$'\xef\xbb\xbf''Quorvel includes the following software. Their licences follow.

  Some Library 1.2

  In the interface inside Quorvel.exe, from npm:
    @scope/beta 2.0.0 and 10.0.0
    alpha 1.0.0
    delta 3.1.4
    epsilon 0.1.0
    gamma 1.0.0 and 2.0.0
    zeta 5.0.0'
[ "$contents" = "$expected" ] || fail "the contents read:
$contents"

# section HEADING: the text under HEADING, up to the next section.
section() {
  awk -v heading="$1" '
    /^=+$/ { rules++; next }
    $0 == heading { inside = 1; rules = 0; next }
    inside && rules < 2 { print }
    inside && rules >= 2 { exit }' <<<"$text"
}
[ "$(grep -c 'the licence of beta' <<<"$text")" = 1 ] || fail "the licence beta's versions share is not given once"
[[ "$(section '@scope/beta 2.0.0 and 10.0.0')" == *"Copyright Beta Authors"* ]] || fail "beta's section lacks its licence"
gamma="$(section 'gamma 1.0.0 and 2.0.0')"
[[ "$gamma" == *$'The licence of version 1.0.0:\n\nGamma licence one'* &&
   "$gamma" == *$'The licence of version 2.0.0:\n\nGamma licence two'* ]] || fail "gamma's section reads: $gamma"
delta="$(section 'delta 3.1.4')"
[[ "$delta" == *"names its licence: ISC."* && "$delta" == *"Copyright (c) 2020 Delta Holder"* && "$delta" != *"Not Used"* ]] ||
  fail "delta's section reads: $delta"
epsilon="$(section 'epsilon 0.1.0')"
[[ "$epsilon" == *"names its licence: MIT."* && "$epsilon" == *"Eps Author"* ]] || fail "epsilon's section reads: $epsilon"
[ "$(section 'zeta 5.0.0')" = $'\nZeta licence' ] || fail "zeta's section reads: $(section 'zeta 5.0.0')"
[[ "$(section 'Some Library 1.2')" == *$'A note about it.\n\nCopyright (c) Alpha Person\nMIT text of alpha'* ]] ||
  fail "the library's section reads: $(section 'Some Library 1.2')"

# A licence not to be found stops the build and leaves no notices behind.
package "$modules/eta" eta 1.0.0 ', "author": "Eta Author"'
package "$modules/theta" theta 1.0.0
: >"$modules/theta/LICENSE"
while IFS='|' read -r folder message; do
  printf '%s\n%s\n' "$modules/alpha" "$folder" >"$work/bad.txt"
  rm -f "$work/bad-notices.txt"
  if notices "$work/bad.txt" "$work/bad-notices.txt"; then fail "the script accepted $folder"; fi
  grep -q "$message" "$work/bad-notices.txt.log" || fail "for $folder the script said: $(cat "$work/bad-notices.txt.log")"
  [ ! -e "$work/bad-notices.txt" ] && [ ! -e "$work/bad-notices.txt.partial" ] || fail "a failed run for $folder left a file"
done <<EOF
$modules/eta|neither a licence file nor a licence
$modules/theta|The licence of theta 1.0.0 is empty
$modules/iota|The npm package in $modules/iota is missing
EOF
echo "ThirdPartyNotices.cmake: contents, one section a package, shared and separate licences, licences without a file, failures"
