#!/usr/bin/env python3
"""Installs a font face under the family name the UI asks for.

The UI's primary faces are Debian's Noto Sans installed as "VelmiroNormal.otf" and
"VelmiroBold.otf"; the UI registers them as the family "Velmiro", so each copy carries that
family (and its style) in its name table. The outlines stay TrueType: the face is written as
TrueType whatever the output's extension says.

Usage: name_font.py SOURCE OUTPUT FAMILY STYLE
"""
import os
import sys

from quiet_fontforge import quiet

with quiet():
    import fontforge


def main():
    source, output, family, style = sys.argv[1:5]
    with quiet():
        face = fontforge.open(source)
    face.familyname = family
    face.fontname = family + "-" + style
    face.fullname = family + " " + style
    for key, value in (("Family", family), ("SubFamily", style), ("Fullname", family + " " + style),
                       ("PostScriptName", family + "-" + style), ("Preferred Family", family),
                       ("Preferred Styles", style)):
        face.appendSFNTName("English (US)", key, value)
    temporary = output + ".ttf"
    with quiet():
        face.generate(temporary)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
