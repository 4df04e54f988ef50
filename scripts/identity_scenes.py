#!/usr/bin/python3
"""Writes the generated scenes of scripts/identity.sh into a folder.

Every scene comes from a fixed seed, so the same files come out every time:
large CSG trees of every shape (flat, left- and right-leaning, balanced, through
variables), drilled blocks, intersections, symmetric-difference chains,
extents that do and do not hold their shape, glass, many lights, touching and
coincident solids, both projections and both pixel loops, in several image
formats; solids turned every way (cylinders cut by slabs, by slab boxes and
within bounded bases, cones and hyperboloids cut by slabs, along, a hair off
and far from the axes) at scales from 1e-3 to 1e6, moved up to 1e7 from the
origin and seen from far away; and small scenes whose leaves cross rays at
not-a-number. Pictures are small; the trees are not.

usage: identity_scenes.py FOLDER
"""
import math
import random
import sys
from pathlib import Path

HEADER = """set_background rgb ( 0.1 , 0.12 , 0.2 )
set_ambient rgb ( 0.2 , 0.2 , 0.2 )
set_attenuation 1 1
"""


def num(x):
    return format(round(x, 4), "g")


def xyz(v):
    return f"xyz ( {num(v[0])} , {num(v[1])} , {num(v[2])} )"


def xyz_full(v):
    return f"xyz ( {format(v[0], '.15g')} , {format(v[1], '.15g')} , {format(v[2], '.15g')} )"


