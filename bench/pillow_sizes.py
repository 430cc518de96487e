#!/usr/bin/python3
"""Prints, as JSON, the size of the PNG that Pillow writes at its defaults
(zlib level 6, filters chosen per row) for the pixels of each PNG named.

usage: /usr/bin/python3 bench/pillow_sizes.py OUT.json FILE.png...

Run it with Debian's /usr/bin/python3, which has python3-pil; the python3 on
PATH may be another.
"""
import io
import json
import os
import sys

from PIL import Image

sizes = {}
for path in sys.argv[2:]:
    with Image.open(path) as image:
        image.load()
        written = io.BytesIO()
        image.save(written, "PNG")
    sizes[os.path.basename(path)] = len(written.getvalue())
json.dump(sizes, open(sys.argv[1], "w"))
