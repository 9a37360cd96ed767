#!/bin/sh
# Draws the window's icon and the toolbar glyphs with ImageMagick primitives. The PNGs are
# committed; run this again only to change a drawing.
set -eu
cd "$(dirname "$0")/images"

# "Pijl": a right-pointing arrow, 16 x 16.
convert -size 16x16 xc:none \
    -fill '#0072A8' -stroke '#005177' -strokewidth 1 \
    -draw 'polygon 1,6 8,6 8,2 14,8 8,14 8,10 1,10' \
    -depth 8 -define png:color-type=6 Pijl.png

# Euro sign, 44 x 32: a ring open to the right (short lines between points on the ellipse around
# 24,16 with radii 11 and 12, from 45 to 315 degrees through the left) with two bars.
ring() {
    awk 'BEGIN { px = ""; for (a = 45; a <= 315; a += 9) {
        r = a * 3.14159265 / 180; x = 24 + 11 * cos(r); y = 16 - 12 * sin(r)
        if (px != "") printf "line %.1f,%.1f %.1f,%.1f ", px, py, x, y
        px = x; py = y } }'
}
convert -size 44x32 xc:none \
    -fill none -stroke '#006A9D' -strokewidth 4 \
    -draw "$(ring)" \
    -stroke none -fill '#006A9D' \
    -draw 'rectangle 6,11 26,13' \
    -draw 'rectangle 6,18 24,20' \
    -depth 8 -define png:color-type=6 Euro.png

# Waste bin, 32 x 32: lid with a handle, a tapered body with ribs.
convert -size 32x32 xc:none \
    -fill '#808080' -stroke '#404040' -strokewidth 1 \
    -draw 'rectangle 12,3 19,6' \
    -draw 'rectangle 5,6 26,9' \
    -fill '#A0A0A0' \
    -draw 'polygon 7,10 24,10 22,29 9,29' \
    -stroke '#505050' -strokewidth 2 \
    -draw 'line 12,13 12,26' -draw 'line 16,13 16,26' -draw 'line 20,13 20,26' \
    -depth 8 -define png:color-type=6 Prullenbak.png

# Pocket calculator, 32 x 32: a case, a display and twelve keys.
convert -size 32x32 xc:none \
    -fill '#404040' -stroke '#202020' -strokewidth 1 \
    -draw 'roundrectangle 5,1 26,30 3,3' \
    -fill '#B8D8B0' -stroke none \
    -draw 'rectangle 8,4 23,9' \
    -fill '#E0E0E0' \
    -draw 'rectangle 8,12 11,14'  -draw 'rectangle 14,12 17,14' -draw 'rectangle 20,12 23,14' \
    -draw 'rectangle 8,17 11,19'  -draw 'rectangle 14,17 17,19' -draw 'rectangle 20,17 23,19' \
    -draw 'rectangle 8,22 11,24'  -draw 'rectangle 14,22 17,24' -draw 'rectangle 20,22 23,24' \
    -fill '#FF8000' \
    -draw 'rectangle 8,26 17,28' -draw 'rectangle 20,26 23,28' \
    -depth 8 -define png:color-type=6 Rekenmachine.png
