#!/usr/bin/env python3
"""Checks the includes of every target against the CMake link lists.

    tools/check-includes.py BUILD_DIR

Reads BUILD_DIR/zv-targets.json (written when CMake configures the tree, see
cmake/ZVTargetManifest.cmake) and the sources and headers of every library,
test, benchmark and fuzz target, and fails when:
  - a file includes a header of a library its target does not link (directly
    or through the libraries it links). A target built in a library's folder
    (its tests, benchmarks, fuzz targets, test harness and stand-ins) may
    include that library's headers; test, benchmark and fuzz executables may
    include TestSupport/;
  - a file includes a private header (a detail/ folder) of another library;
  - two folders include each other, directly or round a longer loop (only the
    libraries count here: a test executable is a leaf that nothing links);
  - a library links a library of a folder added after its own in the top
    CMakeLists.txt ("each only links the ones above it").
A header's library is the one that offers the folder it is in (its PUBLIC or
INTERFACE include folder) or that folder's detail/. Includes of headers that
are not in the tree (system and third-party headers) are not checked.

Exit status 0 when every include is allowed, 1 otherwise.
"""
import argparse
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
HEADER_SUFFIXES = (".h", ".hpp", ".hxx", ".inc")
EXECUTABLE = "EXECUTABLE"
LIBRARIES = ("SHARED_LIBRARY", "STATIC_LIBRARY", "MODULE_LIBRARY", "INTERFACE_LIBRARY", "OBJECT_LIBRARY")


def strip_genex(items):
    """Plain values of a property: $<BUILD_INTERFACE:x> is x, other generator
    expressions are dropped."""
    out = []
    for item in items:
        m = re.fullmatch(r"\$<BUILD_INTERFACE:(.*)>", item)
        if m:
            out.append(m.group(1))
        elif not item.startswith("$<"):
            out.append(item)
    return out


class Project:
    def __init__(self, manifest):
        self.root = os.path.realpath(manifest["root"])
        self.test_support = os.path.join(self.root, "TestSupport")
        self.targets = {}
        self.folder_order = {}
        for t in manifest["targets"]:
            t["folder"] = os.path.realpath(t["folder"])
            for key in ("sources", "includes", "offers", "links"):
                t[key] = strip_genex(t[key])
            t["includes"] = [os.path.realpath(p) for p in t["includes"]]
            t["offers"] = [os.path.realpath(p) for p in t["offers"]]
            self.targets[t["name"]] = t
            self.folder_order.setdefault(t["folder"], len(self.folder_order))
        # The folders each library offers to its users.
        self.owner = {}
        self.problems = []
        for t in self.targets.values():
            if t["type"] not in LIBRARIES:
                continue
            for d in t["offers"]:
                if d in self.owner and self.owner[d] != t["name"]:
                    self.problems.append(f"{self.rel(d)} is offered by both {self.owner[d]} and {t['name']}")
                self.owner.setdefault(d, t["name"])

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def is_library(self, name):
        return name in self.targets and self.targets[name]["type"] in LIBRARIES

    def links(self, name):
        """The libraries of the project a target links, directly or not."""
        seen, stack = set(), [name]
        while stack:
            for link in self.targets[stack.pop()]["links"]:
                if self.is_library(link) and link not in seen:
                    seen.add(link)
                    stack.append(link)
        return seen

    def home(self, name):
        """The libraries built in the target's folder."""
        folder = self.targets[name]["folder"]
        return {n for n, t in self.targets.items() if t["folder"] == folder and t["type"] in LIBRARIES}

    def header_owner(self, path):
        """The library whose header path is, TestSupport, or None; and whether
        it is a private (detail/) header."""
        folder = os.path.dirname(path)
        if folder == self.test_support:
            return "TestSupport", False
        if folder in self.owner:
            return self.owner[folder], False
        parent, last = os.path.split(folder)
        if last == "detail" and parent in self.owner:
            return self.owner[parent], True
        return None, False

    def files(self, name):
        """The sources of a target, and the headers it owns: for a library,
        those in the folders it offers and their detail/; for an executable,
        those in its own include folders that no library offers (tests/)."""
        t = self.targets[name]
        files = [s for s in t["sources"] if s.startswith(self.root + os.sep) and os.path.isfile(s)]
        if t["type"] in LIBRARIES:
            folders = [d for d in t["offers"] if self.owner.get(d) == name]
            folders += [os.path.join(d, "detail") for d in folders]
        else:
            folders = [d for d in t["includes"] if d not in self.owner and d != self.test_support]
        for d in folders:
            if os.path.isdir(d):
                files += sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(HEADER_SUFFIXES))
        return files

    def search_path(self, name):
        """The folders the compiler searches for the target's includes."""
        dirs = list(self.targets[name]["includes"])
        for link in sorted(self.links(name)):
            dirs += [d for d in self.targets[link]["offers"] if d not in dirs]
        return dirs


