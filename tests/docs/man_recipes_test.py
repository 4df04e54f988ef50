#!/usr/bin/python3
"""man_recipes_test.py SOURCE_DIR BIN_DIR: every example block (.EX to .EE)
of the manual pages, run as it is written: each shell recipe in a folder of
its own with the programs of BIN_DIR first on the PATH, and checked for what
its page says it does. A block that no check here knows fails the test, so a
new recipe comes with its check. Tools that are not installed (entr, GNU
parallel, make, Slurm, ffmpeg) skip their recipe with a message; Slurm is
stood in for by a stand-in sbatch that runs the array's tasks one after
another."""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE, BIN = map(os.path.abspath, sys.argv[1:3])
EXAMPLES = os.path.join(SOURCE, "examples")
failures, skips, ran = [], [], []
ENV = dict(os.environ, PATH=BIN + os.pathsep + os.environ.get("PATH", ""))
SMALL = ('render sphere ( 1 ) xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) '
         'rad ( 20 ) rad ( 20 ) {size} {size} 1 0 "{name}"\n')


def roff(text):
    for escape, plain in [(r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\&", ""), (r"\e", "\\")]:
        text = text.replace(escape, plain)
    return text


def blocks(page):
    text = pathlib.Path(SOURCE, "man", page).read_text(encoding="utf-8")
    return [roff(b) for b in re.findall(r"^\.EX\n(.*?)^\.EE\n", text, flags=re.S | re.M)]


def fail(what, message):
    failures.append(f"{what}: {message}")


def sh(command, cwd, what, timeout=120, env=None, want_status=0):
    r = subprocess.run(["bash", "-c", command], cwd=cwd, env=env or ENV, capture_output=True,
                       text=True, timeout=timeout, stdin=subprocess.DEVNULL)
    if want_status is not None and r.returncode != want_status:
        fail(what, f"status {r.returncode}, not {want_status}\n{r.stdout}{r.stderr}")
    return r


def examples_copy(folder, name="examples"):
    target = os.path.join(folder, name)
    shutil.copytree(EXAMPLES, target, ignore=shutil.ignore_patterns("*.png", "__pycache__"))
    return target


def have(*tools):
    return all(shutil.which(t, path=ENV["PATH"]) for t in tools)


def wait_for(test, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.05)
    return False


# --- the checks, each given the block and a fresh folder


def run_from_above(block, work):
    examples_copy(work)
    r = sh(block, work, "kessa examples/demo.scn", want_status=1)
    if r.stderr != "kessa: can't open common.inc\n":
        fail("kessa examples/demo.scn", f"said {r.stderr!r}")


def run_in_examples(block, work):
    folder = examples_copy(work)
    sh(block, work, "cd examples && kessa demo.scn")
    if not os.path.getsize(os.path.join(folder, "demo.png")):
        fail("cd examples && kessa demo.scn", "no demo.png")


def silence_and_log(block, work):
    folder = examples_copy(work)
    r = sh(block, folder, "the log filter")
    if r.stdout:
        fail("kessa demo.scn > /dev/null", f"printed {r.stdout!r}")
    log = pathlib.Path(folder, "demo.log").read_text()
    pattern = (r"Require \d+ intersection lists, each of \d+ intersections\n"
               r"demo\.png, started \d\d:\d\d:\d\d, done \d\d:\d\d:\d\d, took \d+s, max int \d\.\d\d\n"
               r"\d+ normal rays, \d+ extra rays\n")
    if not re.fullmatch(pattern, log):
        fail("the log filter", f"demo.log is {log!r}")


def copy_installed_examples(block, work):
    # The package's folder is the examples of the source tree here.
    home = os.path.join(work, "home")
    os.mkdir(home)
    command = block.replace("/usr/share/doc/kessa/examples", EXAMPLES)
    sh(command, work, "cp -r .../examples ~/kessa-examples", env=dict(ENV, HOME=home))
    if not os.path.isfile(os.path.join(home, "kessa-examples", "demo.png")):
        fail("cp -r .../examples ~/kessa-examples", "no demo.png")


def watch(block, work, home_copy=False):
    env = dict(ENV)
    if home_copy:
        env["HOME"] = os.path.join(work, "home")
        examples_copy(env["HOME"], "kessa-examples")
        cwd = work
    else:
        cwd = examples_copy(work)
    process = subprocess.Popen(["bash", "-c", block], cwd=cwd, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    lines = []
    try:
        for _ in range(2):
            lines.append(process.stdout.readline())
        if not re.match(r"kessa-watch: watching demo\.scn on http://127\.0\.0\.1:\d+/", lines[0]) or \
           not re.match(r"kessa-watch: rendered demo\.scn in \d+\.\d\d s", lines[1]):
            fail(block.strip(), f"printed {lines!r}")
    finally:
        # Ctrl-C reaches the whole group, as at a terminal.
        os.killpg(process.pid, signal.SIGINT)
        out, err = process.communicate(timeout=60)
    if process.returncode != 0 or "kessa-watch: stopped" not in out:
        fail(block.strip(), f"did not stop cleanly: {process.returncode} {out!r} {err!r}")


def running_in_session(session, command):
    """Whether a process of this session runs the named command."""
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            stat = pathlib.Path(entry.path, "stat").read_text()
        except OSError:
            continue  # ended meanwhile
        # "PID (COMM) STATE PPID PGRP SESSION ...": the name may hold spaces.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if name == command and int(fields[3]) == session:
            return True
    return False


def entr(block, work):
    if not have("entr"):
        skips.append("the entr recipe: entr is not installed")
        return
    folder = examples_copy(work)
    image = pathlib.Path(folder, "demo.png")
    process = subprocess.Popen(["bash", "-c", block], cwd=folder, env=ENV, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        if not wait_for(lambda: image.exists()):
            fail("the entr recipe", "the first render did not come")
            return
        first = image.stat().st_mtime_ns
        # entr takes no notice of a save made while its command still runs,
        # and kessa ends a moment after its image is in place (longer on a
        # busy machine): the save waits for the first run to end.
        if not wait_for(lambda: not running_in_session(process.pid, "kessa")):
            fail("the entr recipe", "the first render did not end")
            return
        time.sleep(0.05)
        # A save of an included file, as an editor makes it: written under
        # another name, then renamed into place.
        inc = pathlib.Path(folder, "common.inc")
        saved = pathlib.Path(folder, ".common.inc.new")
        saved.write_text(inc.read_text() + "; saved again\n")
        saved.rename(inc)
        if not wait_for(lambda: image.stat().st_mtime_ns != first):
            fail("the entr recipe", "a save of common.inc rendered nothing")
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=30)


def parallel(block, work):
    if not have("parallel", "taskset"):
        skips.append("the parallel recipe: GNU parallel is not installed")
        return
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 2:
        skips.append("the parallel recipe: one CPU only, nothing to pin apart")
        return
    # The caller's CPUs: the last ones this test may use, never CPU 0.
    given = allowed[-3:] if len(allowed) > 3 else allowed[1:]
    wrap = os.path.join(work, "wrap")
    os.mkdir(wrap)
    log = os.path.join(work, "cpus.log")
    kessa = os.path.join(wrap, "kessa")
    with open(kessa, "w") as f:
        f.write(f"#!/bin/sh\ngrep Cpus_allowed_list /proc/self/status >> '{log}'\n"
                f"exec '{os.path.join(BIN, 'kessa')}' \"$@\"\n")
    os.chmod(kessa, 0o755)
    for i in range(8):
        pathlib.Path(work, f"s{i}.scn").write_text(SMALL.format(size=64, name=f"s{i}.png"))
    env = dict(ENV, PATH=wrap + os.pathsep + ENV["PATH"])
    cpu_list = ",".join(map(str, given))
    sh(f"taskset -c {cpu_list} bash -c {shlex_quote(block)}", work, "the parallel recipe", env=env)
    seen = [line.split(":", 1)[1].strip() for line in pathlib.Path(log).read_text().splitlines()]
    if len(seen) != 8:
        fail("the parallel recipe", f"{len(seen)} jobs, not 8")
    for s in seen:
        if not re.fullmatch(r"\d+", s) or int(s) not in given:
            fail("the parallel recipe", f"a job ran on CPUs {s}, outside {cpu_list} or on more than one")
    if len(set(seen)) != len(given):
        fail("the parallel recipe", f"jobs used CPUs {sorted(set(seen))} of {cpu_list}")
    for i in range(8):
        if not os.path.isfile(os.path.join(work, f"s{i}.png")):
            fail("the parallel recipe", f"no s{i}.png")


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def have_slurm():
    return have("sbatch", "sinfo") and subprocess.run(["sinfo"], capture_output=True).returncode == 0


def stand_in_sbatch(work):
    """A folder holding an sbatch that runs each task of the job's array here,
    one by one: --array=FIRST-LAST from its arguments, else from the script's
    #SBATCH lines. The range is left in array.txt."""
    stand_in = os.path.join(work, "bin")
    os.mkdir(stand_in)
    with open(os.path.join(stand_in, "sbatch"), "w") as f:
        f.write('#!/bin/bash\n'
                '# Runs each task of --array=FIRST-LAST of the job script here, one by one.\n'
                'for a in "$@"; do case $a in --array=*) range=${a#--array=} ;; *) job=$a ;; esac; done\n'
                ': "${range:=$(sed -n "s/^#SBATCH --array=//p" "$job" | head -1)}"\n'
                'echo "$range" > array.txt\n'
                'for ((i = ${range%-*}; i <= ${range#*-}; i++)); do\n'
                '  SLURM_ARRAY_TASK_ID=$i bash "$job" || exit 1\n'
                'done\n')
    os.chmod(os.path.join(stand_in, "sbatch"), 0o755)
    return stand_in


slurm_script = {}


def slurm_job(block, work):
    slurm_script["render.sh"] = block


def slurm_submit(block, work):
    script = slurm_script.get("render.sh")
    if script is None:
        fail("the Slurm recipe", "no job script before the submission")
        return
    names = [f"scene{i}.scn" for i in range(5)]
    for i, name in enumerate(names):
        pathlib.Path(work, name).write_text(SMALL.format(size=16, name=f"scene{i}.png"))
    pathlib.Path(work, "render.sh").write_text(script)
    env = dict(ENV)
    if have_slurm():
        sh(block, work, "the Slurm recipe")
        wait_for(lambda: all(os.path.isfile(os.path.join(work, f"scene{i}.png")) for i in range(5)), 600)
    else:
        skips.append("the Slurm recipe under Slurm: no Slurm here; its tasks ran under a stand-in sbatch")
        stand_in = stand_in_sbatch(work)
        env["PATH"] = stand_in + os.pathsep + env["PATH"]
        sh(block, work, "the Slurm recipe", env=env)
        array = pathlib.Path(work, "array.txt").read_text().strip()
        if array != "0-4":
            fail("the Slurm recipe", f"an array of {array} for 5 scenes")
    for i in range(5):
        if not os.path.isfile(os.path.join(work, f"scene{i}.png")):
            fail("the Slurm recipe", f"no scene{i}.png")


def transcript(block, work):
    """Lines after "$ " are commands; the lines up to the next are what they print."""
    folder = examples_copy(work)
    pathlib.Path(folder, "broken.scn").write_text(
        "".join(f"set_value a{i} 1\n" for i in range(11)) + "set_value b rad ( 2 3\n")
    pathlib.Path(folder, "typo.scn").write_text(SMALL.format(size=8, name="ball.pgn"))
    block = block.replace("/home/me/kessa-examples", os.path.realpath(folder))
    steps = []
    for line in block.splitlines():
        if line.startswith("$ "):
            steps.append([line[2:], ""])
        else:
            steps[-1][1] += line + "\n"
    for command, want in steps:
        r = subprocess.run(["bash", "-c", command + " 2>&1"], cwd=folder, env=ENV,
                           capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if r.stdout != want:
            fail(f"$ {command}", f"printed {r.stdout!r}, not {want!r}")
        if r.returncode != (1 if want and "kessa:" in want or "): " in want else 0):
            fail(f"$ {command}", f"status {r.returncode}")


def makefile(block, work):
    if not have("make"):
        skips.append("the Makefile of kessa-check(1): make is not installed")
        return
    pathlib.Path(work, "Makefile").write_text(block)
    pathlib.Path(work, "x.inc").write_text("set_value x 1\n")
    pathlib.Path(work, "y.inc").write_text("set_value y 1\n")
    pathlib.Path(work, "a.scn").write_text('include "x.inc"\n' + SMALL.format(size=8, name="a.png"))
    pathlib.Path(work, "b.scn").write_text('include "y.inc"\n' + SMALL.format(size=8, name="b.png"))
    pathlib.Path(work, "c.scn").write_text('include "x.inc"\n' + SMALL.format(size=8, name="c1.png") +
                                           SMALL.format(size=8, name="c2.png"))
    images = ["a.png", "b.png", "c1.png", "c2.png"]
    sh("make -j", work, "the Makefile")

    def mtimes():
        return {i: os.stat(os.path.join(work, i)).st_mtime_ns for i in images}

    # Everything older than a save of y.inc, which only b.scn reads.
    for n, name in enumerate(sorted(os.listdir(work))):
        stamp = 1_000_000_000 + (100 if name.endswith((".png", ".d")) else 0)
        os.utime(os.path.join(work, name), (stamp, stamp))
    before = mtimes()
    pathlib.Path(work, "y.inc").write_text("set_value y 2\n")
    sh("make -j", work, "the Makefile")
    after = mtimes()
    changed = sorted(i for i in images if after[i] != before[i])
    if changed != ["b.png"]:
        fail("the Makefile", f"a save of y.inc made {changed}, not b.png alone")
    # An include that starts to read another file is followed.
    before = after
    pathlib.Path(work, "x.inc").write_text('set_value x 1\ninclude "y.inc"\n')
    sh("make -j", work, "the Makefile")
    os.utime(os.path.join(work, "y.inc"))
    time.sleep(0.01)
    pathlib.Path(work, "y.inc").write_text("set_value y 3\n")
    mid = mtimes()
    sh("make -j", work, "the Makefile")
    after = mtimes()
    changed = sorted(i for i in images if after[i] != mid[i])
    if changed != images:
        fail("the Makefile", f"after x.inc included y.inc, a save of y.inc made {changed}")
    r = sh("make -j", work, "the Makefile")
    if "Nothing to be done" not in r.stdout:
        fail("the Makefile", f"a second make did something: {r.stdout!r}")


def texmap_slices(block, work):
    # Four pictures of one size, rendered by kessa.
    pathlib.Path(work, "wood.scn").write_text(
        "".join(SMALL.format(size=8, name=f"wood{i}.png") for i in range(4)))
    sh("kessa wood.scn > /dev/null", work, "the slices for kessa-texmap")
    sh(block, work, "kessa-texmap wood.tex")
    if not os.path.isfile(os.path.join(work, "wood.tex")):
        fail("kessa-texmap wood.tex", "no wood.tex")


def texmap_noise(block, work):
    sh(block, work, "kessa-texmap marble.tex --noise")
    if not os.path.isfile(os.path.join(work, "marble.tex")):
        fail("kessa-texmap marble.tex --noise", "no marble.tex")
    texmap_noise.block = block


def texmap_scene(block, work):
    """The map made by the block before, used in a scene."""
    noise = getattr(texmap_noise, "block", None)
    if noise is None:
        fail("set_col stone", "no marble.tex made before it")
        return
    sh(noise, work, "kessa-texmap marble.tex --noise")
    pathlib.Path(work, "stone.scn").write_text(block)
    sh("kessa-check stone.scn", work, "set_col stone ... marble.tex")


# --- kessa-anim(1): its orbit scene, on the examples' shared files

def orbit_folder(work, lift=True, name="orbit"):
    """A folder with an orbit.scn that uses angle (and lift) and, through
    common.inc, checker.bmp and marble.tex; it writes orbit.png, of an odd
    size, and orbit_top.png."""
    folder = os.path.join(work, name)
    os.mkdir(folder)
    for f in ("common.inc", "checker.bmp", "marble.tex"):
        shutil.copy(os.path.join(EXAMPLES, f), folder)
    pathlib.Path(folder, "orbit.scn").write_text(
        'include "common.inc"\n'
        'set_shape floor isect ( y_in ( -0.4 , 0 , tiles ) , x_in ( -6 , 6 , tiles ) , z_in ( -6 , 6 , tiles ) )\n'
        'set_shape ball trans_y ( rot_y ( trans_x ( sphere ( 0.6 , marble_stone ) , 2.2 ) , rad ( angle ) ) , '
        f'{"lift" if lift else "0.5"} )\n'
        'set_shape stage union ( floor , ball )\n'
        'render stage xyz ( 0 , 3 , 7 ) xyz ( 0 , -3 , -7 ) xyz ( 0 , 7 , -3 ) rad ( 28 ) rad ( 22 ) 31 23 1 0 '
        '"orbit.png"\n'
        'render stage xyz ( 0 , 9 , 0.01 ) xyz ( 0 , -1 , 0 ) xyz ( 0 , 0 , -1 ) rad ( 30 ) rad ( 30 ) 16 16 1 0 '
        '"orbit_top.png"\n')
    return folder


def frame_files(folder, frames):
    return [os.path.join(folder, f"{stem}_{k:04d}.png") for k in range(frames) for stem in ("orbit", "orbit_top")]


def same_files(what, got, want):
    for a, b in zip(got, want):
        if not os.path.isfile(a):
            fail(what, f"no {os.path.basename(a)}")
        elif pathlib.Path(a).read_bytes() != pathlib.Path(b).read_bytes():
            fail(what, f"{os.path.basename(a)} is not the local render")


def anim_wrapper(block, work):
    """The small scene of frame 3 of 24 is the one kessa-anim hands kessa: a
    kessa-anim of its own, with a kessa beside it that keeps each scene it is
    given before it renders it."""
    folder = orbit_folder(work, lift=False)
    tools = os.path.join(work, "tools")
    kept = os.path.join(work, "kept")
    os.mkdir(tools)
    os.mkdir(kept)
    shutil.copy(os.path.join(BIN, "kessa-anim"), tools)
    with open(os.path.join(tools, "kessa"), "w") as f:
        f.write(f"#!/bin/sh\ncp \"$1\" '{kept}/'\nexec '{os.path.join(BIN, 'kessa')}' \"$@\"\n")
    os.chmod(os.path.join(tools, "kessa"), 0o755)
    sh(f"'{tools}/kessa-anim' orbit.scn 24 'angle=360*t' --frame 3 --out frames", folder, "frame 3 of 24")
    given = [pathlib.Path(kept, n).read_text() for n in sorted(os.listdir(kept))]
    if given != [block]:
        fail("; frame 3 of 24", f"kessa was given {given!r}, not {block!r}")


def anim_output(block, work):
    folder = orbit_folder(work, lift=False)
    r = sh("kessa-anim orbit.scn 4 'angle=360*t' --out frames", folder, "kessa-anim's lines")
    if block not in r.stdout.splitlines(keepends=True):
        fail("frame 3: frames/orbit_0003.png ...", f"printed {r.stdout!r}")


def anim_slurm_frames(block, work):
    folder = orbit_folder(work, lift=False)
    frames = int(re.search(r"orbit\.scn (\d+) ", block).group(1))
    env = dict(ENV)
    if not have_slurm():
        skips.append("kessa-anim's frame array under Slurm: no Slurm here; its tasks ran under a stand-in sbatch")
        env["PATH"] = stand_in_sbatch(work) + os.pathsep + env["PATH"]
    sh(block, folder, "kessa-anim --slurm frames.sh", env=env)
    farm = frame_files(os.path.join(folder, "frames"), frames)
    wait_for(lambda: all(os.path.isfile(f) for f in farm), 600)
    if not have_slurm():
        array = pathlib.Path(folder, "array.txt").read_text().strip()
        if array != f"0-{frames - 1}":
            fail("kessa-anim --slurm frames.sh", f"an array of {array} for {frames} frames")
    sh(f"kessa-anim orbit.scn {frames} 'angle=360*t' --out local", folder, "kessa-anim here")
    same_files("kessa-anim --slurm frames.sh", farm, frame_files(os.path.join(folder, "local"), frames))


def anim_slurm_scenes(block, work):
    images = {"one/a.scn": ["a.png"], "two/b.scn": ["b.png", "b_up.png"], "two/c.scn": ["c.png"]}
    for scene, written in images.items():
        os.makedirs(os.path.join(work, os.path.dirname(scene)), exist_ok=True)
        pathlib.Path(work, scene).write_text("".join(SMALL.format(size=8, name=i) for i in written))
    env = dict(ENV)
    if not have_slurm():
        skips.append("kessa-anim's scene array under Slurm: no Slurm here; its tasks ran under a stand-in sbatch")
        env["PATH"] = stand_in_sbatch(work) + os.pathsep + env["PATH"]
    sh(block, work, "kessa-anim --slurm scenes.sh --scenes", env=env)
    wanted = [os.path.join(work, os.path.dirname(s), i) for s, written in images.items() for i in written]
    wait_for(lambda: all(os.path.isfile(f) for f in wanted), 600)
    for f in wanted:
        if not os.path.isfile(f):
            fail("kessa-anim --slurm scenes.sh --scenes", f"no {os.path.relpath(f, work)}")
    if not have_slurm() and pathlib.Path(work, "array.txt").read_text().strip() != "0-2":
        fail("kessa-anim --slurm scenes.sh --scenes", "the array is not 0-2 for 3 scenes")


def anim_over_ssh(block, work):
    """Run as written, over ssh to an sshd of its own, by
    tests/tools/parallel_ssh_test.sh (the test ParallelOverSsh)."""


def decoded(video, work, what):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                       cwd=work, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    if r.returncode != 0:
        fail(what, f"ffmpeg cannot decode {video}: {r.stderr.decode(errors='replace')}")
    return r.stdout


def anim_video(block, work):
    if not have("ffmpeg"):
        skips.append("kessa-anim's video examples: ffmpeg is not installed")
        return
    folder = orbit_folder(work)
    sh(block, folder, "kessa-anim --video", timeout=600)
    frames = int(re.search(r"orbit\.scn (\d+) ", block).group(1))
    video = re.search(r"--video (\S+)", block).group(1)
    what = f"kessa-anim ... --video {video}"
    for f in frame_files(os.path.join(folder, "frames"), frames):
        if not os.path.isfile(f):
            fail(what, f"no {os.path.basename(f)}")
    if not os.path.isfile(os.path.join(folder, video)):
        fail(what, f"no {video}")
        return
    pictures = decoded("frames/orbit_%04d.png", folder, what)
    movie = decoded(video, folder, what)
    if video.endswith(".mkv"):
        # Lossless: every pixel as rendered.
        if movie != pictures:
            fail(what, "the video does not decode to the frames")
    elif len(movie) != frames * 32 * 24 * 3:
        # 4:2:0 wants an even size: 31 x 23 becomes 32 x 24.
        fail(what, f"{len(movie)} bytes decoded, not {frames} frames of 32 x 24")
    fps = re.search(r"--fps (\d+)", block)
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=r_frame_rate",
                        "-of", "csv=p=0", video], cwd=folder, capture_output=True, text=True)
    if r.stdout.strip() != f"{fps.group(1) if fps else 25}/1":
        fail(what, f"frame rate {r.stdout.strip()!r}")



def scene_only(block, work):
    """Scene text, rendered by tests/docs/recipes_test.cpp."""


def output_only(block, work):
    """What kessa prints, shown as a sample."""


CHECKS = [
    ("kessa.1", "kessa examples/demo.scn\n", run_from_above),
    ("kessa.1", "cd examples && kessa demo.scn\n", run_in_examples),
    ("kessa.1", "Require ", output_only),
    ("kessa.1", "demo.png, started", output_only),
    ("kessa.1", "kessa demo.scn > /dev/null\n", silence_and_log),
    ("kessa.1", "cp -r /usr/share/doc/kessa/examples", copy_installed_examples),
    ("kessa.1", "kessa-watch demo.scn\n", watch),
    ("kessa.1", "kessa-check --files demo.scn |", entr),
    ("kessa.1", "export cpus=", parallel),
    ("kessa.1", "#!/bin/bash\n#SBATCH", slurm_job),
    ("kessa.1", "set -- *.scn; sbatch", slurm_submit),
    ("kessa-check.1", "$ kessa-check demo.scn glass.scn\n", transcript),
    ("kessa-check.1", "$ kessa-check --files demo.scn\n", transcript),
    ("kessa-check.1", "SCENES := $(wildcard *.scn)\n", makefile),
    ("kessa-texmap.1", "kessa-texmap wood.tex", texmap_slices),
    ("kessa-texmap.1", "kessa-texmap marble.tex --noise", texmap_noise),
    ("kessa-texmap.1", "set_col stone", texmap_scene),
    ("kessa-watch.1", "cd ~/kessa-examples && kessa-watch demo.scn\n",
     lambda block, work: watch(block, work, home_copy=True)),
    ("kessa-scene.5", "set_col red col ( rgb ( 1 , 0 , 0 ) )\n", scene_only),
    ("kessa-anim.1", "; frame 3 of 24, t = 0.125\n", anim_wrapper),
    ("kessa-anim.1", "frame 3: frames/orbit_0003.png", anim_output),
    ("kessa-anim.1", "kessa-anim orbit.scn 24 'angle=360*t' --out frames --slurm frames.sh\n", anim_slurm_frames),
    ("kessa-anim.1", "kessa-anim --slurm scenes.sh --scenes */*.scn\n", anim_slurm_scenes),
    ("kessa-anim.1", "cd ~/orbit\nseq 0 11 | parallel", anim_over_ssh),
    ("kessa-anim.1", "cd ~/scenes\ncat > images.txt", anim_over_ssh),
    ("kessa-anim.1", "kessa-anim orbit.scn 48 'angle=360*t' 'lift=0.5+sin(2*pi*t)/2' \\\n  --jobs 4", anim_video),
    ("kessa-anim.1", "kessa-anim orbit.scn 48 'angle=360*t' 'lift=0.5+sin(2*pi*t)/2' \\\n  --out frames --video",
     anim_video),
]


def main():
    pages = sorted(p.name for p in pathlib.Path(SOURCE, "man").iterdir())
    used = set()
    for page in pages:
        for block in blocks(page):
            match = [c for c in CHECKS if c[0] == page and block.startswith(c[1])]
            if not match:
                fail(page, f"no check knows the example block {block.splitlines()[0]!r}")
                continue
            used.add(CHECKS.index(match[0]))
            with tempfile.TemporaryDirectory(prefix="kessa-recipe-") as work:
                try:
                    match[0][2](block, work)
                    ran.append(f"{page}: {block.splitlines()[0]}")
                except subprocess.TimeoutExpired as e:
                    fail(f"{page}: {block.splitlines()[0]}", f"timed out: {e}")
    for i, check in enumerate(CHECKS):
        if i not in used:
            fail(check[0], f"no example block starts with {check[1]!r} any more")
    for s in skips:
        print(f"SKIPPED: {s}")
    for f in failures:
        print(f"FAILED: {f}")
    print(f"man recipes: {len(ran)} example blocks run, {len(failures)} failures, {len(skips)} skipped")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
