#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws QuindoloAgenda's image assets from scratch with ImageMagick `convert`:
#   background.jpg  - 1024x768 pale wallpaper: a little smiling open book,
#                     repeated on a 105-pixel grid over a pale blue-grey ground
#   icon16/24/32.png - the program icon at the small sizes, placed pixel by pixel from the
#                     one drawing: 16-colour palette, transparent outside
#   icon.ico        - the 16 and 32 pixel icons in one Windows icon file
#   icon48/64/128/256.png - the desktop menu's larger sizes, full colour, from the same drawing
#   icon.svg        - the same drawing as a scalable icon
# Run it from anywhere:  assets/make-assets.sh
# Needs the Debian package imagemagick. Output is the same on every run.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

# Keep time stamps and other changing metadata out of the files.
PNGOPTS=(-strip -define png:exclude-chunks=date,time)

# ---------------------------------------------------------------------------
# Background
# ---------------------------------------------------------------------------
# The wallpaper is one 105x105 tile repeated across the canvas. The grid
# starts at pixel (0,0): tile (i,j) covers x = 105*i .. 105*i+104 and
# y = 105*j .. 105*j+104, and its figure is centred on
# (105*i + 52, 105*j + 52). Each figure is drawn inside the box 24..81 of
# its tile; even after JPEG compression every pixel whose offset inside its
# tile (x % 105 or y % 105) is 0..16 or 89..104 is exactly the ground colour,
# e.g. the whole area around (0..10, 0..10).
GROUND='rgb(232,236,248)'
# Figure colours: all within 40 levels of the ground in every channel.
COVER='rgb(208,216,240)'   # book cover, faded blue
COVER_EDGE='rgb(204,212,236)'
PAGE='rgb(244,246,252)'    # pages, almost white
LINE='rgb(214,220,240)'    # text lines on the pages
FACE='rgb(206,212,234)'    # eyes and smile
CHEEK='rgb(242,218,228)'   # rosy cheeks

convert -size 105x105 "xc:$GROUND" \
  -stroke "$COVER_EDGE" -strokewidth 2 -fill "$COVER" \
  -draw "roundrectangle 25,32 80,78 5,5" \
  -stroke "$COVER_EDGE" -strokewidth 1.5 -fill "$PAGE" \
  -draw "path 'M 52,36 Q 40,27 29,31 L 29,73 Q 40,69 52,77 Z'" \
  -draw "path 'M 53,36 Q 65,27 76,31 L 76,73 Q 65,69 53,77 Z'" \
  -stroke "$COVER_EDGE" -strokewidth 1.5 -draw "line 52.5,36 52.5,77" \
  -stroke "$LINE" -strokewidth 1.5 \
  -draw "line 34,62 47,64" -draw "line 58,64 71,62" \
  -draw "line 34,67 47,69" -draw "line 58,69 71,67" \
  -stroke none -fill "$FACE" \
  -draw "circle 41,45 41,48" -draw "circle 64,45 64,48" \
  -fill "$CHEEK" \
  -draw "ellipse 36,52 3,2 0,360" -draw "ellipse 69,52 3,2 0,360" \
  -stroke "$FACE" -strokewidth 2 -fill none \
  -draw "arc 45,46 60,58 20,160" \
  "${PNGOPTS[@]}" "$TMP/tile.png"

convert -size 1024x768 "tile:$TMP/tile.png" -strip \
  -sampling-factor 1x1 -quality 90 background.jpg

# ---------------------------------------------------------------------------
# Icon: an open spiral-bound notebook with a red cover and white lined pages,
# and a hand holding a pen that writes on the right-hand page.
# Drawn at 256x256 (8 px of the drawing = 1 px at 32x32), then reduced.
# ---------------------------------------------------------------------------
RED='rgb(206,28,36)'
RED_DARK='rgb(120,10,16)'
WHITE='rgb(255,255,255)'
PAGE_EDGE='rgb(112,112,128)'
RULE='rgb(96,150,224)'
RING='rgb(48,48,56)'
INK='rgb(24,40,140)'
PEN='rgb(32,72,176)'
PEN_DARK='rgb(16,28,80)'
NIB='rgb(200,200,208)'
SKIN='rgb(248,196,150)'
SKIN_DARK='rgb(176,104,64)'
SLEEVE='rgb(72,150,90)'

