#!/usr/bin/env python3
"""The arrows of the house run one way. Each folder may include only the
folders below it; each part of the POSIX host only the parts its library
links (platform/posix/<part>/CMakeLists.txt), and the part itself; and
inside a folder no module (a header and its source) includes, through
others, one that includes it.

Layers, from the bottom: the core's own helpers and the interfaces at the
platform's root (core/, platform/*.h, which build freestanding together),
then sweep/, then app/; the platforms' implementations stand beside one
another on top and never include each other."""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
LINKS = re.compile(r"target_link_libraries\((voskarin_posix_\w+)\s+(?:PUBLIC|INTERFACE|PRIVATE)([^)]*)\)")
GENERATED = {"build_settings.h", "figure_width.h", "host_build.h"}

BOTTOM = {"core", "platform"}
MAY_USE = {
    "core": BOTTOM,
    "platform": BOTTOM,
    "sweep": BOTTOM | {"sweep"},
    "app": BOTTOM | {"sweep", "app"},
    "platform/host": BOTTOM | {"platform/host"},
    "platform/fake": BOTTOM | {"platform/host", "platform/fake"},
    "platform/dos": BOTTOM | {"app", "platform/dos"},
}


def folder_of(include):
    """The folder an include names: core, platform (the root), sweep, app,
    platform/host, platform/posix/<part>..."""
    parts = include.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "/".join(parts[:3]) if parts[1] == "posix" else "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else None


def posix_parts():
    """Each part of the POSIX host and the parts it may use, its links
    followed to their end."""
    base = os.path.join(ROOT, "platform", "posix")
    direct = {}
    for part in sorted(os.listdir(base)):
        lists = os.path.join(base, part, "CMakeLists.txt")
        if not os.path.isfile(lists):
            continue
        links = set()
        for _, names in LINKS.findall(open(lists).read()):
            links |= {name[len("voskarin_posix_"):] for name in names.split() if name.startswith("voskarin_posix_")}
        direct[part] = links
    closure = {}
    for part in direct:
        seen, todo = set(), [part]
        while todo:
            for used in direct.get(todo.pop(), ()):
                if used not in seen:
                    seen.add(used)
                    todo.append(used)
        closure[part] = seen | {part}
    return closure


def allowed_for(folder, parts):
    if folder in MAY_USE:
        return MAY_USE[folder]
    part = folder.split("/")[2]
    # The host's parts stand on the core and on the code hosts share; its
    # entry (run/) alone starts the core's run.
    allowed = BOTTOM | {"platform/host"} | {f"platform/posix/{used}" for used in parts.get(part, ())}
    if part == "run":
        allowed |= {"app"}
    return allowed


def module_of(path):
    """A source's module: its folder and its name without the ending, so
    that x.h and x.cpp are one."""
    return os.path.splitext(path)[0]


def cycles_inside_folders(includes):
    """Modules of one folder that include one another round in a circle:
    inside a folder too the arrows run one way. `includes` maps each
    module to the modules it includes."""
    faults, state = [], {}

    def visit(module, path):
        state[module] = "open"
        for used in sorted(includes.get(module, ())):
            if used == module or os.path.dirname(used) != os.path.dirname(module):
                continue
            if state.get(used) == "open":
                circle = path[path.index(used):] + [used]
                faults.append("a circle inside a folder: " + " -> ".join(circle))
            elif used not in state:
                visit(used, path + [used])
        state[module] = "done"

    for module in sorted(includes):
        if module not in state:
            visit(module, [module])
    return faults


def main():
    parts = posix_parts()
    faults = []
    includes = {}
    for folder_path, _, files in os.walk(ROOT):
        relative = os.path.relpath(folder_path, ROOT)
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(relative, name)
            folder = folder_of(path.replace(os.sep, "/"))
            if folder is None or not (folder in MAY_USE or folder.startswith("platform/posix/")):
                continue
            allowed = allowed_for(folder, parts)
            for include in INCLUDE.findall(open(os.path.join(ROOT, path), errors="replace").read()):
                includes.setdefault(module_of(path.replace(os.sep, "/")), set()).add(module_of(include))
                used = folder_of(include)
                if include in GENERATED or used is None or used == folder or used in allowed:
                    continue
                faults.append(f"{path}: includes {include}, which {folder} may not use")
    faults += cycles_inside_folders(includes)
    for fault in faults:
        print(fault)
    print(f"{len(faults)} arrows against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
