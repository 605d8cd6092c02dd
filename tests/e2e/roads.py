#!/usr/bin/python3
"""The real program driven end to end under a virtual X server, one road a run:

  main     a newcomer's session: the window drawn; one acquisition, a loop and its stop from the
           sidebar; the trigger level changed on the trigger page, and the trace moves; the
           record length changed and applied while looping; the records saved as raw
           data with its description, CSV and MAT and read back; the raw pair loaded in a viewer;
           acquired to a file and loaded back
  system   two single-board systems and a sync device: both boards dragged onto the device, the
           system created through the sync connection wizard, acquired on, and released
  failure  a board call that fails at the start of an acquisition: the "Acquisition Stopped" box
           names it; started again without the fault, the program acquires
  exit     File > Exit (Ctrl+Q) ends the program and writes its configuration (the time it took
           is printed, a figure: only a hang of two minutes fails)

Usage: roads.py <road> --program <the pelorin executable>
"""

import csv
import glob
import json
import os
import re
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Box, StepFailed, run_road  # noqa: E402

MAIN_TITLE = r"- Pelorin"
RECORD_LENGTH = 4096
BUFFERS = 3

# The menus, in the menu bar's order, and their entries in order.
MENUS = {
    "File": ["Save Data", "Load Data", "Exit"],
    "View": ["Hide settings sidebar"],
    "Configure": ["System...", "Acquire...", "Trigger...", "Clock..."],
    "Tools": ["Benchmarks...", "Power monitor", "Spectrum information", "Acquire to file", "Stream to memory"],
}


def menu(desktop, window, menu_title, entry):
    titles = list(MENUS)
    desktop.menu(window, titles.index(menu_title), MENUS[menu_title].index(entry), entry)