class Scene:
    def __init__(self, name, seed, lights=1):
        self.name = name
        self.rng = random.Random(seed)
        self.lines = [f"; {name}: generated from seed {seed}", HEADER.rstrip("\n")]
        self.surfs = []
        self.renders = 0
        self.exact = False  # render vectors to 15 significant digits
        light_spots = [(-6, 8, -10), (7, 9, -6), (0, 12, 4), (-9, 3, 2), (5, -4, -9),
                       (9, 2, 8), (-3, 6, -12), (2, 15, -2), (-12, 10, -5), (6, 5, 12)]
        for i in range(lights):
            c = 1.0 / max(1, lights // 2)
            self.lines.append(f"add_light {xyz(light_spots[i])} rgb ( {num(c)} , {num(c)} , {num(c * 0.9)} )")

    def surf(self, kt=0.0, ks=None, rindex=1.0):
        """Defines a new surface and returns its name."""
        r = self.rng
        name = f"s{len(self.surfs)}"
        ks = r.choice([0, 0, 0.3, 0.6]) if ks is None else ks
        col = f"col ( rgb ( {num(r.uniform(0.1, 1))} , {num(r.uniform(0.1, 1))} , {num(r.uniform(0.1, 1))} ) )"
        self.lines.append(f"set_surf {name} surf ( 0.15 , 0.7 , {num(ks)} , {num(kt)} , {col} , "
                          f"col ( rgb ( 1 , 1 , 1 ) ) , {r.choice([10, 40, 200])} , {num(rindex)} )")
        self.surfs.append(name)
        return name

    def any_surf(self):
        return self.rng.choice(self.surfs)

    def add(self, line):
        self.lines.append(line)

    def render(self, shape, w, h, kind, ext="png", depth=0, eye=(0, 0, -14), fwd=(0, 0, 1),
               up=(0, 1, 0), ha=None, va=None):
        ha = ha if ha is not None else "rad ( 24 )"
        va = va if va is not None else "rad ( 18.5 )"
        self.renders += 1
        out = f"{self.name}_{self.renders}.{ext}"
        v = xyz_full if self.exact else xyz
        self.add(f"render {shape} {v(eye)} {v(fwd)} {v(up)} {ha} {va} {w} {h} {depth} {kind} \"{out}\"")

    def write(self, folder):
        (folder / f"{self.name}.scn").write_text("\n".join(self.lines) + "\n")


def place(r, spread=4.0):
    return (r.uniform(-spread, spread), r.uniform(-spread * 0.75, spread * 0.75), r.uniform(-spread, spread))


def ball(sc, r=None, at=None, surf=None, spread=4.0):
    rng = sc.rng
    r = rng.uniform(0.2, 0.7) if r is None else r
    at = place(rng, spread) if at is None else at
    return f"trans ( sphere ( {num(r)} , {surf or sc.any_surf()} ) , {xyz(at)} )"


def primitive(sc, spread=4.0):
    """A small bounded solid of one of several kinds, somewhere."""
    rng = sc.rng
    s = sc.any_surf()
    k = rng.randrange(6)
    if k == 0:
        body = f"sphere ( {num(rng.uniform(0.2, 0.7))} , {s} )"
    elif k == 1:
        body = f"ellipsoid ( {num(rng.uniform(0.2, 0.8))} , {num(rng.uniform(0.2, 0.6))} , {num(rng.uniform(0.2, 0.5))} , {s} )"
    elif k == 2:
        a = num(rng.uniform(0.2, 0.6))
        body = f"isect ( x_in ( -{a} , {a} , {s} ) , y_in ( -0.4 , 0.4 , {s} ) , z_in ( -0.3 , 0.5 , {s} ) )"
    elif k == 3:
        body = f"isect ( y_cyl ( {num(rng.uniform(0.15, 0.5))} , {s} ) , y_in ( -0.6 , 0.6 , {s} ) )"
    elif k == 4:
        body = f"isect ( z_cone ( {num(rng.uniform(1, 3))} , {s} ) , z_in ( 0 , 0.9 , {s} ) )"
    else:
        body = f"isect ( x_ell_cyl ( 0.3 , 0.5 , {s} ) , x_in ( -0.5 , 0.5 , {s} ) , sphere ( 0.7 , {s} ) )"
    body = f"rot_y ( rot_x ( {body} , {num(rng.uniform(-3, 3))} ) , {num(rng.uniform(-3, 3))} )"
    return f"trans ( {body} , {xyz(place(rng, spread))} )"


def balanced(op, items):
    if len(items) == 1:
        return items[0]
    mid = len(items) // 2
    return f"{op} ( {balanced(op, items[:mid])} ,\n {balanced(op, items[mid:])} )"


def right_leaning(op, items):
    text = items[-1]
    for it in reversed(items[:-1]):
        text = f"{op} ( {it} ,\n {text} )"
    return text


def both_loops(sc, shape, ext="png", depth=0, small=False, **cam):
    """A plain and an adaptive render of shape (smaller ones for slow trees)."""
    w, h = (160, 120) if small else (240, 180)
    sc.render(shape, w, h, 0, ext, depth, **cam)
    sc.render(shape, w * 2 // 3, h * 2 // 3, 1, ext, depth, **cam)


def full(x):
    """x written to 15 significant digits: enough for a scene moved to 1e7."""
    return format(x, ".15g")


# Turns (rot_x angle, rot_y angle, rot_z angle) that take a solid's own axis
# along, a hair off and well away from the coordinate axes.
HAIRS = [0.0, 1e-15, 1e-12, 1e-9, 1e-7, 1e-5, 1e-3]


def turn_for(rng):
    k = rng.randrange(6)
    if k == 0:
        return (0.0, 0.0, 0.0)                      # along its own axis
    if k == 1:                                      # a hair off it, one way or two
        return (rng.choice(HAIRS), rng.choice(HAIRS), rng.choice([0.0, rng.choice(HAIRS)]))
    if k == 2:                                      # a quarter turn: about, not exactly, another axis
        q = math.pi / 2
        return (rng.choice([0.0, q, -q]), rng.choice([0.0, q]), rng.choice([0.0, q, rng.choice(HAIRS)]))
    if k == 3:                                      # the lattice diagonals
        return (rng.choice([0.0, math.pi / 4, math.atan(math.sqrt(0.5))]), rng.choice([0.0, math.pi / 4, -math.pi / 4]), 0.0)
    return tuple(rng.uniform(-math.pi, math.pi) for _ in range(3))


def turned(body, turn):
    for axis, a in zip("xyz", turn):
        if a != 0.0:
            body = f"rot_{axis} ( {body} , {full(a)} )"
    return body


def turned_solid(rng, surf, kinds=9):
    """A bounded solid built about the origin from an unbounded quadric of
    one of the first kinds kinds (rods and boxed cylinders first), as a
    function of the scale."""
    k = rng.randrange(kinds)
    r = rng.uniform(0.05, 0.4)
    h = rng.uniform(0.3, 1.2)
    a = rng.choice("xyz")
    if k == 0:       # a rod: a cylinder cut by a slab
        return lambda s: f"isect ( {a}_cyl ( {full(r * s)} , {surf} ) , {a}_in ( 0 , {full(h * s)} , {surf} ) )"
    if k == 1:       # a cylinder in a slab box
        return lambda s: (f"isect ( z_cyl ( {full(r * s)} , {surf} ) , x_in ( {full(-0.8 * r * s)} , {full(r * s)} , {surf} ) , "
                          f"y_in ( {full(-r * s)} , {full(r * s)} , {surf} ) , z_in ( {full(-h * s)} , {full(h * s)} , {surf} ) )")
    if k == 2:       # an elliptic cylinder cut by a slab
        return lambda s: f"isect ( x_ell_cyl ( {full(r * s)} , {full(0.6 * r * s)} , {surf} ) , x_in ( {full(-h * s)} , {full(h * s)} , {surf} ) )"
    if k == 3:       # one nappe of a cone
        c = rng.uniform(0.8, 4)
        return lambda s: f"isect ( {a}_cone ( {full(c)} , {surf} ) , {a}_in ( {full(0.1 * h * s)} , {full(h * s)} , {surf} ) )"
    if k == 4:       # both nappes, the apex inside the slab
        c = rng.uniform(1, 3)
        return lambda s: f"isect ( y_ell_cone ( {full(c)} , {full(1.5 * c)} , {surf} ) , y_in ( {full(-h * s)} , {full(0.7 * h * s)} , {surf} ) )"
    if k == 5:       # a hyperboloid of one sheet
        return lambda s: (f"isect ( quad ( 1 , -1 , 1 , 0 , 0 , 0 , 0 , 0 , 0 , {full(-(r * s) ** 2)} , {surf} ) , "
                          f"y_in ( {full(-h * s)} , {full(h * s)} , {surf} ) )")
    if k == 6:       # a hyperboloid of two sheets
        return lambda s: (f"isect ( quad ( 1 , -1 , 1 , 0 , 0 , 0 , 0 , 0 , 0 , {full((r * s) ** 2)} , {surf} ) , "
                          f"y_in ( {full(-h * s)} , {full(h * s)} , {surf} ) )")
    if k == 7:       # a cylinder within a bounded base (a ball)
        return lambda s: f"isect ( sphere ( {full(h * s)} , {surf} ) , y_cyl ( {full(r * s)} , {surf} ) )"
    return lambda s: f"diff ( isect ( {a}_cyl ( {full(r * s)} , {surf} ) , {a}_in ( {full(-h * s)} , {full(h * s)} , {surf} ) ) , z_cyl ( {full(0.5 * r * s)} , {surf} ) )"


def turned_items(sc, count, spread=4.0, kinds=9):
    """count turned solids at places, as functions of (scale, offset)."""
    rng = sc.rng
    items = []
    for _ in range(count):
        body = turned_solid(rng, sc.any_surf(), kinds)
        turn = turn_for(rng)
        at = place(rng, spread)
        items.append(lambda s, o, body=body, turn=turn, at=at:
                     f"trans ( {turned(body(s), turn)} , xyz ( {full(at[0] * s + o[0])} , {full(at[1] * s + o[1])} , {full(at[2] * s + o[2])} ) )")
    return items


def drilled_base(sc, holes):
    """A block drilled by unbounded cylinders turned every way (each within
    the bounded base), as a function of (scale, offset)."""
    rng = sc.rng
    metal, bore = sc.surfs[0], sc.surfs[1]
    drills = []
    for _ in range(holes):
        x, y, r = rng.uniform(-3, 3), rng.uniform(-2, 2), rng.uniform(0.05, 0.25)
        drills.append((x, y, r, turn_for(rng)))

    def text(s, o):
        block = (f"isect ( x_in ( {full(-3.5 * s + o[0])} , {full(3.5 * s + o[0])} , {metal} ) , "
                 f"y_in ( {full(-2.5 * s + o[1])} , {full(2.5 * s + o[1])} , {metal} ) , "
                 f"z_in ( {full(-0.6 * s + o[2])} , {full(0.6 * s + o[2])} , {metal} ) )")
        cut = [f"trans ( {turned(f'z_cyl ( {full(r * s)} , {bore} )', t)} , xyz ( {full(x * s + o[0])} , {full(y * s + o[1])} , {full(o[2])} ) )"
               for x, y, r, t in drills]
        return f"diff ( {block} ,\n " + " ,\n ".join(cut) + " )"
    return text


def turned_scene(name, seed, scale=1.0, move=0.0, far=None, kinds=9):
    """Turned solids and a drilled block at a scale, moved by move along
    (0.48, 0.6, 0.64), the camera scaled and moved with them; far puts the
    camera that many units away instead, with angles to match."""
    sc = Scene(name, seed, lights=0)
    o = tuple(move * c for c in (0.48, 0.6, 0.64))
    for spot, c in (((-6, 8, -10), 0.8), ((7, 9, -6), 0.5)):
        sc.add(f"add_light xyz ( {full(spot[0] * scale + o[0])} , {full(spot[1] * scale + o[1])} , {full(spot[2] * scale + o[2])} ) "
               f"rgb ( {c} , {c} , {c} )")
    for _ in range(4):
        sc.surf()
    items = turned_items(sc, 200, kinds=kinds)
    sc.add("set_shape t union (\n " + " ,\n ".join(it(scale, o) for it in items) + " )")
    sc.add("set_shape d " + drilled_base(sc, 50)(scale, o))
    eye = (0.0, 2.0 * scale, -16.0 * scale)
    ha, va = "rad ( 24 )", "rad ( 18.5 )"
    if far:
        eye = (0.0, 0.125 * far, -far)
        ha, va = full(math.atan(5.0 * scale / far)), full(math.atan(3.75 * scale / far))
    eye = tuple(e + oc for e, oc in zip(eye, o))
    fwd = tuple(oc - e for e, oc in zip(eye, o))
    cam = dict(eye=eye, fwd=fwd, ha=ha, va=va)
    sc.exact = True  # the eye may lie 1e7 away
    both_loops(sc, "t", "png", small=True, **cam)
    both_loops(sc, "union ( d , trans_z ( t , " + full(4 * scale) + " ) )", "png", small=True, **cam)
    return sc


# Small scenes whose leaves cross rays at not-a-number (a zero radius gives
# infinite coefficients), or whose solids are far apart; written as found.
# Main at cf0d6de renders them unlike the plain recursion (of 1d76714), and
# nan_threads differently from run to run on several threads: against such a
# binary these differ.
NAN_SCENES = {
    "nan_shadow": """add_light xyz ( 0 , 10 , 0 ) rgb ( 1 , 1 , 1 )
render union ( biplane ( 0.1 , 1 , 0 , -2 , -2.5 ) , z_cyl ( 0 ) , sphere ( 1 ) ) xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) 0.3 0.3 16 16 0 0 "nan_shadow.ppm"
""",
    "nan_nearest_hit": """add_light xyz ( 0 , 10 , -10 ) rgb ( 1 , 1 , 1 )
render union ( sphere ( 1 ) , isect ( x_in ( -3 , 3 ) , y_in ( -3 , 3 ) , z_in ( 0.5 , 6 ) , z_cyl ( 0 ) ) ) xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) 0.3 0.3 16 16 0 0 "nan_nearest_hit.ppm"
""",
    "nan_isect_box": """set_ambient rgb ( 1 , 1 , 1 )
set_attenuation 1 1
render isect ( isect ( z_in ( -1 , 1 ) , x_cyl ( 0 ) ) , sphere ( 3 ) ) xyz ( 10 , 0 , 0 ) xyz ( -1 , 0 , 0 ) xyz ( 0 , 0 , 1 ) 0.4 0.4 16 16 0 0 "nan_isect_box.ppm"
""",
    "nan_threads": """add_light xyz ( 0 , 10 , 0 ) rgb ( 1 , 1 , 1 )
render union ( trans ( sphere ( 0.8 ) , xyz ( 0 , 2.2 , 0 ) ) , quad ( 1 , 1 , 1 , 0 , 0 , 0 , -2e300 , 0 , 0 , 1e308 ) , sphere ( 1 ) ) xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) 0.3 0.3 16 16 0 0 "nan_threads.ppm"
""",
    "nan_extreme": """set_surf s2 surf ( 0.2065944 , 0.6832537 , 0 , 0 , col ( rgb ( 0.3023519 , 0.1495343 , 0.9602705 ) ) , col ( rgb ( 1 , 1 , 1 ) ) , 1 , 1 )
add_light xyz ( -11.501539784862937 , 2.256288 , -4.578162 ) rgb ( 0.9035559 , 0.9035559 , 0.8132003 )
render scale ( union ( union ( ellipsoid ( 1e-09 , 1 , 1 , s2 ) , trans ( sphere ( 1 , s2 ) , xyz ( 1e+300 , 0 , 0 ) ) ) , sphere ( 0.75 , s2 ) ) , xyz ( 1 , 1 , -1 ) ) xyz ( -9.181958 , -0.772653 , -9.079821 ) xyz ( 8.107865 , 1.809532 , 8.192567 ) xyz ( 0 , 1 , 0 ) 0.3464455 0.2649289 18 32 0 0 "extreme.ppm"
""",
}


class Verbatim:
    """A scene file written as it stands."""

    def __init__(self, name, body):
        self.name, self.body = name, body

    def write(self, folder):
        (folder / f"{self.name}.scn").write_text(f"; {self.name}\n" + self.body)


def scenes():
    out = []

    # A flat union of many spheres, some of them coincident or touching.
    sc = Scene("flat_union", 101)
    for _ in range(4):
        sc.surf()
    items = [ball(sc) for _ in range(700)]
    items += [items[3], items[10], ball(sc, 0.5, (0, 0, 0)), ball(sc, 0.5, (1, 0, 0))]
    sc.add("set_shape u union (\n " + " ,\n ".join(items) + " )")
    both_loops(sc, "u", "png")
    out.append(sc)

    # A left-leaning chain written out: union ( union ( union ( a , b ) , c ) , d ).
    sc = Scene("left_nested", 102)
    for _ in range(3):
        sc.surf()
    text = ball(sc)
    for _ in range(300):
        text = f"union ( {text} , {primitive(sc)} )"
    sc.add(f"set_shape u {text}")
    both_loops(sc, "u", "bmp")
    out.append(sc)

    # Right-leaning inline, as deep as the nesting limit allows comfortably.
    sc = Scene("right_inline", 103)
    for _ in range(3):
        sc.surf()
    sc.add("set_shape u " + right_leaning("union", [ball(sc) for _ in range(450)]))
    both_loops(sc, "u", "tga")
    out.append(sc)

    # Right-leaning through variables, in chunks so that the variables last:
    # every variable adds a chunk of 40 spheres to the chain so far.
    sc = Scene("right_vars", 104)
    for _ in range(3):
        sc.surf()
    sc.add("set_shape r0 " + ball(sc))
    for i in range(1, 51):
        chunk = [ball(sc, spread=5) for _ in range(10)]
        sc.add(f"set_shape r{i} " + right_leaning("union", chunk + [f"r{i - 1}"]))
    both_loops(sc, "r50", "ppm")
    out.append(sc)

    # Balanced unions of 2048 spheres, inline and through variables.
    sc = Scene("balanced", 105)
    for _ in range(4):
        sc.surf()
    sc.add("set_shape b " + balanced("union", [ball(sc, 0.3, spread=5) for _ in range(2048)]))
    parts = []
    for i in range(16):
        sc.add(f"set_shape p{i} " + balanced("union", [primitive(sc, 5) for _ in range(16)]))
        parts.append(f"p{i}")
    sc.add("set_shape q " + balanced("union", parts))
    both_loops(sc, "b", "png", small=True)
    both_loops(sc, "union ( q , trans_z ( b , 3 ) )", "png", small=True)
    out.append(sc)

    # A block drilled by many holes along all three axes, flat and as a
    # chain of diffs, and a union of drilled blocks.
    sc = Scene("drilled", 106, lights=2)
    metal = sc.surf(ks=0.3)
    bore = sc.surf()
    block = f"isect ( x_in ( -4 , 4 , {metal} ) , y_in ( -3 , 3 , {metal} ) , z_in ( -1 , 1 , {metal} ) )"
    rng = sc.rng
    holes = []
    for _ in range(400):
        axis = rng.choice("xyz")
        r = num(rng.uniform(0.05, 0.2))
        if axis == "z":
            holes.append(f"trans ( z_cyl ( {r} , {bore} ) , xyz ( {num(rng.uniform(-4, 4))} , {num(rng.uniform(-3, 3))} , 0 ) )")
        elif axis == "y":
            holes.append(f"trans ( y_cyl ( {r} , {bore} ) , xyz ( {num(rng.uniform(-4, 4))} , 0 , {num(rng.uniform(-1, 1))} ) )")
        else:
            holes.append(f"trans ( x_cyl ( {r} , {bore} ) , xyz ( 0 , {num(rng.uniform(-3, 3))} , {num(rng.uniform(-1, 1))} ) )")
    sc.add("set_shape panel diff ( " + block + " ,\n " + " ,\n ".join(holes) + " )")
    sc.add("set_shape panel2 diff ( " + block + " , union (\n " + " ,\n ".join(holes[:200]) + " ) )")
    both_loops(sc, "rot_x ( rot_y ( panel , 0.5 ) , 0.3 )", "png")
    both_loops(sc, "rot_x ( rot_y ( panel2 , -0.5 ) , 0.2 )", "png")
    small = f"isect ( x_in ( -0.5 , 0.5 , {metal} ) , y_in ( -0.5 , 0.5 , {metal} ) , z_in ( -0.5 , 0.5 , {metal} ) )"
    blocks = []
    for _ in range(40):
        drills = [f"trans ( z_cyl ( 0.08 , {bore} ) , xyz ( {num(rng.uniform(-0.45, 0.45))} , {num(rng.uniform(-0.45, 0.45))} , 0 ) )"
                  for _ in range(12)]
        blocks.append(f"trans ( rot_y ( diff ( {small} , " + " , ".join(drills) + f" ) , {num(rng.uniform(-1, 1))} ) , {xyz(place(rng, 4.5))} )")
    sc.add("set_shape blocks union (\n " + " ,\n ".join(blocks) + " )")
    both_loops(sc, "blocks", "png")
    out.append(sc)

    # Intersections: a polytope of many half-spaces, and many balls that
    # share a lens.
    sc = Scene("intersections", 107)
    for _ in range(3):
        sc.surf()
    rng = sc.rng
    planes = []
    for _ in range(120):
        d = [rng.gauss(0, 1) for _ in range(3)]
        planes.append(f"plane ( {num(d[0])} , {num(d[1])} , {num(d[2])} , {num(-rng.uniform(2.5, 3.5))} , {sc.any_surf()} )")
    sc.add("set_shape poly isect (\n " + " ,\n ".join(planes) + " )")
    lens = [ball(sc, 4.0, (rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5))) for _ in range(200)]
    sc.add("set_shape lens isect (\n " + " ,\n ".join(lens) + " )")
    both_loops(sc, "union ( trans_x ( poly , -2.5 ) , trans_x ( lens , 3 ) )", "png")
    both_loops(sc, "isect ( poly , " + balanced("union", [ball(sc, 0.6) for _ in range(300)]) + " )", "jpg")
    out.append(sc)

    # Symmetric-difference chains: inside an odd number of the solids.
    sc = Scene("sdiff_chains", 108)
    for _ in range(4):
        sc.surf()
    items = [ball(sc, sc.rng.uniform(0.5, 1.5), spread=2.5) for _ in range(150)]
    sc.add("set_shape x sdiff (\n " + " ,\n ".join(items) + " )")
    sc.add("set_shape y " + right_leaning("sdiff", [primitive(sc, 2.5) for _ in range(120)]))
    sc.add("set_shape z diff ( sphere ( 3.5 , s0 ) , x , sphere ( 1 , s1 ) )")
    both_loops(sc, "union ( trans_x ( x , -3 ) , trans_x ( y , 3 ) )", "png")
    both_loops(sc, "z", "tif")
    out.append(sc)

    # Extents that hold their shape, that hold only part of it, nested
    # extents and extents inside combinations.
    sc = Scene("extents", 109, lights=2)
    for _ in range(4):
        sc.surf()
    rng = sc.rng
    groups = []
    for g in range(30):
        centre = place(rng, 4)
        members = [ball(sc, 0.25, (centre[0] + rng.uniform(-0.6, 0.6), centre[1] + rng.uniform(-0.6, 0.6),
                                   centre[2] + rng.uniform(-0.6, 0.6))) for _ in range(20)]
        bound_r = rng.choice([1.2, 1.2, 0.7, 0.4])  # 0.7 and 0.4 cut their groups
        bound = f"trans ( sphere ( {num(bound_r)} ) , {xyz(centre)} )"
        if g % 5 == 4:
            bound = f"isect ( x_in ( {num(centre[0] - 0.5)} , {num(centre[0] + 1)} ) , y_in ( {num(centre[1] - 1)} , {num(centre[1] + 1)} ) , z_in ( {num(centre[2] - 1)} , {num(centre[2] + 1)} ) )"
        groups.append(f"extent ( union ( " + " , ".join(members) + f" ) , {bound} )")
    sc.add("set_shape e union (\n " + " ,\n ".join(groups) + " )")
    sc.add("set_shape e2 extent ( extent ( e , sphere ( 5 ) ) , trans_x ( sphere ( 6 ) , 2 ) )")
    sc.add("set_shape e3 diff ( e2 , extent ( trans_z ( sphere ( 2 , s1 ) , -2 ) , sphere ( 1.5 ) ) , y_gt ( 3 , s2 ) )")
    both_loops(sc, "e3", "png")
    both_loops(sc, "rot_y ( e , 0.7 )", "png")
    out.append(sc)

    # Glass: transparent solids, refraction, shadows through glass.
    sc = Scene("glass", 110, lights=3)
    glass = sc.surf(kt=0.8, ks=0.2, rindex=1.5)
    tinted = sc.surf(kt=0.5, ks=0.1, rindex=1.2)
    for _ in range(3):
        sc.surf()
    rng = sc.rng
    opaque = [ball(sc, surf=rng.choice(sc.surfs[2:])) for _ in range(80)]
    clear = [ball(sc, surf=rng.choice([glass, tinted])) for _ in range(60)]
    sc.add("set_shape floor y_lt ( -3.5 , s2 )")
    sc.add("set_shape lensy diff ( sphere ( 2 , " + glass + " ) , trans_x ( sphere ( 1.2 , " + tinted + " ) , 1.5 ) , z_cyl ( 0.4 , " + glass + " ) )")
    sc.add("set_shape g union ( floor , lensy ,\n " + " ,\n ".join(opaque + clear) + " )")
    both_loops(sc, "g", "png", depth=4, eye=(0, 2, -14), fwd=(0, -0.15, 1), up=(0, 1, 0.15))
    sc.add("set_shape gx sdiff ( " + ", ".join(ball(sc, 1.2, spread=1.5, surf=glass) for _ in range(30)) + " )")
    both_loops(sc, "union ( floor , gx )", "bmp", depth=6)
    out.append(sc)

    # Ten lights and many solids: shadow rays everywhere.
    sc = Scene("many_lights", 111, lights=10)
    for _ in range(5):
        sc.surf()
    sc.surf(kt=0.4, rindex=1.0)
    items = [primitive(sc, 4.5) for _ in range(150)]
    sc.add("set_shape l union ( y_lt ( -3.5 , s0 ) ,\n " + " ,\n ".join(items) + " )")
    both_loops(sc, "l", "png", depth=1, small=True)
    out.append(sc)

    # Cylindrical projection, plain and adaptive, wide and tall.
    sc = Scene("cylindrical", 112, lights=2)
    for _ in range(4):
        sc.surf()
    items = [primitive(sc, 6) for _ in range(400)]
    sc.add("set_shape c union (\n " + " ,\n ".join(items) + " )")
    sc.render("c", 320, 120, 10, "png", 0, eye=(0, 0, 0), ha="rad ( 60 )", va="rad ( 85 )")
    sc.render("c", 150, 120, 11, "png", 0, eye=(0, 0, 0), fwd=(1, 0, 0), ha="rad ( 45 )", va="rad ( 100 )")
    out.append(sc)

    # Touching and coincident faces, grids of boxes that share faces, rays
    # that start on surfaces (eye on a face), zero-thickness gaps.
    sc = Scene("touching", 113, lights=2)
    for _ in range(4):
        sc.surf()
    cells = []
    for i in range(-6, 6):
        for j in range(-4, 4):
            s = sc.surfs[(i + j) % 4]
            cells.append(f"isect ( x_in ( {i * 0.5} , {(i + 1) * 0.5} , {s} ) , y_in ( {j * 0.5} , {(j + 1) * 0.5} , {s} ) , "
                         f"z_in ( {num((i * j) % 3 * 0.25)} , 1 , {s} ) )")
    sc.add("set_shape grid union (\n " + " ,\n ".join(cells) + " )")
    sc.add("set_shape twins union ( sphere ( 1 , s0 ) , sphere ( 1 , s1 ) , trans_x ( sphere ( 1 , s2 ) , 2 ) , "
           "diff ( sphere ( 1 , s3 ) , sphere ( 1 , s0 ) ) , isect ( sphere ( 1 , s1 ) , sphere ( 1 , s2 ) ) )")
    sc.add("set_shape slabs sdiff ( x_in ( -1 , 0 , s0 ) , x_in ( 0 , 1 , s1 ) , x_in ( -1 , 1 , s2 ) , sphere ( 1.5 , s3 ) )")
    both_loops(sc, "rot_x ( rot_y ( grid , 0.4 ) , 0.3 )", "png")
    both_loops(sc, "union ( twins , trans_y ( slabs , -2.5 ) )", "png")
    sc.render("grid", 160, 120, 0, "png", 0, eye=(0.3, 0.3, 1), fwd=(0, 0, -1))
    sc.render("twins", 160, 120, 1, "png", 0, eye=(0, 0, -1), fwd=(0.2, 0.1, 1))
    out.append(sc)

    # Quadrics of every kind in big trees: cones, cylinders, ellipsoids,
    # general quadrics with cross terms, slabs.
    sc = Scene("quadric_mix", 114, lights=2)
    for _ in range(4):
        sc.surf()
    rng = sc.rng
    items = []
    for _ in range(250):
        s = sc.any_surf()
        k = rng.randrange(4)
        if k == 0:
            body = f"isect ( quad ( 1 , -0.5 , 1 , 0.3 , 0.2 , -0.1 , 0 , 0 , 0 , -0.05 , {s} ) , sphere ( 0.6 , {s} ) )"
        elif k == 1:
            body = f"isect ( y_ell_cone ( 2 , 3 , {s} ) , biplane ( 0 , 1 , 0 , 0.6 , -0.6 , {s} ) )"
        elif k == 2:
            body = f"diff ( ellipsoid ( 0.6 , 0.4 , 0.5 , {s} ) , x_cyl ( 0.2 , {s} ) )"
        else:
            body = f"isect ( z_ell_cyl ( 0.3 , 0.5 , {s} ) , z_in ( -0.4 , 0.4 , {s} ) )"
        items.append(f"trans ( rot_z ( rot_x ( {body} , {num(rng.uniform(-3, 3))} ) , {num(rng.uniform(-3, 3))} ) , {xyz(place(rng, 4.5))} )")
    sc.add("set_shape q union (\n " + " ,\n ".join(items) + " )")
    both_loops(sc, "q", "png")
    out.append(sc)

    # Solids turned every way, at unit scale, scaled, moved far from the
    # origin, and seen from far away.
    out.append(turned_scene("turned", 115))
    for i, (name, scale, move) in enumerate([("x1e-3", 1e-3, 0), ("x1e3", 1e3, 0), ("x1e6", 1e6, 0), ("at2e4", 1, 2e4),
                                             ("x1e-3_at1e4", 1e-3, 1e4), ("at1e7", 1, 1e7)]):
        out.append(turned_scene(f"turned_{name}", 116 + i, scale, move))
    for i, scale in enumerate((1e4, 1e5, 1e6)):
        out.append(turned_scene(f"turned_rods_x1e{4 + i}", 125 + i, scale, kinds=3))
    out.append(turned_scene("turned_far1e6", 122, far=1e6))
    out.append(turned_scene("turned_far1e4_at1e5", 123, move=1e5, far=1e4))
    out.append(turned_scene("turned_x2.7e4_at1e5_far1e6", 128, 2.7e4, 1e5, far=1e6))

    # The same kinds scaled by the language's own scale (which makes every
    # solid a general quadric), lit from far away so that one light suits
    # every scale; the last scale also mirrors z.
    sc = Scene("turned_scaled", 124, lights=0)
    sc.add("add_light xyz ( -6e7 , 8e7 , -10e7 ) rgb ( 1 , 1 , 1 )")
    for _ in range(4):
        sc.surf()
    sc.add("set_shape t union (\n " + " ,\n ".join(it(1.0, (0, 0, 0)) for it in turned_items(sc, 200)) + " )")
    sc.add("set_shape d " + drilled_base(sc, 50)(1.0, (0, 0, 0)))
    sc.exact = True
    for f, mirror in ((1e-3, 1), (1e3, 1), (1e6, -1)):
        shape = f"scale ( union ( d , trans_z ( t , 4 ) ) , xyz ( {f:g} , {f:g} , {mirror * f:g} ) )"
        both_loops(sc, shape, "png", small=True, eye=(0.0, 2.0 * f, -16.0 * f * mirror), fwd=(0.0, -2.0, 16.0 * mirror))
    out.append(sc)
    out += [Verbatim(name, body) for name, body in NAN_SCENES.items()]
    return out


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__.strip().splitlines()[-1])
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for sc in scenes():
        sc.write(folder)


if __name__ == "__main__":
    main()
