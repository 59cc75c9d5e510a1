#!/bin/sh
# Remakes the screenshots of the game in Japanese, Arabic and Hindi through the headless
# driver: for each language, lang-CODE-main-menu.png, lang-CODE-settings.png,
# lang-CODE-level.png and lang-CODE-level-complete.png, 1080x1920 like the reference
# screen. Each language is a first run on a device set to it, so these also show the
# game following the device's locale.
#
# usage: docs/make_language_screenshots.sh [BIN_DIR]
#   BIN_DIR holds decant (default: build/bin)
set -eu

case "${1:-}" in
  -h|--help)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 0 ;;
esac

docs=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$docs/../build/bin}
decant=$bin/decant
if [ ! -x "$decant" ]; then
  echo "make_language_screenshots: $decant is missing; build first or pass its folder" >&2
  exit 1
fi

player=$(mktemp -d)
trap 'rm -rf "$player"' EXIT INT TERM

for pair in ja:ja_JP.UTF-8 ar:ar_EG.UTF-8 hi:hi_IN.UTF-8; do
  code=${pair%%:*}
  locale=${pair#*:}
  rm -rf "$player"
  mkdir -p "$player"
  LC_ALL= LC_MESSAGES= LANG=$locale "$decant" --headless --data-dir "$player" --seed 7 --script - <<SCRIPT
pref GDPR 1
screen MainMenu
wait 2
screenshot $docs/lang-$code-main-menu.png
tap Canvas/SettingsCorner/SettingsButton
wait 1.6
screenshot $docs/lang-$code-settings.png
screen MainMenu
wait 1
tap Canvas/PlayButton
wait 3
tap Canvas/Panel/Scroll/Content/Level1
wait 1.5
tap Canvas/HowToPlay/Box/OkButton
wait 0.5
screenshot $docs/lang-$code-level.png
tap Board/Grid0/Slot1/Bottle
frames 2
tap Board/Grid0/Slot2/Bottle
wait 3
tap Board/Grid0/Slot0/Bottle
frames 2
tap Board/Grid0/Slot1/Bottle
wait 3
tap Board/Grid0/Slot0/Bottle
frames 2
tap Board/Grid0/Slot2/Bottle
wait 3
wait 2.5
screenshot $docs/lang-$code-level-complete.png
SCRIPT
done