class Sidebar:
    """The main window's sidebar buttons, found in a screenshot: the Acquire group's title read,
    and the green start icons below it (the loop start first, then the single start); the stop
    button is the next one along at the same spacing."""

    def __init__(self, desktop, window):
        self.desktop = desktop
        self.window = window
        geometry = desktop.geometry(window)
        right_part = Box(geometry.x + geometry.w // 2, geometry.y, geometry.w // 2, geometry.h // 3)
        words = [w for w in desktop.words(right_part) if w.text == "Acquire"]
        if not words:
            raise StepFailed("the sidebar's Acquire group is not in the window")
        title = words[0].box
        image = desktop.screen()
        band = Box(title.x - 10, title.bottom, geometry.right - title.x + 10, 5 * title.h)
        part = image[band.y:band.bottom, band.x:band.right].astype(np.int16)
        green = (part[:, :, 1] > 130) & (part[:, :, 0] < 120) & (part[:, :, 2] < 120)
        columns = np.flatnonzero(green.any(axis=0))
        groups = np.split(columns, np.flatnonzero(np.diff(columns) > 4) + 1) if columns.size else []
        if len(groups) < 2:
            desktop.shoot("sidebar without start icons")
            raise StepFailed("the sidebar's start buttons are not found")
        centres = []
        for group in groups[:2]:
            rows = np.flatnonzero(green[:, group].any(axis=1))
            centres.append((band.x + int(group.mean()), band.y + int(rows.mean())))
        self.loop, self.start = centres
        self.stop = (2 * self.start[0] - self.loop[0], self.start[1])
        # Left of the sidebar, below the heads-up display and above the time axis: the graph.
        self.graph = Box(geometry.x + geometry.w // 20, geometry.y + geometry.h // 8,
                         title.x - 30 - geometry.x - geometry.w // 20, geometry.h * 3 // 4)
        self.hud = Box(geometry.x, geometry.y, title.x - 20 - geometry.x, geometry.h // 12)

    def press(self, button):
        self.desktop.click(*getattr(self, button))


def graph_changes(desktop, sidebar, before, what, seconds=60, pixels=20):
    """Waits until the graph differs from a screenshot by more than a few pixels; returns the new one."""
    def changed():
        now = desktop.screen()
        return now if desktop.differing_pixels(before, now, sidebar.graph) > pixels else None

    return desktop.wait_until(what, changed, seconds, every=0.3)


def graph_still(desktop, sidebar, what, seconds=60):
    """Waits until two screenshots a second apart show the same graph."""
    last = [desktop.screen()]

    def still():
        time.sleep(1)
        now = desktop.screen()
        same = desktop.differing_pixels(last[0], now, sidebar.graph) == 0
        last[0] = now
        return now if same else None

    return desktop.wait_until(what, still, seconds, every=0)


def hud_text(desktop, sidebar, beside=None):
    """The heads-up display's words run together, left of a window that covers part of it."""
    hud = sidebar.hud
    if beside is not None:
        cover = desktop.geometry(beside)
        if cover.x > hud.x:
            hud = Box(hud.x, hud.y, min(hud.w, cover.x - hud.x), hud.h)
    return "".join(w.text for w in desktop.words(hud, by_rows=True, scale=3))


def field_beside(image, box, right, enabled=True):
    """A point inside the field on the row of a label's box: past the first edge to the right of
    the label (where the window's ground, taken just right of the label, ends), a few pixels in.
    An enabled text field is white inside: with enabled, the first run of white columns instead.
    None when there is no such field."""
    band = image[box.y - 3:box.bottom + 3, box.right + 2:right].astype(np.int16)
    if enabled:
        inside = (band >= 250).all(axis=2).any(axis=0)
        for x in range(len(inside) - 12):
            if inside[x:x + 12].all():
                return (box.right + 2 + x + 8, box.cy)
        return None
    ground = band[:, 0]
    edges = np.flatnonzero((np.abs(band - ground[:, None, :]).max(axis=2) > 30).any(axis=0))
    return (box.right + 2 + int(edges[0]) + 12, box.cy) if edges.size else None


def fields_of(desktop, window, labels, lists=()):
    """The fields right of the labels (and the lists right of those in lists), all found in one
    screenshot before any is typed into: a selected field beside a label hides the label from
    the reader."""
    wanted = list(labels) + list(lists)
    tries = [0]

    def read():
        tries[0] += 1
        geometry = desktop.geometry(window)
        image = desktop.screen()
        words = desktop.words(geometry, image, scale=2 + tries[0] % 2)
        boxes = {label: desktop.phrase(words, label) for label in wanted}
        if None in boxes.values():
            return None
        points = {label: field_beside(image, boxes[label], geometry.right, label not in lists) for label in wanted}
        return points if None not in points.values() else None

    try:
        return desktop.wait_until(f"the fields right of {wanted} in \"{desktop.title(window)}\"", read, 60, every=0.5)
    except StepFailed:
        desktop.shoot("fields not found")
        raise


def set_fields(desktop, window, values, lists=()):
    """Types each value into the field right of its label (everything in it replaced), Tab after
    each; returns the points of the lists named, found at the same time."""
    points = fields_of(desktop, window, values, lists)
    for label, text in values.items():
        desktop.click(*points[label])
        desktop.keys(window, "ctrl+a")
        desktop.type(window, text)
        desktop.keys(window, "Tab")
    return points


def choose_in_list(desktop, window, label, entry):
    """Opens the list right of the label with a click and clicks its entry, read on the screen."""
    desktop.click(*fields_of(desktop, window, [], [label])[label])
    page = desktop.geometry(window)
    area = Box(page.x, page.y, min(1280 - page.x, page.w + 300), 800 - page.y)
    found = desktop.wait_until(f'"{entry}" in the list right of "{label}"',
                               lambda: desktop.phrase(desktop.words(area), entry, last=True), 60, every=0.5)
    desktop.shoot(f"list {entry}")
    desktop.click(found.cx, found.cy)
    desktop.find_text(window, entry)  # the list closed on it


def press_button(desktop, window, text):
    """Clicks the button of that text: the last place the text is read at, as buttons come below
    and to the right of the texts that may name them."""
    box = desktop.find_text(window, text, last=True)
    desktop.click(box.cx, box.cy)


def stable_size(path, seconds_stable=1.0):
    """The file's size once it is above 0 and has not changed for a while, else None."""
    try:
        first = os.path.getsize(path)
    except OSError:
        return None
    if first == 0:
        return None
    time.sleep(seconds_stable)
    try:
        return first if os.path.getsize(path) == first else None
    except OSError:
        return None


def find_key(tree, key):
    """Every value of the key anywhere in a JSON tree."""
    found = []
    if isinstance(tree, dict):
        for k, v in tree.items():
            if k == key:
                found.append(v)
            found += find_key(v, key)
    elif isinstance(tree, list):
        for v in tree:
            found += find_key(v, key)
    return found


def check_raw_pair(description_path, buffers=None):
    """The description names its data file, holds the record length and its buffer count matches
    the data file's size; returns the description."""
    with open(description_path) as f:
        description = json.load(f)
    frame = description.get("frame_config") or description
    lengths = set(find_key(frame, "record_length"))
    if lengths != {RECORD_LENGTH}:
        raise StepFailed(f"{description_path}: record lengths {lengths}, not {RECORD_LENGTH}")
    data = os.path.join(os.path.dirname(description_path), frame["binary_data_file"])
    size = os.path.getsize(data)
    count = frame["buffer_count"]
    if buffers is not None and count != buffers:
        raise StepFailed(f"{description_path}: {count} buffers described, not {buffers}")
    if count == 0 or size == 0 or size % count != 0 or (size // count) % RECORD_LENGTH != 0:
        raise StepFailed(f"{data}: {size} bytes for {count} buffers of records of {RECORD_LENGTH} samples")
    return description


def save_data(desktop, main, folder, name, format_downs, format_words):
    """File > Save Data: the name and the folder typed, the format chosen with the arrow keys from
    the first one (its text read back), Save; waits for the "Done" box and answers it."""
    before = desktop.windows("^Save Records$")
    menu(desktop, main, "File", "Save Data")
    dialog = desktop.wait_until('the "Save Records" window', lambda: [w for w in desktop.windows("^Save Records$")
                                                                       if w not in before])[0]
    points = set_fields(desktop, dialog, {"File name": name, "Directory": folder}, ["Format"])
    desktop.click(*points["Format"])  # opens the list; Escape closes it again on the current entry
    desktop.keys(dialog, "Escape")
    desktop.keys(dialog, "Home", *(["Down"] * format_downs))
    desktop.find_text(dialog, format_words)
    desktop.shoot(f"{name} dialog")
    press_button(desktop, dialog, "Save")
    desktop.gone(dialog)
    done = desktop.window("^Save Records$")
    desktop.find_text(done, "Done")
    desktop.keys(done, "Return")
    desktop.gone(done)


def load_data(desktop, main, path):
    """File > Load Data: the path typed into the file dialog; waits for the viewer, keeps its
    picture and closes it as a window manager would."""
    menu(desktop, main, "File", "Load Data")
    chooser = desktop.window("^Load Data file$")
    desktop.keys(chooser, "ctrl+a")
    desktop.type(chooser, path)
    desktop.keys(chooser, "Return")
    desktop.gone(chooser)
    viewer = desktop.window("Data viewer - ", seconds=120)
    # The viewer draws its records once they are read, and the loading box is gone: traces in
    # its graph, and its own sidebar (the signal section without the Acquire group), not what
    # the screen showed there before the viewer drew itself.
    def drawn():
        if desktop.others(main, viewer):
            return None
        image = desktop.screen()
        g = desktop.geometry(viewer)
        graph = Box(g.x + g.w // 20, g.y + g.h // 8, g.w * 2 // 3, g.h * 3 // 4)
        if int(desktop.coloured(image[graph.y:graph.bottom, graph.x:graph.right]).sum()) < 200:
            return None
        sidebar = [w.text for w in desktop.words(Box(g.x + g.w * 2 // 3, g.y, g.w // 3, g.h // 3), image)]
        return image if "Signal" in sidebar and "Acquire" not in sidebar else None

    desktop.shoot("viewer", desktop.wait_until("the viewer's traces", drawn, 120, every=0.5))
    desktop.close_window(viewer)
    desktop.gone(viewer)


def road_main(desktop):
    with desktop.step("1 start"):
        main, sidebar = start_and_wait(desktop, os.path.join(desktop.work, "user"))

    with desktop.step("2 acquire"):
        idle = desktop.screen()
        sidebar.press("start")
        first = graph_changes(desktop, sidebar, idle, "traces after the start", pixels=200)
        desktop.shoot("one acquisition", first)
        first = graph_still(desktop, sidebar, "the single acquisition to end")
        sidebar.press("loop")
        moving = graph_changes(desktop, sidebar, first, "the traces to move in the loop")
        desktop.shoot("looping", moving)
        graph_changes(desktop, sidebar, moving, "the traces to move again in the loop")
        sidebar.press("stop")
        desktop.shoot("stopped", graph_still(desktop, sidebar, "the traces to stand still after the stop"))

    with desktop.step("2 trigger level"):
        trigger_level_moves_the_trace(desktop, main, sidebar)

    with desktop.step("3 record length"):
        sidebar.press("loop")
        graph_changes(desktop, sidebar, desktop.screen(), "the loop to run")
        menu(desktop, main, "Configure", "Acquire...")
        page = desktop.window("^Configure Acquire$")
        set_fields(desktop, page, {"Record Length": str(RECORD_LENGTH), "Finite": str(BUFFERS)})
        desktop.shoot("page")
        press_button(desktop, page, "Apply")
        # "4.096 kS"; the reader takes the small S for a 5 at times.
        wanted = re.escape(f"{RECORD_LENGTH / 1000:.3f}k") + "[S5s]"
        desktop.wait_until(f'"{RECORD_LENGTH / 1000:.3f} kS" in the heads-up display',
                           lambda: re.search(wanted, hud_text(desktop, sidebar, page)), 60, every=0.5)
        desktop.shoot("applied")
        desktop.keys(page, "Escape")
        desktop.gone(page)
        graph_changes(desktop, sidebar, desktop.screen(), "the loop to run on with the new length")
        sidebar.press("stop")
        graph_still(desktop, sidebar, "the traces to stand still after the stop")

    folder = os.path.join(desktop.work, "saved")
    os.makedirs(folder)
    with desktop.step("4 save data"):
        save_data(desktop, main, folder, "raw", 0, "json")
        description = os.path.join(folder, "raw.json")
        desktop.wait_until("raw.json written", lambda: stable_size(description))
        check_raw_pair(description)
        save_data(desktop, main, folder, "volts", 3, "csv (Volts)")
        csv_files = desktop.wait_until("the CSV files", lambda: sorted(glob.glob(os.path.join(folder, "volts*.csv"))))
        for path in csv_files:
            desktop.wait_until(f"{path} written", lambda: stable_size(path))
            with open(path, newline="") as f:
                rows = [row for row in csv.reader(f) if row]
            numbers = [row for row in rows if all(re.fullmatch(r"[-+0-9.eE]+", c.strip()) for c in row)]
            if len(numbers) != RECORD_LENGTH:
                raise StepFailed(f"{path}: {len(numbers)} rows of samples, not {RECORD_LENGTH}")
        save_data(desktop, main, folder, "matlab", 5, "mat (Volts)")
        mat_files = desktop.wait_until("the MAT files", lambda: sorted(glob.glob(os.path.join(folder, "matlab*.mat"))))
        import scipy.io

        for path in mat_files:
            desktop.wait_until(f"{path} written", lambda: stable_size(path))
            arrays = {k: v for k, v in scipy.io.loadmat(path).items() if not k.startswith("__")}
            if not any(RECORD_LENGTH in getattr(v, "shape", ()) for v in arrays.values()):
                raise StepFailed(f"{path}: no array of {RECORD_LENGTH} samples in "
                                 f"{ {k: getattr(v, 'shape', None) for k, v in arrays.items()} }")

    with desktop.step("5 load data"):
        load_data(desktop, main, os.path.join(folder, "raw.json"))

    with desktop.step("6 acquire to file"):
        menu(desktop, main, "Tools", "Acquire to file")
        dialog = desktop.window("^Acquire to file$")
        set_fields(desktop, dialog, {"File name": "streamed", "Directory": folder})
        desktop.shoot("dialog")
        press_button(desktop, dialog, "OK")
        desktop.gone(dialog)
        description = os.path.join(folder, "streamed.json")
        desktop.wait_until("streamed.json completed", lambda: stable_size(description), 120)
        check_raw_pair(description, BUFFERS)
        load_data(desktop, main, description)

    with desktop.step("end"):
        exit_cleanly(desktop, main)


# The trigger level typed on the trigger page: engine J's level code, above the page's 140. The
# emulated board's sine on channel A (300 mV on +-400 mV) then crosses it a fifth of a cycle later.
TRIGGER_LEVEL = 220


def trace_profile(image, box):
    """The mean row of the traces' coloured pixels in each column of the box (NaN where none)."""
    part = image[box.y:box.bottom, box.x:box.right].astype(np.int16)
    mask = (part.max(axis=2) - part.min(axis=2)) > 80  # as the desktop takes a trace's colour
    rows = np.arange(mask.shape[0])[:, None]
    counts = mask.sum(axis=0)
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.where(counts > 0, (mask * rows).sum(axis=0) / counts, np.nan)


def trace_shift(before, after, largest=24):
    """The horizontal shift, in pixels, that best lays one trace profile over the other."""
    best, best_cost = 0, None
    for s in range(-largest, largest + 1):
        a = before[max(0, -s):len(before) - max(0, s)]
        b = after[max(0, s):len(after) - max(0, -s)]
        valid = ~np.isnan(a) & ~np.isnan(b)
        if valid.sum() < len(before) // 2:
            continue
        cost = float(np.abs(a[valid] - b[valid]).mean())
        if best_cost is None or cost < best_cost:
            best, best_cost = s, cost
    return best


def trigger_level_moves_the_trace(desktop, main, sidebar):
    """Configure > Trigger...: engine J's level typed, Apply; one acquisition from the sidebar:
    the trace drawn is the one before, moved sideways (the records start at the new crossing)."""
    before = desktop.screen()
    profile = trace_profile(before, sidebar.graph)
    menu(desktop, main, "Configure", "Trigger...")
    page = desktop.window("^Configure Trigger$")
    set_fields(desktop, page, {"Level": str(TRIGGER_LEVEL)})
    desktop.shoot("page")
    press_button(desktop, page, "Apply")
    desktop.keys(page, "Escape")
    desktop.gone(page)
    sidebar.press("start")

    def moved():
        now = desktop.screen()
        shift = trace_shift(profile, trace_profile(now, sidebar.graph))
        return (now, shift) if abs(shift) >= 2 else None

    after, shift = desktop.wait_until("the trace to move with the trigger level", moved, 60, every=0.5)
    print(f"[main] the trace moved {shift} pixels with the trigger level", flush=True)
    desktop.shoot("moved", after)
    graph_still(desktop, sidebar, "the single acquisition to end")


def start_and_wait(desktop, home, extra_env=None):
    """Starts the program on the home folder; returns its window once drawn and the sidebar found."""
    desktop.start_program(home, extra_env)
    main = desktop.window(MAIN_TITLE, seconds=120)

    def drawn():
        image = desktop.screen()
        g = desktop.geometry(main)
        part = image[g.y:g.bottom, g.x:g.right]
        # Not black: the menu bar and the sidebar are light.
        return image if (part.max(axis=2) > 200).mean() > 0.2 else None

    desktop.shoot("window", desktop.wait_until("the main window drawn", drawn))
    return main, desktop.wait_until("the sidebar's buttons", lambda: Sidebar(desktop, main))


def exit_cleanly(desktop, main, seconds=60):
    """Ctrl+Q (File > Exit); the program ends with status 0 and without a sanitizer's report."""
    desktop.keys(main, "ctrl+q")
    status = desktop.wait_for_exit(seconds)
    desktop.check_clean_log()
    if status != 0:
        raise StepFailed(f"the program ended with status {status}")


def traces_drawn(desktop, sidebar, image, pixels=200):
    g = sidebar.graph
    return int(desktop.coloured(image[g.y:g.bottom, g.x:g.right]).sum()) > pixels


def acquires(desktop, sidebar):
    """▶ in the sidebar: the traces are drawn in the graph, and no box comes up."""
    idle = desktop.screen()
    sidebar.press("start")
    drawn = desktop.wait_until("traces after the start", lambda: (lambda now: now if traces_drawn(
        desktop, sidebar, now) and desktop.differing_pixels(idle, now, sidebar.graph) > 200 else None)(
            desktop.screen()), 60, every=0.3)
    desktop.shoot("acquired", drawn)
    others = desktop.others(sidebar.window)
    if others:
        raise StepFailed(f"windows came up beside the acquisition: {others}")


def road_exit(desktop):
    home = os.path.join(desktop.work, "user")
    with desktop.step("9 start"):
        main, sidebar = start_and_wait(desktop, home)
        acquires(desktop, sidebar)
        configuration = os.path.join(desktop.home, "Documents", "DedezuZuvo", "Pelorin", "configuration.json")
        if os.path.exists(configuration):
            os.remove(configuration)  # the one the first start wrote, if any: the exit must write it
    with desktop.step("9 exit"):
        pressed = time.monotonic()
        desktop.keys(main, "ctrl+q")
        status = desktop.wait_for_exit(120)
        print(f"[exit] ended {time.monotonic() - pressed:.1f} s after Ctrl+Q", flush=True)
        desktop.check_clean_log()
        if status != 0:
            raise StepFailed(f"the program ended with status {status}")
        if not os.path.exists(configuration) or os.path.getsize(configuration) == 0:
            raise StepFailed(f"{configuration} was not written")
        with open(configuration) as f:
            json.load(f)


def drag(desktop, source, target):
    """Presses on the source point, moves in small steps to the target and lets go there."""
    desktop.xdotool("mousemove", "--sync", *source)
    desktop.xdotool("mousedown", "1")
    steps = 12
    for i in range(1, steps + 1):
        x = source[0] + (target[0] - source[0]) * i // steps
        y = source[1] + (target[1] - source[1]) * i // steps
        desktop.xdotool("mousemove", "--sync", x, y)
        time.sleep(0.03)
    desktop.xdotool("mousemove", "--sync", target[0] + 1, target[1])
    time.sleep(0.2)
    desktop.xdotool("mouseup", "1")


def answer_box(desktop, title, text):
    """Waits for a message box of that title showing the text, and presses its default button."""
    box = desktop.window(title)
    desktop.find_text(box, text)
    desktop.shoot(text)
    desktop.keys(box, "Return")
    desktop.gone(box)


def system_page(desktop, main):
    menu(desktop, main, "Configure", "System...")
    return desktop.window("^Configure System$")


SYNC_TITLE = "^QVX Sync Connection Wizard$"


def road_system(desktop):
    home = os.path.join(desktop.work, "user")
    with desktop.step("7 start"):
        main, sidebar = start_and_wait(desktop, home, {"QVXAPI_EMULATED_SYSTEMS": "56;56",
                                                       "QVXSYNC_EMULATED_DEVICES": "1"})
    with desktop.step("7 boards onto the device"):
        page = system_page(desktop, main)
        for serial in ("QX56-S560001", "QX56-S560002"):
            board = desktop.find_text(page, serial)
            device = desktop.find_text(page, "QVX Sync")
            drag(desktop, (board.cx, board.cy), (device.cx, device.cy))
            # On the device, the board reads "QX56 - S56000n": its serial a word of its own.
            desktop.find_text(page, serial.split("-")[1])
        desktop.shoot("dragged")
    with desktop.step("7 create system"):
        press_button(desktop, page, "Create")
        wizard = desktop.window(SYNC_TITLE)
        desktop.find_text(wizard, "Welcome")
        desktop.shoot("welcome")
        press_button(desktop, wizard, "Next")
        desktop.find_text(wizard, "How to connect")
        desktop.shoot("cables")
        press_button(desktop, wizard, "Skip")
        desktop.find_text(wizard, "Testing connections")
        # The tests' verdict comes in a box of the wizard's title beside the wizard.
        verdict = desktop.wait_until("the cable tests' verdict",
                                     lambda: [w for w in desktop.windows(SYNC_TITLE) if w != wizard], 120)[0]
        desktop.find_text(verdict, "All tests passed")
        desktop.shoot("tests passed")
        desktop.keys(verdict, "Return")
        desktop.gone(verdict)
        press_button(desktop, wizard, "Finish")
        desktop.gone(wizard)
        desktop.find_text(page, "System 3")
        desktop.shoot("created")
        press_button(desktop, page, "Ok")
        desktop.gone(page)
    with desktop.step("7 acquire on the new system"):
        # With the clock the new system starts with: no clock is chosen by hand.
        main = desktop.window(MAIN_TITLE)
        sidebar = desktop.wait_until("the sidebar's buttons", lambda: Sidebar(desktop, main))
        acquires(desktop, sidebar)
        graph_still(desktop, sidebar, "the acquisition to end")
    with desktop.step("7 release"):
        page = system_page(desktop, main)
        press_button(desktop, page, "Release")
        answer_box(desktop, SYNC_TITLE, "successfully released")
        for serial in ("QX56-S560001", "QX56-S560002"):
            desktop.find_text(page, serial)
        desktop.shoot("released")
        press_button(desktop, page, "Ok")
        desktop.gone(page)
        exit_cleanly(desktop, desktop.window(MAIN_TITLE))


FAULT = "KorvelStartCapture"


def road_failure(desktop):
    home = os.path.join(desktop.work, "user")
    with desktop.step("8 failing start"):
        main, sidebar = start_and_wait(desktop, home, {"QVXAPI_EMULATED_FAULTS": f"{FAULT}:513"})
        sidebar.press("start")
        box = desktop.window("^Acquisition Stopped$")
        desktop.shoot("box")
        words = desktop.words(desktop.geometry(box))
        text = " ".join(w.text for w in words)
        print(f"[failure] the box reads: {text}", flush=True)
        names_fault = any(desktop.same_word(w.text, FAULT) for w in words)
    with desktop.step("8 ok"):
        desktop.keys(box, "Return")
        desktop.gone(box)
        exit_cleanly(desktop, main)
    with desktop.step("8 started again"):
        main, sidebar = start_and_wait(desktop, home)
        acquires(desktop, sidebar)
        exit_cleanly(desktop, main)
    with desktop.step("8 what failed"):
        # Checked last, so that the rest of the road is tried whatever the box says.
        if not names_fault:
            raise StepFailed(f'the "Acquisition Stopped" box does not name {FAULT}: "{text}"')


ROADS = {"main": road_main, "system": road_system, "failure": road_failure, "exit": road_exit}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in ROADS:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    road = sys.argv[1]
    sys.exit(run_road(ROADS[road], road, sys.argv[2:]))