# The figure, one shape a line: stroke colour | stroke width | fill | ImageMagick primitive.
# The raster icons and the scalable icon.svg are both drawn from this one list.
ICON_FIGURE=(
  "$RED_DARK|8|$RED|roundrectangle 8,44 212,244 16,16"
  "$PAGE_EDGE|6|$WHITE|rectangle 24,52 104,228"
  "$PAGE_EDGE|6|$WHITE|rectangle 120,52 196,228"
  "$RULE|8|$WHITE|line 36,92 96,92"   "$RULE|8|$WHITE|line 128,92 188,92"
  "$RULE|8|$WHITE|line 36,124 96,124" "$RULE|8|$WHITE|line 128,124 188,124"
  "$RULE|8|$WHITE|line 36,156 96,156" "$RULE|8|$WHITE|line 128,156 188,156"
  "$RULE|8|$WHITE|line 36,188 96,188" "$RULE|8|$WHITE|line 128,188 188,188"
  "$RING|7|none|roundrectangle 100,68 124,76 4,4"
  "$RING|7|none|roundrectangle 100,108 124,116 4,4"
  "$RING|7|none|roundrectangle 100,148 124,156 4,4"
  "$RING|7|none|roundrectangle 100,188 124,196 4,4"
  "$INK|8|none|path 'M 130,140 Q 138,126 144,140 T 158,140'"
  "$SLEEVE|10|$SLEEVE|polygon 212,176 250,152 250,230 230,246"
  "$SKIN_DARK|8|$SKIN|ellipse 212,150 34,40 0,360"
  "$PEN_DARK|6|$NIB|polygon 158,142 166,112 184,124"
  "$PEN_DARK|6|$PEN|polygon 166,112 228,10 250,24 184,124"
  "$SKIN_DARK|8|$SKIN|ellipse 182,132 20,14 0,360"
  "$SKIN_DARK|8|$SKIN|ellipse 206,104 22,14 0,360"
)

draw_args=()
svg_shapes=""
for shape in "${ICON_FIGURE[@]}"; do
  IFS='|' read -r stroke width fill primitive <<<"$shape"
  draw_args+=(-stroke "$stroke" -strokewidth "$width" -fill "$fill" -draw "$primitive")
  paint="stroke=\"$stroke\" stroke-width=\"$width\" fill=\"$fill\""
  read -r kind rest <<<"$primitive"
  case "$kind" in
    roundrectangle|rectangle)
      read -r x0 y0 x1 y1 rx ry <<<"${rest//,/ }"
      corner=""
      [ "$kind" = roundrectangle ] && corner=" rx=\"$rx\" ry=\"$ry\""
      svg_shapes+="  <rect x=\"$x0\" y=\"$y0\" width=\"$((x1 - x0))\" height=\"$((y1 - y0))\"$corner $paint/>"$'\n' ;;
    line)
      read -r x0 y0 x1 y1 <<<"${rest//,/ }"
      svg_shapes+="  <line x1=\"$x0\" y1=\"$y0\" x2=\"$x1\" y2=\"$y1\" $paint/>"$'\n' ;;
    path)
      d="${rest#\'}"; d="${d%\'}"
      svg_shapes+="  <path d=\"$d\" $paint/>"$'\n' ;;
    polygon)
      svg_shapes+="  <polygon points=\"$rest\" $paint/>"$'\n' ;;
    ellipse)
      read -r cx cy rx ry _ <<<"${rest//,/ }"
      svg_shapes+="  <ellipse cx=\"$cx\" cy=\"$cy\" rx=\"$rx\" ry=\"$ry\" $paint/>"$'\n' ;;
    *) echo "make-assets.sh: unknown shape $kind" >&2; exit 1 ;;
  esac
done

convert -size 256x256 xc:none "${draw_args[@]}" \
  "${PNGOPTS[@]}" "$TMP/icon256.png"

{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<!-- QuindoloAgenda: open notebook with a red spiral-bound cover and a hand writing. -->'
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
  printf '%s' "$svg_shapes"
  echo '</svg>'
} > icon.svg

# 16, 24 and 32 pixels: the same drawing, placed pixel by pixel so that every edge stays sharp
# (a reduction of the large drawing blurs at these sizes). One character a pixel, in the
# palette above: R cover, r its edge, W page, g page edge, b rule, k ring, i ink, P pen, p its
# edge, n nib, S hand, s its edge, G sleeve, . transparent.
small_icon() {
  local size=$1
  {
    echo '/* XPM */'
    echo "static char *icon$size[] = {"
    echo "\"$size $size 14 1\","
    echo '". c None",'
    cat <<LEGEND
"R c $RED",
"r c $RED_DARK",
"W c $WHITE",
"g c $PAGE_EDGE",
"b c $RULE",
"k c $RING",
"i c $INK",
"P c $PEN",
"p c $PEN_DARK",
"n c $NIB",
"S c $SKIN",
"s c $SKIN_DARK",
"G c $SLEEVE",
LEGEND
    sed 's/.*/"&",/; $ s/,$//'
    echo '};'
  } | convert xpm:- "${PNGOPTS[@]}" -define png:color-type=3 "PNG8:icon$size.png"
}

