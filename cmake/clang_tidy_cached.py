#!/usr/bin/env python3
"""clang-tidy over the translation units of a compile database, each verdict cached.

    clang_tidy_cached.py CLANG_TIDY BUILD_DIR ROOT PATTERN JOBS CACHE_DIR

A unit whose preprocessed source (comments kept, so NOLINT counts), compile flags,
.clang-tidy and clang-tidy version hash to a key seen clean before is not analysed
again; the key holds no path of the tree, so another clone of the same code hits. Only
clean verdicts are kept: a unit with findings is analysed every time, so its findings
are always printed. A unit that cannot be preprocessed is analysed without the cache.
Prints clang-tidy's output for the units analysed; exits 1 when any had findings.
"""
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys


def preprocess_command(entry):
    """The unit's compile command with its output turned into preprocessed text."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg)
    return out + ["-E", "-C", "-o", "-"]


def unit_key(entry, root, salt):
    """The hash that stands for everything clang-tidy's verdict on the unit depends on."""
    try:
        text = subprocess.run(preprocess_command(entry), cwd=entry["directory"], capture_output=True,
                              check=True).stdout
    except (subprocess.CalledProcessError, OSError):
        return None
    digest = hashlib.sha256(salt)
    digest.update(text.replace(root.encode(), b"@ROOT@"))
    flags = " ".join(preprocess_command(entry)).replace(root, "@ROOT@")
    digest.update(flags.replace(entry["directory"], "@BUILD@").encode())
    return digest.hexdigest()


def lint(entry, tidy, build_dir, root, salt, cache):
    key = unit_key(entry, root, salt)
    if key and (cache / key).exists():
        return 0, ""
    result = subprocess.run([tidy, "-p", build_dir, "--quiet", entry["file"]], capture_output=True, text=True)
    output = result.stdout + result.stderr
    clean = result.returncode == 0 and not re.search(r": (warning|error):", output)
    if clean and key:
        cache.mkdir(parents=True, exist_ok=True)
        (cache / key).touch()
    return (0 if clean else 1), output


def main():
    tidy, build_dir, root, pattern, jobs, cache = sys.argv[1:]
    cache = pathlib.Path(cache)
    units = [e for e in json.load(open(os.path.join(build_dir, "compile_commands.json")))
             if re.match(pattern, e["file"])]
    version = subprocess.run([tidy, "--version"], capture_output=True, text=True).stdout
    salt = (version + pathlib.Path(root, ".clang-tidy").read_text()).encode()
    status = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(jobs)) as pool:
        for failed, output in pool.map(lambda e: lint(e, tidy, build_dir, root, salt, cache), units):
            status |= failed
            sys.stdout.write(output)
    return status


if __name__ == "__main__":
    sys.exit(main())
