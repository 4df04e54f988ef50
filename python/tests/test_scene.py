"""Scene text from Python values, and the camera that keeps the horizon
level."""

import math
import os
import re

import numpy
import pytest

import kessa
from kessa import _text

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.mark.parametrize("value, text", [
    (0, "0"), (-3, "-3"), (2.5, "2.5"), (0.1, "0.1"), (1e-7, "1e-07"), (-0.0, "-0.0"),
    (1e300, "1e+300"), (10**20, "1e+20"), (numpy.float64(0.25), "0.25"), (numpy.int32(7), "7"),
])
def test_numbers_read_back_exactly(value, text):
    assert _text.number(value) == text
    assert float(text) == float(value)


@pytest.mark.parametrize("value, error", [
    (float("nan"), ValueError), (float("inf"), ValueError), (10**400, ValueError),
    (True, TypeError), ("1", TypeError), (None, TypeError),
])
def test_numbers_no_scene_can_hold_are_refused(value, error):
    with pytest.raises(error):
        _text.number(value)


def test_expressions_as_the_language_writes_them():
    red = kessa.col((0.8, 0.1, 0.1))
    shiny = kessa.surface(0.1, 0.7, 0.3, 0, red, red, 20, 1)
    cases = [
        (kessa.xyz(1, 2, 3), "xyz ( 1 , 2 , 3 )"),
        (kessa.xyz((1, 2, 3)), "xyz ( 1 , 2 , 3 )"),
        (kessa.rgb((1, 0.5, 0)), "rgb ( 1 , 0.5 , 0 )"),
        (kessa.rad(90), "rad ( 90 )"),
        (red, "col ( rgb ( 0.8 , 0.1 , 0.1 ) )"),
        (shiny, "surf ( 0.1 , 0.7 , 0.3 , 0 , col ( rgb ( 0.8 , 0.1 , 0.1 ) ) , "
                "col ( rgb ( 0.8 , 0.1 , 0.1 ) ) , 20 , 1 )"),
        (kessa.sphere(1), "sphere ( 1 )"),
        (kessa.sphere(1, shiny), f"sphere ( 1 , {shiny.text} )"),
        (kessa.y_in(0, 3, surface=shiny), f"y_in ( 0 , 3 , {shiny.text} )"),
        (kessa.quad(1, -1, 1, 0, 0, 0, 0, 0, 0, -0.06),
         "quad ( 1 , -1 , 1 , 0 , 0 , 0 , 0 , 0 , 0 , -0.06 )"),
        (kessa.sphere(1).trans((0, 1, 0)).rot_y(30).scale(2).scale_y(0.5),
         "scale_y ( scale ( rot_y ( trans ( sphere ( 1 ) , xyz ( 0 , 1 , 0 ) ) , rad ( 30 ) ) , "
         "xyz ( 2 , 2 , 2 ) ) , 0.5 )"),
        (kessa.sphere(1) | kessa.x_cyl(0.5), "union ( sphere ( 1 ) , x_cyl ( 0.5 ) )"),
        (kessa.sphere(1) & kessa.y_gt(0), "isect ( sphere ( 1 ) , y_gt ( 0 ) )"),
        (kessa.sphere(1) - kessa.z_cyl(0.5), "diff ( sphere ( 1 ) , z_cyl ( 0.5 ) )"),
        (kessa.sphere(1) ^ kessa.x_lt(0), "sdiff ( sphere ( 1 ) , x_lt ( 0 ) )"),
        (kessa.union(kessa.sphere(1), kessa.sphere(2), kessa.sphere(3)),
         "union ( sphere ( 1 ) , sphere ( 2 ) , sphere ( 3 ) )"),
        (kessa.extent(kessa.sphere(1), kessa.sphere(2)), "extent ( sphere ( 1 ) , sphere ( 2 ) )"),
        (kessa.box((-1, -1, -1), (1, 1, 1)),
         "isect ( x_in ( -1 , 1 ) , y_in ( -1 , 1 ) , z_in ( -1 , 1 ) )"),
        (kessa.sphere(1).resurf(), "resurf ( sphere ( 1 ) )"),
        (kessa.col_mat3d([[8, 0, 0], [0, 0, 8], [0, 8, 0]], red),
         "col_mat3d ( 8 , 0 , 0 , 0 , 0 , 8 , 0 , 8 , 0 , col ( rgb ( 0.8 , 0.1 , 0.1 ) ) )"),
        (kessa.col_interp0(kessa.col_cyl(1, 2, 3, (1, 1, 1))),
         "col_interp0 ( col_cyl ( 1 , 2 , 3 , col ( rgb ( 1 , 1 , 1 ) ) ) )"),
    ]
    for expr, text in cases:
        assert expr.text == text


