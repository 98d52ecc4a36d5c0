#!/usr/bin/env bash
# Installs everything tarno and its tests need on Debian 12. Idempotent and
# quiet when everything is already present.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${TARNO_DEPS_CACHE:-$here/.deps}"

apt_packages=(
  # build
  cmake ninja-build g++ pkg-config make libgtest-dev libgmock-dev libbenchmark-dev
  # a compiler cache shared by every checkout on the machine, and a fast linker
  ccache mold
  # the fuzz targets in fuzz/ (libFuzzer with ASan and UBSan)
  clang libclang-rt-14-dev
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qt6-webchannel-dev
  qt6-multimedia-dev libqt6opengl6-dev qt6-qpa-plugins qt6-image-formats-plugins
  qtkeychain-qt6-dev libsecret-1-0 qt6-translations-l10n
  # storage, mail, media, text, audio, X11
  sqlite3 libsqlite3-dev libetpan-dev libsasl2-dev libsasl2-modules libgnutls28-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg
  libicu-dev libpulse-dev libx11-dev libxi-dev libxtst-dev
  # Wayland: asking the compositor what it offers, and its virtual keyboard;
  # the clipboard of an unfocused Wayland client (wl-copy); the activation
  # protocol a test's launcher asks for its token with
  libwayland-dev libwayland-bin wl-clipboard wayland-protocols
  # keysym names for the portal's shortcut triggers ("ALT+v")
  libxkbcommon-dev
  # the speech front end's FFT
  libfftw3-dev
  # a Chinese lexicon with a word class per entry and its tagging model (their
  # data files only; the tests compare the cut with the package's own), and
  # Chinese text for that comparison
  python3-jieba fortunes-zh
  # desktop used by the app and its tests
  xvfb openbox trayer xdotool xclip x11-utils wmctrl imagemagick fonts-noto-cjk fonts-noto-color-emoji
  # terminals a dictation lands in: xterm, and sakura (a VTE terminal)
  xterm sakura
  # a headless Wayland desktop for the tests: sway with XWayland (xhost lets
  # root's X clients in), a GTK field, foot, Qt's Wayland platform, wtype for
  # the control text and grim for screenshots
  sway xwayland x11-xserver-utils python3-gi gir1.2-gtk-3.0 foot qt6-wayland wtype grim
  # GNOME's own compositor headless with its portal backends, the session
  # services the shell and portals need (gnome-session also takes the
  # inhibitors that keep the machine awake), and its editor and terminal as
  # targets for a dictation
  gnome-shell mutter xdg-desktop-portal-gnome xdg-desktop-portal-gtk gnome-settings-daemon
  gnome-session-bin gjs gnome-text-editor gnome-terminal
  # a headless KDE Plasma desktop for the tests: KWin with XWayland (it runs the
  # global shortcut daemon itself), KDE's portal backend on Qt 5's Wayland
  # platform, PowerDevil for its inhibit (keeping awake), the fake-input
  # protocol's description for the test's own keyboard, kglobalaccel's command
  # line tools, and kwrite and konsole as targets
  kwin-wayland xdg-desktop-portal-kde libkf5globalaccel-bin powerdevil plasma-workspace
  qtwayland5 plasma-wayland-protocols kwrite konsole
  # checks the installed desktop entry
  desktop-file-utils
  dbus dbus-daemon dbus-bin gnome-keyring libsecret-tools python3-dbusmock libglib2.0-bin
  # the desktop portal frontend (keeping awake while recording) and the
  # interface files its test backends are written from; python3-dbus and
  # python3-gi run those backends
  xdg-desktop-portal xdg-desktop-portal-dev python3-dbus python3-gi
  # the accessibility bus the desktop tests drive the program through
  at-spi2-core python3-pyatspi
  pulseaudio pulseaudio-utils espeak-ng sox
  python3-onnx python3-numpy openssl ca-certificates
  # the desktop's task lists (reminders import) and their service for the tests
  libecal2.0-dev evolution-data-server
  # mail servers for the transport tests and the sync bench
  dovecot-imapd python3-aiosmtpd isync
)
# npm fetches the two JavaScript packages; a machine that already has Node.js
# from elsewhere keeps it.
if ! command -v npm >/dev/null 2>&1; then apt_packages+=(nodejs npm); fi

missing=()
for p in "${apt_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "tarno: installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, pinned by version and integrity, fetched without running any
# of their scripts.
fetch_npm() {
  local name="$1" version="$2" integrity="$3" dest="$4"
  local stamp="$dest/.tarno-$name-$version"
  [ -f "$stamp" ] && return 0
  echo "tarno: fetching $name@$version"
  local tmp
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent "$name@$version" >/dev/null 2>&1)
  local tgz
  tgz="$(ls "$tmp"/*.tgz)"
  local got
  got="sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)"
  if [ "$got" != "$integrity" ]; then
    echo "tarno: $name@$version does not match its pinned integrity hash" >&2
    rm -rf "$tmp"
    exit 1
  fi
  rm -rf "$dest"
  mkdir -p "$dest"
  shift 4
  tar -xzf "$tgz" -C "$dest" --strip-components=1 "$@"
  rm -rf "$tmp"
  touch "$stamp"
}

mkdir -p "$cache"
fetch_npm onnxruntime-node 1.30.0 "sha512-twhs1C2C/BFkz1yc5OY0KIU2GUq6DURO7hD4bx5Q2Qy3nAMJwRXW8xU3NVczE29VA9lolLOYepoD8fjTGOfIqw==" "$cache/onnxruntime-node" \
  package/bin/napi-v6/linux/x64 package/package.json
fetch_npm katex 0.16.0 "sha512-wPRB4iUPysfH97wTgG5/tRLYxmKVq6Q4jRAWRVOUxXB1dsiv4cvcNjqabHkrOvJHM1Bpk3WrgmllSO1vIvP24w==" "$cache/katex" \
  package/dist package/package.json package/LICENSE
