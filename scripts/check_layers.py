#!/usr/bin/env python3
"""Rejects includes that point upward in the layer order of src/.

  app/                 the composition root: may include anything; nothing includes it
  ui/                  the widget layer: may include every subsystem, never app/
  subsystems           net/, play/, game/, builder/, replay/, voice/, tourney/, input/, update/:
                       may include each other, core/ and platform/, never ui/ or app/
  core/, platform/     include only core/ and platform/

QtWidgets headers are allowed only in the widget libraries (ui/ and app/). The reference server
(server/) and the stand-ins (testbed/) are GUI-free programs: they may share the launcher's
GUI-free code (the catalogue, the line framing, the game's command format) but never ui/ or app/.

Exit status 1 with one line per fault; 0 when the tree is clean.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SUBSYSTEMS = {"net", "play", "game", "builder", "replay", "voice", "tourney", "input", "update"}
WIDGETS = re.compile(r"^(QtWidgets/|Q(Application|MainWindow|Widget|Dialog|Label|PushButton|"
                     r"LineEdit|ComboBox|CheckBox|Layout|HBoxLayout|VBoxLayout|GridLayout|"
                     r"StackedWidget|ScrollArea|MessageBox|Frame|Slider|ProgressBar|TextEdit|"
                     r"PlainTextEdit|ToolButton|AbstractButton|ButtonGroup|GraphicsEffect|"
                     r"GraphicsOpacityEffect|Style|StyleOption|Menu|Action|TabBar|TabWidget|"
                     r"ListWidget|TableWidget|TreeWidget|SpinBox|SizePolicy|SpacerItem|"
                     r"FormLayout|SplitterHandle|Splitter|ScrollBar|RadioButton|GroupBox|"
                     r"TextBrowser|FileDialog|InputDialog|SystemTrayIcon|Shortcut)$)")


def layer_of(src_relative):
    top = src_relative.split("/", 1)[0]
    if top in ("app", "ui"):
        return top
    if top in ("core", "platform"):
        return "core"
    if top in SUBSYSTEMS:
        return "subsystem"
    return None


def faults_in(path, rel, area):
    faults = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            bracket, target = m.groups()
            where = f"{rel}:{number}: "
            if bracket == "<":
                if WIDGETS.match(target) and area not in ("app", "ui"):
                    faults.append(where + f"QtWidgets header <{target}> outside the widget libraries")
                continue
            target_layer = layer_of(target)
            if area in ("server", "testbed"):
                if target_layer in ("app", "ui"):
                    faults.append(where + f'"{target}" is a launcher window layer the {area} may not include')
                continue
            if target_layer == "app" and area != "app":
                faults.append(where + f'"{target}" includes the composition root')
            elif target_layer == "ui" and area not in ("app", "ui"):
                faults.append(where + f'"{target}" points up into the widget layer')
            elif target_layer == "subsystem" and area == "core":
                faults.append(where + f'"{target}" points up from the core into a subsystem')
    return faults


def main(argv):
    root = os.path.abspath(argv[1]) if len(argv) > 1 else ROOT
    faults = []
    for top in ("src", "server", "testbed"):
        base = os.path.join(root, top)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                rel = os.path.relpath(path, root)
                if top == "src":
                    area = layer_of(os.path.relpath(path, base))
                    if area is None:
                        continue
                else:
                    area = top
                faults += faults_in(path, rel, area)
    for fault in faults:
        print(fault)
    if faults:
        print(f"layer check: {len(faults)} upward include(s)")
        return 1
    print("layer check: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
