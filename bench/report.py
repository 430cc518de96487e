#!/usr/bin/env python3
"""Turns the measurements of bench/run into one Markdown table.

usage: report.py WORKDIR MANIFEST MACHINE [HAVE_MAGICK]
"""
import glob
import json
import os
import re
import statistics
import sys

work, manifest_path, machine = sys.argv[1:4]
have_magick = len(sys.argv) > 4 and sys.argv[4] == "yes"
MiB = 1 << 20

manifest = {}
for line in open(manifest_path):
    parts = line.split()
    if len(parts) == 2:
        manifest[parts[0]] = int(parts[1])


class Timing:
    def __init__(self, times):
        self.times = sorted(times)
        self.median = statistics.median(self.times)
        self.min = self.times[0]
        self.max = self.times[-1]

    def cell(self, unit="ms"):
        scale = 1000.0 if unit == "ms" else 1.0
        digits = 1 if self.median * scale >= 10 else 2
        return f"{self.median * scale:.{digits}f} ({self.min * scale:.{digits}f}–{self.max * scale:.{digits}f}) {unit}"


def hyperfine(name):
    data = json.load(open(os.path.join(work, name)))
    return {r["command"]: Timing(r["times"]) for r in data["results"]}


def google_benchmark(name):
    """Per texture: ConvertTex's times, the library's times and the ratio of
    the two within each repetition."""
    data = json.load(open(os.path.join(work, name)))
    convert, library, ratios = {}, {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        texture = b["run_name"].split("/")[1]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        c = b["real_time"] * scale
        lib = b["library_ms"] / 1000.0
        convert.setdefault(texture, []).append(c)
        library.setdefault(texture, []).append(lib)
        ratios.setdefault(texture, []).append(c / lib)
    return ({t: Timing(v) for t, v in convert.items()}, {t: Timing(v) for t, v in library.items()},
            {t: statistics.median(v) for t, v in ratios.items()})


def the_other(timings, *known):
    """The name and timing of the one command of a row not named in
    `known`: the one whose name holds the number of threads."""
    (name, timing), = [(n, t) for n, t in timings.items() if n not in known]
    return name, timing


def peak_rss(name):
    text = open(os.path.join(work, name)).read()
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) * 1024


rows = []


def row(measure, kravel, reference, ratio, target, met):
    rows.append((measure, kravel, reference, ratio, target, "yes" if met else "**no**"))


# 1. extraction without textures
extract = hyperfine("extract.json")
k = extract["kravel"]
for other, limit in (("floor", 1.15), ("cp -r", 1.1), ("tar -xf", 0.6)):
    ratio = k.median / extract[other].median
    row(f"extract {manifest['notex_entries']} entries, {manifest['notex_package_bytes'] / MiB:.0f} MiB: kravel vs `{'bench/floor' if other == 'floor' else other}`",
        k.cell(), extract[other].cell(), f"{ratio:.2f}×", f"≤ {limit}×", ratio <= limit)

# 2. texture conversion
convert, library, ratios = google_benchmark("convert.json")
magick = {}
for path in glob.glob(os.path.join(work, "magick-*.json")):
    stem = os.path.basename(path)[len("magick-"):-len(".json")]
    magick[stem] = hyperfine(os.path.basename(path))[stem]
library_total = 0.0
textures = sorted(convert, key=lambda t: (t.split("_")[0], int(t.split("_")[1]), t))
for texture in textures:
    ct = convert[texture]
    lib = library[texture]
    library_total += lib.median
    size = int(texture.split("_")[1])
    overhead = (ratios[texture] - 1.0) * 100.0
    stem = texture[:-4] if texture.endswith("_lz4") else texture
    extra = ""
    if have_magick:
        extra = f"; ImageMagick `convert`: {magick[stem].cell()}" if stem in magick else "; ImageMagick: no raw grey+alpha input"
    row(f"ConvertTex `{texture}` ({size}²) vs LZ4 + stbi_write_png_to_mem{extra}",
        ct.cell(), lib.cell(), f"{overhead:+.1f} %", "≤ +5 %" if size >= 1024 else "—",
        overhead <= 5.0 or size < 1024)
