#include "render/render_warnings.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// A number as a scene would write it, short.
std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Warnings about one half-angle: what = "h_angle" or "v_angle", across =
// "column" or "row", by_angle: the rows of the cylindrical projection,
// which go by the angle itself and may span half a turn or more.
void angle_warnings(std::vector<std::string>& out, const char* what, const char* across,
                    double angle, bool by_angle) {
    const double a = std::fabs(angle);
    if (!std::isfinite(angle)) {
        out.push_back(std::string(what) + " is not a finite number: the picture is one colour");
    } else if (a > std::numbers::pi) {
        out.push_back(std::string(what) + " " + number_text(angle) +
                      " is more than half a turn: angles are in radians; degrees are written "
                      "rad ( " + number_text(angle) + " )");
    } else if (a == 0) {
        out.push_back(std::string(what) + " is 0: every " + across + " looks the same way");
    } else if (!by_angle && a >= std::numbers::pi / 2) {
        out.push_back(std::string(what) + " is 90 degrees or more: a planar view needs less, and "
                      "the picture is stretched to infinity or turned inside out");
    }
}

}  // namespace

std::vector<std::string> render_warnings(const Scene& scene, const Camera& camera,
                                         const ImageSpec& image) {
    std::vector<std::string> out;
    const bool cylindrical = image.render_type / 10 == 1;

    const double forward_length = xyz_length(camera.forward);
    const double up_length = xyz_length(camera.up);
    if (!(forward_length > 0)) {
        out.push_back("the forward vector is zero: the picture is one colour");
    } else if (!(up_length > 0)) {
        out.push_back("the up vector is zero: the picture is one colour");
    } else {
        // The sine and cosine of the angle between them: right = forward x up
        // has the sine's length, and the picture is squeezed across by it.
        const Xyz f = xyz_normalise(camera.forward), u = xyz_normalise(camera.up);
        const double sine = xyz_length(xyz_cross(f, u));
        const double cosine = xyz_dot(f, u);
        if (sine < 1e-6) {
            out.push_back("the up vector is parallel to the forward vector: every column looks "
                          "the same way");
        } else if (std::fabs(cosine) > std::sin(std::numbers::pi / 180)) {
            const double degrees = std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) * 180 /
                                   std::numbers::pi;
            out.push_back("the up vector is at " + number_text(std::round(degrees * 10) / 10) +
                          " degrees to forward, not 90: the picture is squeezed across to " +
                          number_text(std::round(sine * 100) / 100) + " of its width");
        }
    }

    const size_t before_angles = out.size();
    angle_warnings(out, "h_angle", "column", camera.h_angle, false);
    angle_warnings(out, "v_angle", "row", camera.v_angle, cylindrical);

    // Square pixels: a pixel spans tan(h_angle) / (width / 2) across and
    // tan(v_angle) / (height / 2) up (the halves as the projection takes
    // them); otherwise a ball comes out as an ellipse, wider by their ratio.
    const int half_width = image.width / 2, half_height = image.height / 2;
    if (!cylindrical && out.size() == before_angles && half_width > 0 && half_height > 0) {
        const double across = std::tan(std::fabs(camera.h_angle)) / half_width;
        const double up = std::tan(std::fabs(camera.v_angle)) / half_height;
        const double wider = up / across;
        if (std::fabs(wider - 1) > 0.02)
            out.push_back("a ball comes out " + number_text(std::round(wider * 100) / 100) +
                          " times as wide as it is high: tan ( h_angle ) / tan ( v_angle ) "
                          "should be width / height, " +
                          number_text(static_cast<double>(half_width) / half_height));
    }

    if (scene.light_count == 0)
        out.push_back("no light: shapes show only the ambient light and what they reflect or "
                      "let through");
    // min(1, factor * base ^ distance) scales all that a hit gives.
    if (!(scene.atten_factor > 0) || !(scene.atten_base > 0))
        out.push_back("set_attenuation fades everything to nothing beyond the eye: every shape "
                      "comes out black");
    return out;
}
