"""Scene text from Python values.

Every value here is an expression of kessa's scene language, held as its
text: numbers, vectors, colour triples, colours, surfaces and shapes. They
are built by functions named as the language's keywords (sphere, x_in,
col_mat3d, ...), combined with methods and operators, and collected into a
Scene of statements. Nothing here runs kessa; see kessa.render.

Angles given to the methods here are in degrees and written with the
language's rad ( ... ); the camera works them out itself.
"""

import math
import numbers
import os
import traceback

from ._text import number

__all__ = [
    "Expr", "Value", "Xyz", "Rgb", "Colour", "Surface", "Shape", "Camera", "Scene",
    "value", "rad", "xyz", "rgb", "col", "picture", "texture3d", "col_nomove", "col_interp0",
    "col_interp1", "col_interp2", "col_remap", "col_cyl", "col_sph", "col_mat2d", "col_mat3d",
    "surface", "plane", "x_lt", "x_gt", "y_lt", "y_gt", "z_lt", "z_gt", "biplane", "x_in", "y_in",
    "z_in", "quad", "ellipsoid", "sphere", "x_ell_cyl", "y_ell_cyl", "z_ell_cyl", "x_cyl", "y_cyl",
    "z_cyl", "x_ell_cone", "y_ell_cone", "z_ell_cone", "x_cone", "y_cone", "z_cone", "box",
    "union", "isect", "diff", "sdiff", "extent", "look_at",
]


class Asset:
    """A file the scene reads, linked into the private folder of a render
    under its own name (the file's name without its folder)."""

    def __init__(self, path):
        self.path = os.path.abspath(os.fspath(path))
        self.name = os.path.basename(self.path)
        if not self.name or '"' in self.name or "\n" in self.name:
            raise ValueError(f"{path!r}: a scene cannot name this file")

    def __eq__(self, other):
        return isinstance(other, Asset) and other.path == self.path

    def __hash__(self):
        return hash(self.path)


class Expr:
    """An expression of the scene language: its text, its type, and the
    files it reads."""

    kind = None  # the language's type: value, xyz_vector, ..., shape

    def __init__(self, text, assets=()):
        self.text = text
        self.assets = frozenset(assets)

    def __str__(self):
        return self.text

    def __repr__(self):
        return f"{type(self).__name__}({self.text!r})"


class Value(Expr):
    kind = "value"


class Xyz(Expr):
    kind = "xyz_vector"


class Rgb(Expr):
    kind = "rgb_vector"


class Colour(Expr):
    kind = "colour"


class Surface(Expr):
    kind = "surface"


def _assets(*exprs):
    out = set()
    for e in exprs:
        out |= e.assets
    return out


def _args(*parts):
    return " , ".join(p.text if isinstance(p, Expr) else p for p in parts)


def _form(cls, keyword, *parts):
    exprs = [p for p in parts if isinstance(p, Expr)]
    return cls(f"{keyword} ( {_args(*parts)} )", _assets(*exprs))


# --- coercions: what a Python value stands for where a type is needed -----

def value(x):
    """A number: a Value, or any real number."""
    if isinstance(x, Value):
        return x
    if isinstance(x, Expr):
        raise TypeError(f"a number is needed, not {type(x).__name__} {x.text!r}")
    return Value(number(x))


def _triple(v, what):
    try:
        items = list(v)
    except TypeError:
        raise TypeError(f"{what} of three numbers is needed, not {v!r}") from None
    if len(items) != 3:
        raise TypeError(f"{what} of three numbers is needed, not {len(items)} of them")
    return [value(c) for c in items]


def xyz(x, y=None, z=None):
    """A vector: xyz(1, 2, 3), or xyz((1, 2, 3)) of any three numbers."""
    if y is None and z is None:
        if isinstance(x, Xyz):
            return x
        if isinstance(x, Expr):
            raise TypeError(f"a vector is needed, not {type(x).__name__} {x.text!r}")
        return _form(Xyz, "xyz", *_triple(x, "a vector"))
    return _form(Xyz, "xyz", value(x), value(y), value(z))