for texture in ("rgba_1024", "rgba_1024_lz4", "r8_2048", "r8_2048_lz4"):
    counts = {}
    for part in ("convert", "library"):
        try:
            log = open(os.path.join(work, f"callgrind.{texture}.{part}.log")).read()
            counts[part] = int(re.search(r"I\s+refs:\s+([\d,]+)", log).group(1).replace(",", ""))
        except (OSError, AttributeError):
            pass
    if len(counts) == 2:
        overhead = (counts["convert"] / counts["library"] - 1.0) * 100.0
        row(f"instructions (callgrind), ConvertTex `{texture}` vs LZ4 + stbi_write_png_to_mem",
            f"{counts['convert'] / 1e9:.3f} G", f"{counts['library'] / 1e9:.3f} G", f"{overhead:+.2f} %", "≤ +5 %",
            overhead <= 5.0)
# Conversion with --decode against stb_image_write alone on the decoded pixels.
convert_decoded, encode_alone, decode_alone, decode_ratios = {}, {}, {}, {}
for b in json.load(open(os.path.join(work, "decode.json")))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    texture = b["run_name"].split("/")[1]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    convert_decoded.setdefault(texture, []).append(b["real_time"] * scale)
    encode_alone.setdefault(texture, []).append(b["encode_ms"] / 1000.0)
    decode_alone.setdefault(texture, []).append(b["decode_ms"])
    decode_ratios.setdefault(texture, []).append(b["ratio"])
for texture in sorted(convert_decoded, key=lambda t: (t.split("_")[0], int(t.split("_")[1]), t)):
    size = int(texture.split("_")[1])
    ratio = statistics.median(decode_ratios[texture])
    row(f"`kravel --decode` `{texture}` ({size}²) vs stbi_write_png_to_mem on the decoded pixels; "
        f"LZ4 + block decoding alone: {statistics.median(decode_alone[texture]):.1f} ms",
        Timing(convert_decoded[texture]).cell(), Timing(encode_alone[texture]).cell(), f"{ratio:.3f}×", "≤ 1.1×",
        ratio <= 1.1)
# The fast PNG writer against stb_image_write, on N threads and N cores.
for path in sorted(glob.glob(os.path.join(work, "png-writer-*.json")), key=lambda p: int(re.search(r"(\d+)\.json$", p).group(1))):
    threads = int(re.search(r"(\d+)\.json$", path).group(1))
    data = json.load(open(path))
    fast, stb, size_ratio = {}, {}, {}
    pool, pool_stb = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        family, picture = b["run_name"].split("/")[:2]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        if family == "StbCompatible+Stb":
            # stb_image_write's file as kravel makes it with -j N; the same
            # bytes, or the benchmark says so.
            pool.setdefault(picture, []).append(b["real_time"] * scale)
            pool_stb.setdefault(picture, []).append(b["stb_ms"] / 1000.0)
            continue
        fast.setdefault(picture, []).append(b["real_time"] * scale)
        stb.setdefault(picture, []).append(b["stb_ms"] / 1000.0)
        size_ratio[picture] = b["fast_bytes"] / b["stb_bytes"]
    for picture in pool:
        f, s_ = Timing(pool[picture]), Timing(pool_stb[picture])
        row(f"stb_image_write's PNG `{picture}` as kravel makes it on {threads} thread{'s' if threads > 1 else ''} "
            f"(`-j N`, the same bytes) vs stbi_write_png_to_mem", f.cell(), s_.cell(), f"{f.median / s_.median:.3f}×",
            "—", True)
    time_target = 0.05 if threads >= 15 else 0.35
    for picture in fast:
        f, s_ = Timing(fast[picture]), Timing(stb[picture])
        ratio = f.median / s_.median
        row(f"PNG writer `{picture}` on {threads} thread{'s' if threads > 1 else ''} and cores vs stbi_write_png_to_mem",
            f.cell(), s_.cell(), f"{ratio:.3f}×", f"≤ {time_target}×" if threads in (1, 2) or threads >= 15 else "—",
            ratio <= time_target or threads not in (1, 2) and threads < 15)
        if threads == 1:
            row(f"PNG writer `{picture}`: file size vs stbi_write_png_to_mem", "", "", f"{size_ratio[picture]:.3f}×",
                "≤ 0.85×", size_ratio[picture] <= 0.85)
