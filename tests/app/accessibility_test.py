"""The program as a screen reader and a keyboard-only user meet it: the accessibility tree over
AT-SPI, keys sent through the X server. Runs under tests/support/under-a11y.sh.

    accessibility_test.py QUORVEL_BINARY [unittest arguments]
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

BINARY = None
TEXT = "first line\nsecond line\nthird\n"


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, timeout=15.0):
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            found = probe()
        except GLib.Error:
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def children(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield child


def find(node, test):
    if test(node):
        return node
    for child in children(node):
        found = find(child, test)
        if found is not None:
            return found
    return None


def named(role, name):
    return lambda n: n.get_role_name() == role and n.get_name() == name


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def focused(node):
    return node.get_state_set().contains(Atspi.StateType.FOCUSED)


def selected(node):
    return node.get_state_set().contains(Atspi.StateType.SELECTED)


def descendants(node):
    yield node
    for child in children(node):
        yield from descendants(child)


def inside(node, ancestor):
    while node is not None:
        if node == ancestor:
            return True
        node = node.get_parent()
    return False


def fresh_name(node):
    """The name as the program says it now, not as the client library last heard it."""
    node.clear_cache()
    return node.get_name()


# The program under test, whose event loop keys() waits for.
program_app = None


def settled():
    """Waits until the program has turned its event loop once: its answer to a call over the
    accessibility bus comes from the same thread that takes the keys sent before the call."""
    if program_app is not None:
        program_app.clear_cache()  # so that the name is asked of the program, not the cache
        program_app.get_name()
    pump()


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        settled()


class Program(unittest.TestCase):
    """Starts the program in a directory of its own holding the given files."""

    files = {}
    arguments = []

    def before_start(self):
        """What a client does before the program starts."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="quorvel-a11y-")
        self.addCleanup(self.dir.cleanup)
        runtime = os.path.join(self.dir.name, "runtime")
        os.mkdir(runtime, 0o700)
        self.work = os.path.join(self.dir.name, "work")
        os.mkdir(self.work)
        for name, make in self.files.items():
            make(os.path.join(self.work, name))
        # The cache of its own: a text kept when the program is stopped at the end goes there.
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                   XDG_CACHE_HOME=os.path.join(self.dir.name, "cache"))
        self.before_start()
        self.process = subprocess.Popen([BINARY, *self.arguments], cwd=self.work, env=env)
        self.addCleanup(self.stop)
        self.app = wait_for("the program in the accessibility tree", self.application)
        global program_app
        program_app = self.app
        self.window = wait_for("the main window", lambda: find(self.app, named("frame", "Quorvel")))
        # Without a window manager the window must be given the keyboard, as a manager would.
        wait_for("the window to take the keyboard", self.focus_window)

    def focus_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                               capture_output=True, text=True)
        windows = found.stdout.split()
        if not windows:
            return False
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], check=True)
        return True

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def application(self):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_process_id() == self.process.pid:
                return app
        return None

    def node(self, test, root=None):
        return find(root or self.window, test)

    def focused_objects(self):
        return [n for n in descendants(self.app) if focused(n)]

    def focus(self):
        """The control with the keyboard focus as (role, name); a list stands for its current item."""
        found = self.focused_objects()
        controls = {n for n in found if n.get_role_name() != "list item"}
        for item in (n for n in found if n.get_role_name() == "list item"):
            controls.add(item.get_parent())
        if len(controls) != 1:
            return None
        control = controls.pop()
        return control.get_role_name(), control.get_name()

    def focus_moves(self, key, before):
        keys(key)
        return wait_for(f"the focus to leave {before} on {key}", lambda: (now := self.focus()) and now != before
                        and now)

    def assert_one_focused(self, where):
        found = self.focused_objects()
        # A list with the focus reads as focused together with its current item, the object
        # a reader follows inside it; nothing else may.
        items = [n for n in found if n.get_role_name() == "list item"]
        rest = [n for n in found if n.get_role_name() != "list item"]
        described = [(n.get_role_name(), n.get_name()) for n in found]
        self.assertEqual(len(rest), 1, f"{where}: focused {described}")
        self.assertLessEqual(len(items), 1, f"{where}: focused {described}")
        if items:
            self.assertEqual(items[0].get_parent(), rest[0], f"{where}: focused {described}")

    def listed(self, count):
        """The file list once the browser's first read has filled it."""
        files = wait_for("the file list", lambda: self.node(named("list", "Files")))
        wait_for(f"{count} files listed", lambda: files.get_child_count() == count)
        return files

    def tab_to(self, test, limit=20):
        target = wait_for("the control", lambda: self.node(test))
        for _ in range(limit):
            if focused(target):
                return target
            before = self.focus()
            keys("Tab")
            # One key at a time: a busy program would otherwise take several at once and pass
            # the control by before it is seen to have the focus.
            deadline = time.monotonic() + 5
            while self.focus() == before and time.monotonic() < deadline:
                pump()
                time.sleep(0.05)
        self.fail(f"Tab never reached {target.get_role_name()} {target.get_name()!r}")


