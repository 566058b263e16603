#!/usr/bin/env python3
"""Benchmark of instarc and the component's DecompressFile against the zlib limit and peers.

Three sub-commands, all called by bench/run.sh:

  bench.py corpus --out DIR [--size-mb M]
      Copies the Windows DLL/EXE tree of the Wine package and the files of /usr/share/doc into
      DIR (only when the selection differs from what DIR already holds).

  bench.py run --corpus DIR --work DIR --bin DIR --instarc PATH [--rounds N] [--markdown F]
      Runs every step once per round, in turn, and reports medians of the times and of the
      ratios taken within each round.

  bench.py cases --work DIR --bin DIR --instarc PATH [--rounds N] [--markdown F]
      Builds the fixtures that stress memory and per-entry cost (two entries of 127 and 128 MiB,
      five entries of 1 GiB, a 1 GiB bomb, 1,000,000 empty entries, 200,000 files of 100 bytes)
      once, then measures peak memory of every reader on each and, on the small files, times
      against tar, bsdtar and unzip.

Every figure of a tool is the wall time of one command under /usr/bin/time -v (its peak RSS
and CPU time come from there); the limit's figures come from the limit program's own clocks.
Caches are warm: the corpus is read once before the first round, and `sync` runs, untimed,
before each step so that no write-back of an earlier step runs during it. A round runs the
packing steps (the limit's deflate phase among them) and then the unpacking and testing steps
(with the limit's inflate phase), each group in an order that rotates from round to round.
"""

import argparse
import filecmp
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

DOC_ROOT = Path("/usr/share/doc")


# --- corpus ----------------------------------------------------------------------------------

def wine_windows_root():
    """The folder that holds the Wine package's Windows DLLs and EXEs (x86_64-windows etc.)."""
    try:
        listing = subprocess.run(["dpkg", "-L", "libwine"], capture_output=True, text=True,
                                 check=True).stdout.split()
        for line in listing:
            if line.endswith("/x86_64-windows"):
                return Path(line).parent
    except (OSError, subprocess.CalledProcessError):
        pass
    for candidate in ("/usr/lib/x86_64-linux-gnu/wine", "/usr/lib/wine"):
        if Path(candidate, "x86_64-windows").is_dir():
            return Path(candidate)
    sys.exit("bench: the Wine package's Windows tree (x86_64-windows) was not found")


def candidate_files():
    """(source, name in corpus, size) of every regular file; symlinks are left out."""
    out = []
    for prefix, root in (("wine", wine_windows_root()), ("doc", DOC_ROOT)):
        for dirpath, _dirs, files in os.walk(root):
            for name in files:
                src = Path(dirpath, name)
                if src.is_symlink() or not src.is_file():
                    continue
                rel = Path(prefix, src.relative_to(root))
                # Names must be representable in the archive (Windows-1252, no Windows-reserved
                # characters, 255 bytes per part).
                text = str(rel)
                if any(c in text for c in '\\:*?"<>|') or not text.isascii():
                    continue
                if any(len(part) > 255 for part in rel.parts):
                    continue
                out.append((src, rel, src.stat().st_size))
    return out


def select(files, size_mb):
    """All files, or a spread-out subset up to size_mb: small and large alike, in hash order."""
    if not size_mb:
        return sorted(files, key=lambda f: str(f[1]))
    budget = size_mb * 1_000_000
    chosen, total = [], 0
    for f in sorted(files, key=lambda f: hashlib.sha1(str(f[1]).encode()).hexdigest()):
        if total + f[2] <= budget:
            chosen.append(f)
            total += f[2]
    return sorted(chosen, key=lambda f: str(f[1]))


def make_corpus(args):
    out = Path(args.out)
    chosen = select(candidate_files(), args.size_mb)
    manifest = [[str(rel), size] for _src, rel, size in chosen]
    stamp = out.with_name(out.name + ".json")
    if out.is_dir() and stamp.is_file() and json.loads(stamp.read_text()) == manifest:
        print(f"corpus: {out} is up to date")
        return
    if out.exists():
        shutil.rmtree(out)
    for src, rel, _size in chosen:
        target = out / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(src, target)
    stamp.write_text(json.dumps(manifest))
    total = sum(size for *_x, size in chosen)
    print(f"corpus: {len(chosen)} files, {total / 1e6:.1f} MB in {out}")


@dataclass
class Step:
    name: str
    group: str  # "pack" or "unpack" (testing included)
    cmd: list
    cwd: str = None
    output: str = None  # the archive it writes, removed before the step
    dest: str = None  # the folder it fills, emptied before and removed after the step
    make_dest: bool = False  # the command wants the folder to exist
    phase: str = None  # a phase of the limit program: "deflate" or "inflate"