if not have_magick:
    rows.append(("ImageMagick `convert` column", "not measured: real ImageMagick is not installed", "", "", "", ""))

# 3. the whole large package
large = hyperfine("large.json")
floor_plus = large["floor"].median + library_total
ratio = large["kravel"].median / floor_plus
row(f"whole package {manifest['large_entries']} entries, {manifest['large_package_bytes'] / MiB:.0f} MiB: kravel vs floor + library",
    large["kravel"].cell("s"), f"{floor_plus:.2f} s (floor {large['floor'].median:.2f} s + library {library_total:.2f} s)",
    f"{ratio:.2f}×", "—", True)

# --list of the same package: bytes read of it, and time against extracting it.
def package_bytes_read(strace_path, package_name):
    """Sums what read, pread64, readv and preadv returned on descriptors of the
    package, following calls that strace splits into "unfinished" and
    "resumed" halves; a mapping of the package counts as its whole length."""
    call = re.compile(r"^(\d+)\s+(?:(\w+)\((\d+)<([^>]*)>.*|<\.\.\. (\w+) resumed>.*)$")
    result = re.compile(r"\)\s+=\s+(-?\d+|0x[0-9a-f]+)")
    mapping = re.compile(r"^\d+\s+mmap\([^,]*, (\d+), [^,]*, [^,]*, \d+<([^>]*)>")
    pending = {}
    total = 0
    for line in open(strace_path):
        mapped = mapping.match(line)
        if mapped:
            if mapped.group(2).endswith("/" + package_name):
                total += int(mapped.group(1))
            continue
        m = call.match(line.rstrip("\n"))
        if not m:
            continue
        pid = m.group(1)
        if m.group(2):
            name, is_package = m.group(2), m.group(4).endswith("/" + package_name)
            if line.rstrip().endswith("<unfinished ...>"):
                pending[pid] = (name, is_package)
                continue
        else:
            name, is_package = pending.pop(pid, (m.group(5), False))
        if not is_package:
            continue
        r = result.search(line)
        if r and not r.group(1).startswith("-"):
            total += int(r.group(1), 0)
    return total


listed = sum(1 for _ in open(os.path.join(work, "list.txt")))
bytes_read = package_bytes_read(os.path.join(work, "list.strace"), "large.pkg")
row(f"`kravel --list` of the whole package ({listed} lines): bytes read of its {manifest['large_package_bytes'] / MiB:.0f} MiB (strace)",
    f"{bytes_read / 1024:.0f} KiB", "1024 KiB", f"{bytes_read / MiB:.3f}×", "< 1 MiB", bytes_read < MiB)
listing = hyperfine("list.json")["kravel --list"]
ratio = listing.median / large["kravel"].median
row("`kravel --list` of the whole package vs extracting it with conversion",
    listing.cell(), large["kravel"].cell("s"), f"{ratio * 100:.2f} %", "< 5 %", ratio < 0.05)

# 4. peak memory
rss_notex = peak_rss("time-notex.txt")
limit = manifest["notex_largest_entry"] + 16 * MiB
row(f"peak RSS, extraction (largest entry {manifest['notex_largest_entry'] / MiB:.1f} MiB)",
    f"{rss_notex / MiB:.1f} MiB", f"{limit / MiB:.1f} MiB", f"{rss_notex / limit:.2f}×", "≤ largest entry + 16 MiB",
    rss_notex <= limit)
rss_large = peak_rss("time-large.txt")
mip = manifest["large_largest_mipmap"]
limit = 2.5 * mip + 16 * MiB
row(f"peak RSS, whole package (largest entry {manifest['large_largest_entry'] / MiB:.1f} MiB, largest mipmap {mip / MiB:.0f} MiB)",
    f"{rss_large / MiB:.1f} MiB", f"{limit / MiB:.1f} MiB", f"{rss_large / mip:.2f}× mipmap", "≤ 2.5 × mipmap + 16 MiB",
    rss_large <= limit)