def test_wrong_types_are_refused_before_kessa_runs():
    with pytest.raises(TypeError):
        kessa.sphere(1, 2)
    with pytest.raises(TypeError):
        kessa.union(kessa.sphere(1), kessa.xyz(1, 2, 3))
    with pytest.raises(TypeError):
        kessa.xyz(1, 2)
    with pytest.raises(TypeError):
        kessa.sphere(kessa.xyz(1, 2, 3))
    with pytest.raises(ValueError):
        kessa.Scene().let("render", kessa.sphere(1))
    with pytest.raises(ValueError):
        kessa.picture('a"b.png')


def test_variables_and_statements():
    scene = kessa.Scene(background=(0.5, 0.6, 0.8), ambient=(0.2, 0.2, 0.2), attenuation=(1, 1))
    ball = scene.let("ball", kessa.sphere(1))
    assert isinstance(ball, kessa.Shape) and ball.text == "ball"
    radius = scene.let("radius", kessa.value(1.5))
    scene.let("big", kessa.sphere(radius))
    scene.light((10, 10, -10), (1, 1, 1))
    scene.visdiff(0.05)
    with pytest.raises(ValueError):
        scene.let("ball", kessa.sphere(2))
    assert scene.text() == (
        "set_background rgb ( 0.5 , 0.6 , 0.8 )\n"
        "set_ambient rgb ( 0.2 , 0.2 , 0.2 )\n"
        "set_attenuation 1 1\n"
        "set_shape ball sphere ( 1 )\n"
        "set_value radius 1.5\n"
        "set_shape big sphere ( radius )\n"
        "add_light xyz ( 10 , 10 , -10 ) rgb ( 1 , 1 , 1 )\n"
        "visdiff 0.05\n")


def _lexer_keywords():
    """The lexer's keywords in the order of its table."""
    with open(os.path.join(SOURCE, "src", "language", "lexer.cpp")) as f:
        source = f.read()
    table = source[source.index("keyword_names[keyword_count] = {"):]
    table = table[:table.index("};")]
    return re.findall(r'"([a-z_0-9]+)"', table)


def test_the_keywords_are_the_lexers():
    assert set(_lexer_keywords()) == set(kessa.scene._KEYWORDS)


def test_every_builtin_solid_has_a_builder():
    # The builtin solids stand from plane to just before trans in the table.
    keywords = _lexer_keywords()
    solids = keywords[keywords.index("plane"):keywords.index("trans")]
    assert "z_cone" in solids
    for name in solids:
        assert name in kessa.scene.__all__, name
        assert getattr(kessa, name).__name__ == name


def test_every_colour_kind_has_a_builder():
    # One row per kind in colour_kinds.h; the README promises a function of
    # the keyword's name for each, the two that read files named for them.
    with open(os.path.join(SOURCE, "src", "colour", "colour_kinds.h")) as f:
        rows = re.findall(r'\{ColourKind::\w+, "([a-z_0-9]+)",', f.read())
    assert "col_mat3d" in rows
    files = {"col_field2d": "picture", "col_field3d": "texture3d"}
    for keyword in rows:
        builder = files.get(keyword, keyword)
        assert builder in kessa.scene.__all__, keyword
        assert callable(getattr(kessa, builder, None)), keyword


