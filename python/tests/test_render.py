"""kessa.render against kessa itself: the arrays are the images kessa writes
from the same text, renders at once keep apart and leave nothing behind,
errors carry kessa's line and the line of the text it names."""

import concurrent.futures
import os
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import kessa

CAMERA = "xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) rad ( 20 ) rad ( 15 )"


def lit_ball(colour="1 , 0.2 , 0.1", extra=""):
    return ("set_attenuation 1 1\n"
            "set_ambient rgb ( 0.2 , 0.2 , 0.25 )\n"
            "add_light xyz ( 10 , 10 , -10 ) rgb ( 1 , 1 , 1 )\n"
            f"set_col paint col ( rgb ( {colour} ) )\n"
            "set_shape ball sphere ( 1 , surf ( 0.3 , 0.7 , 0.4 , 0 , paint , paint , 30 , 1 ) )\n"
            + extra)


def by_hand(kessa_binary, folder, text, images, files=()):
    """What kessa writes from text run in a folder of its own."""
    folder.mkdir()
    (folder / "t.scn").write_text(text)
    for name, data in files:
        (folder / name).write_bytes(data)
    done = subprocess.run([kessa_binary, "t.scn"], cwd=folder, capture_output=True)
    assert done.returncode == 0, done.stderr
    return [folder / name for name in images]


def pixels(path):
    with Image.open(path) as im:
        return numpy.array(im.convert("RGB"))


def ppm_pixels(path):
    """A binary PPM read without Pillow: header, then rows top first."""
    data = path.read_bytes()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255"
    width, height = int(fields[1]), int(fields[2])
    return numpy.frombuffer(data[at + 1:], dtype=numpy.uint8).reshape(height, width, 3)


@pytest.mark.parametrize("name", ["a.png", "a.ppm", "a.bmp", "a.tga", "a.tif", "a.jpg,quality=80",
                                  "sub/../a.png", "/nonexistent/elsewhere/a.png"])
def test_arrays_are_the_images_kessa_writes(kessa_binary, tmp_path, name):
    text = lit_ball() + f'render ball {CAMERA} 40 30 3 0 "{name}"\n'
    picture = kessa.render(text)
    assert picture.dtype == numpy.uint8 and picture.shape == (30, 40, 3)
    # kessa by hand, in a folder of its own, writes the image the text names
    # (a name elsewhere is written in the folder instead).
    written = name.split(",")[0].replace("sub/../", "").replace("/nonexistent/elsewhere/", "")
    (image,) = by_hand(kessa_binary, tmp_path / "hand", text.replace(name.split(",")[0], written), [written])
    numpy.testing.assert_array_equal(picture, pixels(image))
    if written.endswith(".ppm"):
        numpy.testing.assert_array_equal(picture, ppm_pixels(image))
    assert not os.path.exists("/nonexistent")


def test_several_renders_give_a_list_in_order(kessa_binary, tmp_path):
    text = (lit_ball() + f'render ball {CAMERA} 40 30 3 0 "a.png"\n'
            f'render ball {CAMERA} 20 10 1 1 "b.ppm"\n'
            'set_background rgb ( 0 , 0 , 1 )\n'
            f'render ball {CAMERA} 40 30 3 0 "a.png"\n')
    pictures = kessa.render(text)
    assert [p.shape for p in pictures] == [(30, 40, 3), (10, 20, 3), (30, 40, 3)]
    hand = by_hand(kessa_binary, tmp_path / "hand", text.replace('"a.png"', '"first.png"', 1),
                   ["first.png", "b.ppm", "a.png"])
    for picture, image in zip(pictures, hand):
        numpy.testing.assert_array_equal(picture, pixels(image))
    # The same name twice gives two pictures: the second one's background is blue.
    assert not numpy.array_equal(pictures[0], pictures[2])
    assert kessa.render(lit_ball()) == []
    assert len(kessa.render_all(lit_ball() + f'render ball {CAMERA} 4 4 0 0 "x.png"\n')) == 1