# 5. start-up
startup = hyperfine("startup.json")
ratio = startup["kravel"].median / startup["print_line"].median
row("start-up: kravel on a one-entry package (output on tmpfs) vs a C++ program that prints a line",
    startup["kravel"].cell(), startup["print_line"].cell(), f"{ratio:.2f}×", "≤ 1.5×", ratio <= 1.5)

# 6. a directory of packages
directory = hyperfine("directory.json")
ratio = directory["kravel DIR"].median / directory["one by one"].median
row(f"directory of {manifest['item_packages']} packages, {manifest['item_bytes'] / MiB:.0f} MiB: `kravel DIR` vs kravel on each package",
    directory["kravel DIR"].cell(), directory["one by one"].cell(), f"{ratio:.2f}×", "—", True)

# 7. every core
jobs_path = os.path.join(work, "jobs-wide.json")
if os.path.exists(jobs_path):
    wide = int(open(os.path.join(work, "jobs-wide.txt")).read())
    jw = hyperfine("jobs-wide.json")
    j2 = hyperfine("jobs-two.json")
    one = large["kravel"].median
    bound = 1.15 * max(jw["slowest texture"].median, one / wide)
    row(f"whole package, `-j {wide}` on {wide} cores vs 1.15 × max(slowest texture {jw['slowest texture'].median:.2f} s, `-j 1` / {wide})",
        jw[f"jobs {wide}"].cell("s"), f"{bound:.2f} s", f"{jw[f'jobs {wide}'].median / bound:.2f}×", "≤ 1.0×",
        jw[f"jobs {wide}"].median <= bound)
    bound2 = 1.15 * max(j2["slowest texture"].median, j2["jobs 1"].median / 2)
    row(f"whole package, `-j 2` on 2 cores vs 1.15 × max(slowest texture {j2['slowest texture'].median:.2f} s, `-j 1` on 2 cores / 2)",
        j2["jobs 2"].cell("s"), f"{bound2:.2f} s (`-j 1` {j2['jobs 1'].median:.2f} s)", f"{j2['jobs 2'].median / bound2:.2f}×",
        "≤ 1.0×", j2["jobs 2"].median <= bound2)
    decoded = jw[f"decode jobs {wide}"]
    row(f"whole package, `--decode -j {wide}` vs `-j 1` without `--decode`", decoded.cell("s"), large["kravel"].cell("s"),
        f"{decoded.median / one:.3f}×", "≤ 0.1×", decoded.median <= 0.1 * one)
    decoded2 = j2["decode jobs 2"]
    row("whole package, `--decode -j 2` on 2 cores vs `-j 1` on 2 cores without `--decode`", decoded2.cell("s"),
        j2["jobs 1"].cell("s"), f"{decoded2.median / j2['jobs 1'].median:.3f}×", "≤ 0.5×",
        decoded2.median <= 0.5 * j2["jobs 1"].median)
    rss_jobs = peak_rss("time-jobs.txt")
    limit = wide * rss_large + 64 * MiB + 16 * MiB
    row(f"peak RSS, whole package `-j {wide}`", f"{rss_jobs / MiB:.1f} MiB",
        f"{limit / MiB:.0f} MiB ({wide} × {rss_large / MiB:.0f} MiB + 64 + 16)", f"{rss_jobs / limit:.2f}×",
        "≤ N × single + 64 MiB + 16 MiB", rss_jobs <= limit)