def rgb(r, g=None, b=None):
    """A colour triple: rgb(1, 0.5, 0), or rgb((1, 0.5, 0))."""
    if g is None and b is None:
        if isinstance(r, Rgb):
            return r
        if isinstance(r, Expr):
            raise TypeError(f"an rgb triple is needed, not {type(r).__name__} {r.text!r}")
        return _form(Rgb, "rgb", *_triple(r, "an rgb triple"))
    return _form(Rgb, "rgb", value(r), value(g), value(b))


def rad(degrees):
    """An angle written in degrees: rad ( degrees )."""
    return _form(Value, "rad", value(degrees))


def _angle(degrees):
    return degrees if isinstance(degrees, Value) else rad(degrees)


def _colour(c):
    if isinstance(c, Colour):
        return c
    return col(c)


# --- colours -----------------------------------------------------------------

def col(triple):
    """A constant colour: col ( rgb ( ... ) )."""
    return _form(Colour, "col", rgb(triple))


def picture(path, ox=0, oy=0, options=None):
    """The pixels of an image file on the x-y plane: col_field2d. The file is
    linked into the render's folder by its absolute path."""
    asset = Asset(path)
    name = asset.name + ("," + options if options else "")
    c = _form(Colour, "col_field2d", value(ox), value(oy), f'"{name}"')
    return Colour(c.text, {asset})


def texture3d(path, ox=0, oy=0, oz=0):
    """The cells of a 3D texture-map file: col_field3d."""
    asset = Asset(path)
    c = _form(Colour, "col_field3d", value(ox), value(oy), value(oz), f'"{asset.name}"')
    return Colour(c.text, {asset})


def col_nomove(c):
    return _form(Colour, "col_nomove", _colour(c))


def col_interp0(c):
    return _form(Colour, "col_interp0", _colour(c))


def col_interp1(c):
    return _form(Colour, "col_interp1", _colour(c))


def col_interp2(c):
    return _form(Colour, "col_interp2", _colour(c))


def col_remap(origin, u, v, w, c):
    return _form(Colour, "col_remap", xyz(origin), xyz(u), xyz(v), xyz(w), _colour(c))


def col_cyl(d0, d1, d2, c):
    return _form(Colour, "col_cyl", value(d0), value(d1), value(d2), _colour(c))


def col_sph(d0, d1, d2, c):
    return _form(Colour, "col_sph", value(d0), value(d1), value(d2), _colour(c))


def col_mat2d(a, b, c, d, colour):
    return _form(Colour, "col_mat2d", value(a), value(b), value(c), value(d), _colour(colour))


def col_mat3d(matrix, colour):
    """matrix: nine numbers, row by row, or three rows of three."""
    flat = []
    for row in matrix:
        if isinstance(row, numbers.Real) or isinstance(row, Value):
            flat.append(row)
        else:
            flat.extend(row)
    if len(flat) != 9:
        raise TypeError(f"col_mat3d needs nine numbers, not {len(flat)}")
    return _form(Colour, "col_mat3d", *[value(m) for m in flat], _colour(colour))


# --- surfaces ------------------------------------------------------------------

def surface(ka=0.2, kd=0.7, ks=0.0, kt=0.0, diffuse=(1, 1, 1), specular=(1, 1, 1), phong=20, rindex=1):
    """surf ( ka , kd , ks , kt , diffuse , specular , phong , rindex ); the
    colours may be colours or rgb triples."""
    return _form(Surface, "surf", value(ka), value(kd), value(ks), value(kt), _colour(diffuse),
                 _colour(specular), value(phong), value(rindex))


def _surface(s):
    if s is None or isinstance(s, Surface):
        return s
    raise TypeError(f"a surface is needed, not {s!r}")


# --- shapes ----------------------------------------------------------------------

