#!/usr/bin/env python3
"""Makes the certificate fonts embedded with the interface (ui/assets/).

"QS Cert Serif" is Nanum Myeongjo (SIL OFL 1.1) in weights 400, 700 and 800,
cut to Latin, punctuation and the 2,350 Hangul syllables of KS X 1001 and
written as WOFF2. Cormorant Garamond (SIL OFL 1.1) is copied as published:
the variable Latin faces, upright and italic.

  make_cert_fonts.py <Nanum Myeongjo package folder> <Cormorant package folder> <ui/assets>

The Nanum Myeongjo folder is the unpacked npm package
@expo-google-fonts/nanum-myeongjo (0.4.1), which carries all three weights
(Debian's fonts-nanum has no ExtraBold); the Cormorant folder is the
unpacked npm package @fontsource-variable/cormorant-garamond (5.3.0).
Run with the system Python: needs fontTools (python3-fonttools) and brotli
(python3-brotli).
"""
import pathlib
import shutil
import subprocess
import sys


def ks_x_1001_syllables():
    out = []
    for cp in range(0xAC00, 0xD7A4):
        # Python's codec writes the other syllables as 8-byte make-up sequences.
        if len(chr(cp).encode("euc-kr")) == 2:
            out.append(cp)
    assert len(out) == 2350, len(out)
    return out


def unicodes():
    ranges = [(0x20, 0x7E), (0xA0, 0xFF), (0x2000, 0x206F), (0x20A9, 0x20A9), (0x3000, 0x303F), (0xFF01, 0xFF5E)]
    cps = [cp for lo, hi in ranges for cp in range(lo, hi + 1)]
    return ",".join("U+%04X" % cp for cp in cps + ks_x_1001_syllables())


def rename(path, weight):
    # A cut font is a modified version: the licence keeps the Reserved Font
    # Name "NanumMyeongjo" for the original, so the cut carries our own name.
    from fontTools.ttLib import TTFont
    style = {"400": "Regular", "700": "Bold", "800": "ExtraBold"}[weight]
    names = {1: "QS Cert Serif" if weight != "800" else "QS Cert Serif ExtraBold",
             2: "Regular" if weight == "800" else style, 3: "QS Cert Serif " + style,
             4: "QS Cert Serif " + style, 6: "QSCertSerif-" + style, 16: "QS Cert Serif", 17: style}
    font = TTFont(str(path))
    table = font["name"]
    for record in list(table.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22):
            table.removeNames(nameID=record.nameID)
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
    font.flavor = "woff2"
    font.save(str(path))


def main():
    nanum, cormorant, assets = (pathlib.Path(a) for a in sys.argv[1:4])
    wanted = unicodes()
    for weight, stem in (("400", "400Regular"), ("700", "700Bold"), ("800", "800ExtraBold")):
        source = nanum / stem / ("NanumMyeongjo_%s.ttf" % stem)
        subprocess.run([sys.executable, "-m", "fontTools.subset", str(source), "--unicodes=" + wanted, "--flavor=woff2", "--layout-features=*",
                        "--name-IDs=*", "--no-hinting", "--desubroutinize",
                        "--output-file=" + str(assets / ("cert-serif-%s.woff2" % weight))], check=True)
        rename(assets / ("cert-serif-%s.woff2" % weight), weight)
    files = cormorant / "files"
    shutil.copyfile(files / "cormorant-garamond-latin-wght-normal.woff2", assets / "cormorant-garamond.woff2")
    shutil.copyfile(files / "cormorant-garamond-latin-wght-italic.woff2", assets / "cormorant-garamond-italic.woff2")


if __name__ == "__main__":
    main()
