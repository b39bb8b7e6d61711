#!/bin/bash
# Installs a new ZORV.app. The app never replaces itself; it runs this script in two steps.
#
#   update-zorv.sh stage --zip ZIP --sha256 DIGEST --dir STAGING --requirement REQ --installed-build N
#     Run from the installed bundle and waited for. Checks the zip's digest, unpacks it into STAGING,
#     checks the new ZORV.app's signature against REQ and that its build is newer than N, and copies this
#     script beside it. Leaves STAGING/ZORV.app and STAGING/update-zorv.sh.
#
#   update-zorv.sh swap --staged STAGING/ZORV.app --target APP --wait-pid PID --requirement REQ
#     Run from the staging folder's copy, detached, just before the app quits; its output goes to the
#     update log. Waits for PID to end, checks the new app again, replaces APP with it (the old bundle
#     stays at APP until the new one is complete beside it), starts it, and cleans up.
#
# REQ is the running app's designated requirement:
#   identifier "<bundle identifier>" and key ed25519 "<base64 of the DER public key>"
# A signed bundle holds Contents/_CodeSignature/ with CodeResources (the SHA-256 of every other file,
# as sha256sum writes it), CodeSignature (the Ed25519 signature of CodeResources) and SignerKey.pem.
#
# Every failure ends the output with one line "error: <reason>" and exits non-zero; the app shows the
# reason. A failed swap leaves the installed app in place and starts it again.

set -uo pipefail
export LC_ALL=C

work=""
cleanup_work() { [ -z "$work" ] || rm -rf -- "$work"; }
trap cleanup_work EXIT

# Extra steps a failing swap must take before it exits (set while swapping).
on_failure=""

fail() {
  if [ -n "$on_failure" ]; then
    local step=$on_failure
    on_failure=""
    "$step"
  fi
  echo "error: $*"
  exit 1
}

usage() {
  fail "usage: update-zorv.sh stage --zip ZIP --sha256 DIGEST --dir FOLDER --requirement REQ --installed-build N | update-zorv.sh swap --staged APP --target APP --wait-pid PID --requirement REQ"
}

# A string value of the bundle's Info.plist (the plist is covered by the signature).
plist_string() {
  tr -d '\n\r\t' < "$1" 2>/dev/null |
    sed -n 's|.*<key>'"$2"'</key> *<string>\([^<]*\)</string>.*|\1|p'
}

# Checks one bundle against the requirement: the signing key, the signature over the manifest, the
# manifest against the files there are and their digests, and the identifier.
verify_bundle() {
  local app=$1 requirement=$2 name=${3:-$(basename -- "$1")}
  local pattern='^identifier "([A-Za-z0-9.-]+)" and key ed25519 "([A-Za-z0-9+/]+=*)"$'
  [[ "$requirement" =~ $pattern ]] ||
    fail "signature check failed: the requirement is not one this installer can check"
  local want_identifier=${BASH_REMATCH[1]} want_key=${BASH_REMATCH[2]}

  [ -d "$app" ] || fail "signature check failed: there is no $name"
  local sig="$app/Contents/_CodeSignature"
  [ -f "$sig/CodeResources" ] || fail "signature check failed: $name is not signed"
  [ -f "$sig/CodeSignature" ] || fail "signature check failed: $name is signed ad-hoc"

  local have_key
  have_key=$(openssl pkey -pubin -in "$sig/SignerKey.pem" -outform DER 2>/dev/null | base64 -w0)
  [ -n "$have_key" ] && [ "$have_key" = "$want_key" ] ||
    fail "signature check failed: $name is signed by another key"

  printf '%s' "$want_key" | base64 -d > "$work/key.der" 2>/dev/null ||
    fail "signature check failed: the requirement's key is unreadable"
  openssl pkeyutl -verify -pubin -keyform DER -inkey "$work/key.der" -rawin \
    -in "$sig/CodeResources" -sigfile "$sig/CodeSignature" > /dev/null 2>&1 ||
    fail "signature check failed: the signature of $name does not match its manifest"

  if [ -n "$(find "$app" ! -type f ! -type d -print -quit)" ]; then
    fail "signature check failed: $name holds a link or special file"
  fi
  # The manifest must name exactly the files there are, but for the signature's own three, before
  # sha256sum reads any path from it; a file that it does not name is not covered by the signature.
  (cd "$app" && find . -type f ! -path ./Contents/_CodeSignature/CodeResources \
    ! -path ./Contents/_CodeSignature/CodeSignature ! -path ./Contents/_CodeSignature/SignerKey.pem -print |
    sed 's|^\./||' | sort) > "$work/files"
  if grep -vqE '^[0-9a-f]{64}  [^/]' "$sig/CodeResources"; then
    fail "signature check failed: the manifest of $name is malformed"
  fi
  sed -E 's/^[0-9a-f]{64}  //' "$sig/CodeResources" > "$work/listed"
  cmp -s "$work/files" "$work/listed" ||
    fail "signature check failed: the files of $name differ from its manifest"
  (cd "$app" && sha256sum --check --strict --quiet Contents/_CodeSignature/CodeResources > /dev/null 2>&1) ||
    fail "signature check failed: a file of $name does not match its manifest"

  local identifier
  identifier=$(plist_string "$app/Contents/Info.plist" CFBundleIdentifier)
  [ "$identifier" = "$want_identifier" ] ||
    fail "signature check failed: $name is not $want_identifier"
}

