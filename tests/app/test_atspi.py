#!/usr/bin/env python3
"""The real program as a screen reader meets it, over AT-SPI.

Run by ctest under tools/test.sh (an X server) on a session bus of its own
(tools/with_session_bus.sh), which starts the accessibility bus and registry of at-spi2-core
on demand. Argument: the program. Each run gets a temporary HOME.
"""

import math
import re
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def write_wav(path, seconds):
    rate = 16000
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            frames += struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / rate)))
        out.writeframes(bytes(frames))


def walk(obj, depth=0):
    if obj is None or depth > 40:
        return
    yield obj
    try:
        count = obj.childCount
    except Exception:
        return
    # A table lists its cells as children; a few rows are enough to reach everything else.
    for i in range(min(count, 400)):
        try:
            child = obj.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def has_state(obj, state):
    try:
        return obj.getState().contains(state)
    except Exception:
        return False


class Program:
    def __init__(self, binary, home, folder):
        env = dict(os.environ)
        env.update({"HOME": home, "QT_QPA_PLATFORM": "xcb",
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_CACHE_HOME", None)
        self.process = subprocess.Popen([binary, folder], env=env, cwd=home,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.app = None
        self.window = None

    def find(self, pyatspi, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app and app.get_process_id() == self.process.pid and app.childCount:
                        self.app = app
                        return self.objects_named("Dictées")
                except Exception:
                    pass
            time.sleep(0.3)
        return []

    def x_window(self):
        if self.window is None:
            out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                  str(self.process.pid)], capture_output=True, text=True,
                                 timeout=30).stdout.split()
            self.window = out[0] if out else ""
        return self.window

    def keys(self, *keys, pause=0.15):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.x_window()], timeout=10)
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], timeout=10)
            time.sleep(pause)

    def objects(self):
        return list(walk(self.app))

    def objects_named(self, name):
        return [o for o in self.objects() if o.name == name]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def statuses(pyatspi, table):
    t = table.queryTable()
    return [t.getAccessibleAt(row, 7).name for row in range(t.nRows)]


def focused(program, pyatspi):
    return [o for o in program.objects() if has_state(o, pyatspi.STATE_FOCUSED)]