def write_text(path):
    with open(path, "w", encoding="utf-8") as f:
        f.write(TEXT)


def write_zip(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("alpha.txt", "alpha contents\n")
        archive.writestr("beta.txt", "beta contents\n")


class StatusLine(Program):
    def test_the_hint_follows_the_pointer_and_is_read_by_name(self):
        status = wait_for("the status line", lambda: self.node(named("status bar", "Status line")))
        hint = find(status, lambda n: n.get_description() == "Hint")
        clock = find(status, lambda n: n.get_description() == "Date and time")
        self.assertEqual(hint.get_role_name(), "label")
        self.assertTrue(clock.get_name(), "the clock box reads empty")
        run_box = self.node(named("text", "Run program"))
        box = run_box.get_extents(Atspi.CoordType.SCREEN)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2)],
                       check=True)
        wait_for("the run box's hint on the status line",
                 lambda: hint.get_name() == "Type in program to run then double click to execute")
        figures = self.node(named("panel", "Figures"))
        for name in ("Selected file size", "Disk size", "Free space"):
            self.assertIsNotNone(find(figures, named("text", name)), name)


class TextFile(Program):
    files = {"notes.txt": write_text}

    def test_tab_and_enter_open_the_file_and_the_text_reads_back(self):
        inserted = []
        listener = Atspi.EventListener.new(
            lambda event: event.source.get_name() == "Text" and inserted.append((event.detail1, event.any_data)))
        listener.register("object:text-changed:insert")
        self.addCleanup(listener.deregister, "object:text-changed:insert")

        files = self.tab_to(named("list", "Files"))
        keys("Return")
        editor = wait_for("the editor's text", lambda: self.node(
            lambda n: n.get_role_name() == "text" and n.get_name() == "Text" and showing(n)))
        self.assertIn("Text", editor.get_interfaces(), "the editor has no text interface")
        text = Atspi.Text
        wait_for("the text in the editor", lambda: text.get_character_count(editor) == len(TEXT))
        self.assertEqual(text.get_text(editor, 0, -1), TEXT)
        line = text.get_text_at_offset(editor, 13, Atspi.TextBoundaryType.LINE_START)
        self.assertEqual((line.content, line.start_offset, line.end_offset), ("second line\n", 11, 23))
        self.assertEqual(text.get_caret_offset(editor), 0)
        self.assertTrue(focused(editor))
        self.assertEqual(files.get_name(), "Files")

        # The indicators, read by their names as the captions change.
        top = self.window
        wait_for("Line Count", lambda: find(top, named("label", "Line Count: 4")))
        keys("Down", "End")
        wait_for("the caret's line and column", lambda: find(top, named("label", "Line Number: 2"))
                 and find(top, named("label", "Column: 11")))
        keys("x")
        wait_for("the typed character", lambda: text.get_text(editor, 22, 23) == "x")
        self.assertEqual(text.get_caret_offset(editor), 23)
        # One small event tells the edit (the bridge may pass it on more than once): the
        # offset in characters and the character, never the text around it.
        wait_for("the insertion event", lambda: inserted)
        self.assertEqual(set(inserted), {(22, "x")})
        wait_for("Column", lambda: find(top, named("label", "Column: 12")))


