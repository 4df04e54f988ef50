#!/usr/bin/python3
"""Writes one scene of bench/scaling.sh: SHAPE with N solids.

usage: scaling_scenes.py SHAPE N WIDTH HEIGHT OUT.scn

Prints the number of solids actually used: N, or less and the word "capped"
where the language's limit of 10000 levels of shape nesting refuses a chain of
N (MAX_N).

Shapes (all n solids on a k x k grid, k = ceil(sqrt(n)), filling the same
10 x 10 square seen face on, so a ray meets about the same number of solids
whatever n is; only the tree grows):
  left      union ( s1 , s2 , ... , sn ): a flat union, left-leaning inside
  right     union ( s1 , union ( s2 , ... ) ), built through variables, each
            adding a chunk of spheres written inline to the chain so far
  balanced  a balanced binary tree of unions: balanced chunks of 64 spheres in
            variables, joined by one balanced union of the variables
  drilled   a panel minus n cylinders, as one diff chain: diff ( b , c1 , ... );
            the panel is as thick as the holes lie apart
  drilledu  the same panel minus one union of n cylinders: diff ( b , union ( ... ) )
  blocks    a union of n small blocks, each drilled by 3 cylinders
  drilled0, drilledu0, blocks0
            the same seen straight on, without the turn: every slab, block
            and cylinder then lies along the axes
  molecule, truss, arrows, plate
            the scenes of bench/pair_scenes.py (the bench pairs of solids
            turned every way) with N atoms, rods, arrows or holes; for a truss
            the count of rods its lattice holds is printed
"""
import math
import random
import sys

import pair_scenes

# Spheres per variable of the right-leaning chain: each variable holds a copy
# of the chain so far, so fewer, longer steps keep the trees held within the
# budget (an inline step may nest up to the expression limit of 1000).
CHUNK_RIGHT = 400
CHUNK_BALANCED = 64
# The deepest chains binaries from before a chain counted as one level of
# nesting let through (a diff chain of n holes counted n + 3 levels against
# the limit of 10000, a union of n drilled blocks n + 5), so that --old can
# time them.
MAX_N = {"drilled": 9990, "drilledu": 9990, "blocks": 9990,
         "drilled0": 9990, "drilledu0": 9990, "blocks0": 9990}

HEADER = """set_background rgb ( 0.1 , 0.1 , 0.15 )
set_ambient rgb ( 0.2 , 0.2 , 0.2 )
set_attenuation 1 1
add_light xyz ( -8 , 10 , -20 ) rgb ( 1 , 1 , 1 )
set_surf s_a surf ( 0.15 , 0.75 , 0 , 0 , col ( rgb ( 0.2 , 0.4 , 0.9 ) ) , col ( rgb ( 1 , 1 , 1 ) ) , 40 , 1 )
set_surf s_b surf ( 0.15 , 0.75 , 0 , 0 , col ( rgb ( 0.9 , 0.5 , 0.2 ) ) , col ( rgb ( 1 , 1 , 1 ) ) , 40 , 1 )
"""


def num(x):
    return format(round(x, 5), "g")