class Shape(Expr):
    """A shape; its methods return new shapes, moved, scaled, turned (by
    degrees) or resurfaced. a | b is the union, a & b the intersection,
    a - b the difference and a ^ b the symmetric difference."""

    kind = "shape"

    def _apply(self, keyword, *parts):
        return _form(Shape, keyword, self, *parts)

    def trans(self, v):
        return self._apply("trans", xyz(v))

    def trans_x(self, n):
        return self._apply("trans_x", value(n))

    def trans_y(self, n):
        return self._apply("trans_y", value(n))

    def trans_z(self, n):
        return self._apply("trans_z", value(n))

    def scale(self, v):
        """By a vector, or by one number along every axis."""
        if isinstance(v, Value) or (isinstance(v, numbers.Real) and not isinstance(v, bool)):
            v = xyz(v, v, v)
        return self._apply("scale", xyz(v))

    def scale_x(self, n):
        return self._apply("scale_x", value(n))

    def scale_y(self, n):
        return self._apply("scale_y", value(n))

    def scale_z(self, n):
        return self._apply("scale_z", value(n))

    def rot_x(self, degrees):
        return self._apply("rot_x", _angle(degrees))

    def rot_y(self, degrees):
        return self._apply("rot_y", _angle(degrees))

    def rot_z(self, degrees):
        return self._apply("rot_z", _angle(degrees))

    def resurf(self, surf=None):
        """Every primitive gets this surface, or a default one of its own."""
        if surf is None:
            return self._apply("resurf")
        return self._apply("resurf", _surface(surf))

    def __or__(self, other):
        return union(self, other)

    def __and__(self, other):
        return isect(self, other)

    def __sub__(self, other):
        return diff(self, other)

    def __xor__(self, other):
        return sdiff(self, other)


def _shape(s):
    if isinstance(s, Shape):
        return s
    raise TypeError(f"a shape is needed, not {s!r}")


def _primitive(keyword, count):
    def make(*args, surface=None):
        numbers_given = list(args)
        if len(numbers_given) == count + 1 and surface is None and isinstance(numbers_given[-1], Surface):
            surface = numbers_given.pop()
        if len(numbers_given) != count:
            raise TypeError(f"{keyword} takes {count} number{'s' if count > 1 else ''}, "
                            f"not {len(numbers_given)}")
        parts = [value(a) for a in numbers_given]
        if surface is not None:
            parts.append(_surface(surface))
        return _form(Shape, keyword, *parts)

    make.__name__ = keyword
    make.__doc__ = f"{keyword} ( {count} number{'s' if count > 1 else ''} [ , surface ] )"
    return make


plane = _primitive("plane", 4)
x_lt = _primitive("x_lt", 1)
x_gt = _primitive("x_gt", 1)
y_lt = _primitive("y_lt", 1)
y_gt = _primitive("y_gt", 1)
z_lt = _primitive("z_lt", 1)
z_gt = _primitive("z_gt", 1)
biplane = _primitive("biplane", 5)
x_in = _primitive("x_in", 2)
y_in = _primitive("y_in", 2)
z_in = _primitive("z_in", 2)
quad = _primitive("quad", 10)
ellipsoid = _primitive("ellipsoid", 3)
sphere = _primitive("sphere", 1)
x_ell_cyl = _primitive("x_ell_cyl", 2)
y_ell_cyl = _primitive("y_ell_cyl", 2)
z_ell_cyl = _primitive("z_ell_cyl", 2)
x_cyl = _primitive("x_cyl", 1)
y_cyl = _primitive("y_cyl", 1)
z_cyl = _primitive("z_cyl", 1)
x_ell_cone = _primitive("x_ell_cone", 2)
y_ell_cone = _primitive("y_ell_cone", 2)
z_ell_cone = _primitive("z_ell_cone", 2)
x_cone = _primitive("x_cone", 1)
y_cone = _primitive("y_cone", 1)
z_cone = _primitive("z_cone", 1)


def box(lo, hi, surface=None):
    """The box between the corners lo and hi: isect of three slabs."""
    lo, hi = list(lo), list(hi)
    return isect(x_in(lo[0], hi[0], surface=surface), y_in(lo[1], hi[1], surface=surface),
                 z_in(lo[2], hi[2], surface=surface))


def _combination(keyword):
    def combine(*shapes):
        if not shapes:
            raise TypeError(f"{keyword} needs at least one shape")
        return _form(Shape, keyword, *[_shape(s) for s in shapes])

    combine.__name__ = keyword
    return combine