# 8. --encode on photographs
encode_path = os.path.join(work, "encode.json")
if os.path.exists(encode_path):
    encode = json.load(open(encode_path))
    jobs = encode["jobs"]
    for name, p in encode["pictures"].items():
        t = {key: Timing(v) for key, v in p["times"].items()}
        nv, normal, psnr = t["nvcompress"], t["normal"], p["psnr"]
        row(f"`--encode --format dxt5 --quality normal --mipmaps 1 -j {jobs}` of {name} (5120×2880) vs "
            f"`nvcompress -bc3 -nomips`, {encode['rounds']} interleaved runs", normal.cell("s"), nv.cell("s"),
            f"{normal.median / nv.median:.3f}×", "≤ 0.1×", normal.median <= 0.1 * nv.median)
        chain = t["normal chain"]
        row(f"the same with the whole mipmap chain (13 levels) vs `nvcompress -bc3 -nomips`", chain.cell("s"),
            nv.cell("s"), f"{chain.median / nv.median:.3f}×", "—", True)
        whole = p["squish whole"]
        row(f"RGB PSNR of {name}: `--quality normal -j {jobs}` vs libsquish's cluster fit (CompressImage, whole "
            f"picture, {whole[0]:.2f} s); nvcompress {psnr['nvcompress']:.2f} dB",
            f"{psnr['normal']:.2f} dB", f"{whole[1]:.2f} dB", f"{psnr['normal'] - whole[1]:+.2f} dB",
            "≥ libsquish and ≥ nvcompress",
            psnr["normal"] >= whole[1] and psnr["normal"] >= psnr["nvcompress"])
        best = t["best"]
        row(f"`--quality best -j {jobs}` of {name}: time vs `--quality normal`; PSNR {psnr['best']:.2f} dB",
            best.cell("s"), normal.cell("s"), f"{best.median / normal.median:.2f}×", "—", True)
        stb, rng = p["stb one thread"], p["range one thread"]
        row(f"`--quality fast` of {name} (stb_dxt, {t['fast'].median:.2f} s at `-j {jobs}`, {psnr['fast']:.2f} dB): "
            f"stb_dxt vs libsquish's range fit on one thread; PSNR {stb[1]:.2f} vs {rng[1]:.2f} dB",
            f"{stb[0]:.3f} s", f"{rng[0]:.3f} s", f"{stb[0] / rng[0]:.2f}×", "faster and closer",
            stb[0] <= rng[0] and stb[1] >= rng[1])

# 9. the way back
pack_path = os.path.join(work, "pack.json")
if os.path.exists(pack_path):
    pack = hyperfine("pack.json")
    ratio = pack["kravel --pack"].median / pack["tar -cf"].median
    row(f"`--pack` of {manifest['pack_tree_files']} files, {manifest['pack_tree_bytes'] / MiB:.0f} MiB, vs `tar -cf` of the same tree (11 interleaved runs)",
        pack["kravel --pack"].cell(), pack["tar -cf"].cell(), f"{ratio:.2f}×", "≤ 1.1×", ratio <= 1.1)
    dds = hyperfine("dds.json")
    ratio = dds["kravel --dds"].median / dds["kravel -n twice"].median
    row(f"`--dds` of one 4096² DXT5 texture with its 13 mipmaps ({manifest['dds_texture_bytes'] / MiB:.1f} MiB) vs `-n` of a package holding it twice (11 interleaved runs)",
        dds["kravel --dds"].cell(), dds["kravel -n twice"].cell(), f"{ratio:.2f}×", "≤ 1.1×", ratio <= 1.1)

# 10. one large texture, and a package that waits behind textures
if os.path.exists(os.path.join(work, "ceiling.json")):
    ceiling = hyperfine("ceiling.json")
    wide_name, together = the_other(ceiling, "one thread")
    alone = ceiling["one thread"]
    rows.append((f"the machine's own ceiling just before: a fixed computation in registers on {wide_name} at once "
                 "vs one thread alone (`bench/parallel_ceiling`, 9 rounds)", together.cell(), alone.cell(),
                 f"{alone.median / together.median:.1f}× faster", "for reference", "—"))
for path in sorted(glob.glob(os.path.join(work, "photo-*.json"))):
    stem = os.path.basename(path)[len("photo-"):-len(".json")]
    timings = hyperfine(os.path.basename(path))
    one = timings["jobs 1"]
    wide_name, many = the_other(timings, "jobs 1")
    speedup = one.median / many.median
    row(f"`--decode -{wide_name.replace('jobs ', 'j ')}` vs `--decode -j 1` on `{stem}.tex` "
        "(5120×2880 picture in an 8192×4096 DXT5 mipmap with its mipmaps, LZ4; the texture alone)",
        many.cell(), one.cell(), f"{speedup:.1f}× faster", "≥ 8× faster", speedup >= 8.0)