def test_a_scene_object_renders_as_its_text(kessa_binary, tmp_path):
    paint = kessa.surface(ka=0.3, kd=0.7, ks=0.4, diffuse=(1, 0.2, 0.1), specular=(1, 0.2, 0.1), phong=30)
    scene = kessa.Scene(ambient=(0.2, 0.2, 0.25), attenuation=(1, 1))
    scene.light((10, 10, -10))
    ball = scene.let("ball", kessa.sphere(1, paint))
    scene.render(ball | kessa.box((-2, -2, 1), (2, -1, 3)), kessa.look_at((0, 1, -5), (0, 0, 0), 40, 30))
    (image,) = by_hand(kessa_binary, tmp_path / "hand", scene.text(), ["image.png"])
    numpy.testing.assert_array_equal(kessa.render(scene), pixels(image))


def test_files_the_scene_reads(kessa_binary, tmp_path):
    # A 2 x 2 picture read by a colour, an included file, and a folder.
    tile = tmp_path / "assets" / "tile.ppm"
    tile.parent.mkdir()
    tile.write_bytes(b"P6\n2 2\n255\n" + bytes([250, 40, 40, 40, 250, 40, 40, 40, 250, 250, 250, 40]))
    inc = tmp_path / "assets" / "light.inc"
    inc.write_text("add_light xyz ( 10 , 10 , -10 ) rgb ( 1 , 1 , 1 )\nset_attenuation 1 1\n")
    checks = kessa.col_mat2d(8, 0, 0, 8, kessa.picture(tile))
    scene = kessa.Scene(ambient=(0.3, 0.3, 0.3))
    scene.include(inc)
    scene.render(kessa.sphere(1, kessa.surface(diffuse=checks)), kessa.look_at((0, 0, -5), (0, 0, 0), 40, 30))
    assert 'col_field2d ( 0 , 0 , "tile.ppm" )' in scene.text() and 'include "light.inc"' in scene.text()
    (image,) = by_hand(kessa_binary, tmp_path / "hand", scene.text(), ["image.png"],
                       [("tile.ppm", tile.read_bytes()), ("light.inc", inc.read_bytes())])
    expected = pixels(image)
    numpy.testing.assert_array_equal(kessa.render(scene), expected)
    # The same text with the files given by name, or as a folder.
    numpy.testing.assert_array_equal(kessa.render(scene.text(), files=[tile, inc]), expected)
    numpy.testing.assert_array_equal(kessa.render(scene.text(), files={"tile.ppm": tile, "light.inc": inc}),
                                     expected)
    numpy.testing.assert_array_equal(kessa.render(scene.text(), folder=tile.parent), expected)


def test_a_folders_images_are_never_written_through(tmp_path):
    folder = tmp_path / "scene"
    folder.mkdir()
    old = folder / "out.png"
    Image.new("RGB", (3, 3), (9, 9, 9)).save(old)
    before = old.read_bytes()
    # An included file renders over out.png: only the private copy changes.
    (folder / "inc.scn").write_text(f'render sphere ( 1 ) {CAMERA} 8 8 0 0 "out.png"\n')
    text = ('include "inc.scn"\nset_col c col_field2d ( 0 , 0 , "out.png" )\n'
            f'render sphere ( 1 , surf ( 1 , 0 , 0 , 0 , c , c , 1 , 1 ) ) {CAMERA} 8 8 0 0 "x.png"\n')
    assert kessa.render(text, folder=folder).shape == (8, 8, 3)
    assert old.read_bytes() == before
    assert sorted(os.listdir(folder)) == ["inc.scn", "out.png"]


def test_renders_at_once_keep_apart_and_leave_nothing(tmp_path, private_tmp, monkeypatch):
    work = tmp_path / "work"
    work.mkdir()
    (work / "mine.txt").write_text("untouched")
    monkeypatch.chdir(work)
    texts = [lit_ball(f"{k / 8} , 0.5 , {1 - k / 8}") + f'render ball {CAMERA} {30 + k} {20 + k} 2 0 "out.png"\n'
             for k in range(8)]
    expected = [kessa.render(t) for t in texts]
    assert len({e.tobytes() for e in expected}) == 8
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(3):
            got = list(pool.map(kessa.render, texts))
            for g, e in zip(got, expected):
                numpy.testing.assert_array_equal(g, e)
    assert sorted(os.listdir(work)) == ["mine.txt"]
    assert os.listdir(private_tmp) == []


