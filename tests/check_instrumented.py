#!/usr/bin/env python3
"""Fails unless every product source under src/ (core and gui) is compiled with FLAG in the
build whose compile_commands.json is given: a sanitizer or fuzz build that
instruments only the tests proves nothing about the product."""
import json
import pathlib
import shlex
import sys

build, flag = pathlib.Path(sys.argv[1]), sys.argv[2]
source_dir = pathlib.Path(__file__).resolve().parent.parent / "src"
commands = json.loads((build / "compile_commands.json").read_text())

seen = {}
for entry in commands:
    path = pathlib.Path(entry["directory"], entry["file"]).resolve()
    if source_dir not in path.parents:
        continue
    args = entry.get("arguments") or shlex.split(entry["command"])
    seen.setdefault(str(path.relative_to(source_dir)), []).append(any(a.startswith(flag) for a in args))

sources = sorted(str(p.relative_to(source_dir)) for p in source_dir.glob("**/*.cpp"))
missing = [s for s in sources if s not in seen]
bare = [s for s, flags in seen.items() if not all(flags)]
if missing or bare:
    for s in missing:
        print(f"src/{s}: no compile command in {build}")
    for s in sorted(bare):
        print(f"src/{s}: compiled without {flag}")
    sys.exit(1)
print(f"{len(sources)} product sources, every compile command with {flag}")
