#!/usr/bin/python3
"""Writes the generated scene pairs of bench/scenes: for each name a kessa scene
(NAME.scn, plain render), its adaptive twin (NAME_aa.scn) and its POV-Ray 3.7
twin (NAME.pov), which holds the same solids and casts the same primary rays.

usage: pair_scenes.py [--size WxH] [--plain] FOLDER NAME...
       pair_scenes.py --kept FOLDER     every pair kept in bench/scenes
       pair_scenes.py --check FOLDER    exit 1 unless FOLDER holds them as written here
       pair_scenes.py --list            the names: the kept ones, then the large ones

A NAME is a kind and a count, with an optional variant:
  moleculeN  a ball-and-stick model: N atoms on a jittered sheet, each but the
             first bonded by a rod (a cylinder cut by a slab, turned its own way)
             to a neighbour, the bonds forming a random spanning tree
  trussN     a double-layer space frame: rods between neighbouring joints along
             the 13 directions of a cubic lattice (axis rods along the axes, the
             others turned), a ball at every joint; the lattice is k x k x 2 with
             k chosen so that the rods number about N (N = 100: 89 rods)
  arrowsN    N arrows in random directions on a jittered grid, each a rod and a
             cone head (a cone cut by a slab)
  plateN     a plate minus N cylinders, one diff chain, each hole tilted its own
             way by up to 12 degrees; the plate is as thick as the holes lie apart
  spheres1000  the spheres1000 pair of bench/scenes (for its variants)
  ..._xS     the whole scene and camera multiplied by S (1e-3, 1e3, 1e6)
  ..._atD    the whole scene and camera moved by D along (0.48, 0.6, 0.64) (2e4, 1e7)
The N solids lie on a k x k grid over the same 10 x 10 square whatever N is
(k = ceil(sqrt(N)) and solids sized by the cell), seen at a slant, so that a
ray meets about as many solids at every N and only the scene grows. Numbers
are written out in full (the language has no arithmetic); a variant multiplies
or moves every written length and place in decimal, so it is exactly the unit
scene scaled or moved. Every scene comes from a fixed seed.

--size renders WxH instead of 800x600 (half-angles for that shape), --plain
writes only NAME.scn. Prints the count of each NAME's kind that it holds (the
rods of a truss; for a plate of more than MAX_HOLES, MAX_HOLES and "capped").
"""
import math
import random
import re
import sys
from decimal import Decimal
from pathlib import Path

USAGE = "usage: pair_scenes.py [--size WxH] [--plain] FOLDER NAME... | --kept FOLDER | --check FOLDER | --list"
KINDS = ("molecule", "truss", "arrows", "plate")
# The pairs kept in bench/scenes; the 10 000 ones are made when asked for
# (each is megabytes of text, and the old recursion takes many minutes on them).
KEPT_COUNTS = (100, 1000)
LARGE_COUNTS = (10000,)
VARIANTS = {"x1e-3": ("1e-3", "0"), "x1e3": ("1e3", "0"), "x1e6": ("1e6", "0"),
            "at2e4": ("1", "2e4"), "at1e7": ("1", "1e7")}
# Variants whose POV-Ray twin would not show the same picture: POV-Ray drops
# what lies more than 1e7 from the eye, and 1e7 from the origin its own
# rounding shows.
NO_TWIN = ("x1e6", "at1e7")
# The scenes whose variants are kept: spheres1000 (the spheres1000 pair) and one
# of the new kinds.
VARIANT_SCENES = ("spheres1000", "molecule1000")
# A direction of unit length with short decimals: a move by D is D times it.
MOVE_DIR = (Decimal("0.48"), Decimal("0.6"), Decimal("0.64"))
# A chain counts as one level of nesting now; binaries from before counted a
# diff chain of N holes as N + 3 levels against the limit of 10000, and these
# scenes stay within it so that such binaries can be timed on them too.
MAX_HOLES = 9990
# A union of more operands is written as unions of chunks held in variables,
# for the same binaries.
CHUNK = 4000
SEEDS = {"molecule": 2001, "truss": 2002, "arrows": 2003, "plate": 2004}
DEGREE_PI = 3.14159265359  # what the language's rad uses