# --- measuring -------------------------------------------------------------------------------

def run_timed(cmd, cwd=None, env=None):
    """Runs cmd under /usr/bin/time -v; returns (seconds, peak RSS in MiB, CPU seconds)."""
    subprocess.run(["sync"], check=True)
    report = Path(os.environ.get("TMPDIR", "/tmp"), f"bench-time-{os.getpid()}.txt")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v", "-o", str(report)] + cmd, cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"bench: {' '.join(cmd)} failed ({proc.returncode}):\n{proc.stderr[-3000:]}")
    fields = {}
    for line in report.read_text().splitlines():
        key, _sep, value = line.strip().rpartition(": ")
        fields[key] = value
    report.unlink()
    rss_mib = int(fields["Maximum resident set size (kbytes)"]) / 1024
    cpu = float(fields["User time (seconds)"]) + float(fields["System time (seconds)"])
    return seconds, rss_mib, cpu, proc.stdout


def fresh(path):
    path = Path(path)
    if path.is_dir():
        shutil.rmtree(path)
    elif path.exists():
        path.unlink()


def same_tree(corpus, dest, skip_empty):
    """True when every corpus file (empty ones aside if skip_empty) is in dest, byte for byte."""
    bad = 0
    for dirpath, _dirs, files in os.walk(corpus):
        for name in files:
            src = Path(dirpath, name)
            if skip_empty and src.stat().st_size == 0:
                continue
            dst = Path(dest, src.relative_to(corpus))
            if not dst.is_file() or not filecmp.cmp(src, dst, shallow=False):
                bad += 1
                if bad <= 5:
                    print(f"  differs or missing: {dst}", file=sys.stderr)
    return bad == 0


