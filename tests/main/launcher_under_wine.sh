#!/usr/bin/env bash
# The Windows launcher under Wine, against patches served by a web server of this test on 127.0.0.1:
# `--update` brings a game folder to the very bytes that the Linux launcher makes of the same folder, a
# second launcher started during an update meets the update lock, `--apply` applies a patch file as the
# Linux launcher does, and a launcher without the web view's loader and with `auto_install: false` says that
# the runtime is missing.
# Usage: launcher_under_wine.sh WINDOWS_LAUNCHER LINUX_LAUNCHER LINUX_PATCHTOOL WINE_RUNNER
# Exits with 77 (skipped) when there is no Linux build to compare with.
set -euo pipefail
windows_launcher=$1 linux_launcher=$2 patchtool=$3 wine_run=$4
if [[ ! -x $linux_launcher || ! -x $patchtool ]]; then
  echo "No Linux launcher and patchtool to compare with"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/halvern-wine.XXXXXX")
server=""
cleanup() {
  [[ -z $server ]] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The game's archive and three patches: additions, a change with a removal, and loose files.
cd "$work"
mkdir -p base/data/texture base/data/sprite p1/data/texture p2/data p3/System served/data
echo "the first texture" >base/data/texture/grass.bmp
echo "a sprite that a later patch removes" >base/data/sprite/old_monster.spr
echo "the item table, version 1" >base/data/itemtable.txt
echo "a new texture" >p1/data/texture/water.bmp
echo "the item table, version 2" >p2/data/itemtable.txt
echo "loose file written into the game folder" >p3/System/readme.txt
"$patchtool" make-grf base.grf --from base >/dev/null
"$patchtool" make-thor served/data/1_additions.thor --from p1 >/dev/null
"$patchtool" make-thor served/data/2_change.thor --from p2 --remove 'data\sprite\old_monster.spr' >/dev/null
"$patchtool" make-thor served/data/3_loose.thor --from p3 --loose >/dev/null
printf '1 1_additions.thor\n2 2_change.thor\n3 3_loose.thor\n' >served/plist.txt

# Patch downloads wait while the file "slow" exists, so that an update can be caught under way; the first
# patch request leaves the file "requested".
python3 - "$work/served" "$work/port" <<'PY' &
import functools, http.server, os, sys, time
folder, port_file = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.endswith(".thor"):
            open(os.path.join(folder, "requested"), "w").close()
            while os.path.exists(os.path.join(folder, "slow")):
                time.sleep(0.1)
        super().do_GET()
    def log_message(self, *arguments):
        pass
httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
with open(port_file + ".new", "w") as out:
    out.write(str(httpd.server_address[1]))
os.rename(port_file + ".new", port_file)
httpd.serve_forever()
PY
server=$!
for _ in $(seq 100); do [[ -f port ]] && break; sleep 0.1; done
[[ -f port ]] || fail "the patch server did not start"
port=$(cat port)

game_folder() {
  mkdir -p "$1"
  cp base.grf "$1/data.grf"
  cat >"$1/Halvern_Launcher.yml" <<YAML
window:
  title: "Halvern Launcher under Wine"
  width: 800
  height: 600
  resizable: false
  decorations: false
  transparent: false
play:
  path: "Halvern.exe"
  arguments: []
setup:
  path: "opensetup.exe"
  arguments: []
web:
  index_url: "http://127.0.0.1:$port/index.html"
  patch_servers:
    - name: "Local"
      plist_url: "http://127.0.0.1:$port/plist.txt"
      patch_url: "http://127.0.0.1:$port/data/"
client:
  default_grf_name: "data.grf"
patching:
  in_place: true
  check_integrity: true
  create_grf: false
YAML
}
windows_game_folder() {
  game_folder "$1"
  cp "$windows_launcher" "$1/Halvern_Launcher.exe"
}
run_windows() {
  local folder=$1
  shift
  (cd "$folder" && "$wine_run" ./Halvern_Launcher.exe "$@")
}
same_folders() {
  diff -r --exclude=Halvern_Launcher.exe "$1" "$2" || fail "$3: the Windows launcher's game folder differs"
}

echo "== --update"
game_folder linux
windows_game_folder windows
"$linux_launcher" --working-directory linux --update >linux.out 2>&1 || fail "the Linux update: $(cat linux.out)"
run_windows windows --update >windows.out 2>&1 || fail "the Windows update: $(cat windows.out)"
[[ -f windows/System/readme.txt ]] || fail "the loose file is missing"
same_folders linux windows "--update"

echo "== a second launcher during an update"
windows_game_folder locked
rm -f served/requested
touch served/slow
run_windows locked --update >first.out 2>&1 &
first=$!
for _ in $(seq 600); do [[ -f served/requested ]] && break; sleep 0.1; done
[[ -f served/requested ]] || fail "the first launcher never asked for a patch: $(cat first.out)"
status=0
run_windows locked --update >second.out 2>&1 || status=$?
rm served/slow
wait "$first" || fail "the first update: $(cat first.out)"
[[ $status -eq 1 ]] || fail "the second launcher ended with $status: $(cat second.out)"
grep -q "the file is already locked" second.out || fail "the second launcher did not meet the lock: $(cat second.out)"
same_folders linux locked "the update that held the lock"

echo "== --apply"
game_folder linux_apply
windows_game_folder windows_apply
"$linux_launcher" --working-directory linux_apply --apply "$work/served/data/2_change.thor" >linux.out 2>&1 ||
  fail "the Linux apply: $(cat linux.out)"
run_windows windows_apply --apply ../served/data/2_change.thor >windows.out 2>&1 ||
  fail "the Windows apply: $(cat windows.out)"
same_folders linux_apply windows_apply "--apply"

echo "== no web view runtime, and none to be installed"
windows_game_folder no_runtime
printf 'webview2:\n  auto_install: false\n' >>no_runtime/Halvern_Launcher.yml
# The error box waits for a click that never comes: Wine's trace of the box gives its text, and the
# launcher is ended once the box is up.
(cd no_runtime && WINEDEBUG=trace+msgbox exec timeout 60 "$wine_run" ./Halvern_Launcher.exe >out.txt 2>trace.txt) &
box=$!
for _ in $(seq 600); do grep -qs msgbox no_runtime/trace.txt && break; sleep 0.1; done
kill "$box" 2>/dev/null || true
wait "$box" || true
grep -q 'msgbox.*"Error: Microsoft WebView2 Runtime [0-9.]* is not installed"' no_runtime/trace.txt ||
  fail "no runtime error box: $(grep msgbox no_runtime/trace.txt || true)"
echo "The Windows launcher under Wine updates, locks and applies as the Linux launcher does, and says when the runtime is missing"