# What a release may unpack to. A zip of 250 MiB can inflate to hundreds of GB; these bounds hold long
# before the disk fills, and far above what ZORV.app needs.
max_entries=10000
max_unpacked_bytes=1073741824  # 1 GiB

# Refuses a zip whose entries or listed sizes pass the bounds, from its central directory alone. The
# count comes first, so a listing of millions of entries is never read into the shell.
check_zip_size() {
  local zip=$1 totals count sizes verdict
  totals=$(unzip -Zt "$zip" 2>/dev/null) || fail "the download is not a readable zip"
  count=${totals%% *}
  [[ "$count" =~ ^[0-9]+$ ]] || fail "the download is not a readable zip"
  if [ ${#count} -gt ${#max_entries} ] || [ "$count" -gt "$max_entries" ]; then
    fail "the download holds more than $max_entries entries"
  fi
  # Entry by entry rather than unzip's own total, which a few huge sizes can wrap around to a small one.
  sizes=$(unzip -qql "$zip" 2>/dev/null) || fail "the download is not a readable zip"
  verdict=$(awk -v limit="$max_unpacked_bytes" '
    $1 ~ /^[0-9]+$/ { entries++; total += $1 }
    END { print entries + 0, (total > limit ? "over" : "within") }' <<< "$sizes")
  [ "${verdict% *}" = "$count" ] || fail "the download is not a readable zip"
  [ "${verdict#* }" = within ] || fail "the download unpacks to more than 1 GiB"
}

# The zip may hold ZORV.app and nothing else: no other top-level entry, no absolute or parent path,
# no symbolic link. Checked before unzip writes anything.
check_zip_listing() {
  local zip=$1 listing entry
  check_zip_size "$zip"
  listing=$(unzip -Z1 "$zip" 2>/dev/null) || fail "the download is not a readable zip"
  [ -n "$listing" ] || fail "the download is an empty zip"
  while IFS= read -r entry; do
    case "$entry" in
      ZORV.app/* | ZORV.app) ;;
      *) fail "the download holds $entry outside ZORV.app" ;;
    esac
    case "/$entry/" in
      */../* | */./*) fail "the download holds the path $entry" ;;
    esac
  done <<< "$listing"
  # Read whole first: with pipefail, grep -q leaving early would kill unzip with SIGPIPE and turn a
  # found link into a failed pipeline.
  local details
  details=$(unzip -Z "$zip" 2>/dev/null) || fail "the download is not a readable zip"
  if grep -q '^l' <<< "$details"; then
    fail "the download holds a symbolic link"
  fi
}

# Lowers the file-size limit (in bash's 1024-byte blocks) of this shell and its children; never raises it.
limit_file_size() {
  local current
  current=$(ulimit -f)
  if [ "$current" = unlimited ] || [ "$current" -gt "$1" ]; then
    ulimit -f "$1"
  fi
}

whole_number() { [[ "$1" =~ ^[+-]?[0-9]+$ ]]; }

# A whole number without its sign and leading zeros.
magnitude() {
  local n=${1#[+-]}
  n=${n#"${n%%[!0]*}"}
  echo "${n:-0}"
}

# Succeeds when whole number $1 is greater than whole number $2, of any length.
greater() {
  local a b sa=1 sb=1 order
  a=$(magnitude "$1")
  b=$(magnitude "$2")
  [ "${1:0:1}" != "-" ] || [ "$a" = 0 ] || sa=-1
  [ "${2:0:1}" != "-" ] || [ "$b" = 0 ] || sb=-1
  if [ "$sa" != "$sb" ]; then
    [ "$sa" = 1 ]
    return
  fi
  if [ ${#a} -ne ${#b} ]; then
    if [ ${#a} -gt ${#b} ]; then order=1; else order=-1; fi
  elif [[ "$a" > "$b" ]]; then
    order=1
  elif [[ "$a" < "$b" ]]; then
    order=-1
  else
    order=0
  fi
  [ $((order * sa)) -gt 0 ]
}

stage() {
  local zip="" sha256="" dir="" requirement="" installed=""
  while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
      --zip) zip=$2 ;;
      --sha256) sha256=$2 ;;
      --dir) dir=$2 ;;
      --requirement) requirement=$2 ;;
      --installed-build) installed=$2 ;;
      *) usage ;;
    esac
    shift 2
  done
  [ -n "$zip" ] && [ -n "$dir" ] && [ -n "$requirement" ] && [ -n "$installed" ] || usage
  # unzip takes no "--"; keep a relative path from reading as an option.
  case "$zip" in -*) zip="./$zip" ;; esac
  whole_number "$installed" || fail "the installed build '$installed' is not a whole number"

  echo "checking the download"
  [ -f "$zip" ] || fail "there is no download at $zip"
  local actual
  actual=$(sha256sum < "$zip" | cut -c1-64)
  [[ "${sha256,,}" =~ ^[0-9a-f]{64}$ ]] && [ "${sha256,,}" = "$actual" ] || fail "checksum mismatch"

  check_zip_listing "$zip"
  mkdir -p -- "$dir" || fail "could not create the staging folder $dir"
  [ -z "$(ls -A -- "$dir")" ] || fail "the staging folder $dir is not empty"
  echo "unpacking"
  # The listed sizes are the zip's own word; the kernel's file-size limit holds whatever it inflates to.
  (limit_file_size $((max_unpacked_bytes / 1024)) && unzip -q "$zip" -d "$dir") 2>&1 ||
    fail "could not unpack the download"
  # zipinfo marks links only for some of the systems a zip entry may name; unzip makes links for more.
  [ -z "$(find "$dir" -type l -print -quit)" ] || fail "the download holds a symbolic link"
  [ -d "$dir/ZORV.app" ] || fail "the download holds no ZORV.app"
  # The signature covers what the files hold, not their modes: nobody else may write to the new app.
  chmod -R u+rwX,go-w -- "$dir/ZORV.app" || fail "could not set the modes of the new ZORV.app"

  echo "checking the signature"
  verify_bundle "$dir/ZORV.app" "$requirement"

  local build
  build=$(plist_string "$dir/ZORV.app/Contents/Info.plist" CFBundleVersion)
  whole_number "$build" || fail "the new ZORV.app has no readable build number"
  greater "$build" "$installed" || fail "build $build is not newer than the installed build $installed"

  cp -- "${BASH_SOURCE[0]}" "$dir/update-zorv.sh" || fail "could not copy the installer into $dir"
  chmod 0755 "$dir/update-zorv.sh"
  echo "staged build $build in $dir"
}

# The kernel's start time of a process; empty once it has ended (a zombie has ended too).
process_start() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  [ "$1" != "Z" ] && [ "$1" != "X" ] && echo "${20}"
}

# Waits for the app to end. The start time tells the app from a later process that reuses its id.
wait_for_exit() {
  local pid=$1 start now
  start=$(process_start "$pid")
  [ -n "$start" ] || return 0
  echo "waiting for process $pid to end"
  while now=$(process_start "$pid"); [ -n "$now" ] && [ "$now" = "$start" ]; do
    sleep 0.1
  done
}

relaunch() {
  local app=$1
  local executable="$app/Contents/MacOS/ZORV"
  if [ ! -x "$executable" ]; then
    echo "could not start $app: it has no executable"
    return 1
  fi
  echo "starting $app"
  # setsid -f forks and returns at once, so no shell of this script stays behind as the app's parent
  # (holding the update log open, its argument line naming the requirement).
  (cd / && exec setsid -f -- "$executable" < /dev/null > /dev/null 2>&1)
}

swap() {
  local staged="" target="" pid="" requirement=""
  while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
      --staged) staged=$2 ;;
      --target) target=$2 ;;
      --wait-pid) pid=$2 ;;
      --requirement) requirement=$2 ;;
      *) usage ;;
    esac
    shift 2
  done
  [ -n "$staged" ] && [ -n "$target" ] && [ -n "$pid" ] && [ -n "$requirement" ] || usage
  [[ "$pid" =~ ^[0-9]+$ ]] || fail "the process id '$pid' is not a number"
  staged=${staged%/}
  target=${target%/}
  local staging
  staging=$(dirname -- "$staged")

  wait_for_exit "$pid"

  # From here on a failure removes what it made, leaves the installed app alone and starts it again.
  local parent name incoming outgoing
  parent=$(dirname -- "$target")
  name=$(basename -- "$target")
  incoming="$parent/.$name.incoming-$$"
  outgoing="$parent/.$name.outgoing-$$"
  swap_failed() {
    rm -rf -- "$incoming"
    remove_staging "$staging"
    [ ! -d "$target" ] || relaunch "$target"
  }
  on_failure=swap_failed

  [[ "$target" == *.app ]] || fail "the target $target is not an app bundle"
  [ -d "$target" ] && [ ! -L "$target" ] || fail "there is no app bundle at $target"

  echo "checking the signature"
  verify_bundle "$staged" "$requirement"

  # Copy beside the target first, so that the exchange below is two renames within one folder, and
  # check the copy, which is what will run.
  echo "copying the new ZORV.app beside $target"
  rm -rf -- "$incoming"
  cp -R -p -- "$staged" "$incoming" || fail "could not copy the new ZORV.app to $parent"
  verify_bundle "$incoming" "$requirement" "the copy of ZORV.app beside $name"

  mv -T -- "$target" "$outgoing" || fail "could not move the installed app aside"
  if ! mv -T -- "$incoming" "$target"; then
    mv -T -- "$outgoing" "$target"
    fail "could not move the new ZORV.app into place"
  fi
  on_failure=""
  echo "installed the new ZORV.app at $target"

  rm -rf -- "$outgoing"
  remove_staging "$staging"
  relaunch "$target" || fail "the new ZORV.app is installed but could not be started"
  echo "done"
}

# Removes the staging folder the app made, and never a folder it did not name.
remove_staging() {
  case "$(basename -- "$1")" in
    zorv-update-*) rm -rf -- "$1" ;;
  esac
}

main() {
  [ $# -ge 1 ] || usage
  work=$(mktemp -d) || fail "could not create a temporary folder"
  local command=$1
  shift
  case "$command" in
    stage) stage "$@" ;;
    swap) swap "$@" ;;
    *) usage ;;
  esac
}

# The swap removes the folder this file lies in; bash has read the whole line below before it runs.
main "$@"; exit $?
