"""Runs every shell, Python and C block of README.md and docs/*.md, as a reader would.

Blocks fenced as ```sh, ```bash, ```python or ```c run in order, page by page, from a copy of
the repository root whose build/ is the given build tree (also as build/demo, the tree the
Quick start makes), with HOME a fresh directory into which that tree is first installed
(`cmake --install --prefix ~/.local`, as the README says), ~/.local/bin first on PATH and no
NALVOR_* or PYTHONPATH variables: what the pages say must be enough. `python3` is the
interpreter given. A block whose fence follows the line `<!-- docs-test: skip REASON -->` is
skipped with its reason. C blocks are complete programs, built against the installed tree
through pkg-config and run.

    python3 run_snippets.py --source ROOT --build BUILD --work DIR [PAGE...]
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

LANGS = ("sh", "bash", "python", "c")
FENCE = re.compile(r"^(\s*)```(\S*)\s*$")
SKIP = re.compile(r"^\s*<!--\s*docs-test:\s*skip\s+(.*?)\s*-->\s*$")
# A block that runs longer than this is stuck (every block here takes seconds).
STUCK_SECONDS = 300


def blocks(path):
    """(first line number, language, code, skip reason or None) of every fenced block."""
    lines = open(path, encoding="utf-8").read().split("\n")
    out, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m or not m.group(2):
            i += 1
            continue
        indent, lang, start = m.group(1), m.group(2), i
        j = i + 1
        while j < len(lines) and lines[j].strip() != "```":
            j += 1
        code = "\n".join(l[len(indent):] if l.startswith(indent) else l for l in lines[i + 1:j]) + "\n"
        prev = lines[start - 1] if start > 0 else ""
        skip = SKIP.match(prev)
        if lang in LANGS:
            out.append((start + 1, lang, code, skip.group(1) if skip else None))
        i = j + 1
    return out


def link_tree(source, build, root):
    """root: the source tree's entries as links (docs/ copied, so pictures redrawn stay here)."""
    os.makedirs(root)
    for name in os.listdir(source):
        if name in (".git", "build"):
            continue
        if name == "docs":
            shutil.copytree(os.path.join(source, name), os.path.join(root, name))
        else:
            os.symlink(os.path.join(source, name), os.path.join(root, name))
    os.makedirs(os.path.join(root, "build"))
    for name in os.listdir(build):
        os.symlink(os.path.join(build, name), os.path.join(root, "build", name))
    os.symlink(build, os.path.join(root, "build", "demo"))


def environment(work, python):
    env = {k: v for k, v in os.environ.items() if not k.startswith("NALVOR_") and k != "PYTHONPATH"}
    home = os.path.join(work, "home")
    tools = os.path.join(work, "bin")
    os.makedirs(os.path.join(home, ".local", "bin"))
    os.makedirs(tools)
    os.symlink(python, os.path.join(tools, "python3"))
    env.update(HOME=home, MPLBACKEND="Agg", PATH=os.pathsep.join(
        [os.path.join(home, ".local", "bin"), tools, env.get("PATH", "/usr/bin:/bin")]))
    return env


def run_block(lang, code, root, env, scratch):
    if lang in ("sh", "bash"):
        cmd = ["bash", "-e", "-o", "pipefail", "-c", code]
    elif lang == "python":
        cmd = ["python3", "-c", code]
    else:
        src = os.path.join(scratch, "snippet.c")
        with open(src, "w") as f:
            f.write(code)
        prefix = os.path.join(env["HOME"], ".local")
        cmd = ["bash", "-e", "-c",
               'cc "$1" $(pkg-config --with-path="$2/lib/pkgconfig" --cflags --libs nalvor-analysis) '
               '-Wl,-rpath,"$2/lib" -lm -o "$3" && "$3"',
               "_", src, prefix, os.path.join(scratch, "snippet")]
    return subprocess.run(cmd, cwd=root, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=STUCK_SECONDS)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--python", default=sys.executable)
    p.add_argument("pages", nargs="*")
    a = p.parse_args()
    source, build, work = (os.path.abspath(x) for x in (a.source, a.build, a.work))
    shutil.rmtree(work, ignore_errors=True)
    root = os.path.join(work, "root")
    link_tree(source, build, root)
    env = environment(work, a.python)
    subprocess.run(["cmake", "--install", build, "--prefix", os.path.join(env["HOME"], ".local")],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    pages = a.pages or ["README.md"] + sorted(os.path.relpath(x, source)
                                              for x in glob.glob(os.path.join(source, "docs", "*.md")))
    failed = ran = skipped = 0
    for page in pages:
        for line, lang, code, skip in blocks(os.path.join(source, page)):
            where = "%s:%d (%s)" % (page, line, lang)
            if skip is not None:
                print("skip %s: %s" % (where, skip))
                skipped += 1
                continue
            r = run_block(lang, code, root, env, work)
            ran += 1
            if r.returncode != 0:
                failed += 1
                print("FAIL %s, exit %d:\n%s\n--- output:\n%s" % (where, r.returncode, code,
                                                                  r.stdout.decode(errors="replace")))
            else:
                print("ok   %s" % where)
    print("docs snippets: %d ran, %d failed, %d skipped" % (ran, failed, skipped))
    return 1 if failed or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
