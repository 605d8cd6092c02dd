"""A virtual X server with the real program on it, driven only through the server's input.

The program is started as a user starts it (a fresh home folder, an English locale, the emulated
boards described by their own variables) and is then driven with xdotool's XTEST input: the menus
by their keyboard navigation (Alt, the arrows, Return), buttons and fields found in screenshots
(tesseract's words and their boxes, the icons' colours) inside the window found by its title. What
the program shows is read back from window titles, from screenshots and from the files it writes.

Every wait is for a condition with a deadline; a step that runs out of time names itself and keeps
the screenshot of the moment it gave up.
"""

import contextlib
import ctypes
import difflib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

import numpy as np


class StepFailed(Exception):
    pass


def png_bytes(image):
    """An RGB (h, w, 3) uint8 array as a PNG file's bytes."""
    height, width = image.shape[:2]
    rows = b"".join(b"\0" + image[y].tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def read_ppm(data):
    """A binary PPM (P6, 8 bits) as an RGB array."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data, np.uint8, width * height * 3, position + 1)
    return pixels.reshape(height, width, 3)


class Box:
    """A rectangle in screen coordinates."""

    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = int(x), int(y), int(w), int(h)

    @property
    def right(self):
        return self.x + self.w

    @property
    def bottom(self):
        return self.y + self.h

    @property
    def cx(self):
        return self.x + self.w // 2

    @property
    def cy(self):
        return self.y + self.h // 2

    def __repr__(self):
        return f"{self.w}x{self.h}+{self.x}+{self.y}"


class Word:
    def __init__(self, text, box):
        self.text, self.box = text, box

    def __repr__(self):
        return f"{self.text!r}@{self.box}"


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    """What a window manager's close button does: the WM_DELETE_WINDOW message of the window's protocols."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise StepFailed(f"cannot open the display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


class Desktop:
    """One virtual X server, the program started on it, and the screenshots of the run."""

    def __init__(self, program, road, work, keep=None, timeout_scale=1.0):
        self.program = program
        self.road = road
        self.work = work
        self.keep = keep
        self.scale = timeout_scale
        self.shots = os.path.join(work, "screenshots")
        os.makedirs(self.shots, exist_ok=True)
        self.shot_count = 0
        self.step_name = "start"
        self.server = None
        self.process = None
        self.log_path = None
        self.display = None
        self.runs = 0

    # --- the X server -------------------------------------------------------------------------

    def start_server(self):
        # A display number of its own: the server locks it (/tmp/.X<n>-lock, made atomically) or
        # ends at once when another server holds it, and the next number is tried. The numbers
        # start at a place of this process's own, so that roads started together rarely meet.
        first = 200 + os.getpid() % 600
        for number in range(first, first + 40):
            if self.try_server(number):
                return
        raise StepFailed("no virtual X server could be started")

    def try_server(self, number):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            return False
        self.server_log = open(os.path.join(self.work, "xvfb.log"), "wb")
        # Local clients only (no TCP). Without -noreset the server starts over each time its last
        # client leaves (the readiness check below is one), and refuses the program meanwhile.
        # No key repeat (-r): on a loaded machine a key's release can come late enough for the
        # server to repeat it ("/tmmp" typed for "/tmp").
        self.server = subprocess.Popen(
            ["Xvfb", f":{number}", "-nolisten", "tcp", "-noreset", "-r", "-screen", "0", "1280x800x24", "-nocursor"],
            stdout=self.server_log, stderr=subprocess.STDOUT, start_new_session=True)
        self.display = f":{number}"
        deadline = time.monotonic() + 30 * self.scale
        while time.monotonic() < deadline and self.server.poll() is None:
            try:
                with open(f"/tmp/.X{number}-lock") as lock:
                    owner = int(lock.read().strip() or 0)
            except (OSError, ValueError):
                owner = 0
            if owner and owner != self.server.pid:
                break  # another server's
            if owner == self.server.pid and subprocess.run(
                    ["xdotool", "getdisplaygeometry"], env=self.x_env(), capture_output=True, timeout=30).returncode == 0:
                return True
            time.sleep(0.1)
        if self.server.poll() is None:
            self.server.kill()
        self.server.wait()
        self.server = None
        return False

    def x_env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    # --- the program --------------------------------------------------------------------------

    def start_program(self, home, extra_env=None):
        """Starts the program as a user would, on a fresh home folder; returns once it runs."""
        self.runs += 1
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QVXAPI_", "QVXSYNC_", "QVX_GPU_", "PELORIN_", "QT_", "LANGUAGE"))}
        # The tests' own variables stay out of the program's sight; the test's are kept by name.
        for name in ("PELORIN_LIBRARY_DIR",):
            if name in os.environ:
                env[name] = os.environ[name]
        for sub in ("home", "config", "tmp", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        env.update(HOME=os.path.join(home, "home"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   TMPDIR=os.path.join(home, "tmp"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"), DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8", QVXAPI_EMULATED_NOISE_MV="6")
        # libxkbcommon-x11 copies the keymap's names with strndup from counted, unterminated
        # strings, which ASan's strict string checks take for an overflow.
        asan = [o for o in env.get("ASAN_OPTIONS", "").split(":") if o and not o.startswith("strict_string_checks")]
        env["ASAN_OPTIONS"] = ":".join(asan + ["strict_string_checks=0"])
        env.update(extra_env or {})
        self.home = env["HOME"]
        self.log_path = os.path.join(self.work, f"program-{self.runs}.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([self.program], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, start_new_session=True, cwd=env["HOME"])

    def program_log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def check_running(self):
        if self.process and self.process.poll() is not None:
            raise StepFailed(f"the program ended (status {self.process.returncode}):\n{self.program_log()[-4000:]}")

    def wait_for_exit(self, seconds):
        try:
            return self.process.wait(timeout=seconds * self.scale)
        except subprocess.TimeoutExpired:
            raise StepFailed(f"the program did not end within {seconds * self.scale:.0f} s")

    def check_clean_log(self):
        findings = [line for line in self.program_log().splitlines()
                    if re.search(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: ", line)]
        if findings:
            raise StepFailed("the sanitizers reported:\n" + self.program_log()[-8000:])

    def stop_program(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def close(self):
        self.stop_program()
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()

    # --- steps, screenshots and the kept files ------------------------------------------------

    @contextlib.contextmanager
    def step(self, name):
        self.step_name = name
        started = time.monotonic()
        print(f"[{self.road}] step {name} ...", flush=True)
        try:
            yield
        except Exception as error:
            try:
                path = self.shoot("failed")
                where = f" (its screenshot: {path})"
            except Exception as shot_error:
                where = f" (no screenshot: {shot_error})"
            raise StepFailed(f"step {name} failed{where}: {error}") from error
        print(f"[{self.road}] step {name} done in {time.monotonic() - started:.1f} s", flush=True)

    def screen(self):
        """The whole screen, as an RGB array."""
        run = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                             timeout=60)
        if run.returncode != 0:
            raise StepFailed("no screenshot: " + run.stderr.decode(errors="replace"))
        return read_ppm(run.stdout)

    def shoot(self, what, image=None, box=None):
        """Keeps a screenshot (of a box of the screen) under the step's name; returns its path."""
        if image is None:
            image = self.screen()
        if box is not None:
            image = image[box.y:box.bottom, box.x:box.right]
        self.shot_count += 1
        name = re.sub(r"[^A-Za-z0-9]+", "-", f"{self.step_name} {what}").strip("-").lower()
        path = os.path.join(self.shots, f"e2e-{self.road}-{self.shot_count:02d}-{name}.png")
        with open(path, "wb") as f:
            f.write(png_bytes(np.ascontiguousarray(image)))
        return path

    def keep_screenshots(self):
        if not self.keep:
            return
        os.makedirs(self.keep, exist_ok=True)
        for name in sorted(os.listdir(self.shots)):
            shutil.copy(os.path.join(self.shots, name), os.path.join(self.keep, name))

    # --- waiting ------------------------------------------------------------------------------

    def wait_until(self, what, condition, seconds=60, every=0.2):
        """Calls the condition until it gives something true; fails naming what was awaited."""
        deadline = time.monotonic() + seconds * self.scale
        while True:
            self.check_running()
            result = condition()
            if isinstance(result, np.ndarray) or result:
                return result
            if time.monotonic() > deadline:
                raise StepFailed(f"timed out after {seconds * self.scale:.0f} s waiting for {what}")
            time.sleep(every)

    # --- windows ------------------------------------------------------------------------------

    def xdotool(self, *args, check=True):
        run = subprocess.run(["xdotool", *map(str, args)], env=self.x_env(), capture_output=True, timeout=60)
        if check and run.returncode != 0:
            raise StepFailed(f"xdotool {' '.join(map(str, args))}: {run.stderr.decode(errors='replace').strip()}")
        return run.stdout.decode(errors="replace")

    def windows(self, title):
        """The visible windows whose title matches the regular expression."""
        out = self.xdotool("search", "--maxdepth", "1", "--onlyvisible", "--name", "--", title, check=False)
        return [int(w) for w in out.split()]

    def title(self, window):
        return self.xdotool("getwindowname", window, check=False).strip()

    def window(self, title, seconds=60):
        """Waits for a visible window of that title and for it to have its size; returns its id."""
        found = self.wait_until(f'a window titled "{title}"', lambda: self.windows(title), seconds)
        window = found[-1]
        self.wait_until(f'the window "{title}" drawn',
                        lambda: self.geometry(window).w > 10 and self.geometry(window).h > 10, seconds)
        return window

    def gone(self, window, seconds=60):
        def hidden():
            out = self.xdotool("search", "--onlyvisible", "--name", ".", check=False)
            return window not in [int(w) for w in out.split()]

        self.wait_until(f'the window "{self.title(window)}" to close', hidden, seconds)

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window, check=False)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if not values:
            return Box(0, 0, 0, 0)
        return Box(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"])

    def focus(self, window):
        # What a window manager does for the window clicked or shown: the server's input focus.
        self.xdotool("windowfocus", "--sync", window)

    def keys(self, window, *keys):
        self.focus(window)
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.05)

    def type(self, window, text):
        self.focus(window)
        self.xdotool("type", "--clearmodifiers", "--delay", "30", text)

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", "1")

    def close_window(self, window):
        send_delete_window(self.display, window)

    def menu(self, window, right, down, entry):
        """A menu's entry by the keyboard (the menus have no mnemonic letters): Alt selects the
        first menu, Right moves to the next one, Down opens it on its first entry and moves down;
        once the entry is read on the screen, highlighted, Return triggers it."""
        self.keys(window, "alt")
        self.keys(window, *(["Right"] * right), "Down", *(["Down"] * down))
        g = self.geometry(window)
        area = Box(g.x, g.y, min(1280 - g.x, g.w), min(800 - g.y, g.h))

        def highlighted():
            image = self.screen()
            for found in self.phrases(self.words(area, image), entry):
                left = image[found.cy, max(found.x - 12, 0):found.x - 2].astype(np.int16)
                # The highlight: a strong colour behind the entry's text.
                if left.size and ((left.max(axis=1) - left.min(axis=1)) > 60).all():
                    return image
            return None

        try:
            self.shoot("menu", self.wait_until(f'the menu entry "{entry}" highlighted', highlighted, 30, every=0.3))
        except StepFailed:
            self.shoot("menu")
            raise
        self.keys(window, "Return")

    # --- reading the screen -------------------------------------------------------------------

    def words(self, box, image=None, by_rows=False, scale=2):
        """The words tesseract reads in a box of the screen, with their boxes on the screen. With
        by_rows, each row's most common shade is its ground and the rest is text: for coloured
        text on a dark ground below a light menu bar."""
        if image is None:
            image = self.screen()
        part = image[box.y:box.bottom, box.x:box.right].astype(np.float32)
        gray = part @ np.array([0.299, 0.587, 0.114], np.float32)
        if by_rows:
            ground = np.median(gray, axis=1, keepdims=True)
            gray = 255 - np.abs(gray - ground) * 2
        elif gray.mean() < 110:  # light text on a dark ground
            gray = 255 - gray
        gray = np.clip(gray, 0, 255).astype(np.uint8)
        gray = gray.repeat(scale, axis=0).repeat(scale, axis=1)
        rgb = np.ascontiguousarray(np.stack([gray] * 3, axis=2))
        # One thread: beside the other tests, more would only wait for the processors.
        run = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "11", "-l", "eng", "tsv"], input=png_bytes(rgb),
                             capture_output=True, timeout=120, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
        if run.returncode != 0:
            raise StepFailed("tesseract failed: " + run.stderr.decode(errors="replace"))
        found = []
        for line in run.stdout.decode(errors="replace").splitlines()[1:]:
            cells = line.split("\t")
            if len(cells) < 12 or not cells[11].strip():
                continue
            left, top, width, height = (int(c) // scale for c in cells[6:10])
            found.append(Word(cells[11].strip(), Box(box.x + left, box.y + top, width, height)))
        return found

    @staticmethod
    def same_word(read, wanted):
        """Whether a word read is the one wanted, but for the letters the reader confuses with
        digits (S and 5, O and 0, I, l and 1, B and 8), the punctuation at its ends and, in a
        long word, about one letter in four read wrong or not at all ("rn" read as "m")."""
        def plain(word):
            return word.strip(":.,;()|*@&'\"").upper().translate(str.maketrans("50L|8$", "SOIIBS")).replace("1", "I")

        read, wanted = plain(read), plain(wanted)
        if len(wanted) < 6:
            return read == wanted
        # ("Extemal" is "External" at 0.8; "Internal" is not, at 0.75.)
        return difflib.SequenceMatcher(None, read, wanted).ratio() > 0.77

    @staticmethod
    def phrases(words, text):
        """The boxes of every run of words that reads the text, in the order tesseract found them."""
        wanted = text.split()
        found = []
        for i in range(len(words) - len(wanted) + 1):
            run = words[i:i + len(wanted)]
            if all(Desktop.same_word(w.text, t) for w, t in zip(run, wanted)):
                x = min(w.box.x for w in run)
                y = min(w.box.y for w in run)
                found.append(Box(x, y, max(w.box.right for w in run) - x, max(w.box.bottom for w in run) - y))
        return found

    @staticmethod
    def phrase(words, text, last=False):
        """The box of the words that read the text, or None; the first such words, or the last ones."""
        found = Desktop.phrases(words, text)
        return (found[-1] if last else found[0]) if found else None

    def find_text(self, window, text, seconds=60, last=False):
        """Waits until the text is read in the window; returns its box (of the last place it is
        read at, with last: a button below a text that names it)."""
        # Each try reads at another scale: a word the reader misses at one it mostly reads at the other.
        tries = [0]

        def read():
            tries[0] += 1
            return self.phrase(self.words(self.geometry(window), scale=2 + tries[0] % 2), text, last)

        try:
            return self.wait_until(f'"{text}" in the window "{self.title(window)}"', read, seconds, every=0.5)
        except StepFailed:
            self.shoot("not-found " + text)
            raise

    @staticmethod
    def coloured(part):
        """Where a picture is of a strong colour (a trace), not grey, black or white."""
        part = part.astype(np.int16)
        return (part.max(axis=2) - part.min(axis=2)) > 80

    @staticmethod
    def differing_pixels(a, b, box):
        """The pixels of the box that differ between two screenshots where either is coloured."""
        pa = a[box.y:box.bottom, box.x:box.right]
        pb = b[box.y:box.bottom, box.x:box.right]
        changed = np.abs(pa.astype(np.int16) - pb.astype(np.int16)).max(axis=2) > 24
        return int((changed & (Desktop.coloured(pa) | Desktop.coloured(pb))).sum())

    def others(self, *windows):
        """The titles of the program's visible top-level windows other than these (a box, a
        dialog, also one without a title; not the native windows inside a window)."""
        out = self.xdotool("search", "--maxdepth", "1", "--onlyvisible", "--pid", self.process.pid, check=False)
        return [self.title(int(w)) or "(untitled)" for w in out.split() if int(w) not in windows]


def run_road(road_function, road, argv=None):
    """The common frame of a road: arguments, the X server, the screenshots kept, the verdict."""
    import argparse
    import tempfile

    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--timeout-scale", type=float, default=float(os.environ.get("PELORIN_E2E_TIMEOUT_SCALE", 1)))
    args = parser.parse_args(argv)
    work = tempfile.mkdtemp(prefix=f"pelorin-e2e-{road}-")
    keep = os.environ.get("PELORIN_TEST_KEEP_FILES") or None
    desktop = Desktop(os.path.abspath(args.program), road, work, keep, args.timeout_scale)
    status = 0
    try:
        desktop.start_server()
        road_function(desktop)
        print(f"[{road}] passed", flush=True)
    except StepFailed as failure:
        print(f"[{road}] FAILED: {failure}", file=sys.stderr, flush=True)
        if desktop.log_path and os.path.exists(desktop.log_path):
            print(f"[{road}] the program's output ({desktop.log_path}):\n{desktop.program_log()[-6000:]}",
                  file=sys.stderr)
        status = 1
    finally:
        desktop.close()
        desktop.keep_screenshots()
        if status == 0:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"[{road}] the screenshots and files of the run are kept in {work}", file=sys.stderr)
    return status