@pytest.mark.parametrize("text, outputs", [
    ('render s e f u h v 1 1 0 0 "a.png"', ["a.png"]),
    ('render sphere ( 1 , surf ( 1 , 1 , 1 , 0 , col_field2d ( 0 , 0 , "in.bmp" ) , c , 1 , 1 ) ) '
     'xyz ( 0 , 0 , 0 ) 0 "out.png"', ["out.png"]),
    ('include "x.inc"\nrender s 1 "a.png,quality=9"\n; render "no"\nrender s 2 "b.tga"', ["a.png,quality=9", "b.tga"]),
    ('set_value my_render 1 render s "a;b.png" ; "c.png"', ["a;b.png"]),
    ('render s "a\nb.png" render s "c.png', ["a\nb.png", "c.png"]),
    ('render s 1-2render "x.png"', ["x.png"]),
    ('render s "a.png"\x1arender s "b.png"', ["a.png"]),
])
def test_render_outputs(text, outputs):
    assert [text[a:b] for a, b in _text.render_outputs(text)] == outputs


def test_physical_lines():
    text = 'a\n"one\ntwo" ; "three\nb\nc'
    assert [_text.physical_line(text, n) for n in (1, 2, 3, 4)] == [1, 2, 4, 5]


# --- look_at -------------------------------------------------------------------

def _lit(scene):
    # Every surface below is ambient alone, at its full colour.
    scene.ambient((1, 1, 1))
    scene.attenuation(1, 1)


@pytest.mark.parametrize("eye, target", [
    ((3, 2, -6), (0.5, 0.3, 1)),
    ((-4, 1.5, 2), (1, 0.5, -1)),
    ((0.5, 1, -3), (0.5, 0.2, 4)),
])
def test_look_at_puts_the_target_in_the_middle_with_a_level_horizon(eye, target):
    width, height = 81, 61
    camera = kessa.look_at(eye, target, width, height, h_angle=25)
    # A small red ball on the target and a white ground far below, under a
    # black sky.
    ball = kessa.sphere(0.15, kessa.surface(ka=1, kd=0, diffuse=(1, 0, 0))).trans(target)
    ground = kessa.y_lt(-1, surface=kessa.surface(ka=1, kd=0, diffuse=(1, 1, 1)))
    scene = kessa.Scene()
    _lit(scene)
    scene.render(ball | ground, camera, depth=0)
    picture = kessa.render(scene).astype(int)
    red = (picture[:, :, 0] > 200) & (picture[:, :, 1] < 50)
    rows, cols = numpy.nonzero(red)
    assert len(rows) > 4
    # The middle pixel (kessa's width // 2, height // 2, row 0 at the bottom)
    # looks straight at the target, and the ball lies evenly about it.
    middle_row, middle_col = height - 1 - height // 2, width // 2
    assert red[middle_row, middle_col]
    assert abs(rows.mean() - middle_row) < 1 and abs(cols.mean() - middle_col) < 1
    # The horizon: in every column the sky ends on the same row.
    sky = picture.sum(axis=2) == 0
    first_ground = [numpy.argmin(sky[:, c]) for c in range(width) if not red[:, c].any()]
    assert sky[0].all() and len(set(first_ground)) == 1
    # Square pixels: the ball is as high as it is wide.
    assert abs((rows.max() - rows.min()) - (cols.max() - cols.min())) <= 1


def test_a_camera_not_kept_level_tilts_the_horizon():
    # The same check fails for an up vector leaning sideways, so it does test
    # the horizon.
    camera = kessa.look_at((3, 2, -6), (0.5, 0.3, 1), 81, 61, h_angle=25)
    camera.up = [camera.up[0] + 0.2, camera.up[1], camera.up[2]]
    scene = kessa.Scene()
    _lit(scene)
    scene.render(kessa.y_lt(-1, surface=kessa.surface(ka=1, kd=0)), camera, depth=0)
    sky = kessa.render(scene).sum(axis=2) == 0
    assert len({numpy.argmin(sky[:, c]) for c in range(81)}) > 1


def test_look_at_refuses_what_has_no_level_horizon():
    with pytest.raises(ValueError):
        kessa.look_at((0, 5, 0), (0, 0, 0))
    with pytest.raises(ValueError):
        kessa.look_at((1, 1, 1), (1, 1, 1))
    with pytest.raises(ValueError):
        kessa.look_at((0, 0, -5), (0, 0, 0), h_angle=90)
    # Straight down is fine with another up.
    camera = kessa.look_at((0, 5, 0), (0, 0, 0), up=(0, 0, 1))
    assert camera.forward == [0.0, -1.0, 0.0]
    assert math.isclose(camera.up[2], 1.0)
