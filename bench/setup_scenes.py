#!/usr/bin/env python3
"""Writes the scenes of bench/setup.sh: n spheres on a lattice of rows of
100, for kessa and for POV-Ray, in two forms.

  inline: one flat union of n spheres, each written out, as a generator
          writes a scene;
  vars:   a row of 100 spheres in a variable, a plane of rows built from
          copies of it, and the scene built from copies of the plane, so that
          most of the solids come from uses of variables.

usage: setup_scenes.py DIR N...   (each N a multiple of 100; at most 1000000)
Writes DIR/{inline,vars}_N.{scn,pov}; each renders one pixel into out.png.
Every sphere has the same surface: in kessa's scenes a surface variable that
the spheres share, in POV-Ray's one texture on the outer union, which its
spheres take on (POV-Ray's cheapest way of giving them all one texture).
"""
import sys

SPACING = 1.0
RADIUS = 0.3
ROW = 100


def layout(n):
    """Rows of 100 along x, up to 100 rows along y, planes along z."""
    if n % ROW:
        sys.exit(f"setup_scenes.py: {n} is not a multiple of {ROW}")
    rows = n // ROW
    per_plane = min(rows, 100)
    if rows % per_plane:
        sys.exit(f"setup_scenes.py: {n} spheres do not fill whole planes")
    return per_plane, rows // per_plane


def centre(i, j, k):
    return (i * SPACING, j * SPACING, k * SPACING)


def kessa_head():
    return ("set_background rgb ( 0 , 0 , 0 )\n"
            "set_ambient rgb ( 0.2 , 0.2 , 0.2 )\n"
            "set_attenuation 1 1\n"
            "add_light xyz ( -60 , 100 , -120 ) rgb ( 1 , 1 , 1 )\n"
            "set_surf s_green surf ( 0.15 , 0.75 , 0.4 , 0 , col ( rgb ( 0.2 , 0.8 , 0.3 ) ) , "
            "col ( rgb ( 1 , 1 , 1 ) ) , 40 , 1 )\n")


KESSA_RENDER = ('render sc_scene xyz ( 50 , 50 , -300 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) '
                'rad ( 25 ) rad ( 20 ) 1 1 0 0 "out.png"\n')


def kessa_inline(n):
    planes_rows, planes = layout(n)
    parts = []
    for k in range(planes):
        for j in range(planes_rows):
            for i in range(ROW):
                x, y, z = centre(i, j, k)
                parts.append(f"  trans ( sphere ( {RADIUS} , s_green ) , xyz ( {x:g} , {y:g} , {z:g} ) )")
    return kessa_head() + "set_shape sc_scene union (\n" + " ,\n".join(parts) + "\n)\n" + KESSA_RENDER


def kessa_vars(n):
    planes_rows, planes = layout(n)
    row = " ,\n".join(f"  trans ( sphere ( {RADIUS} , s_green ) , xyz ( {i * SPACING:g} , 0 , 0 ) )"
                      for i in range(ROW))
    plane = " ,\n".join(f"  trans ( v_row , xyz ( 0 , {j * SPACING:g} , 0 ) )" for j in range(planes_rows))
    scene = " ,\n".join(f"  trans ( v_plane , xyz ( 0 , 0 , {k * SPACING:g} ) )" for k in range(planes))
    return (kessa_head() + "set_shape v_row union (\n" + row + "\n)\n" +
            "set_shape v_plane union (\n" + plane + "\n)\n" +
            "set_shape sc_scene union (\n" + scene + "\n)\n" + KESSA_RENDER)


def pov_head():
    return ("#version 3.7;\n"
            "global_settings { assumed_gamma 1.0 max_trace_level 1 ambient_light rgb <0.2, 0.2, 0.2> }\n"
            "background { color rgb <0, 0, 0> }\n"
            "light_source { <-60, 100, -120> color rgb <1, 1, 1> }\n"
            "camera { perspective location <50, 50, -300> look_at <50, 50, 0> }\n"
            "#declare T_s_green = texture {\n"
            "  pigment { color rgbt <0.2, 0.8, 0.3, 0> }\n"
            "  finish { ambient 0.15 diffuse 0.75 phong 0.4 phong_size 40 }\n"
            "}\n")


def pov_inline(n):
    planes_rows, planes = layout(n)
    lines = []
    for k in range(planes):
        for j in range(planes_rows):
            for i in range(ROW):
                x, y, z = centre(i, j, k)
                lines.append(f"  sphere {{ <{x:g}, {y:g}, {z:g}>, {RADIUS} }}")
    return pov_head() + "union {\n" + "\n".join(lines) + "\n  texture { T_s_green }\n}\n"


def pov_vars(n):
    planes_rows, planes = layout(n)
    row = "\n".join(f"  sphere {{ <{i * SPACING:g}, 0, 0>, {RADIUS} }}" for i in range(ROW))
    plane = "\n".join(f"  object {{ Row translate <0, {j * SPACING:g}, 0> }}" for j in range(planes_rows))
    scene = "\n".join(f"  object {{ Plane translate <0, 0, {k * SPACING:g}> }}" for k in range(planes))
    return (pov_head() + "#declare Row = union {\n" + row + "\n}\n" +
            "#declare Plane = union {\n" + plane + "\n}\n" +
            "union {\n" + scene + "\n  texture { T_s_green }\n}\n")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = sys.argv[1]
    for arg in sys.argv[2:]:
        n = int(arg)
        if not 100 <= n <= 1000000:
            sys.exit(f"setup_scenes.py: {n} is outside 100 to 1000000")
        for name, text in ((f"inline_{n}.scn", kessa_inline(n)), (f"vars_{n}.scn", kessa_vars(n)),
                           (f"inline_{n}.pov", pov_inline(n)), (f"vars_{n}.pov", pov_vars(n))):
            with open(f"{out}/{name}", "w") as f:
                f.write(text)


if __name__ == "__main__":
    main()
