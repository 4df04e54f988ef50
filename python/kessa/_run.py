"""Running the installed kessa on a scene, in a private folder of its own.

Each render makes a temporary folder, writes the scene there as scene.scn,
links the files the scene reads into it by their absolute paths, runs kessa
in it and reads back the images; the folder goes when the render ends. The
output name of every render statement of the text is replaced by a private
one, keeping its extension and options, so that a render writes nowhere but
there. Nothing is shared between renders: many may run at once, on threads
or in processes, and the working folder is never touched.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from ._text import physical_line, render_outputs
from .scene import Scene

__all__ = ["KessaError", "KessaNotInstalled", "find_kessa", "render", "render_all", "show"]

_SCENE_NAME = "scene.scn"
_IMAGE_PREFIX = "kessa-image-"
# Extensions of the images kessa writes (in any case); such a file of a
# linked folder is copied in, not linked, so that no render writes through
# a link.
_IMAGE_EXTENSIONS = {".png", ".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".bmp", ".dib", ".rle",
                     ".tga", ".vst", ".afi", ".ppm", ".pnm"}


class KessaNotInstalled(FileNotFoundError):
    """There is no kessa to run."""


class KessaError(Exception):
    """kessa stopped with an error.

    message is kessa's own line, as it printed it. For an error in the
    scene's own text, line is the line of that text (from 1) and source what
    it holds, and origin, for a Scene, where in the program that statement
    was made.
    """

    def __init__(self, message, file=None, line=None, source=None, origin=None, status=None):
        self.message = message
        self.file = file
        self.line = line
        self.source = source
        self.origin = origin
        self.status = status
        text = message
        if source is not None and source.strip():
            text += f"\n  line {line}: {source.strip()}"
        if origin is not None:
            text += f"\n  made at {origin}"
        super().__init__(text)


def find_kessa(kessa=None):
    """The path of the kessa to run: kessa, else kessa.program, else the
    first kessa on PATH."""
    if kessa is None:
        kessa = getattr(sys.modules[__package__], "program", None)
    chosen = kessa
    if chosen is None:
        found = shutil.which("kessa")
        if found is None:
            raise KessaNotInstalled(
                "kessa is not installed: there is no program named kessa on PATH "
                "(install kessa, or pass kessa='/path/to/kessa' or set kessa.program)")
        return found
    chosen = os.fspath(chosen)
    if not (os.path.isfile(chosen) and os.access(chosen, os.X_OK)):
        raise KessaNotInstalled(f"kessa is not installed at {chosen}")
    return os.path.abspath(chosen)


def _prepare(scene):
    """The text to run, the files to link (name, path), the private image
    names with the names the text gave them, and the text as written."""
    if isinstance(scene, Scene):
        text, assets = scene.text(), [(a.name, a.path) for a in scene.assets()]
    elif isinstance(scene, str):
        text, assets = scene, []
    else:
        raise TypeError(f"a Scene or scene text is needed, not {type(scene).__name__}")
    pieces, images, at = [], [], 0
    for n, (start, end) in enumerate(render_outputs(text)):
        spec = text[start:end]
        name, comma, options = spec.partition(",")
        extension = os.path.splitext(os.path.basename(name))[1]
        private = f"{_IMAGE_PREFIX}{n}{extension}"
        pieces += [text[at:start], private + comma + options]
        images.append((private, name))
        at = end
    pieces.append(text[at:])
    return "".join(pieces), assets, images, text


def _link_folder(folder, into, taken):
    for entry in os.scandir(folder):
        if entry.name in taken:
            continue
        dest = os.path.join(into, entry.name)
        source = os.path.abspath(entry.path)
        is_image = os.path.splitext(entry.name)[1].lower() in _IMAGE_EXTENSIONS
        if is_image and entry.is_file():
            try:
                os.link(source, dest)
            except OSError:
                shutil.copyfile(source, dest)
        else:
            os.symlink(source, dest)


def _links(assets, files, folder, tmp):
    links = list(assets)
    if isinstance(files, dict):
        links += [(name, os.path.abspath(os.fspath(path))) for name, path in files.items()]
    else:
        links += [(os.path.basename(os.fspath(p)), os.path.abspath(os.fspath(p))) for p in files]
    taken = {}
    for name, path in links:
        if os.path.dirname(name) or name in ("", ".", "..") or name == _SCENE_NAME or \
                name.startswith(_IMAGE_PREFIX):
            raise ValueError(f"{name!r} cannot be linked into the render's folder")
        if taken.setdefault(name, path) != path:
            raise ValueError(f"two files named {name}: {taken[name]} and {path}")
    for name, path in taken.items():
        os.symlink(path, os.path.join(tmp, name))
    if folder is not None:
        _link_folder(folder, tmp, set(taken) | {_SCENE_NAME})


def _read_image(path):
    import numpy
    from PIL import Image
    with Image.open(path) as im:
        return numpy.array(im.convert("RGB"))


def _error(stderr, status, scene, text, images):
    line_text = stderr.decode("utf-8", "replace").rstrip("\n")
    if not line_text:
        how = f"signal {-status}" if status < 0 else f"status {status}"
        return KessaError(f"kessa ended with {how} and no message", status=status)
    # kessa prints one line, which holds the line ends of any name in it.
    first = line_text
    for private, name in images:
        first = first.replace(private, name)
    marker = first.find("): ")
    open_paren = first.rfind("(", 0, marker) if marker > 0 else -1
    if open_paren > 0 and first[open_paren + 1:marker].isdigit():
        file, kessa_line = first[:open_paren], int(first[open_paren + 1:marker])
        if file == _SCENE_NAME:
            line = physical_line(text, kessa_line)
            lines = text.split("\n")
            source = lines[line - 1] if line <= len(lines) else ""
            origin = scene.origin(line) if isinstance(scene, Scene) else None
            return KessaError(first, file, line, source, origin, status)
        return KessaError(first, file, kessa_line, status=status)
    return KessaError(first, status=status)


def render_all(scene, kessa=None, files=(), folder=None, timeout=None):
    """Renders scene (a Scene, or scene text) and returns the picture of each
    of its render statements, in order, as numpy arrays of height x width x 3
    bytes (red, green, blue), top row first.

    files: further files the scene reads, linked into the render's folder
    under their names (a list of paths), or under the names given (a dict of
    name to path); folder: a folder whose every file the scene sees, as if it
    ran there. Raises KessaError with kessa's line when kessa stops with an
    error, KessaNotInstalled when there is no kessa.
    """
    exe = find_kessa(kessa)
    run_text, assets, images, text = _prepare(scene)
    tmp = tempfile.mkdtemp(prefix="kessa-")
    try:
        _links(assets, files, folder, tmp)
        with open(os.path.join(tmp, _SCENE_NAME), "w", encoding="utf-8", newline="") as f:
            f.write(run_text)
        done = subprocess.run([exe, _SCENE_NAME], cwd=tmp, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
        if done.returncode != 0:
            raise _error(done.stderr, done.returncode, scene, text, images)
        return [_read_image(os.path.join(tmp, private)) for private, _ in images]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def render(scene, kessa=None, files=(), folder=None, timeout=None):
    """As render_all, but a scene with one render statement gives its
    picture alone, not a list of one."""
    pictures = render_all(scene, kessa=kessa, files=files, folder=folder, timeout=timeout)
    return pictures[0] if len(pictures) == 1 else pictures


def show(scene, **options):
    """Renders scene and shows its pictures in a notebook (IPython)."""
    try:
        from IPython.display import Image, display
    except ImportError:
        raise RuntimeError("kessa.show shows pictures in a notebook and needs IPython; "
                           "kessa.render returns them as arrays") from None
    import io

    from PIL import Image as PilImage
    for picture in render_all(scene, **options):
        png = io.BytesIO()
        PilImage.fromarray(picture).save(png, format="PNG")
        display(Image(data=png.getvalue()))