def run(binary, mark_on_play):
    import pyatspi

    item_roles = {pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TREE_ITEM,
                  pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_TABLE_COLUMN_HEADER,
                  pyatspi.ROLE_TABLE_ROW_HEADER, pyatspi.ROLE_COLUMN_HEADER}
    home = tempfile.mkdtemp(prefix="quillory-atspi-", suffix="_home")
    program = None
    try:
        folder = os.path.join(home, "dictees")
        os.makedirs(folder)
        names = ["a%d.wav" % i for i in range(1, 6)]
        for name in names:
            write_wav(os.path.join(folder, name), 6)
        with open(os.path.join(folder, "broken.wav"), "wb") as broken:
            broken.write(b"not a sound " * 400)
        if mark_on_play:
            os.makedirs(os.path.join(home, ".config", "Quillory"))
            with open(os.path.join(home, ".config", "Quillory", "settings.json"), "w") as f:
                f.write('{"general": {"mark_on_play": true}}\n')

        program = Program(binary, home, folder)
        tables = program.find(pyatspi)
        if not tables:
            fail("the program's table named \"Dictées\" never showed on the accessibility bus")
        table = tables[0]
        rows = table.queryTable().nRows
        if rows != 6:
            fail("the table lists %d rows, not 6" % rows)
        before = statuses(pyatspi, table)
        if before != ["À faire"] * 6:
            fail("unexpected statuses at start: %r" % before)

        # The pedal's state can be read.
        if not any((o.name or "").startswith("\U0001F9B6 Pédalier") for o in program.objects()):
            fail("the pedal's state is not reachable")

        # Every control the keyboard reaches is named with words.
        controls = [o for o in program.objects()
                    if has_state(o, pyatspi.STATE_FOCUSABLE) and has_state(o, pyatspi.STATE_SHOWING)
                    and o.getRole() not in item_roles]
        if len(controls) < 20:
            fail("only %d focusable controls found" % len(controls))
        unnamed = [(o.getRoleName(), o.name) for o in controls
                   if not any(c.isalpha() for c in (o.name or ""))]
        if unnamed:
            fail("focusable objects without a name in words: %r" % unnamed)

        def control_focused():
            return [o for o in focused(program, pyatspi) if o.getRole() not in item_roles]

        def tab_to(target):
            program.keys()
            for _ in range(len(controls) + 2):
                if has_state(target, pyatspi.STATE_FOCUSED):
                    return
                program.keys("Tab", pause=0.1)
            fail("Tab never reached %r" % target.name)

        # Tab reaches the table and leaves it at the next press.
        tab_to(table)
        program.keys("Tab")
        left_for = control_focused()
        if has_state(table, pyatspi.STATE_FOCUSED) or not left_for:
            fail("Tab did not leave the table")

        # A Tab pass over every control changes no status.
        program.keys(*(["Tab"] * (len(controls) + 2)), pause=0.08)
        after_tab = statuses(pyatspi, table)
        if after_tab != before:
            fail("a Tab pass changed statuses: %r" % after_tab)

        # An arrow pass over all rows: with marking on play only, nothing changes.
        tab_to(table)
        program.keys(*(["Down"] * (rows + 1)), pause=0.3)
        after_arrows = statuses(pyatspi, table)
        if mark_on_play:
            if after_arrows != before:
                fail("an arrow pass changed statuses: %r" % after_arrows)
        elif after_arrows.count("En cours") < rows - 1:
            fail("an arrow pass did not mark the rows passed: %r" % after_arrows)

        # The last row, the broken file, was picked: its message is the waveform's description.
        views = program.objects_named("Forme d'onde")
        if not views:
            fail("no object named \"Forme d'onde\"")
        deadline = time.time() + 10
        while ("n'est pas un fichier audio lisible" not in (views[0].description or "")
               and time.time() < deadline):
            time.sleep(0.2)
        if "« broken.wav » n'est pas un fichier audio lisible" not in views[0].description:
            fail("the broken file's message is not reachable: %r" % views[0].description)

        if mark_on_play:
            # Playing a record marks it, and the position is told at most once a second.
            program.keys("Up", pause=0.5)
            sliders = program.objects_named("Position de lecture")
            if not sliders:
                fail("no slider named \"Position de lecture\"")
            told = []

            def on_value(event):
                if event.source == sliders[0]:
                    told.append(time.time())

            pyatspi.Registry.registerEventListener(on_value,
                                                   "object:property-change:accessible-value")
            program.keys("space", pause=0)
            from gi.repository import GLib
            loop = GLib.MainLoop()
            GLib.timeout_add(4000, loop.quit)
            loop.run()
            pyatspi.Registry.deregisterEventListener(on_value,
                                                     "object:property-change:accessible-value")
            marked = statuses(pyatspi, table)
            if marked.count("En cours") != 1:
                fail("playing did not mark the one record played: %r" % marked)
            value = sliders[0].queryValue().currentValue
            if value <= 0:
                fail("the position slider did not move while playing")
            if len(told) > 5:
                fail("%d position events in 4 s of playback" % len(told))
            # The position in words, as the description the screen reader reads.
            if not re.fullmatch(r"\d\d:\d\d sur 00:06", sliders[0].description or ""):
                fail("the position is not told as a time: %r" % sliders[0].description)
        print("PASS: %s" % ("marking on play" if mark_on_play else "marking on pick"), flush=True)
    finally:
        if program:
            program.stop()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        fail("usage: test_atspi.py PROGRAM")
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("SKIP: no X server or no xdotool; run through tools/test.sh", flush=True)
        return SKIP
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        print("SKIP: python3-pyatspi is not installed", flush=True)
        return SKIP
    for mark_on_play in (True, False):
        run(sys.argv[1], mark_on_play)
    return 0


if __name__ == "__main__":
    sys.exit(main())