SURFACES = {
    # name: (ka, kd, ks, colour, phong)
    "s_red": (0.15, 0.75, 0.4, (0.9, 0.2, 0.15), 40),
    "s_blue": (0.15, 0.75, 0.4, (0.2, 0.35, 0.9), 40),
    "s_white": (0.15, 0.75, 0.4, (0.85, 0.85, 0.85), 40),
    "s_green": (0.15, 0.75, 0.4, (0.2, 0.8, 0.3), 40),
    "s_steel": (0.15, 0.75, 0.5, (0.6, 0.65, 0.7), 60),
    "s_cut": (0.15, 0.75, 0.2, (0.9, 0.9, 0.8), 20),
}


def dec(x, digits=7):
    """x rounded to a few significant digits, as an exact decimal."""
    if x == 0:
        return Decimal(0)
    return Decimal(format(x, f".{digits}g"))


def text(d):
    """A decimal written out without an exponent, trailing zeros dropped."""
    d = d.normalize()
    if d == 0:
        return "0"
    s = format(d, "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


class Place:
    """Scale and offset of a variant: a length l is written l * scale, a point
    p as p * scale + offset, both in exact decimal arithmetic."""

    def __init__(self, scale="1", move="0"):
        self.scale = Decimal(scale)
        self.offset = tuple(Decimal(move) * c for c in MOVE_DIR)

    def length(self, d):
        return text(d * self.scale)

    def point(self, p):
        return tuple(text(c * self.scale + o) for c, o in zip(p, self.offset))


def kxyz(t):
    return f"xyz ( {t[0]} , {t[1]} , {t[2]} )"


def pxyz(t):
    return f"<{t[0]}, {t[1]}, {t[2]}>"


def point(p):
    return tuple(dec(c) for c in p)


def sub(a, b):
    return tuple(float(x) - float(y) for x, y in zip(a, b))


def norm(v):
    return math.sqrt(sum(c * c for c in v))


def angles_y(d):
    """rot_x by a, then rot_y by b, turns the y axis to the unit vector d."""
    return math.atan2(math.hypot(d[0], d[2]), d[1]), math.atan2(d[0], d[2])


def angles_z(d):
    """rot_x by a, then rot_y by b, turns the z axis to the unit vector d."""
    return math.atan2(-d[1], math.hypot(d[0], d[2])), math.atan2(d[0], d[2])


def turned(body, a, b):
    """body turned by rot_x ( a ) and then rot_y ( b ), skipping zero turns."""
    a, b = dec(a, 10), dec(b, 10)
    if a != 0:
        body = f"rot_x ( {body} , {text(a)} )"
    if b != 0:
        body = f"rot_y ( {body} , {text(b)} )"
    return body


# Solids: each writes itself for kessa (k) and for POV-Ray (p) at a place.

class Ball:
    def __init__(self, c, r, surf):
        self.c, self.r, self.surf = point(c), dec(r), surf

    def k(self, pl):
        return f"trans ( sphere ( {pl.length(self.r)} , {self.surf} ) , {kxyz(pl.point(self.c))} )"

    def p(self, pl):
        return f"sphere {{ {pxyz(pl.point(self.c))}, {pl.length(self.r)} texture {{ T_{self.surf} }} }}"


class Rod:
    """A cylinder from a to b cut by a slab at both ends. Along an axis it is
    that axis's cylinder and slab; otherwise a y_cyl cut by y_in ( 0 , L ),
    turned to the direction of b - a and moved to a."""

    def __init__(self, a, b, r, surf):
        self.a, self.b, self.r, self.surf = point(a), point(b), dec(r), surf
        v = sub(self.b, self.a)
        self.len = dec(norm(v), 10)
        self.axis = None
        for i, name in enumerate("xyz"):
            if all(v[j] == 0 for j in range(3) if j != i) and v[i] > 0:
                self.axis = name
        self.turn = angles_y(tuple(c / norm(v) for c in v))

    def k(self, pl):
        r, s = pl.length(self.r), self.surf
        if self.axis:
            ax = self.axis
            body = f"isect ( {ax}_cyl ( {r} , {s} ) , {ax}_in ( 0 , {pl.length(self.len)} , {s} ) )"
        else:
            body = turned(f"isect ( y_cyl ( {r} , {s} ) , y_in ( 0 , {pl.length(self.len)} , {s} ) )", *self.turn)
        return f"trans ( {body} , {kxyz(pl.point(self.a))} )"

    def p(self, pl):
        return (f"cylinder {{ {pxyz(pl.point(self.a))}, {pxyz(pl.point(self.b))}, {pl.length(self.r)} "
                f"texture {{ T_{self.surf} }} }}")


class Arrow:
    """A rod from the tail t along the unit vector d, and a cone head of length
    hl and base radius rb whose apex is the tip: y_cone ( hl / rb ) cut by
    y_in ( -hl , 0 ), turned to d and moved to the tip."""

    def __init__(self, t, d, length, rs, hl, rb, surf, head_surf):
        self.t = point(t)
        self.tip = point(tuple(float(c) + length * e for c, e in zip(self.t, d)))
        v = sub(self.tip, self.t)
        d = tuple(c / norm(v) for c in v)
        length = norm(v)
        self.base = point(tuple(float(c) + (length - hl) * e for c, e in zip(self.t, d)))
        self.shaft = dec(length - hl, 10)
        self.hl, self.rs, self.rb = dec(hl), dec(rs), dec(rb)
        self.k_cone = dec(float(self.hl) / float(self.rb), 10)
        self.turn = angles_y(d)
        self.surf, self.head_surf = surf, head_surf

    def k(self, pl):
        s, h = self.surf, self.head_surf
        rod = turned(f"isect ( y_cyl ( {pl.length(self.rs)} , {s} ) , y_in ( 0 , {pl.length(self.shaft)} , {s} ) )", *self.turn)
        head = turned(f"isect ( y_cone ( {text(self.k_cone)} , {h} ) , y_in ( -{pl.length(self.hl)} , 0 , {h} ) )", *self.turn)
        return f"trans ( {rod} , {kxyz(pl.point(self.t))} ) ,\n  trans ( {head} , {kxyz(pl.point(self.tip))} )"

    def p(self, pl):
        return (f"cylinder {{ {pxyz(pl.point(self.t))}, {pxyz(pl.point(self.base))}, {pl.length(self.rs)} "
                f"texture {{ T_{self.surf} }} }}\n"
                f"cone {{ {pxyz(pl.point(self.base))}, {pl.length(self.rb)}, {pxyz(pl.point(self.tip))}, 0 "
                f"texture {{ T_{self.head_surf} }} }}")


class Hole:
    """An unbounded z_cyl turned to the unit vector d and moved to c (the
    plate bounds it); for POV-Ray a cylinder long enough to pass through."""

    def __init__(self, c, d, r, half, surf):
        self.c, self.r, self.surf = point(c), dec(r), surf
        self.turn = angles_z(d)
        self.ends = [point(tuple(float(x) + sign * half * e for x, e in zip(self.c, d))) for sign in (-1, 1)]

    def k(self, pl):
        body = turned(f"z_cyl ( {pl.length(self.r)} , {self.surf} )", *self.turn)
        return f"trans ( {body} , {kxyz(pl.point(self.c))} )"

    def p(self, pl):
        return (f"cylinder {{ {pxyz(pl.point(self.ends[0]))}, {pxyz(pl.point(self.ends[1]))}, {pl.length(self.r)} "
                f"texture {{ T_{self.surf} }} }}")


class Box:
    def __init__(self, lo, hi, surf):
        self.lo, self.hi, self.surf = point(lo), point(hi), surf

    def k(self, pl):
        lo, hi, s = pl.point(self.lo), pl.point(self.hi), self.surf
        slabs = [f"{ax}_in ( {lo[i]} , {hi[i]} , {s} )" for i, ax in enumerate("xyz")]
        return "isect ( " + " , ".join(slabs) + " )"

    def p(self, pl):
        return f"box {{ {pxyz(pl.point(self.lo))}, {pxyz(pl.point(self.hi))} texture {{ T_{self.surf} }} }}"


# The kinds: each returns (description, count, capped, solids, combination).

def grid(n, rng, jitter=0.0, depth=0.0):
    """n cell centres of a k x k grid over [-5, 5]^2, jittered in the plane by
    up to jitter cells and in z by up to depth cells, and the cell size."""
    k = math.ceil(math.sqrt(n))
    step = 10.0 / k
    cells = []
    for i in range(n):
        cells.append((-5 + step * (i % k + 0.5 + rng.uniform(-jitter, jitter)),
                      -5 + step * (i // k + 0.5 + rng.uniform(-jitter, jitter)),
                      step * rng.uniform(-depth, depth)))
    return cells, k, step


def molecule(n):
    rng = random.Random(SEEDS["molecule"] * 100000 + n)
    cells, k, step = grid(n, rng, 0.15, 0.35)
    elements = [("s_white", 0.28), ("s_red", 0.32), ("s_blue", 0.24)]
    kinds = [rng.randrange(3) for _ in range(n)]
    # A random spanning tree over the 8 neighbours of each cell, grown from a
    # random atom: every other atom is bonded to the neighbour that reached it.
    parent = [None] * n
    seen = [False] * n
    start = rng.randrange(n)
    seen[start] = True
    edges = []

    def reach(i):
        x, y = i % k, i // k
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                j = (y + dy) * k + x + dx
                if (dx or dy) and 0 <= x + dx < k and 0 <= y + dy and j < n and not seen[j]:
                    edges.append((i, j))

    reach(start)
    while edges:
        e = rng.randrange(len(edges))
        edges[e], edges[-1] = edges[-1], edges[e]
        i, j = edges.pop()
        if seen[j]:
            continue
        seen[j] = True
        parent[j] = i
        reach(j)
    solids = []
    for i, c in enumerate(cells):
        surf, r = elements[kinds[i]]
        solids.append(Ball(c, r * step, surf))
        if parent[i] is not None:
            solids.append(Rod(c, cells[parent[i]], 0.09 * step, "s_cut"))
    return (f"ball-and-stick model of {n} atoms on a jittered sheet, {n - 1} bonds turned every way",
            n, False, solids, "union")


DIRECTIONS_13 = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (1, -1, 0), (1, 0, 1), (1, 0, -1),
                 (0, 1, 1), (0, 1, -1), (1, 1, 1), (1, 1, -1), (1, -1, 1), (1, -1, -1)]


def truss_rods(k):
    return 8 * k * (k - 1) + 8 * (k - 1) ** 2 + k * k


def truss(n):
    k = min(range(2, 200), key=lambda k: abs(truss_rods(k) - n))
    step = 10.0 / k

    def at(i, j, l):
        return (-5 + step * (i + 0.5), -5 + step * (j + 0.5), step * (l - 0.5))

    solids = []
    rods = 0
    for l in range(2):
        for j in range(k):
            for i in range(k):
                solids.append(Ball(at(i, j, l), 0.14 * step, "s_red"))
                # Each rod once: from the joint it leaves along one of the 13
                # directions, which hold one of each opposite pair.
                for dx, dy, dl in DIRECTIONS_13:
                    if 0 <= i + dx < k and 0 <= j + dy < k and 0 <= l + dl < 2:
                        solids.append(Rod(at(i, j, l), at(i + dx, j + dy, l + dl), 0.05 * step, "s_steel"))
                        rods += 1
    return (f"double-layer space frame, {k} x {k} x 2 ball joints and {rods} rods along the 13 lattice directions",
            rods, False, solids, "union")


def arrows(n):
    rng = random.Random(SEEDS["arrows"] * 100000 + n)
    cells, k, step = grid(n, rng, 0.1, 0.2)
    solids = []
    for c in cells:
        while True:
            d = [rng.gauss(0, 1) for _ in range(3)]
            if norm(d) > 1e-3:
                break
        d = [x / norm(d) for x in d]
        length = 0.9 * step
        tail = tuple(x - 0.5 * length * e for x, e in zip(c, d))
        solids.append(Arrow(tail, d, length, 0.06 * step, 0.32 * step, 0.15 * step, "s_steel", "s_red"))
    return f"field of {n} arrows in random directions, each a rod and a cone head", n, False, solids, "union"


def plate(n):
    capped = n > MAX_HOLES
    n = min(n, MAX_HOLES)
    rng = random.Random(SEEDS["plate"] * 100000 + n)
    cells, k, step = grid(n, rng)
    half = 0.5 * step
    solids = [Box((-5, -5, -half), (5, 5, half), "s_blue")]
    for x, y, _ in cells:
        tilt = math.radians(rng.uniform(0, 12))
        turn = rng.uniform(0, 2 * math.pi)
        d = (math.sin(tilt) * math.cos(turn), math.sin(tilt) * math.sin(turn), math.cos(tilt))
        solids.append(Hole((x, y, 0), d, 0.3 * step, 2 * step, "s_cut"))
    return (f"plate minus {n} holes in one diff chain, each tilted its own way by up to 12 degrees",
            n, capped, solids, "diff")


# The camera of the new kinds: a slanting look at the 10 x 10 square.
EYE = (3, 4, -20)
LIGHT = (-8, 12, -18)
H_ANGLE = 20  # degrees, written as rad ( 20 )


def unit(v):
    return tuple(c / norm(v) for c in v)


def camera_frame(eye):
    f = unit(tuple(-c for c in eye))
    y = (0.0, 1.0, 0.0)
    dot = sum(a * b for a, b in zip(f, y))
    return f, unit(tuple(b - dot * a for a, b in zip(f, y)))


def v_angle(h_degrees, w, h):
    return format(math.atan(math.tan(h_degrees * DEGREE_PI / 180) * h / w), ".16g")


POV_CAMERA = """// The camera casts kessa's primary rays, for whatever +W and +H are given.
// kessa's pixel (x, y), y counted from the bottom row up, looks along
//   F + v*tan(va)*U + u*tan(ha)*R,  u = (x - hw)/hw,  v = (y - hh)/hh,
// with F and U the normalised forward and up vectors, R = F x U (a right-
// handed frame) and hw, hh the integer halves of the width and height.
// POV-Ray's pixel (px, py), py counted from the top row down, looks along
//   direction + ((px + 0.5)/W - 0.5)*right + (0.5 - (py + 0.5)/H)*up.
// The vectors below make the two the same ray for px = x, py = H - 1 - y,
// so POV-Ray's picture is kessa's picture as displayed (top row first).
// (POV-Ray warns that the camera vectors are not perpendicular when the
// half-pixel terms of 'direction' are not zero; that is expected.)
#declare K_Eye = {eye};
#declare K_F = vnormalize({f});
#declare K_U = vnormalize({u});
#declare K_R = vcross(K_F, K_U);
#declare K_TH = tan({ha}*3.14159265359/180);
#declare K_TV = tan({va});
#declare K_W = image_width;
#declare K_H = image_height;
#declare K_HW = int(K_W/2);
#declare K_HH = int(K_H/2);
camera {{
  perspective
  location K_Eye
  direction K_F + ((K_W/2 - 0.5 - K_HW)/K_HW)*K_TH*K_R + ((K_H/2 - 0.5 - K_HH)/K_HH)*K_TV*K_U
  right (K_W/K_HW)*K_TH*K_R
  up (K_H/K_HH)*K_TV*K_U
}}
"""


def k_surf(name):
    ka, kd, ks, c, ph = SURFACES[name]
    return (f"set_surf {name} surf ( {ka} , {kd} , {ks} , 0 , col ( rgb ( {c[0]} , {c[1]} , {c[2]} ) ) , "
            f"col ( rgb ( 1 , 1 , 1 ) ) , {ph} , 1 )")


def p_surf(name):
    ka, kd, ks, c, ph = SURFACES[name]
    return (f"#declare T_{name} = texture {{\n  pigment {{ color rgbt <{c[0]}, {c[1]}, {c[2]}, 0> }}\n"
            f"  finish {{ ambient {ka} diffuse {kd} phong {ks} phong_size {ph} }}\n}}")


class Setting:
    """What a scene holds besides its solids: background, light, surfaces and camera."""

    def __init__(self, background, light, surfs, eye, f, u, ha, va):
        self.background, self.light, self.surfs = background, light, surfs
        self.eye, self.f, self.u, self.ha, self.va = eye, f, u, ha, va


def kessa_scene(name, desc, setting, items, comb, pl, w, h, kind, twin):
    s = setting
    bg = " , ".join(str(c) for c in s.background)
    lines = [f"; {name}: {desc}"]
    if twin:
        lines += [f"; the POV-Ray scene {name}.pov holds the same solids", "; and casts the same primary rays."]
    else:
        lines.append("; no POV-Ray twin: POV-Ray does not render this picture (bench/scenes/README.md says why)")
    lines += [f"set_background rgb ( {bg} )", "set_ambient rgb ( 0.2 , 0.2 , 0.2 )", "set_attenuation 1 1",
             f"add_light {kxyz(pl.point(s.light))} rgb ( 1 , 1 , 1 )"]
    lines += [k_surf(x) for x in s.surfs]
    written = [x.k(pl) for x in items]
    if comb == "diff":
        lines.append("set_shape sc_scene diff (\n  " + " ,\n  ".join(written) + "\n)")
    elif len(written) <= CHUNK:
        lines.append("set_shape sc_scene union (\n  " + " ,\n  ".join(written) + "\n)")
    else:
        parts = []
        for i in range(0, len(written), CHUNK):
            parts.append(f"sc_part{len(parts)}")
            lines.append(f"set_shape {parts[-1]} union (\n  " + " ,\n  ".join(written[i:i + CHUNK]) + "\n)")
        lines.append("set_shape sc_scene union ( " + " , ".join(parts) + " )")
    out = name + ("_aa" if kind else "")
    lines.append(f"render sc_scene {kxyz(pl.point(s.eye))} {kxyz(s.f)} {kxyz(s.u)} rad ( {s.ha} ) {s.va} "
                 f"{w} {h} 0 {kind} \"{out}.png\"")
    return "\n".join(lines) + "\n"


def pov_scene(name, desc, setting, items, comb, pl):
    s = setting
    bg = ", ".join(str(c) for c in s.background)
    head = [f"// {name}: {desc}", "// the kessa scene of the same name holds the same solids.", "#version 3.7;",
            "// kessa depth 0 = up to 0 generations of secondary rays = 1 trace levels;",
            "// override with Declare=MaxTraceLevel=n on the command line",
            "#ifndef (MaxTraceLevel) #declare MaxTraceLevel = 1; #end",
            "global_settings { assumed_gamma 1.0 max_trace_level MaxTraceLevel adc_bailout 0 "
            "ambient_light rgb <0.2, 0.2, 0.2> }",
            f"background {{ color rgb <{bg}> }}",
            f"light_source {{ {pxyz(pl.point(s.light))} color rgb <1, 1, 1> }}"]
    head += [p_surf(x) for x in s.surfs]
    cam = POV_CAMERA.format(eye=pxyz(pl.point(s.eye)), f=pxyz(s.f), u=pxyz(s.u), ha=s.ha, va=s.va)
    body = "difference {" if comb == "diff" else "union {"
    return "\n".join(head) + "\n" + cam + "\n" + body + "\n" + "\n".join(x.p(pl) for x in items) + "\n}\n"


def spheres1000():
    """The solids and setting of bench/scenes/spheres1000 (a 10 x 10 x 10 lattice)."""
    items = [Ball((-4.05 + 0.9 * i, -4.05 + 0.9 * j, -4.05 + 0.9 * l), 0.3, "s_green")
             for l in range(10) for j in range(10) for i in range(10)]
    setting = Setting((0, 0, 0), (-6, 10, -12), ["s_green"], point((7, 6, -13)),
                      ("-7", "-6", "13"), ("-0.165354", "0.858268", "0.307087"), 25, None)
    return "union of 1000 spheres of radius 0.3 on a 10x10x10 lattice", setting, items, "union"


NAME = re.compile(r"^(molecule|truss|arrows|plate|spheres)(\d+)(?:_(x1e-3|x1e3|x1e6|at2e4|at1e7))?$")


def build(name, w, h):
    """(count, capped, {file name: text}) for the pair called name."""
    m = NAME.match(name)
    if not m or (m.group(1) == "spheres" and m.group(2) != "1000") or int(m.group(2)) < 1:
        sys.exit(f"pair_scenes.py: no scene {name}")
    kind, n, variant = m.group(1), int(m.group(2)), m.group(3)
    pl = Place(*VARIANTS[variant]) if variant else Place()
    if kind == "spheres":
        desc, setting, items, comb = spheres1000()
        count, capped = 1000, False
        setting.va = v_angle(25, w, h)
    else:
        desc, count, capped, items, comb = {"molecule": molecule, "truss": truss, "arrows": arrows,
                                            "plate": plate}[kind](n)
        surfs = sorted({x.surf for x in items} | {x.head_surf for x in items if isinstance(x, Arrow)})
        f, u = camera_frame(EYE)
        setting = Setting((0.1, 0.1, 0.15), LIGHT, surfs, point(EYE),
                          tuple(text(dec(c, 9)) for c in f), tuple(text(dec(c, 9)) for c in u),
                          H_ANGLE, v_angle(H_ANGLE, w, h))
    if variant:
        s, o = VARIANTS[variant]
        desc += f"; the whole scene and camera multiplied by {s}" if o == "0" else \
            f"; the whole scene and camera moved by {o} along (0.48, 0.6, 0.64)"
    twin = variant not in NO_TWIN
    files = {f"{name}.scn": kessa_scene(name, desc, setting, items, comb, pl, w, h, 0, twin),
             f"{name}_aa.scn": kessa_scene(name, desc, setting, items, comb, pl, w, h, 1, twin),
             f"{name}.pov": pov_scene(name, desc, setting, items, comb, pl)}
    if not twin:
        del files[f"{name}.pov"]
    return count, capped, files


def kept():
    names = [f"{k}{n}" for k in KINDS for n in KEPT_COUNTS]
    names += [f"{s}_{v}" for s in VARIANT_SCENES for v in VARIANTS]
    return names


def large():
    return [f"{k}{n}" for k in KINDS for n in LARGE_COUNTS]


def kept_files(name):
    """The files of name that bench/scenes keeps: the variants are plain renders only."""
    files = build(name, 800, 600)[2]
    if "_" in name:
        del files[f"{name}_aa.scn"]
    return files


def main(argv):
    if argv[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if argv[:1] == ["--list"]:
        print("\n".join(kept() + large()))
        return 0
    if len(argv) == 2 and argv[0] in ("--kept", "--check"):
        folder = Path(argv[1])
        bad = 0
        for name in kept():
            for fname, body in kept_files(name).items():
                path = folder / fname
                if argv[0] == "--kept":
                    folder.mkdir(parents=True, exist_ok=True)
                    path.write_text(body)
                elif not path.is_file() or path.read_text() != body:
                    print(f"pair_scenes.py: {path} is not as bench/pair_scenes.py writes it", file=sys.stderr)
                    bad = 1
        return bad
    w, h, plain = 800, 600, False
    while argv and argv[0].startswith("--"):
        if argv[0] == "--size" and len(argv) > 1 and re.fullmatch(r"[1-9]\d*x[1-9]\d*", argv[1]):
            w, h = (int(x) for x in argv[1].split("x"))
            argv = argv[2:]
        elif argv[0] == "--plain":
            plain, argv = True, argv[1:]
        else:
            sys.exit(USAGE)
    if len(argv) < 2:
        sys.exit(USAGE)
    folder = Path(argv[0])
    folder.mkdir(parents=True, exist_ok=True)
    for name in argv[1:]:
        count, capped, files = build(name, w, h)
        for fname, body in files.items():
            if not plain or fname == f"{name}.scn":
                (folder / fname).write_text(body)
        print(f"{count} capped" if capped else count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
