#!/usr/bin/env bash
# The Windows launcher under Wine, against patches served by a web server of this test on 127.0.0.1:
# `--update` brings a game folder to the very bytes that the Linux launcher makes of the same folder, a
# second launcher started during an update meets the update lock, `--apply` applies a patch file as the
# Linux launcher does, a patch replaces the running launcher's executable, which hands over to the new one,
# and a launcher without the web view's loader and with `auto_install: false` says that
# the runtime is missing. With `auto_install: true` and an installer served here whose SHA-256 the
# configuration pins, the launcher shows its notice, downloads and runs the installer, finds the runtime it
# installed, and goes on to the web view (which fails without the loader).
# Usage: launcher_under_wine.sh WINDOWS_LAUNCHER LINUX_LAUNCHER LINUX_PATCHTOOL WINE_RUNNER FAKE_INSTALLER
# Exits with 77 (skipped) when there is no Linux build to compare with.
set -euo pipefail
windows_launcher=$1 linux_launcher=$2 patchtool=$3 wine_run=$4 fake_installer=$5
if [[ ! -x $linux_launcher || ! -x $patchtool ]]; then
  echo "No Linux launcher and patchtool to compare with"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/halvern-wine.XXXXXX")
server=""
# The runtime that the fake installer leaves in the Wine prefix, removed before and after.
remove_installed_runtime() {
  "$wine_run" cmd /c rmdir /s /q '%LOCALAPPDATA%\Microsoft\EdgeWebView' >/dev/null 2>&1 || true
}
cleanup() {
  [[ -z $server ]] || kill "$server" 2>/dev/null || true
  remove_installed_runtime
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
# The logs differ by their times, process ids and paths.
same_folders() {
  diff -r --exclude=Halvern_Launcher.exe --exclude='Halvern_Launcher*.log' "$1" "$2" ||
    fail "$3: the Windows launcher's game folder differs"
}

echo "== --update"
game_folder linux
windows_game_folder windows
"$linux_launcher" --working-directory linux --update >linux.out 2>&1 || fail "the Linux update: $(cat linux.out)"
run_windows windows --update >windows.out 2>&1 || fail "the Windows update: $(cat windows.out)"
[[ -f windows/System/readme.txt ]] || fail "the loose file is missing"
grep -q "Update: done" windows/Halvern_Launcher.log || fail "the Windows launcher's log tells no update"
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

echo "== a patch that replaces the running launcher"
# The new launcher is a copy marked by bytes past its end, which Windows does not load; the second patch of
# a list of its own puts it in place of the running one.
mkdir -p p4
cp "$windows_launcher" p4/Halvern_Launcher.exe
printf 'the new launcher' >>p4/Halvern_Launcher.exe
"$patchtool" make-thor served/data/4_launcher.thor --from p4 --loose >/dev/null
printf '1 1_additions.thor\n2 4_launcher.thor\n' >served/self_plist.txt
windows_game_folder self
sed -i 's#/plist.txt#/self_plist.txt#' self/Halvern_Launcher.yml
# The old launcher follows the new one to its end: the output holds both runs.
run_windows self --update >self.out 2>&1 || fail "the update that replaces the launcher: $(cat self.out)"
cmp -s p4/Halvern_Launcher.exe self/Halvern_Launcher.exe || fail "the new launcher is not in place: $(cat self.out)"
grep -q "The launcher was updated" self.out || fail "the old launcher did not hand over: $(cat self.out)"
[[ $(grep -c "The game is up to date" self.out) -eq 2 ]] || fail "the new launcher did not run once: $(cat self.out)"
[[ $(cat self/Halvern_Launcher.dat) == '{"last_patch_index":2}' ]] || fail "the cache: $(cat self/Halvern_Launcher.dat)"
# The next start removes the file set aside, which the old launcher kept while it waited.
run_windows self --update >self_next.out 2>&1 || fail "the start after the replacement: $(cat self_next.out)"
[[ ! -e self/Halvern_Launcher.exe.old ]] || fail "the replaced launcher is still there"
grep -q "The launcher was updated" self_next.out && fail "the new launcher replaced itself again: $(cat self_next.out)"

echo "== no web view runtime, and none to be installed"
windows_game_folder no_runtime
printf 'webview2:\n  auto_install: false\n' >>no_runtime/Halvern_Launcher.yml
remove_installed_runtime
# Message boxes wait for a click: Wine's trace of each box gives its text.
start_traced() {
  (cd "$1" && WINEDEBUG=trace+msgbox exec timeout 120 "$wine_run" ./Halvern_Launcher.exe >out.txt 2>trace.txt) &
  launcher=$!
}
await_box() {
  for _ in $(seq 900); do grep -qs "msgbox.*$2" "$1/trace.txt" && return 0; sleep 0.1; done
  fail "no box saying '$2': $(grep msgbox "$1/trace.txt" || true)"
}
stop_traced() {
  kill "$launcher" 2>/dev/null || true
  wait "$launcher" || true
}
start_traced no_runtime
await_box no_runtime '"Error: Microsoft WebView2 Runtime [0-9.]* is not installed"'
stop_traced

echo "== the runtime installed from a pinned installer"
windows_game_folder provisioned
cp "$fake_installer" served/runtime_installer.exe
digest=$(python3 -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha256(open(sys.argv[1], "rb").read()).digest()).decode())' served/runtime_installer.exe)
cat >>provisioned/Halvern_Launcher.yml <<YAML
webview2:
  auto_install: true
  win7_x64_url: "http://127.0.0.1:$port/runtime_installer.exe"
  win7_x64_sha256: "$digest"
YAML
start_traced provisioned
# The trace cuts the notice short, after its first (Thai) line.
await_box provisioned "Microsoft WebView2 Runtime (.*Windows 7)"
# The notice's OK, pressed on the virtual display (which has no window manager to give the box focus). The
# box is traced before its window is shown, and a window not yet shown cannot take the focus: try again.
for _ in $(seq 100); do
  notice=$(xdotool search --onlyvisible --name "^Halvern Launcher under Wine$" | head -n 1 || true)
  [[ -n $notice ]] && xdotool windowfocus --sync "$notice" key Return 2>/dev/null && break
  sleep 0.1
done
await_box provisioned '"Error: Failed to create the web view'
stop_traced
grep -q "installation did not complete" provisioned/trace.txt && fail "the installed runtime was not found"
echo "The Windows launcher under Wine updates, locks and applies as the Linux launcher does, replaces itself through a patch, and says when the runtime is missing or installs it"
