#!/usr/bin/env python3
"""Builds the prompt font (family "promptfont") the UI shows input bindings in.

Every glyph is drawn here: a key cap (a rounded frame) around a label for keyboard keys, letters
and digits, and simple shapes for controller buttons, sticks and triggers. Labels are set in a
5 x 7 dot font defined below. The code points are those the input layer's key-glyph and
button-glyph tables produce (InputField::to_string), plus ASCII letters and digits, which those
texts also contain ("F13", "L" + shift).

Usage: make_promptfont.py <output.ttf>
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from quiet_fontforge import quiet  # noqa: E402 (beside the assets' other scripts)

with quiet():
    import fontforge
    import psMat

EM = 1000
ASCENT = 800
DESCENT = 200
# The shapes are drawn in a frame from -120 to 720 (a key cap's edges); each glyph is then scaled
# about its baseline to span the whole em, descent to ascent, so that a prompt is as tall as the
# text of the same size beside it.
DRAWN_BOTTOM = -120
DRAWN_TOP = 720

# 5 x 7 dots, top row first.
DOTS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11100", "10010", "10001", "10001", "10001", "10010", "11100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "10001", "11001", "10101", "10011", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "<": ["00010", "00100", "01000", "10000", "01000", "00100", "00010"],
    ">": ["01000", "00100", "00010", "00001", "00010", "00100", "01000"],
    "^": ["00100", "01110", "10101", "00100", "00100", "00100", "00100"],
    "v": ["00100", "00100", "00100", "00100", "10101", "01110", "00100"],
    "l": ["00100", "01000", "11111", "01000", "00100", "00000", "00000"],  # arrow left
    "r": ["00100", "00010", "11111", "00010", "00100", "00000", "00000"],  # arrow right
}

# Keyboard keys: code point -> label inside a key cap.
KEYS = {}
for i in range(26):
    KEYS[0xFF21 + i] = chr(ord("A") + i)
for i in range(9):
    KEYS[0xFF11 + i] = str(i + 1)
KEYS[0xFF10] = "0"
KEYS.update({
    0x242E: "ENT", 0x242F: "ESC", 0x242D: "BS", 0x242B: "TAB", 0x243A: "SPC", 0x242C: "CAP",
    0x2430: "PRT", 0x2431: "SCR", 0x2432: "PAU", 0x2434: "INS", 0x2435: "HOM", 0x2436: "PGU",
    0x2437: "DEL", 0x2438: "END", 0x2439: "PGD", 0x23F5: "r", 0x23F4: "l", 0x23F7: "v", 0x23F6: "^",
    0x2433: "NUM", 0x2429: "SH",
})
for i in range(12):
    KEYS[0x2460 + i] = "F" + str(i + 1)
# ASCII letters and digits stand in their own caps (lower case as upper).
for c in range(ord("A"), ord("Z") + 1):
    KEYS[c] = chr(c)
    KEYS[c + 32] = chr(c)
for c in range(ord("0"), ord("9") + 1):
    KEYS[c] = chr(c)

# Controller inputs: code point -> (shape, label). Shapes: "circle" (face buttons and sticks),
# "pill" (menu buttons, shoulders, triggers, paddles), "cross" (the D-pad with one arm marked).
BUTTONS = {
    0x21A7: ("circle", "A"), 0x21A6: ("circle", "B"), 0x21A4: ("circle", "X"), 0x21A5: ("circle", "Y"),
    0x21FA: ("pill", "BK"), 0x21F9: ("pill", "GD"), 0x21FB: ("pill", "ST"),
    0x21BA: ("circle", "LS"), 0x21BB: ("circle", "RS"),
    0x2198: ("pill", "LB"), 0x2199: ("pill", "RB"),
    0x219F: ("cross", "up"), 0x21A1: ("cross", "down"), 0x219E: ("cross", "left"), 0x21A0: ("cross", "right"),
    0x21E5: ("pill", "M1"), 0x2276: ("pill", "P1"), 0x2277: ("pill", "P2"), 0x2278: ("pill", "P3"),
    0x2279: ("pill", "P4"), 0x21E7: ("pill", "TP"),
    # Stick directions (left X, left Y, right X, right Y) and the triggers.
    0x21C0: ("circle", "Lr"), 0x21BC: ("circle", "Ll"), 0x21C2: ("circle", "Lv"), 0x21BE: ("circle", "L^"),
    0x21C1: ("circle", "Rr"), 0x21BD: ("circle", "Rl"), 0x21C3: ("circle", "Rv"), 0x21BF: ("circle", "R^"),
    0x2196: ("pill", "LT"), 0x21DC: ("pill", "LT-"), 0x2197: ("pill", "RT"), 0x21DD: ("pill", "RT-"),
}


def polygon(pen, points, clockwise=True):
    """One closed contour; a counter-clockwise one inside another cuts a hole."""
    points = [(round(x), round(y)) for x, y in points]
    if not clockwise:
        points.reverse()
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def rect(pen, x0, y0, x1, y1, clockwise=True):
    polygon(pen, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)], clockwise)


def rounded(pen, x0, y0, x1, y1, radius, clockwise=True, steps=6):
    points = []
    corners = [(x1 - radius, y1 - radius, 0), (x1 - radius, y0 + radius, -90), (x0 + radius, y0 + radius, -180),
               (x0 + radius, y1 - radius, -270)]
    for cx, cy, start in corners:
        for s in range(steps + 1):
            a = math.radians(90 + start - 90 * s / steps)
            points.append((cx + radius * math.cos(a), cy + radius * math.sin(a)))
    polygon(pen, points, clockwise)


def label(pen, text, cx, cy, max_width, max_height):
    columns = len(text) * 6 - 1
    dot = min(max_width / columns, max_height / 7)
    x = cx - columns * dot / 2
    top = cy + 7 * dot / 2
    for ch in text:
        for row, bits in enumerate(DOTS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    rect(pen, x + col * dot, top - (row + 1) * dot, x + (col + 1) * dot, top - row * dot)
        x += 6 * dot


KEY_LABEL_HEIGHT = 420


def frame_width(text):
    # Wide enough that every label is set at the full height: a key of three letters ("SPC")
    # reads as well as one of one.
    columns = len(text) * 6 - 1
    return max(700, 300 + columns * KEY_LABEL_HEIGHT / 7)


def draw_key(glyph, text):
    width = frame_width(text)
    pen = glyph.glyphPen()
    rounded(pen, 40, -120, width - 40, 720, 120)
    rounded(pen, 100, -60, width - 100, 660, 70, clockwise=False)
    label(pen, text, width / 2, 300, width - 300, KEY_LABEL_HEIGHT)
    pen = None
    glyph.width = int(round(width))


def draw_button(glyph, shape, text):
    pen = glyph.glyphPen()
    if shape == "circle":
        width = 860
        cx, cy, r = width / 2, 300, 400
        steps = 48
        for radius, clockwise in ((r, True), (r - 60, False)):
            points = [(cx + radius * math.cos(2 * math.pi * i / steps), cy - radius * math.sin(2 * math.pi * i / steps))
                      for i in range(steps)]
            polygon(pen, points, clockwise)
        label(pen, text, cx, cy, 480, 420)
    elif shape == "pill":
        width = max(900, 300 + len(text) * 260)
        rounded(pen, 40, -60, width - 40, 660, 360)
        rounded(pen, 100, 0, width - 100, 600, 300, clockwise=False)
        label(pen, text, width / 2, 300, width - 420, 360)
    else:  # the D-pad: a cross outline with the pressed arm filled
        width = 860
        cx, cy, arm, half = width / 2, 300, 400, 130
        outline = [(cx - half, cy + arm), (cx + half, cy + arm), (cx + half, cy + half), (cx + arm, cy + half),
                   (cx + arm, cy - half), (cx + half, cy - half), (cx + half, cy - arm), (cx - half, cy - arm),
                   (cx - half, cy - half), (cx - arm, cy - half), (cx - arm, cy + half), (cx - half, cy + half)]
        polygon(pen, outline)
        inner = half - 50
        hole = [(cx - inner, cy + arm - 50), (cx + inner, cy + arm - 50), (cx + inner, cy + inner),
                (cx + arm - 50, cy + inner), (cx + arm - 50, cy - inner), (cx + inner, cy - inner),
                (cx + inner, cy - arm + 50), (cx - inner, cy - arm + 50), (cx - inner, cy - inner),
                (cx - arm + 50, cy - inner), (cx - arm + 50, cy + inner), (cx - inner, cy + inner)]
        polygon(pen, hole, clockwise=False)
        arms = {"up": (cx - inner, cy + inner, cx + inner, cy + arm - 50),
                "down": (cx - inner, cy - arm + 50, cx + inner, cy - inner),
                "left": (cx - arm + 50, cy - inner, cx - inner, cy + inner),
                "right": (cx + inner, cy - inner, cx + arm - 50, cy + inner)}
        x0, y0, x1, y1 = arms[text]
        rect(pen, x0, y0, x1, y1)
    pen = None
    glyph.width = width


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_promptfont.py <output.ttf>")
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = EM
    font.ascent = ASCENT
    font.descent = DESCENT
    font.familyname = "promptfont"
    font.fontname = "promptfont"
    font.fullname = "promptfont"
    font.weight = "Regular"
    font.os2_weight = 400
    font.copyright = "Drawn for this project."
    space = font.createChar(0x20, "space")
    space.width = 300
    for code, text in sorted(KEYS.items()):
        draw_key(font.createChar(code, "uni%04X" % code), text)
    for code, (shape, text) in sorted(BUTTONS.items()):
        draw_button(font.createChar(code, "uni%04X" % code), shape, text)
    scale = (ASCENT + DESCENT) / (DRAWN_TOP - DRAWN_BOTTOM)
    for glyph in font.glyphs():
        if glyph.unicode == 0x20:
            continue
        width = glyph.width
        glyph.transform(psMat.compose(psMat.scale(scale), psMat.translate(0, -DESCENT - DRAWN_BOTTOM * scale)))
        glyph.width = int(round(width * scale))
    for glyph in font.glyphs():
        glyph.removeOverlap()
        glyph.correctDirection()
    with quiet():
        font.generate(sys.argv[1])


if __name__ == "__main__":
    main()