class Archive(Program):
    files = {"pack.zip": write_zip}

    def test_an_entry_is_picked_and_extracted_with_the_keyboard_alone(self):
        self.tab_to(named("list", "Files"))
        keys("Return")
        zip_window = wait_for("the zip window", lambda: find(self.app, named("dialog", "Quorvel - Zip Utility")))
        source = wait_for("the source list", lambda: find(zip_window, named("list", "Source list")))
        destination = find(zip_window, named("list", "Destination list"))
        wait_for("the listing", lambda: source.get_child_count() == 2)
        for button in ("Include", "Include all", "Exclude all", "Exclude"):
            self.assertIsNotNone(find(zip_window, named("push button", button)), button)
        self.assertTrue(focused(source) or self.tab_to_in(zip_window, source))
        keys("Down", "Return")  # the second entry
        wait_for("the entry in the destination list", lambda: destination.get_child_count() == 1)
        self.assertTrue(destination.get_child_at_index(0).get_name().endswith("beta.txt"))
        keys("shift+F1")
        wait_for("the confirmation", lambda: find(self.app, lambda n: n.get_role_name() == "alert" and showing(n)))
        keys("alt+y")
        wait_for("the extracted entry", lambda: os.path.exists(os.path.join(self.work, "beta.txt")))
        wait_for("the outcome", lambda: find(self.app, lambda n: n.get_role_name() == "label"
                                             and n.get_name() == "Unzip success" and showing(n)))
        keys("Return")
        with open(os.path.join(self.work, "beta.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "beta contents\n")
        self.assertFalse(os.path.exists(os.path.join(self.work, "alpha.txt")))
        keys("Escape")
        wait_for("the zip window to close", lambda: not showing(zip_window))

    def open_zip(self):
        self.listed(1)
        self.tab_to(named("list", "Files"))
        keys("Return")
        zip_window = wait_for("the zip window", lambda: find(self.app, named("dialog", "Quorvel - Zip Utility")))
        source = wait_for("the source list", lambda: find(zip_window, named("list", "Source list")))
        wait_for("the listing", lambda: source.get_child_count() == 2)
        wait_for("the source list's focus", lambda: focused(source))
        return zip_window, source

    def test_the_directory_panel_holds_the_focus_while_open(self):
        zip_window, source = self.open_zip()
        panel = find(zip_window, lambda n: n.get_name() == "Target directory")
        keys("alt+o", "c")
        wait_for("the panel", lambda: showing(panel))
        wait_for("the focus inside the panel", lambda: self.focus() and all(
            inside(n, panel) for n in self.focused_objects()))
        for key in ["Tab"] * 5 + ["shift+Tab"] * 5:
            before = self.focus()
            self.focus_moves(key, before)
            outside = [(n.get_role_name(), n.get_name()) for n in self.focused_objects() if not inside(n, panel)]
            self.assertEqual(outside, [], f"{key} left the panel")
        keys("Escape")
        wait_for("the panel to close", lambda: not showing(panel))
        wait_for("the focus back in the source list", lambda: self.focus() == ("list", "Source list"))

    def test_only_what_has_the_focus_reads_as_focused(self):
        self.tab_to(named("list", "Current directory"))
        self.assert_one_focused("the directory list")
        self.tab_to(named("list", "Files"))
        self.assert_one_focused("the file list")
        zip_window, source = self.open_zip()
        self.assert_one_focused("the zip window")
        keys("Escape")
        wait_for("the zip window to close", lambda: not showing(zip_window))
        self.focus_window()  # what a window manager does when a dialog closes
        wait_for("the file list's focus", lambda: self.focus() == ("list", "Files"))
        self.assert_one_focused("after the zip window")
        self.tab_to(named("text", "Run program"))
        self.assert_one_focused("the run box")

    def tab_to_in(self, root, target, limit=10):
        for _ in range(limit):
            if focused(target):
                return True
            keys("Tab")
        return False


def write_bmp(path, width=640, height=480):
    row = bytes([40, 80, 160]) * width  # a multiple of four bytes: no padding
    pixels = row * height
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0))
        f.write(pixels)