class Bench:
    def __init__(self, args):
        self.corpus = Path(args.corpus).resolve()
        self.work = Path(args.work).resolve()
        self.bin = Path(args.bin).resolve()
        self.instarc = Path(args.instarc).resolve() if args.instarc else None
        # A second build (a proposed change) measured beside the first, step for step.
        self.variant = None
        if args.variant_instarc:
            self.variant = (Path(args.variant_instarc).resolve(),
                            Path(args.variant_driver).resolve())
        self.variant_identical = []
        self.cores = os.cpu_count() or 1
        self.rounds = args.rounds
        self.markdown = Path(args.markdown) if args.markdown else None
        self.results = []  # one dict per round: step -> (seconds, rss, cpu)
        self.limits = []   # one dict per round from zlib_limit
        self.identical = []
        self.verified = {}
        self.archive_sizes = {}
        self.bytes = sum(f.stat().st_size for f in self.corpus.rglob("*") if f.is_file())
        self.files = sum(1 for f in self.corpus.rglob("*") if f.is_file())
        self.have_bsdtar = shutil.which("bsdtar") is not None

    def path(self, name):
        return self.work / name

    def steps(self):
        """Every timed command of a round, with the file it writes or the folder it fills."""
        n = str(self.cores)
        pigz = f"pigz -p {n}"
        c = str(self.corpus)
        w = lambda name: str(self.path(name))
        limit = [str(self.bin / "zlib_limit"), "--threads", n, c, str(self.work), "--phase"]
        # The limit's phases run among the steps they are compared with, so that the ratios
        # are taken between figures measured close together.
        steps = [Step("zlib limit: deflate", "pack", limit + ["deflate"], phase="deflate"),
                 Step("zlib limit: inflate", "unpack", limit + ["inflate"], phase="inflate")]
        if self.instarc:
            ours = str(self.instarc)
            a1, an = w("ours-j1.inst"), w("ours-jn.inst")
            steps += [
                Step("instarc pack -j1", "pack", [ours, "pack", "-j1", "-q", c, a1], output=a1),
                Step(f"instarc pack -j{n}", "pack", [ours, "pack", f"-j{n}", "-q", c, an],
                     output=an),
                Step("instarc extract", "unpack", [ours, "extract", "-q", a1, w("x-ours")],
                     dest=w("x-ours")),
                Step("DecompressFile", "unpack",
                     [str(self.bin / "decompress_driver"), a1, w("x-driver")],
                     dest=w("x-driver")),
                Step("instarc test -j1", "unpack", [ours, "test", "-j1", "-q", a1]),
                Step("instarc test", "unpack", [ours, "test", "-q", a1]),
            ]
        if self.instarc and self.variant:
            ours, driver = str(self.variant[0]), str(self.variant[1])
            v1, a1 = w("variant-j1.inst"), w("ours-j1.inst")
            steps += [
                Step("variant: instarc pack -j1", "pack", [ours, "pack", "-j1", "-q", c, v1],
                     output=v1),
                Step(f"variant: instarc pack -j{n}", "pack",
                     [ours, "pack", f"-j{n}", "-q", c, w("variant-jn.inst")],
                     output=w("variant-jn.inst")),
                # The variant unpacks the baseline's archive: only the unpacking differs.
                Step("variant: instarc extract", "unpack",
                     [ours, "extract", "-q", a1, w("x-variant")], dest=w("x-variant")),
                Step("variant: DecompressFile", "unpack", [driver, a1, w("x-variant-driver")],
                     dest=w("x-variant-driver")),
                Step("variant: instarc test -j1", "unpack", [ours, "test", "-j1", "-q", a1]),
                Step("variant: instarc test", "unpack", [ours, "test", "-q", a1]),
            ]
        steps += [
            Step("zip -r -6", "pack", ["zip", "-r", "-6", "-q", w("peer.zip"), "."], cwd=c,
                 output=w("peer.zip")),
            Step("tar czf", "pack", ["tar", "czf", w("peer.tgz"), "-C", c, "."],
                 output=w("peer.tgz")),
            Step(f"tar + pigz -p{n}", "pack",
                 ["tar", "-I", pigz, "-cf", w("peer-pigz.tgz"), "-C", c, "."],
                 output=w("peer-pigz.tgz")),
            Step("unzip", "unpack", ["unzip", "-q", w("peer.zip"), "-d", w("x-unzip")],
                 dest=w("x-unzip"), make_dest=True),
            Step("tar xzf", "unpack", ["tar", "xzf", w("peer.tgz"), "-C", w("x-tar")],
                 dest=w("x-tar"), make_dest=True),
            Step("tar + pigz -d", "unpack",
                 ["tar", "-I", pigz, "-xf", w("peer-pigz.tgz"), "-C", w("x-pigz")],
                 dest=w("x-pigz"), make_dest=True),
            Step("unzip -t", "unpack", ["unzip", "-tq", w("peer.zip")]),
        ]
        if self.have_bsdtar:
            steps.append(Step("bsdtar -x", "unpack",
                              ["bsdtar", "-xf", w("peer.tgz"), "-C", w("x-bsdtar")],
                              dest=w("x-bsdtar"), make_dest=True))
        return steps

    def run_limit(self, step, values):
        """Runs one phase of the limit program and adds its figures to `values`."""
        for d in ("limit-1", "limit-1k", "limit-2t"):
            fresh(self.path(d))
        _s, _r, _c, out = run_timed(step.cmd)
        for d in ("limit-1", "limit-1k", "limit-2t"):
            fresh(self.path(d))
        for line in out.splitlines():
            key, value = line.split()
            values[key] = float(value)

    def run_round(self, index):
        steps = self.steps()
        # Packing first (unpacking needs this round's archives); within each group the order
        # rotates from round to round, so no step always runs after the same neighbour.
        order = []
        for group in ("pack", "unpack"):
            items = [s for s in steps if s.group == group]
            k = index % len(items)
            order += items[k:] + items[:k]
        figures, limits = {}, {}
        for step in order:
            if step.phase:
                print(f"round {index + 1}/{self.rounds}: {step.name} ...", flush=True)
                self.run_limit(step, limits)
                continue
            if step.output:
                fresh(step.output)
            if step.dest:
                fresh(step.dest)
                if step.make_dest:
                    Path(step.dest).mkdir(parents=True)
            print(f"round {index + 1}/{self.rounds}: {step.name} ...", flush=True)
            seconds, rss, cpu, _out = run_timed(step.cmd, cwd=step.cwd)
            figures[step.name] = (seconds, rss, cpu)
            if step.dest:
                if index == 0 and step.name.endswith(("instarc extract", "DecompressFile")):
                    self.verified[step.name] = same_tree(self.corpus, step.dest,
                                                         skip_empty=True)
                fresh(step.dest)
        if self.instarc:
            a1, an = self.path("ours-j1.inst"), self.path("ours-jn.inst")
            self.identical.append(filecmp.cmp(a1, an, shallow=False))
            if self.variant:
                self.variant_identical.append(
                    filecmp.cmp(a1, self.path("variant-j1.inst"), shallow=False) and
                    filecmp.cmp(a1, self.path("variant-jn.inst"), shallow=False))
        for name, f in (("instarc", "ours-j1.inst"), ("zip", "peer.zip"), ("tar.gz", "peer.tgz"),
                        ("tar.gz (pigz)", "peer-pigz.tgz")):
            if self.path(f).exists():
                self.archive_sizes[name] = self.path(f).stat().st_size
        self.results.append(figures)
        self.limits.append(limits)

    def run(self):
        self.work.mkdir(parents=True, exist_ok=True)
        # Warm the page cache with the corpus once, so the first step is not the one to read it.
        for f in self.corpus.rglob("*"):
            if f.is_file():
                f.read_bytes()
        for i in range(self.rounds):
            self.run_round(i)
        for name in ("ours-j1.inst", "ours-jn.inst", "peer.zip", "peer.tgz", "peer-pigz.tgz",
                     "variant-j1.inst", "variant-jn.inst"):
            fresh(self.path(name))
        for f in self.work.glob("limit-streams-*.bin"):
            fresh(f)
        self.report()

    # --- reporting -------------------------------------------------------------------------

    def limit_rows(self):
        return [
            ("deflate_1", "zlib deflate, 1 thread"),
            ("deflate_n", f"zlib deflate, {self.cores} threads"),
            ("inflate_mem_1", "zlib inflate to memory, 1 thread"),
            ("inflate_mem_n", f"zlib inflate to memory, {self.cores} threads"),
            ("inflate_mem_1_1k", "zlib inflate to memory in 1 KiB requests, 1 thread"),
            ("deflate_1_1k", "zlib deflate fed 1 KiB at a time, 1 thread"),
            ("inflate_write_1", "zlib inflate + one write per file, 1 thread"),
            ("inflate_write_1k", "zlib inflate + 1 KiB writes, 1 thread"),
            ("inflate_write_2t", "zlib inflate on one thread + writes on another"),
        ]

    def seconds(self, name, r):
        """Time of a step or a limit in round r."""
        if name in self.limits[r]:
            return self.limits[r][name]
        return self.results[r][name][0]

    def cpu_seconds(self, name, r):
        """CPU time (user + system, all threads and child processes) of a step or a limit."""
        if name in self.limits[r]:
            return self.limits[r]["cpu_" + name]
        return self.results[r][name][2]

    def ratio(self, a, b, clock=None):
        """Median, min and max over the rounds of time(a) / time(b) within each round."""
        clock = clock or self.seconds
        values = [clock(a, r) / clock(b, r) for r in range(self.rounds)]
        return statistics.median(values), min(values), max(values)

    def report(self):
        n = self.cores
        mb = self.bytes / 1e6
        largest = self.limits[0]["largest_compressed"] / 2**20
        lines = []
        add = lines.append
        add(f"Corpus: {self.files} files, {mb:.1f} MB; {self.rounds} rounds; {n} cores; "
            f"largest compressed entry {largest:.1f} MiB; archives: "
            + ", ".join(f"{k} {v / self.bytes:.3f}" for k, v in self.archive_sizes.items())
            + " of the input.")
        add("")
        add("Times are medians of wall time; MB/s counts the uncompressed corpus; spread is "
            "(max - min) / median; CPU % is (user + system) / wall, 100 = one core busy.")
        add("")
        add("| Step | median s | MB/s | spread | peak RSS MiB | CPU % | / its limit |")
        add("|---|---:|---:|---:|---:|---:|---:|")
        limit_of = {"pack": "deflate_1", "unpack": "inflate_write_1", "test": "inflate_mem_1"}
        for key, label in self.limit_rows():
            values = [lim[key] for lim in self.limits]
            med = statistics.median(values)
            cpu = statistics.median(lim["cpu_" + key] / lim[key] * 100 for lim in self.limits)
            add(f"| limit: {label} | {med:.2f} | {mb / med:.0f} | {spread(values)} | | "
                f"{cpu:.0f} | |")
        for step in self.steps():
            name, group = step.name, step.group
            if step.phase:
                continue
            if name.endswith((" test", " test -j1", " -t")):
                group = "test"
            values = [res[name][0] for res in self.results]
            med = statistics.median(values)
            rss = max(res[name][1] for res in self.results)
            cpu = statistics.median(res[name][2] / res[name][0] * 100 for res in self.results)
            limit = limit_of[group]
            if group == "pack" and (f"-j{n}" in name or "pigz" in name):
                limit = "deflate_n"
            if name.endswith(" test"):  # on all cores
                limit = "inflate_mem_n"
            r = self.ratio(name, limit)
            add(f"| {name} | {med:.2f} | {mb / med:.0f} | {spread(values)} | {rss:.0f} | "
                f"{cpu:.0f} | {r[0]:.2f} ({limit}) |")
        add("")
        add("Ratios of wall times within a round: median, min and max over the rounds; the "
            "target applies to the median. The last column is the median ratio of CPU times "
            "(user + system), steadier on a shared machine, and for multi-threaded steps a "
            "measure of work rather than of time.")
        add("")
        add("| Ratio | median | min | max | target | met | CPU-time ratio |")
        add("|---|---:|---:|---:|---|---|---:|")
        for label, a, b, target in self.target_ratios():
            med, lo, hi = self.ratio(a, b)
            cpu = self.ratio(a, b, self.cpu_seconds)[0]
            tgt, met = target_cells(target, med)
            add(f"| {label} | {med:.2f} | {lo:.2f} | {hi:.2f} | {tgt} | {met} | {cpu:.2f} |")
        add("")
        for line in self.other_checks(largest):
            add(line)
        if self.variant:
            add("")
            add("The variant (a proposed change) against the baseline, within each round:")
            add("")
            add("| Ratio | median | min | max | target | met | CPU-time ratio |")
            add("|---|---:|---:|---:|---|---|---:|")
            for step in self.steps():
                if not step.name.startswith("variant: "):
                    continue
                base = step.name[len("variant: "):]
                med, lo, hi = self.ratio(step.name, base)
                cpu = self.ratio(step.name, base, self.cpu_seconds)[0]
                add(f"| {base}: variant / baseline | {med:.2f} | {lo:.2f} | {hi:.2f} | | | "
                    f"{cpu:.2f} |")
            for label, a, b, target in self.target_ratios():
                if not a.startswith("instarc") and a != "DecompressFile":
                    continue
                med, lo, hi = self.ratio("variant: " + a, b)
                cpu = self.ratio("variant: " + a, b, self.cpu_seconds)[0]
                tgt, met = target_cells(target, med)
                add(f"| variant {label} | {med:.2f} | {lo:.2f} | {hi:.2f} | {tgt} | {met} | "
                    f"{cpu:.2f} |")
            add("")
            add(f"- variant archives byte-identical to the baseline's in every round: "
                f"{'yes' if all(self.variant_identical) else 'NO'}")
        text = "\n".join(lines)
        print()
        print(text)
        if self.markdown:
            self.markdown.write_text("# Benchmark results\n\n" + text + "\n")
            raw = {"files": self.files, "bytes": self.bytes, "limits": self.limits,
                   "steps": [{k: {"seconds": v[0], "rss_mib": v[1], "cpu_seconds": v[2]}
                              for k, v in res.items()} for res in self.results]}
            self.markdown.with_suffix(".json").write_text(json.dumps(raw, indent=1))
            print(f"\nwritten to {self.markdown} (every round's figures: .json beside it)")

    def target_ratios(self):
        n = self.cores
        jn = f"instarc pack -j{n}"
        pigz_c, pigz_x = f"tar + pigz -p{n}", "tar + pigz -d"
        rows = []
        if self.instarc:
            rows += [
                ("pack -j1 / deflate limit (1 thread)", "instarc pack -j1", "deflate_1",
                 ("<=", 1.05)),
                (f"pack -j{n} / deflate limit ({n} threads)", jn, "deflate_n", ("<=", 1.10)),
                (f"pack -j{n} / pigz -p{n}", jn, pigz_c, ("<", 1.0)),
                ("pack -j1 / zip -r -6", "instarc pack -j1", "zip -r -6", ("<", 1.0)),
                ("pack -j1 / tar czf", "instarc pack -j1", "tar czf", ("<", 1.0)),
                ("extract / inflate+write limit (1 thread)", "instarc extract",
                 "inflate_write_1", ("<=", 0.90)),
            ]
            for peer in ["unzip", "tar xzf", pigz_x] + (["bsdtar -x"] if self.have_bsdtar
                                                         else []):
                rows.append((f"extract / {peer}", "instarc extract", peer, ("<", 1.0)))
            rows += [
                ("DecompressFile / inflate+write limit", "DecompressFile", "inflate_write_1",
                 ("<=", 1.10)),
                ("test -j1 / inflate-to-memory limit (1 thread)", "instarc test -j1",
                 "inflate_mem_1", ("<=", 1.05)),
                (f"test (all cores) / inflate-to-memory limit (1 thread)", "instarc test",
                 "inflate_mem_1", None),
                (f"test (all cores) / inflate-to-memory limit ({n} threads)", "instarc test",
                 "inflate_mem_n", None),
            ]
        rows += [
            ("peer: zip -r -6 / deflate limit (1 thread)", "zip -r -6", "deflate_1", None),
            ("peer: tar czf / deflate limit (1 thread)", "tar czf", "deflate_1", None),
            (f"peer: pigz -p{n} / deflate limit ({n} threads)", pigz_c, "deflate_n", None),
            ("peer: unzip / inflate+write limit", "unzip", "inflate_write_1", None),
            ("peer: tar xzf / inflate+write limit", "tar xzf", "inflate_write_1", None),
            ("peer: pigz -d / inflate+write limit", pigz_x, "inflate_write_1", None),
        ]
        if self.have_bsdtar:
            rows.append(("peer: bsdtar -x / inflate+write limit", "bsdtar -x", "inflate_write_1",
                         None))
        rows += [
            ("limit: 1 KiB writes / one write per file", "inflate_write_1k", "inflate_write_1",
             None),
            ("limit: inflate and write on 2 threads / on 1", "inflate_write_2t",
             "inflate_write_1", None),
            ("zlib alone: deflate fed 1 KiB at a time / in one piece", "deflate_1_1k",
             "deflate_1", None),
            ("zlib alone: inflate in 1 KiB requests / in one piece", "inflate_mem_1_1k",
             "inflate_mem_1", None),
        ]
        return rows

    def other_checks(self, largest_mib):
        n = self.cores
        if not self.instarc:
            return ["instarc was not built: its rows are missing."]
        out = []
        rss_x = max(res["instarc extract"][1] for res in self.results)
        rss_d = max(res["DecompressFile"][1] for res in self.results)
        rss_p = max(res[f"instarc pack -j{n}"][1] for res in self.results)
        rss_1 = max(res["instarc pack -j1"][1] for res in self.results)
        cpu_t = statistics.median(res["instarc test"][2] / res["instarc test"][0] * 100
                                  for res in self.results)
        yes = lambda ok: "yes" if ok else "NO"
        out.append(f"- pack -j{n} byte-identical to -j1 in every round: "
                   f"{yes(all(self.identical))} ({sum(self.identical)}/{len(self.identical)})")
        out.append(f"- extract peak RSS {rss_x:.1f} MiB < 16 MiB + largest compressed entry "
                   f"({16 + largest_mib:.1f} MiB): {yes(rss_x < 16 + largest_mib)}")
        out.append(f"- DecompressFile peak RSS {rss_d:.1f} MiB")
        out.append(f"- pack -j{n} peak RSS {rss_p:.1f} MiB < {n} x largest compressed + 16 MiB "
                   f"({n * largest_mib + 16:.1f} MiB): {yes(rss_p < n * largest_mib + 16)}; "
                   f"pack -j1 {rss_1:.1f} MiB")
        free = statistics.median(lim["cpu_deflate_n"] / lim["deflate_n"] * 100
                                 for lim in self.limits)
        cpu_p = statistics.median(res[f"instarc pack -j{n}"][2] / res[f"instarc pack -j{n}"][0]
                                  * 100 for res in self.results)
        out.append(f"- test uses all cores: CPU {cpu_t:.0f} % of one core: "
                   f"{yes(cpu_t > 100 * (n - 0.5))}; pack -j{n} {cpu_p:.0f} %. For scale: "
                   f"the {n}-thread deflate limit got {free:.0f} % in the same rounds (a shared "
                   f"machine gives less than {n * 100} % when others work on it)")
        for name, ok in self.verified.items():
            out.append(f"- {name}: output identical to the corpus (round 1): {yes(ok)}")
        return out


