#!/bin/sh
# Remakes the screenshots of the docs by playing the real game through the headless
# driver: main-menu.png, level-selection.png, settings-ja.png, shop.png,
# daily-rewards.png, and on the board level-rest.png, level-pour.png,
# main-menu-continue.png (the level left mid-way), level-complete.png,
# dead-end-panel.png, undo-control.png and colour-blind-marks.png, each 1080x1920
# like the reference screen; and in shapes/, at the six phone and tablet shapes the
# browser test plays (in CSS pixels), the shop, the wheel after a spin, the level
# grid and a pour at its highest tilt.
#
# usage: docs/make_screenshots.sh [BIN_DIR]
#   BIN_DIR holds decant, decant-backend and decant-levels (default: build/bin)
set -eu

case "${1:-}" in
  -h|--help)
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 0 ;;
esac

docs=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$docs/../build/bin}
decant=$bin/decant
backend=$bin/decant-backend
levels=$bin/decant-levels
for program in "$decant" "$backend" "$levels"; do
  if [ ! -x "$program" ]; then
    echo "make_screenshots: $program is missing; build first or pass the folder that holds it" >&2
    exit 1
  fi
done

player=$(mktemp -d)
trap 'rm -rf "$player"' EXIT INT TERM

play() {
  "$decant" --headless --data-dir "$player" --seed 7 --script -
}

# A first run makes the account; then the player stands on level 12, so the level
# grid shows open, current and locked levels.
printf 'pref GDPR 1\nwait 0.5\n' | play
"$backend" --db "sqlite:$player/backend.sqlite" player grant "$(cat "$player/device-id")" LV 11 >/dev/null

# Every shot comes from a freshly loaded menu, well before the surprise offer's
# first turn (two minutes after a load).
play <<SCRIPT
frames 1
screen MainMenu
wait 2
screenshot $docs/main-menu.png

screen MainMenu
wait 1
tap Canvas/LeftColumn/DailyRewardsButton
wait 1.6
screenshot $docs/daily-rewards.png

screen MainMenu
wait 1
tap Canvas/BottomBar/ShopButton
wait 1.6
screenshot $docs/shop.png

screen MainMenu
wait 1
tap Canvas/SettingsCorner/SettingsButton
wait 1.6
tap Canvas/Settings/Box/Languages/Japan
frames 2
expect Canvas/Settings/Box/Ribbon/Title text 設定
screenshot $docs/settings-ja.png

screen MainMenu
wait 1
screen LevelSelection
wait 2.5
screenshot $docs/level-selection.png
SCRIPT

# The board of level 12: at rest, in the middle of its first pour's tilt, and
# solved with the level-complete panel up. The solver's script plays it by taps.
solution=$("$levels" solve 12 --script | grep -v '^#')
first_pour=$(printf '%s\n' "$solution" | grep '^tap' | head -n 2)
play <<SCRIPT
pref-str languagevalue en
pref levelvalue1 12
screen GamePlay
wait 1.5
screenshot $docs/level-rest.png
$(printf '%s\n' "$first_pour" | sed -n 1p)
frames 2
$(printf '%s\n' "$first_pour" | sed -n 2p)
wait 0.75
screenshot $docs/level-pour.png
wait 3
# The level left mid-way: the main menu offers to continue it.
screen MainMenu
wait 2
screenshot $docs/main-menu-continue.png
SCRIPT
# The solution plays from the first board, not the one the pour above left.
play <<SCRIPT
pref-del resumeBoard
$solution
wait 1.5
screenshot $docs/level-complete.png
SCRIPT

# Level 31 poured into a dead end: the notice, then the board after its Undo.
to_dead_end=$("$levels" dead-end 31 | grep -v '^#' | sed '/DeadEnd\/Panel active true/q')
play <<SCRIPT
pref-del resumeBoard
pref levelvalue1 31
screen GamePlay
wait 1.5
$to_dead_end
wait 0.6
screenshot $docs/dead-end-panel.png
tap Canvas/DeadEnd/Panel/Box/Undo
wait 1.5
expect Canvas/ToolBar/UndoButton/UndoCounter/Text text 4
screenshot $docs/undo-control.png
pref-del resumeBoard
SCRIPT

# A board of many colours with the colour marks on: a symbol on every layer.
play <<SCRIPT
pref marksvalue 1
pref levelvalue1 300
screen GamePlay
wait 1.5
screenshot $docs/colour-blind-marks.png
pref marksvalue 0
SCRIPT

# The six shapes. A pour's tilt is highest the frame before its layers move: 64
# frames after the tap on its target, on every shape (the board's world is the same).
mkdir -p "$docs/shapes"
first_two=$("$levels" solve 12 --script | grep '^tap' | head -n 2)
for shape in 360x640 390x844 412x915 430x932 768x1024 844x390; do
  "$decant" --headless --data-dir "$player" --seed 7 --size "$shape" --script - <<SCRIPT
pref-del resumeBoard
screen MainMenu
wait 1
tap Canvas/BottomBar/ShopButton
wait 1.6
screenshot $docs/shapes/$shape-shop.png
screen MainMenu
wait 1
tap Canvas/LeftColumn/SpinButton
wait 1.5
tap Canvas/FortuneSpinWheel/Box/Spin
wait 10
tap Canvas/FortuneSpinWheel/Box/RewardScreen/Back
wait 1.5
screenshot $docs/shapes/$shape-wheel.png
screen LevelSelection
wait 2.5
screenshot $docs/shapes/$shape-levels.png
pref levelvalue1 12
screen GamePlay
wait 1.5
$(printf '%s\n' "$first_two" | sed -n 1p)
frames 2
$(printf '%s\n' "$first_two" | sed -n 2p)
frames 64
screenshot $docs/shapes/$shape-pour.png
pref-del resumeBoard
SCRIPT
done
ls -l "$docs"/shapes

ls -l "$docs"/colour-blind-marks.png "$docs"/dead-end-panel.png "$docs"/undo-control.png
ls -l "$docs"/level-rest.png "$docs"/level-pour.png "$docs"/main-menu-continue.png "$docs"/level-complete.png
ls -l "$docs"/main-menu.png "$docs"/level-selection.png "$docs"/settings-ja.png "$docs"/shop.png "$docs"/daily-rewards.png