union = _combination("union")
isect = _combination("isect")
diff = _combination("diff")
sdiff = _combination("sdiff")


def extent(shape, bound):
    """shape, for the rays that meet bound."""
    return _form(Shape, "extent", _shape(shape), _shape(bound))


# --- the camera --------------------------------------------------------------------

def _vec3(v):
    items = [float(c) for c in v]
    if len(items) != 3:
        raise TypeError(f"three numbers are needed, not {v!r}")
    return items


def _sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def _dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def _cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def _unit(a):
    length = math.sqrt(_dot(a, a))
    return [c / length for c in a]


class Camera:
    """Where a render looks from and how: the eye, the forward and up
    vectors, the two half-angles in radians, the size in pixels and the
    projection (planar, or cylindrical)."""

    def __init__(self, eye, forward, up, h_angle, v_angle, width, height, cylindrical=False):
        self.eye = _vec3(eye)
        self.forward = _vec3(forward)
        self.up = _vec3(up)
        self.h_angle = float(h_angle)
        self.v_angle = float(v_angle)
        self.width = int(width)
        self.height = int(height)
        self.cylindrical = bool(cylindrical)

    def text(self):
        return " ".join([xyz(self.eye).text, xyz(self.forward).text, xyz(self.up).text,
                         number(self.h_angle), number(self.v_angle),
                         str(self.width), str(self.height)])