def resolve(include, quoted, including_file, search_path, every_folder):
    """The file an include names, as the compiler finds it, and whether it
    was found; else the file it would be in some folder of the project that
    the target does not search, and False; else None."""
    if quoted:
        candidate = os.path.normpath(os.path.join(os.path.dirname(including_file), include))
        if os.path.isfile(candidate):
            return candidate, True
    for d in search_path:
        candidate = os.path.normpath(os.path.join(d, include))
        if os.path.isfile(candidate):
            return candidate, True
    for d in every_folder:
        candidate = os.path.normpath(os.path.join(d, include))
        if os.path.isfile(candidate):
            return candidate, False
    return None, False


def check(project):
    problems = list(project.problems)
    every_folder = sorted(set(project.owner) | {project.test_support})
    folder_edges = {}  # folder -> {folder: example}
    texts = {}
    for name, t in sorted(project.targets.items()):
        allowed = project.links(name) | project.home(name) | {name}
        executable = t["type"] == EXECUTABLE
        search_path = project.search_path(name)
        for path in project.files(name):
            if path not in texts:
                with open(path, encoding="utf-8", errors="replace") as f:
                    texts[path] = f.read()
            for m in INCLUDE.finditer(texts[path]):
                include, quoted = m.group(2), m.group(1) == '"'
                found, searched = resolve(include, quoted, path, search_path, every_folder)
                if found is None:
                    continue
                where = f"{project.rel(path)}: \"{include}\" ({name})"
                if not searched:
                    owner, _ = project.header_owner(found)
                    problems.append(f"{where}: {project.rel(found)} is not in the target's include path"
                                    f"{f' (library {owner})' if owner else ''}")
                    continue
                if os.path.dirname(found) == os.path.dirname(path) and "/" not in include:
                    continue  # a header beside the file
                owner, private = project.header_owner(found)
                if owner is None:
                    continue  # the target's own test headers
                if owner == "TestSupport":
                    if not executable:
                        problems.append(f"{where}: TestSupport/ is for test, benchmark and fuzz executables")
                    continue
                if owner not in allowed:
                    problems.append(f"{where}: includes a header of {owner}, which {name} does not link")
                elif private and owner not in project.home(name):
                    problems.append(f"{where}: {project.rel(found)} is private to {owner}")
                if not executable and owner != name:
                    a, b = t["folder"], project.targets[owner]["folder"]
                    if a != b:
                        folder_edges.setdefault(a, {}).setdefault(b, where)

    # No loop between folders: a depth-first walk finds every back edge.
    state = {}

    def walk(folder, trail):
        state[folder] = "open"
        for nxt in sorted(folder_edges.get(folder, {})):
            if state.get(nxt) == "open":
                loop = trail[trail.index(nxt):] + [nxt] if nxt in trail else [folder, nxt]
                chain = " -> ".join(project.rel(f) for f in loop)
                examples = "; ".join(folder_edges[x][y] for x, y in zip(loop, loop[1:]))
                problems.append(f"folders include each other: {chain} ({examples})")
            elif nxt not in state:
                walk(nxt, trail + [nxt])
        state[folder] = "done"

    for folder in sorted(folder_edges):
        if folder not in state:
            walk(folder, [folder])

    # Libraries link only libraries of folders added before their own.
    for name, t in sorted(project.targets.items()):
        if t["type"] not in LIBRARIES:
            continue
        for link in t["links"]:
            if project.is_library(link):
                mine, theirs = project.folder_order[t["folder"]], project.folder_order[project.targets[link]["folder"]]
                if theirs > mine:
                    problems.append(f"{name} ({project.rel(t['folder'])}) links {link}, "
                                    f"whose folder {project.rel(project.targets[link]['folder'])} is added after it")
    return problems, len(texts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    args = parser.parse_args()
    manifest_path = os.path.join(args.build_dir, "zv-targets.json")
    try:
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
    except OSError as e:
        print(f"check-includes: cannot read {manifest_path}: {e.strerror} (configure the tree first)",
              file=sys.stderr)
        return 1
    project = Project(manifest)
    problems, file_count = check(project)
    for p in problems:
        print(f"check-includes: {p}")
    print(f"check-includes: {file_count} files of {len(project.targets)} targets, "
          f"{len(problems)} problem{'s' if len(problems) != 1 else ''}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