small_icon 16 <<'PIXELS'
..............p.
.............pPp
............pPp.
rrrrrrrrrrrrpPp.
rRRRRRRRRRRpPp..
rRWWWWkWWWpPss..
rRWbbbRWbpPsSSs.
rRWWWWkWWpnsSSSs
rRWbbbRWpnssSSSs
rRWWWWkWiisSSSSs
rRWbbbRWbbsSSSsG
rRWWWWkWWWWsssGG
rRWbbbRWbbbWRGGG
rRWWWWkWWWWWRGGG
rRRRRRRRRRRRRGGG
.rrrrrrrrrrrr.GG
PIXELS

small_icon 24 <<'PIXELS'
........................
......................p.
.....................pPp
....................pPp.
..rrrrrrrrrrrrrrrrr.pPp.
.rRRRRRRRRRRRRRRRRRpPp..
.rRgggggggRgggggggpPp...
.rRgWWWWWkkkWWWWWpPp....
.rRgWbbbWgRgWbbbpPpss...
.rRgWWWWWgRgWWWpPssSSs..
.rRgWWWWWkkkWWWpnsSSSSs.
.rRgWbbbWgRgWbpnsssSSSs.
.rRgWWWWWgRgWWpisSSsSSs.
.rRgWWWWWkkkWiWisssSSSs.
.rRgWbbbWgRgiWbbsSSSSSs.
.rRgWWWWWgRgWWWWsSSSSSsG
.rRgWWWWWkkkWWWWWsSSSsGG
.rRgWbbbWgRgWbbbWssssGGG
.rRgWWWWWgRgWWWWWgRrGGGG
.rRgWWWWWkkkWWWWWgRrGGGG
.rRgggggggRgggggggRrGGGG
.rRRRRRRRRRRRRRRRRRrGGGG
..rrrrrrrrrrrrrrrrr.GGG.
........................
PIXELS

small_icon 32 <<'PIXELS'
................................
.............................pp.
............................pPPp
...........................pPPp.
...........................pPPp.
..rrrrrrrrrrrrrrrrrrrrrrr.pPPp..
.rRRRRRRRRRRRRRRRRRRRRRRRpPPp...
.rRggggggggggRRggggggggggpPPp...
.rRgWWWWWWWWgRRgWWWWWWWWpPPp....
.rRgWWWWWWWWkkkkWWWWWWWpPPp.....
.rRgWWWWWWWWkkkkWWWWWWWpPPp.....
.rRgWbbbbbbWgRRgWbbbbbpPPp......
.rRgWWWWWWWWgRRgWWWWWWpPPsss....
.rRgWWWWWWWWgRRgWWWWWpPPsSSSs...
.rRgWWWWWWWWkkkkWWWWWpnnsSSSSs..
.rRgWbbbbbbWkkkkWbbbpnnsssSSSs..
.rRgWWWWWWWWgRRgWWWWpnsSSsSSSSs.
.rRgWWWWWWWWgRRgWWWWWpsSSSsSSSs.
.rRgWWWWWWWWgRRgWiiWipWsssSSSSs.
.rRgWbbbbbbWkkkkiWbiibsSSSSSSSs.
.rRgWWWWWWWWkkkkWWWWWWsSSSSSSSs.
.rRgWWWWWWWWgRRgWWWWWWWsSSSSSSsG
.rRgWWWWWWWWgRRgWWWWWWWsSSSSSsGG
.rRgWbbbbbbWgRRgWbbbbbbWssssssGG
.rRgWWWWWWWWkkkkWWWWWWWWgRrGGGGG
.rRgWWWWWWWWkkkkWWWWWWWWgRrGGGGG
.rRgWWWWWWWWgRRgWWWWWWWWgRrGGGGG
.rRgWWWWWWWWgRRgWWWWWWWWgRrGGGGG
.rRggggggggggRRggggggggggRrGGGGG
.rRRRRRRRRRRRRRRRRRRRRRRRRrGGGGG
..rrrrrrrrrrrrrrrrrrrrrrrr.GGGG.
................................
PIXELS

convert icon16.png icon32.png icon.ico

# The larger theme sizes, reduced from the drawing itself, in full colour.
for size in 48 64 128; do
  convert "$TMP/icon256.png" -resize "${size}x${size}" "${PNGOPTS[@]}" "icon$size.png"
done
cp "$TMP/icon256.png" icon256.png

echo "Made: background.jpg icon16.png icon24.png icon32.png icon48.png icon64.png icon128.png icon256.png icon.svg icon.ico"