def test_an_error_carries_kessas_line_and_the_line_of_the_text(private_tmp):
    text = lit_ball() + f"render ball {CAMERA} 40 30 3 0 out\n"
    with pytest.raises(kessa.KessaError) as raised:
        kessa.render(text)
    e = raised.value
    assert e.message == "scene.scn(6): expected output filename"
    assert (e.file, e.line, e.source) == ("scene.scn", 6, f"render ball {CAMERA} 40 30 3 0 out")
    assert str(e) == f"scene.scn(6): expected output filename\n  line 6: render ball {CAMERA} 40 30 3 0 out"
    assert os.listdir(private_tmp) == []
    # Found at the end of the text, after its last line: only kessa's line.
    with pytest.raises(kessa.KessaError) as raised:
        kessa.render(lit_ball() + f"render ball {CAMERA} 40 30 3 0\n")
    assert (raised.value.line, raised.value.source) == (7, "")
    assert str(raised.value) == "scene.scn(7): expected output filename"


def test_an_error_names_the_line_as_written_after_strings_of_several_lines():
    # kessa counts no line end inside a string: its line 4 is the text's 5th.
    text = ('set_col c col_field2d ( 0 , 0 , "a\nb\nc.bmp" )\n')
    with pytest.raises(kessa.KessaError) as raised:
        kessa.render('render sphere ( 1 ) xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )\n'
                     '  rad ( 20 ) rad ( 20 ) 4 4 0 0 "one\ntwo.png"\n\n#\n')
    assert raised.value.message == "scene.scn(4): character 0x23 not expected"
    assert (raised.value.line, raised.value.source) == (5, "#")
    with pytest.raises(kessa.KessaError) as raised:
        kessa.render(text)
    assert raised.value.message == "scene.scn(1): unable to read bitmap a\nb\nc.bmp"


def test_an_error_of_a_scene_object_names_where_the_statement_was_made():
    scene = kessa.Scene()
    scene.raw("set_value a 1")
    scene.raw("set_value a 2"); line = sys._getframe().f_lineno  # noqa: E702
    with pytest.raises(kessa.KessaError) as raised:
        kessa.render(scene)
    e = raised.value
    assert e.message == "scene.scn(2): redefinition of identifier a"
    assert e.source == "set_value a 2"
    assert e.origin == f"{__file__}:{line}"
    assert str(e).endswith(f"\n  made at {__file__}:{line}")


def test_errors_elsewhere_keep_kessas_line():
    with pytest.raises(kessa.KessaError) as raised:
        kessa.render('include "missing.inc"\n')
    assert str(raised.value) == "kessa: can't open missing.inc"
    # The name of a render's image is the one the text gave, not the private one.
    with pytest.raises(kessa.KessaError) as raised:
        kessa.render(f'render sphere ( 1 ) {CAMERA} 8 8 0 0 "ball.pgn"\n')
    assert str(raised.value) == "kessa: unable to write ball.pgn"


def test_no_kessa_says_so(monkeypatch, tmp_path):
    with pytest.raises(kessa.KessaNotInstalled) as raised:
        kessa.render(lit_ball(), kessa=str(tmp_path / "kessa"))
    assert str(raised.value) == f"kessa is not installed at {tmp_path / 'kessa'}"
    monkeypatch.setattr(kessa, "program", None)
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(kessa.KessaNotInstalled) as raised:
        kessa.render(lit_ball())
    assert str(raised.value).startswith("kessa is not installed: there is no program named kessa on PATH")
    assert isinstance(raised.value, FileNotFoundError)


def test_show_needs_a_notebook(monkeypatch):
    text = lit_ball() + f'render ball {CAMERA} 40 30 3 0 "a.png"\n'
    monkeypatch.setitem(sys.modules, "IPython", None)
    with pytest.raises(RuntimeError, match="needs IPython"):
        kessa.show(text)

    # In a notebook, each picture is displayed as a PNG of the same pixels.
    import io
    import types
    shown = []
    display = types.ModuleType("IPython.display")
    display.Image = lambda data: data
    display.display = shown.append
    ipython = types.ModuleType("IPython")
    ipython.display = display
    monkeypatch.setitem(sys.modules, "IPython", ipython)
    monkeypatch.setitem(sys.modules, "IPython.display", display)
    kessa.show(text)
    assert len(shown) == 1
    with Image.open(io.BytesIO(shown[0])) as im:
        numpy.testing.assert_array_equal(numpy.array(im), kessa.render(text))