if os.path.exists(os.path.join(work, "square.json")):
    square = hyperfine("square.json")
    ratio = square["dxt5"].median / square["rgba"].median
    row(f"`--decode -j {open(os.path.join(work, 'jobs-wide.txt')).read().strip()}` 4096² DXT5 vs the same decoded pixels stored as RGBA8888",
        square["dxt5"].cell(), square["rgba"].cell(), f"{ratio:.2f}×", "≤ 1.10×", ratio <= 1.10)
pillow_path = os.path.join(work, "pillow-sizes.json")
if os.path.exists(pillow_path):
    pillow = json.load(open(pillow_path))
    ours = dict(line.split() for line in open(os.path.join(work, "level9-sizes.txt")))
    ours = {name: int(size) for name, size in ours.items()}
    total = sum(ours.values()) / sum(pillow.values())
    worst_name = max(ours, key=lambda n: ours[n] / pillow[n])
    worst = ours[worst_name] / pillow[worst_name]
    row(f"PNG size, `--decode --png-level 9` vs Pillow's defaults (zlib 6) on the same pixels, {len(ours)} wallpapers: total",
        f"{sum(ours.values()) / MiB:.1f} MiB", f"{sum(pillow.values()) / MiB:.1f} MiB", f"{total:.3f}×", "≤ 1.0×",
        total <= 1.0)
    row(f"PNG size, `--png-level 9` vs Pillow: the file furthest above (`{worst_name}`)",
        f"{ours[worst_name] / MiB:.2f} MiB", f"{pillow[worst_name] / MiB:.2f} MiB", f"{worst:.3f}×", "≤ 1.0×",
        worst <= 1.0)
if os.path.exists(os.path.join(work, "stall-wide.json")):
    sw = hyperfine("stall-wide.json")
    wide_name, many = the_other(sw, "one texture")
    ratio = many.median / sw["one texture"].median
    row(f"package of {manifest['pack_tree_files']} entries, {manifest['stall_package_bytes'] / MiB:.0f} MiB, six 2048² RGBA "
        f"textures: `-{wide_name.replace('jobs ', 'j ')}` vs one of its textures alone",
        many.cell("s"), sw["one texture"].cell("s"), f"{ratio:.2f}×", "≤ 1.15×", ratio <= 1.15)
    s2 = hyperfine("stall-two.json")
    bound = max(s2["one texture"].median, s2["jobs 1"].median / 2)
    ratio = s2["jobs 2"].median / bound
    row("the same package, `-j 2` on 2 cores vs max(one texture, `-j 1` / 2) on the same cores",
        s2["jobs 2"].cell("s"), f"{bound:.2f} s (`-j 1` {s2['jobs 1'].median:.2f} s, one texture "
        f"{s2['one texture'].median:.2f} s)", f"{ratio:.2f}×", "≤ 1.15×", ratio <= 1.15)
if os.path.exists(os.path.join(work, "tree.json")):
    tree = hyperfine("tree.json")
    wide_name, many = the_other(tree, "jobs 1", "floor")
    for name, timing, limit in ((wide_name, many, 0.6), ("jobs 1", tree["jobs 1"], 1.15)):
        ratio = timing.median / tree["floor"].median
        row(f"extract the {manifest['pack_tree_files']}-file tree ({manifest['pack_tree_bytes'] / MiB:.0f} MiB) with "
            f"`-{name.replace('jobs ', 'j ')}` vs `bench/floor`", timing.cell(), tree["floor"].cell(), f"{ratio:.2f}×",
            f"≤ {limit}×", ratio <= limit)

print(f"Machine: {machine}\n")
print("| measurement | kravel: median (min–max) | reference: median (min–max) | ratio | target | met |")
print("|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