def target_cells(target, median):
    """The target's text and whether the median meets it ("" for rows without a target)."""
    if target is None:
        return "", ""
    op, bound = target
    ok = median <= bound if op == "<=" else median < bound
    return f"{op} {bound:.2f}", "yes" if ok else "NO"


def spread(values):
    med = statistics.median(values)
    return f"{(max(values) - min(values)) / med * 100:.0f} %"


# --- cases: memory bounds and many small files ------------------------------------------------

MIB = 2**20


def write_entry(out, folder, name, original_size, chunks, level):
    """Appends one entry whose data is the zlib stream of `chunks` (an iterable of bytes)."""
    import zlib
    z = zlib.compressobj(level, zlib.DEFLATED, 15, 8)
    start = out.tell()
    out.write(bytes([len(folder)]) + folder + bytes([len(name)]) + name)
    out.write(original_size.to_bytes(4, "little") + bytes(4))
    data_start = out.tell()
    for chunk in chunks:
        out.write(z.compress(chunk))
    out.write(z.flush())
    end = out.tell()
    out.seek(data_start - 4)
    out.write((end - data_start).to_bytes(4, "little"))
    out.seek(end)
    return end - start


def random_chunks(total, seed):
    """`total` bytes that do not compress, in 16 MiB pieces (repeatable, cheap to make)."""
    import random
    rng = random.Random(seed)
    piece = rng.randbytes(16 * MIB)
    made = 0
    while made < total:
        n = min(16 * MIB, total - made)
        # Each piece differs from the last, so deflate's window finds nothing to repeat.
        yield bytes(b ^ (made // (16 * MIB) & 0xFF) for b in piece[:1024]) + piece[1024:n]
        made += n


def make_fixture(path, build):
    """Builds the fixture at `path` with `build(file)` unless it is there already."""
    if path.exists():
        return
    tmp = path.with_suffix(".part")
    with open(tmp, "wb") as f:
        build(f)
    tmp.rename(path)


class Cases:
    def __init__(self, args):
        self.work = Path(args.work).resolve()
        self.fixtures = self.work / "fixtures"
        self.instarc = str(Path(args.instarc).resolve())
        self.driver = str(Path(args.bin, "decompress_driver").resolve())
        self.rounds = args.rounds
        self.markdown = Path(args.markdown) if args.markdown else None
        self.cores = os.cpu_count() or 1
        self.have_bsdtar = shutil.which("bsdtar") is not None

    def fixture(self, name):
        return self.fixtures / name

    def make(self):
        self.fixtures.mkdir(parents=True, exist_ok=True)
        print("cases: making fixtures (once) ...", flush=True)
        make_fixture(self.fixture("two-large.inst"), lambda f: [
            write_entry(f, b"", b"a127.bin", 127 * MIB, random_chunks(127 * MIB, 1), 1),
            write_entry(f, b"", b"b128.bin", 128 * MIB, random_chunks(128 * MIB, 2), 1)])
        make_fixture(self.fixture("five-1gib.inst"), lambda f: [
            write_entry(f, b"", f"g{i}.bin".encode(), 2**30, random_chunks(2**30, 10 + i), 0)
            for i in range(5)])
        make_fixture(self.fixture("bomb-1gib.inst"), lambda f: write_entry(
            f, b"", b"zeros.bin", 2**30, (bytes(16 * MIB) for _ in range(64)), 9))
        make_fixture(self.fixture("empty-1m.inst"),
                     lambda f: f.write((b"\x00\x01e" + bytes(8)) * 1_000_000))
        tree = self.fixture("small-200k")
        if not (tree.with_suffix(".done")).exists():
            fresh(tree)
            for d in range(200):
                folder = tree / f"d{d:03}"
                folder.mkdir(parents=True)
                for i in range(1000):
                    (folder / f"f{i:04}.txt").write_bytes(
                        (f"{d:03}/{i:04} " * 13)[:100].encode())
            tree.with_suffix(".done").write_text("")
        for name, cmd in (("small.inst", [self.instarc, "pack", "-q", str(tree)]),
                          ("small.tgz", ["tar", "czf"]), ("small.zip", None)):
            target = self.fixture(name)
            if target.exists():
                continue
            if name == "small.inst":
                subprocess.run(cmd + [str(target)], check=True)
            elif name == "small.tgz":
                subprocess.run(["tar", "czf", str(target), "-C", str(tree), "."], check=True)
            else:
                subprocess.run(["zip", "-rq", str(target), "."], cwd=tree, check=True)

    def steps(self):
        """(case, step, command, folder it fills or None)."""
        x = str(self.work / "x-case")
        ours, n = self.instarc, str(self.cores)
        out = []
        for case in ("two-large.inst", "five-1gib.inst", "bomb-1gib.inst", "empty-1m.inst"):
            a = str(self.fixture(case))
            out += [(case, "instarc extract", [ours, "extract", "-q", a, x], x),
                    (case, "instarc test -j1", [ours, "test", "-q", "-j1", a], None),
                    (case, f"instarc test -j{n}", [ours, "test", "-q", f"-j{n}", a], None),
                    (case, "instarc list", [ours, "list", a], None)]
            if case != "empty-1m.inst":  # a million creations of one file say nothing more
                out.append((case, "DecompressFile", [self.driver, a, x], x))
        small = "small-200k"
        out += [(small, "instarc extract", [ours, "extract", "-q", str(self.fixture("small.inst")),
                                            x], x),
                (small, "instarc test -j1", [ours, "test", "-q", "-j1",
                                             str(self.fixture("small.inst"))], None),
                (small, "DecompressFile", [self.driver, str(self.fixture("small.inst")), x], x),
                (small, "tar xzf", ["tar", "xzf", str(self.fixture("small.tgz")), "-C", x], x),
                (small, "unzip -t", ["unzip", "-tq", str(self.fixture("small.zip"))], None)]
        if self.have_bsdtar:
            out.append((small, "bsdtar -x",
                        ["bsdtar", "-xf", str(self.fixture("small.tgz")), "-C", x], x))
        return out

    def run(self):
        self.make()
        results = {}
        for r in range(self.rounds):
            for case, step, cmd, dest in self.steps():
                # The memory cases are deterministic: one round of them is enough.
                if r > 0 and case != "small-200k":
                    continue
                if dest:
                    fresh(dest)
                    Path(dest).mkdir(parents=True)
                print(f"cases round {r + 1}/{self.rounds}: {case}: {step} ...", flush=True)
                seconds, rss, _cpu, _out = run_timed(cmd)
                results.setdefault((case, step), []).append((seconds, rss))
                if dest:
                    fresh(dest)
        self.report(results)

    def report(self, results):
        lines = ["Memory of every reader (peak RSS, one run each) and many small files "
                 f"({self.rounds} rounds, medians; ratios within a round).", "",
                 "| Case | Step | median s | peak RSS MiB |", "|---|---|---:|---:|"]
        for (case, step), values in results.items():
            med = statistics.median(v[0] for v in values)
            lines.append(f"| {case} | {step} | {med:.2f} | {max(v[1] for v in values):.1f} |")
        lines += ["", "| Ratio on 200,000 files of 100 bytes | median | min | max | target | met |",
                  "|---|---:|---:|---:|---|---|"]
        small = lambda step: [v[0] for v in results[("small-200k", step)]]
        pairs = [("instarc extract", "tar xzf"), ("instarc test -j1", "unzip -t"),
                 ("DecompressFile", "tar xzf")]
        if self.have_bsdtar:
            pairs.insert(1, ("instarc extract", "bsdtar -x"))
        for a, b in pairs:
            values = [x / y for x, y in zip(small(a), small(b))]
            med = statistics.median(values)
            target = "< 1.00" if a.startswith("instarc") else ""
            met = ("yes" if med < 1 else "NO") if target else ""
            lines.append(f"| {a} / {b} | {med:.2f} | {min(values):.2f} | {max(values):.2f} | "
                         f"{target} | {met} |")
        bound = lambda case, limit: all(
            max(v[1] for v in values) < limit
            for (c, step), values in results.items() if c == case and step.startswith("instarc"))
        lines += ["",
                  f"- every instarc reader below 16 MiB on the 127 + 128 MiB entries and on five "
                  f"1 GiB entries: {'yes' if bound('two-large.inst', 16) and bound('five-1gib.inst', 16) else 'NO'}",
                  f"- every instarc reader below 64 MiB on 1,000,000 empty entries and on the 1 GiB "
                  f"bomb: {'yes' if bound('empty-1m.inst', 64) and bound('bomb-1gib.inst', 64) else 'NO'}"]
        text = "\n".join(lines)
        print()
        print(text)
        if self.markdown:
            self.markdown.write_text("# Benchmark cases\n\n" + text + "\n")
            print(f"\nwritten to {self.markdown}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("corpus")
    c.add_argument("--out", required=True)
    c.add_argument("--size-mb", type=int, default=0)
    r = sub.add_parser("run")
    r.add_argument("--corpus", required=True)
    r.add_argument("--work", required=True)
    r.add_argument("--bin", required=True)
    r.add_argument("--instarc", default="")
    r.add_argument("--variant-instarc", default="")
    r.add_argument("--variant-driver", default="")
    r.add_argument("--rounds", type=int, default=5)
    r.add_argument("--markdown", default="")
    k = sub.add_parser("cases")
    k.add_argument("--work", required=True)
    k.add_argument("--bin", required=True)
    k.add_argument("--instarc", required=True)
    k.add_argument("--rounds", type=int, default=5)
    k.add_argument("--markdown", default="")
    args = parser.parse_args()
    if args.command == "corpus":
        make_corpus(args)
    elif args.command == "cases":
        Cases(args).run()
    else:
        if args.rounds < 1:
            sys.exit("bench: --rounds must be at least 1")
        Bench(args).run()


if __name__ == "__main__":
    main()
