#!/usr/bin/env bash
# Draws the bitmap resources with ImageMagick. The outputs are kept in the repository, so this
# only needs running again after a change to the drawings.
set -euo pipefail
cd "$(dirname "$0")"
blue='#39499C'
font=DejaVu-Sans-Bold
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The mark: three slanted feathers rising to the right, as a kestrel's wing, drawn at 4x and
# scaled down so small sizes stay smooth.
mark() {  # mark SIZE COLOUR BACKGROUND OUT
  local s=$1 c=$2 bg=$3 out=$4 S=$(($1 * 4))
  local u=$((S / 16))
  convert -size ${S}x${S} xc:none \
    -fill "$bg" -draw "roundrectangle 0,0 $((S - 1)),$((S - 1)) $((S / 5)),$((S / 5))" \
    -fill "$c" \
    -draw "polygon $((3 * u)),$((12 * u)) $((7 * u)),$((12 * u)) $((13 * u)),$((3 * u)) $((9 * u)),$((3 * u))" \
    -draw "polygon $((3 * u)),$((13 * u + u / 2)) $((10 * u)),$((13 * u + u / 2)) $((13 * u)),$((9 * u)) $((10 * u)),$((9 * u))" \
    -draw "circle $((4 * u)),$((5 * u)) $((5 * u + u / 2)),$((5 * u))" \
    -resize ${s}x${s} "$out"
}

for s in 16 24 32 48 64 128 256; do mark "$s" white "$blue" "$tmp/icon-$s.png"; done
convert "$tmp"/icon-16.png "$tmp"/icon-24.png "$tmp"/icon-32.png "$tmp"/icon-48.png \
  "$tmp"/icon-64.png "$tmp"/icon-128.png "$tmp"/icon-256.png kestrine-icon.ico

# Splash: the mark and the name on a white card with rounded corners; the bottom strip is left
# for the start-up progress bar.
mark 150 white "$blue" "$tmp/mark-150.png"
convert -size 630x387 xc:none \
  -fill white -draw "roundrectangle 0,0 629,386 18,18" \
  -fill "$blue" -draw "rectangle 0,300 629,306" \
  "$tmp/mark-150.png" -geometry +48+78 -composite \
  -font "$font" -fill "$blue" -pointsize 64 -annotate +224+160 'KESTRINE' \
  -font DejaVu-Sans -fill '#555A6E' -pointsize 30 -annotate +226+212 'Lumivar' \
  -fill '#555A6E' -pointsize 17 -annotate +226+250 'Light and current, pixel by pixel' \
  -define png:color-type=6 PNG32:kestrine-logo-tagline.png

# Refresh: a circular arrow in white, for the blue icon button.
convert -size 80x80 xc:none -fill none -stroke white -strokewidth 9 \
  -draw "arc 14,14 66,66 20,310" \
  -stroke none -fill white -draw "polygon 44,28 68,8 72,38" \
  -resize 20x20 PNG32:refresh.png

# Delete: a white cross, for the red icon button.
convert -size 80x80 xc:none -stroke white -strokewidth 11 \
  -draw "stroke-linecap round line 18,18 62,62" -draw "stroke-linecap round line 62,18 18,62" \
  -resize 20x20 PNG32:delete.png

# Folder, in the application's blue.
convert -size 64x64 xc:none -fill "$blue" \
  -draw "roundrectangle 4,10 28,22 3,3" \
  -draw "roundrectangle 4,16 60,56 4,4" \
  -fill '#7D8AC9' -draw "rectangle 8,24 56,28" \
  -resize 16x16 PNG32:directory.png