def look_at(eye, target, width=320, height=240, h_angle=30, up=(0, 1, 0), cylindrical=False):
    """A camera at eye looking at target, whose picture's centre shows the
    target and whose horizon is level: its up is the world's up (the up
    argument) made square to the view, so that the picture's rows stay
    parallel to the ground. h_angle is half the horizontal angle of view, in
    degrees; the vertical one makes the pixels square (planar projection).
    """
    eye, target, world_up = _vec3(eye), _vec3(target), _vec3(up)
    forward = _sub(target, eye)
    if _dot(forward, forward) == 0:
        raise ValueError("the eye is the target: there is no direction to look in")
    f = _unit(forward)
    u = _sub(world_up, [c * _dot(world_up, f) for c in f])
    if _dot(u, u) < 1e-24 * max(_dot(world_up, world_up), 1e-300):
        raise ValueError("looking straight along up: no horizon is level; give another up")
    u = _unit(u)
    width, height = int(width), int(height)
    if width < 2 or height < 2:
        raise ValueError("a picture of at least 2 by 2 pixels is needed")
    if not 0 < h_angle < 90:
        raise ValueError("h_angle is half the angle of view, in degrees: above 0 and below 90")
    h = math.radians(h_angle)
    # Pixels are tan(h) / (width // 2) wide and tan(v) / (height // 2) high
    # (kessa halves the size as integers).
    v = math.atan(math.tan(h) * (height // 2) / (width // 2))
    return Camera(eye, f, u, h, v, width, height, cylindrical)


# --- the scene ------------------------------------------------------------------------

def _caller():
    """Where in the user's program a statement was made: the innermost
    frame outside this package."""
    here = os.path.dirname(os.path.abspath(__file__))
    for frame in reversed(traceback.extract_stack()[:-1]):
        if os.path.dirname(os.path.abspath(frame.filename)) != here:
            return f"{frame.filename}:{frame.lineno}"
    return None


_STATEMENT_OF = {"value": "set_value", "xyz_vector": "set_xyz", "rgb_vector": "set_rgb",
                 "colour": "set_col", "surface": "set_surf", "shape": "set_shape"}
_TYPES = {"value": Value, "xyz_vector": Xyz, "rgb_vector": Rgb, "colour": Colour,
          "surface": Surface, "shape": Shape}


class Scene:
    """Statements in the order they are added; text() is the scene file."""

    def __init__(self, background=None, ambient=None, attenuation=None):
        self._lines = []  # (text, where in the user's program it was made)
        self._assets = set()
        self._names = set()
        if background is not None:
            self.background(background)
        if ambient is not None:
            self.ambient(ambient)
        if attenuation is not None:
            self.attenuation(*attenuation)

    def _add(self, text, exprs=()):
        # One statement per line, so that kessa's line numbers name it.
        assert "\n" not in text
        self._lines.append((text, _caller()))
        for e in exprs:
            self._assets |= e.assets
        return self

    def raw(self, text):
        """Scene text as it stands, one or more whole statements."""
        for line in str(text).split("\n"):
            self._add(line)
        return self

    def let(self, name, expr):
        """Defines a variable of expr's type and returns it, to be used by name."""
        if not isinstance(expr, Expr) or expr.kind is None:
            raise TypeError(f"only an expression can be named, not {expr!r}")
        if not name or not (_is_name(name)):
            raise ValueError(f"{name!r} is not a name kessa reads")
        if name in self._names:
            raise ValueError(f"{name} is defined already")
        self._names.add(name)
        self._add(f"{_STATEMENT_OF[expr.kind]} {name} {expr.text}", [expr])
        return _TYPES[expr.kind](name, expr.assets)

    def background(self, colour):
        return self._add(f"set_background {rgb(colour).text}")

    def ambient(self, colour):
        return self._add(f"set_ambient {rgb(colour).text}")

    def attenuation(self, factor, base):
        return self._add(f"set_attenuation {value(factor).text} {value(base).text}")

    def visdiff(self, difference):
        return self._add(f"visdiff {value(difference).text}")

    def light(self, position, colour=(1, 1, 1)):
        return self._add(f"add_light {xyz(position).text} {rgb(colour).text}")

    def include(self, path):
        """Reads another scene file, linked into the render's folder."""
        asset = Asset(path)
        self._assets.add(asset)
        return self._add(f'include "{asset.name}"')

    def render(self, shape, camera, depth=3, adaptive=False, format="png", options=None):
        """A picture of shape; kessa.render returns it as an array. format is
        the image file's extension, options those of kessa's image files."""
        if not isinstance(camera, Camera):
            raise TypeError(f"a Camera is needed, not {camera!r}")
        kind = (10 if camera.cylindrical else 0) + (1 if adaptive else 0)
        name = "image." + format + ("," + options if options else "")
        if '"' in name or "\n" in name:
            raise ValueError(f"{format!r}: not an image format")
        return self._add(f'render {_shape(shape).text} {camera.text()} {int(depth)} {kind} "{name}"',
                         [shape])

    def text(self):
        """The scene file."""
        return "".join(line + "\n" for line, _ in self._lines)

    def origin(self, line):
        """Where in the program the statement on this line (from 1) was made."""
        if 1 <= line <= len(self._lines):
            return self._lines[line - 1][1]
        return None

    def assets(self):
        """The files the scene reads, each with the name the text uses."""
        by_name = {}
        for a in self._assets:
            other = by_name.setdefault(a.name, a)
            if other != a:
                raise ValueError(f"two files named {a.name} from different folders: "
                                 f"{other.path} and {a.path}; rename one")
        return sorted(by_name.values(), key=lambda a: a.name)

    def __str__(self):
        return self.text()


def _is_name(name):
    from ._text import _is_word_char, _is_word_start
    return (_is_word_start(name[0]) and all(_is_word_char(c) for c in name)
            and len(name) <= 30 and name not in _KEYWORDS)


_KEYWORDS = frozenset("""
rad xyz rgb col col_nomove col_interp0 col_interp1 col_interp2 col_field2d col_field3d col_remap
col_cyl col_sph col_mat2d col_mat3d surf resurf plane x_lt x_gt y_lt y_gt z_lt z_gt biplane x_in
y_in z_in quad ellipsoid sphere x_ell_cyl y_ell_cyl z_ell_cyl x_cyl y_cyl z_cyl x_ell_cone
y_ell_cone z_ell_cone x_cone y_cone z_cone trans trans_x trans_y trans_z scale scale_x scale_y
scale_z rot_x rot_y rot_z union isect diff sdiff extent set_value set_xyz set_rgb set_col
set_surf set_shape set_background set_ambient set_attenuation add_light render visdiff include
""".split())
assert len(_KEYWORDS) == 72