def grid(n):
    """n cell centres on a k x k grid over [-5, 5]^2, and the cell size."""
    k = math.ceil(math.sqrt(n))
    step = 10.0 / k
    rng = random.Random(n)
    cells = []
    for i in range(n):
        x = -5 + step * (i % k + 0.5)
        y = -5 + step * (i // k + 0.5)
        cells.append((x, y, rng.uniform(-step, step)))
    return cells, step


def spheres(n):
    cells, step = grid(n)
    return [f"trans ( sphere ( {num(0.45 * step)} , s_a ) , xyz ( {num(x)} , {num(y)} , {num(z)} ) )"
            for x, y, z in cells]


def balanced(items):
    if len(items) == 1:
        return items[0]
    mid = len(items) // 2
    return f"union ( {balanced(items[:mid])} , {balanced(items[mid:])} )"


def right_chain(items, tail):
    text = tail
    for it in reversed(items):
        text = f"union ( {it} , {text} )" if text else it
    return text


def holes(n):
    cells, step = grid(n)
    return [f"trans ( z_cyl ( {num(0.3 * step)} , s_b ) , xyz ( {num(x)} , {num(y)} , 0 ) )" for x, y, _ in cells]


def block(n):
    """The drilled panel: as thick as the holes lie apart, so that a slanting
    ray passes through about as many holes whatever n is."""
    _, step = grid(n)
    return (f"isect ( x_in ( -5 , 5 , s_a ) , y_in ( -5 , 5 , s_a ) , "
            f"z_in ( -{num(0.5 * step)} , {num(0.5 * step)} , s_a ) )")


def scene(shape, n):
    lines = []
    if shape == "left":
        lines.append("set_shape top union ( " + " , ".join(spheres(n)) + " )")
    elif shape == "right":
        items = spheres(n)
        prev = ""
        chunks = [items[i:i + CHUNK_RIGHT] for i in range(0, n, CHUNK_RIGHT)]
        # The last chunk is the innermost, so the first sphere stays outermost.
        for i, chunk in enumerate(reversed(chunks)):
            lines.append(f"set_shape r{i} " + right_chain(chunk, prev))
            prev = f"r{i}"
        lines.append(f"set_shape top {prev}")
    elif shape == "balanced":
        items = spheres(n)
        names = []
        for i in range(0, n, CHUNK_BALANCED):
            names.append(f"b{len(names)}")
            lines.append(f"set_shape {names[-1]} " + balanced(items[i:i + CHUNK_BALANCED]))
        lines.append("set_shape top " + balanced(names))
    elif shape == "drilled":
        lines.append(f"set_shape top diff ( {block(n)} , " + " , ".join(holes(n)) + " )")
    elif shape == "drilledu":
        lines.append(f"set_shape top diff ( {block(n)} , union ( " + " , ".join(holes(n)) + " ) )")
    elif shape == "blocks":
        cells, step = grid(n)
        h = 0.4 * step
        r = 0.08 * step
        blocks = []
        for x, y, z in cells:
            box = f"isect ( x_in ( -{num(h)} , {num(h)} , s_a ) , y_in ( -{num(h)} , {num(h)} , s_a ) , z_in ( -{num(h)} , {num(h)} , s_a ) )"
            drills = [f"trans ( z_cyl ( {num(r)} , s_b ) , xyz ( {num(dx * h)} , {num(dy * h)} , 0 ) )"
                      for dx, dy in ((-0.5, -0.5), (0.5, 0), (-0.2, 0.5))]
            blocks.append(f"trans ( diff ( {box} , " + " , ".join(drills) + f" ) , xyz ( {num(x)} , {num(y)} , {num(z)} ) )")
        lines.append("set_shape top union ( " + " , ".join(blocks) + " )")
    else:
        sys.exit(f"scaling_scenes.py: unknown shape {shape}")
    return lines


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip().splitlines()[2])
    shape, n, w, h, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    if shape in pair_scenes.KINDS:
        count, capped, files = pair_scenes.build(f"{shape}{n}", w, h)
        with open(out, "w") as f:
            f.write(files[f"{shape}{n}.scn"])
        print(f"{count} capped" if capped else count)
        return
    capped = n > MAX_N.get(shape, n)
    n = min(n, MAX_N.get(shape, n))
    straight = shape in ("drilled0", "drilledu0", "blocks0")
    if straight:
        shape = shape[:-1]
    # Seen face on, slightly turned so that the holes show their walls.
    ha = math.degrees(math.atan(6.2 / 20))
    va = math.degrees(math.atan(math.tan(math.radians(ha)) * h / w))
    text = HEADER + "\n".join(scene(shape, n)) + "\n"
    seen = "top" if straight else "rot_x ( rot_y ( top , 0.15 ) , 0.1 )"
    text += (f"render {seen} xyz ( 0 , 0 , -20 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) "
             f"rad ( {num(ha)} ) rad ( {num(va)} ) {w} {h} 0 0 \"{shape}_{n}.png\"\n")
    with open(out, "w") as f:
        f.write(text)
    print(f"{n} capped" if capped else n)


if __name__ == "__main__":
    main()
