#!/usr/bin/env python3
"""Fails when a library includes a header of a library it does not link.

Reads every src/**/CMakeLists.txt for the vekr targets (add_library,
add_executable) and their vekr links (target_link_libraries, PUBLIC links
passed on to whoever links the target), then checks each #include "dir/..."
of every source in a target's folder against the folders the target may see:
its own and those of the targets it links, directly or through a PUBLIC link.
"""
import os
import re
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
src = os.path.normpath(os.path.join(root, "src"))

folder_of = {}   # target -> folder relative to src ("rules", "app/editor")
links = {}       # target -> list of (target, public)
for dirpath, _, files in os.walk(src):
    if "CMakeLists.txt" not in files:
        continue
    text = open(os.path.join(dirpath, "CMakeLists.txt")).read()
    here = os.path.relpath(dirpath, src)
    for kind, name, body in re.findall(r"add_(library|executable)\(\s*([\w-]+)([^)]*)\)", text):
        sources = re.findall(r"[\w/.-]+\.cpp", body)
        sub = os.path.dirname(sources[0]) if sources else ""
        folder_of[name] = os.path.normpath(os.path.join(here, sub)) if sub else here
        links.setdefault(name, [])
    for name, body in re.findall(r"target_link_libraries\(\s*([\w-]+)([^)]*)\)", text):
        public = True
        for word in body.split():
            if word in ("PUBLIC", "INTERFACE"):
                public = True
            elif word == "PRIVATE":
                public = False
            elif word.startswith("vekr_"):
                links.setdefault(name, []).append((word, public))

def passed_on(target, seen):
    """The targets whose headers a user of target sees through it."""
    result = {target}
    for other, public in links.get(target, []):
        if public and other not in seen:
            result |= passed_on(other, seen | {other})
    return result

folders = sorted(set(folder_of.values()), key=len, reverse=True)
failures = []
owned = {}
for target, folder in folder_of.items():
    visible = {target}
    for other, _ in links.get(target, []):
        visible |= passed_on(other, {other})
    allowed = {folder_of[t] for t in visible if t in folder_of}
    owned.setdefault(folder, set()).update(allowed)

for folder, allowed in owned.items():
    base = os.path.join(src, folder)
    for name in sorted(os.listdir(base)):
        if not name.endswith((".cpp", ".h")):
            continue
        for number, line in enumerate(open(os.path.join(base, name), errors="replace"), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m or "/" not in m.group(1):
                continue
            header = m.group(1)
            target_folder = next((f for f in folders if header.startswith(f + "/")), None)
            if target_folder is None or target_folder in allowed:
                continue
            failures.append(f"src/{folder}/{name}:{number}: includes {header}, but "
                            f"src/{folder} does not link the library of src/{target_folder}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
