#!/usr/bin/env python3
"""The --encode rows of bench/run: real photographs (5120x2880 PNGs) encoded
as DXT5 by kravel and by nvcompress, in interleaved rounds (one run of each
command per round, so that a change in the machine's load falls on all of
them alike), and the RGB PSNR of each result against the picture.

usage: encode_bench.py KRAVEL QUALITY_TOOL WORKDIR ROUNDS JOBS PICTURE...

Writes WORKDIR/encode.json: per picture, the times of every command and the
PSNR of what it wrote, and the time and PSNR of libsquish's CompressImage
(cluster fit) run whole, and of stb_dxt and libsquish's range fit on one
thread (the choice behind --quality fast).
"""
import json
import os
import subprocess
import sys
import time

kravel, tool, work, rounds, jobs = sys.argv[1:6]
rounds, jobs = int(rounds), int(jobs)
pictures = sys.argv[6:]


def run(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def measure(args):
    out = subprocess.run([tool] + args, check=True, capture_output=True, text=True).stdout.split()
    return [float(x) for x in out]


results = {"jobs": jobs, "rounds": rounds, "pictures": {}}
for picture in pictures:
    name = picture.split("/wallpapers/")[-1].split("/")[0]
    out = os.path.join(work, "encode-" + name)
    commands = {
        "normal": [kravel, "--encode", picture, "--format", "dxt5", "--quality", "normal", "--mipmaps", "1",
                   "-j", str(jobs), "-q", out + "-normal.tex"],
        "normal chain": [kravel, "--encode", picture, "--format", "dxt5", "--quality", "normal",
                         "-j", str(jobs), "-q", out + "-chain.tex"],
        "best": [kravel, "--encode", picture, "--format", "dxt5", "--quality", "best", "--mipmaps", "1",
                 "-j", str(jobs), "-q", out + "-best.tex"],
        "fast": [kravel, "--encode", picture, "--format", "dxt5", "--quality", "fast", "--mipmaps", "1",
                 "-j", str(jobs), "-q", out + "-fast.tex"],
        "nvcompress": ["nvcompress", "-bc3", "-nomips", picture, out + "-nv.dds"],
    }
    times = {key: [] for key in commands}
    for key, command in commands.items():  # a warm-up of each
        run(command)
    for _ in range(rounds):
        for key, command in commands.items():
            times[key].append(run(command))
    psnr = {key: measure(["psnr", picture, command[-1]])[0] for key, command in commands.items()}
    whole = measure(["squish", picture, "cluster"])
    stb = measure(["stb", picture])
    range_fit = measure(["range", picture])
    results["pictures"][name] = {"times": times, "psnr": psnr, "squish whole": whole, "stb one thread": stb,
                                 "range one thread": range_fit}
    for command in commands.values():
        os.remove(command[-1])
    print(name, json.dumps(results["pictures"][name]["psnr"]), file=sys.stderr)
json.dump(results, open(os.path.join(work, "encode.json"), "w"))