class Keyboard(Program):
    files = {"notes.txt": write_text}

    def open_editor(self):
        self.listed(1)
        self.tab_to(named("list", "Files"))
        keys("Return")
        self.editor = wait_for("the editor", lambda: self.node(
            lambda n: n.get_role_name() == "text" and n.get_name() == "Text" and showing(n)))
        wait_for("the editor to take the focus", lambda: self.focus() == ("text", "Text"))

    def walk(self, forward):
        """One round of the Tab cycle from the run box; in the editor Tab types, Ctrl+Tab moves on."""
        start = ("text", "Run program")
        self.focus_moves_to(start)
        seen = [start]
        for _ in range(30):
            key = "Tab" if forward else "shift+Tab"
            if seen[-1] == ("text", "Text"):
                key = "ctrl+" + key
            now = self.focus_moves(key, seen[-1])
            if now == start:
                return seen
            seen.append(now)
        self.fail(f"Tab never came back to the run box: {seen}")

    def steps(self, key, count):
        seen = [self.focus()]
        for _ in range(count):
            seen.append(self.focus_moves(key, seen[-1]))
        return seen[1:]

    def focus_moves_to(self, target, limit=30):
        for _ in range(limit):
            if self.focus() == target:
                return
            keys("ctrl+Tab" if self.focus() == ("text", "Text") else "Tab")
        self.fail(f"never reached {target}")

    def test_tab_goes_round_one_cycle_the_same_both_ways(self):
        self.open_editor()
        forward = self.walk(True)
        self.assertEqual(forward[:5], [("text", "Run program"), ("list", "Current directory"),
                                       ("combo box", "Drive"), ("list", "Files"), ("text", "Text")])
        self.assertIn(("push button", "Goto"), forward)
        self.assertEqual(forward[-1], ("push button", "Goto"), "Tab from the last button goes back to the run box")
        backward = self.walk(False)
        self.assertEqual(backward, forward[:1] + forward[:0:-1])
        self.assertNotIn("\t", Atspi.Text.get_text(self.editor, 0, -1), "Ctrl+Tab typed a tab")
        description = self.editor.get_description()
        self.assertIn("Ctrl+Tab", description)
        self.assertIn("F6", description)

    def test_f6_steps_through_the_regions(self):
        self.open_editor()
        # Run box, browser, viewing area, editor buttons; each entered where the focus last was.
        self.assertEqual(self.steps("F6", 4), [("push button", "New"), ("text", "Run program"),
                                               ("list", "Files"), ("text", "Text")])
        self.assertEqual(self.steps("shift+F6", 4), [("list", "Files"), ("text", "Run program"),
                                                     ("push button", "New"), ("text", "Text")])

    def test_f10_opens_the_menu_bar_and_escape_closes_it(self):
        self.tab_to(named("list", "Files"))
        bar = self.node(lambda n: n.get_role_name() == "menu bar")
        exit_item = find(find(bar, named("menu item", "Files")), named("menu item", "Exit"))
        keys("F10")
        wait_for("the Files menu to drop down", lambda: showing(exit_item))
        keys("Escape", "Escape")
        wait_for("the menu to close", lambda: not showing(exit_item))
        wait_for("the focus back in the file list", lambda: self.focus() == ("list", "Files"))


