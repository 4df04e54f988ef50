"""kessa from Python: build scenes from Python values and render them with
the installed kessa into numpy arrays.

    import kessa
    ball = kessa.sphere(1, kessa.surface(diffuse=(0.8, 0.1, 0.1), ks=0.3))
    scene = kessa.Scene(ambient=(0.2, 0.2, 0.2))
    scene.light((10, 10, -10))
    scene.render(ball, kessa.look_at(eye=(0, 0, -5), target=(0, 0, 0), width=320, height=200))
    picture = kessa.render(scene)        # a 200 x 320 x 3 array of bytes

kessa.render also takes scene text as kessa reads it.
"""

from ._run import KessaError, KessaNotInstalled, find_kessa, render, render_all, show
from .scene import *  # noqa: F401,F403 (the builders, listed in scene.__all__)
from . import scene as _scene

__version__ = "1.0.0"

# The kessa that render runs when it is given none: a path, or None for the
# first kessa on PATH. Read at every render, never changed by one.
program = None

__all__ = ["KessaError", "KessaNotInstalled", "find_kessa", "render", "render_all", "show",
           "program"] + _scene.__all__
