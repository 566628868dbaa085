#!/usr/bin/env python3
"""The Windows program under wine, started from a terminal (a pseudo-
terminal here) to run a cart with -x, is sent Ctrl+C typed in that terminal:
wine hands it to the program as the console's Ctrl+C event. The run must
end as a quit: exit status 2 (the cart did not end), the cart's data and
"config.txt" saved, and the log saying that the program was asked to quit
from outside (the console event CTRL_C_EVENT, 0, logged as 1).

    win32_console_ctrl_c.py tools/wine-run.sh build-win/zorva.exe

wine-run.sh makes the wine prefix ready; the player itself is started with
wine directly, so that it is in the terminal's foreground process group.
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

wine_run, player = sys.argv[1], sys.argv[2]

env = dict(os.environ)
env.setdefault("WINEPREFIX", os.path.realpath(os.path.join(os.path.dirname(wine_run), "..", "build-win", "wineprefix")))
env.update(WINEDEBUG="-all", WINEARCH="win32", WINEDLLOVERRIDES="mscoree,mshtml=", SDL_VIDEODRIVER="dummy",
           SDL_AUDIODRIVER="dummy")
env.pop("DISPLAY", None)
env.pop("WAYLAND_DISPLAY", None)
# The prefix is made (once) and its server started as for every program.
subprocess.run([wine_run, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL, timeout=600)

work = tempfile.mkdtemp(prefix="ctrl_c_", dir=os.getcwd())
home = os.path.join(work, "home")
os.makedirs(home)
cart = os.path.join(work, "spin.zv")
with open(cart, "w") as f:
    f.write("zorva cartridge\nversion 11\n__lua__\ncartdata('ctrl_c_test') dset(0, 42) cstore(0, 0, 1)\n"
            "while true do end\n")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


pid, terminal = pty.fork()
if pid == 0:
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)
    os.execvpe("wine", ["wine", player, "-home", windows_path(home), "-x", windows_path(cart)], env)

output = b""


def read_terminal(seconds):
    global output
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([terminal], [], [], 0.05)
        if ready:
            try:
                output += os.read(terminal, 4096)
            except OSError:
                return


exit_status = None


def ended():
    global exit_status
    if exit_status is None:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            exit_status = os.waitstatus_to_exitcode(status)
    return exit_status


def fail(text):
    if ended() is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(f"{text}\nterminal: {output[-2000:]!r}")


# The cart runs once its cstore file is there.
cstore = os.path.join(home, "cstore")
deadline = time.time() + 120
while not (os.path.isdir(cstore) and os.listdir(cstore)):
    read_terminal(0.1)
    if ended() is not None:
        fail("the player ended before the cart ran")
    if time.time() > deadline:
        fail("the cart never ran")
read_terminal(0.5)
os.write(terminal, b"\x03")
status = None
deadline = time.time() + 30
while status is None and time.time() < deadline:
    read_terminal(0.1)
    status = ended()
if status is None:
    fail("the player still runs 30 s after Ctrl+C")
if status != 2:
    fail(f"the player ended with status {status}, not 2")


def text_of(name):
    try:
        with open(os.path.join(home, name), errors="replace") as f:
            return f.read()
    except OSError:
        return ""


data = text_of("cdata/ctrl_c_test.zvd.txt")
if not data.startswith("002a0000"):
    fail(f"the cart's data was not saved: {data[:100]!r}")
if "sessions" not in text_of("config.txt"):
    fail("config.txt was not saved")
log = text_of("log.txt")
for line in ("asked to quit from outside (1)", "tamu_config_save"):
    if line not in log:
        fail(f"log.txt lacks '{line}':\n{log}")
shutil.rmtree(work)
print("Ctrl+C ended the run as a quit: status 2, cart data and config.txt saved")