class Picture(Program):
    files = {"pic.bmp": write_bmp, "zz.txt": write_text}

    def open_picture(self):
        self.listed(2)
        self.tab_to(named("list", "Files"))
        keys("Return")
        return wait_for("the picture's name", lambda: self.node(named("image", "pic.bmp, 640 × 480")))

    def test_the_picture_pane_is_an_image_named_by_its_file_and_size(self):
        pane = wait_for("the empty pane", lambda: self.node(lambda n: n.get_role_name() == "image"))
        self.assertEqual(pane.get_name(), "No picture")
        self.open_picture()

    def test_full_screen_gives_the_picture_the_focus_and_escape_gives_it_back(self):
        pane = self.open_picture()
        files = self.node(named("list", "Files"))
        hint = find(self.node(named("status bar", "Status line")), lambda n: n.get_description() == "Hint")
        keys("F11")
        wait_for("the file list to go", lambda: not showing(files))
        wait_for("the picture to take the focus", lambda: focused(pane))
        self.assert_one_focused("full screen")
        wait_for("the full screen hint", lambda: fresh_name(hint) == "Press Escape to return to normal view")
        # The hidden file list would open the next file.
        keys("Down", "Return")
        pump()
        self.assertTrue(focused(pane))
        self.assertIsNone(self.node(lambda n: n.get_name() == "Text" and showing(n)), "the text file was opened")
        keys("Escape")
        wait_for("the file list back", lambda: showing(files) and self.focus() == ("list", "Files"))
        self.assertNotEqual(fresh_name(hint), "Press Escape to return to normal view")
        self.assertEqual(pane.get_name(), "pic.bmp, 640 × 480")


class Browser(Program):
    def test_the_drive_box_is_named_drive_and_holds_the_drive_as_its_value(self):
        box = wait_for("the drive box", lambda: self.node(lambda n: n.get_role_name() == "combo box"))
        self.assertEqual(box.get_name(), "Drive")
        self.assertEqual(box.get_description(), "Current drive")
        drives = [n for n in descendants(box) if n.get_role_name() == "list item"]
        chosen = [n.get_name() for n in drives if selected(n)]
        self.assertEqual(len(chosen), 1, [n.get_name() for n in drives])
        self.assertTrue(chosen[0].endswith("/") or " /" in chosen[0], chosen)

    def test_the_clock_is_a_label_whose_ticks_are_not_announced(self):
        status = wait_for("the status line", lambda: self.node(named("status bar", "Status line")))
        clock = find(status, lambda n: n.get_description() == "Date and time")
        heard = []
        listener = Atspi.EventListener.new(lambda event: heard.append(event.source))
        listener.register("object:property-change:accessible-name")
        self.addCleanup(listener.deregister, "object:property-change:accessible-name")
        first = fresh_name(clock)
        wait_for("the clock to tick", lambda: fresh_name(clock) != first, timeout=5)
        wait_for("a second tick", lambda: fresh_name(clock) not in (first, ""), timeout=5)
        pump()
        self.assertEqual(clock.get_role_name(), "label")
        self.assertNotIn(clock, heard, "the clock's ticks are announced")
        self.assertNotIn(status, heard, "the status line's name changes with the clock")
        for attributes in (clock.get_attributes() or {}, status.get_attributes() or {}):
            self.assertFalse({"live", "container-live"} & set(attributes), attributes)


class ListenOnly(Program):
    """A client that only listens (a braille driver, a logger) and never reads the editor."""
    files = {"notes.txt": write_text}
    arguments = ["notes.txt"]

    def before_start(self):
        self.heard = []
        self.listener = Atspi.EventListener.new(
            lambda event: self.heard.append((event.type, event.detail1, event.any_data)))
        for kind in ("object:text-changed:insert", "object:text-caret-moved"):
            self.listener.register(kind)
            self.addCleanup(self.listener.deregister, kind)

    def test_the_first_keystrokes_are_heard(self):
        # The banner panel comes before the viewing area: the search never reaches the editor.
        banner = wait_for("the banner", lambda: self.node(
            lambda n: n.get_role_name() == "label" and n.get_name().startswith("Quorvel for Windows")))
        wait_for("the text loaded", lambda: find(banner, named("label", "Line Count: 4")))
        keys("End", "x")
        wait_for("the caret at the end of the first line", lambda: ("object:text-caret-moved", 10, None) in [
            (t, d, None) for t, d, _ in self.heard])
        wait_for("the typed character", lambda: ("object:text-changed:insert", 10, "x") in self.heard)
        wait_for("the caret after it", lambda: ("object:text-caret-moved", 11, None) in [
            (t, d, None) for t, d, _ in self.heard])


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
