/*
 * Keeps the camera state and turns it into GL matrices. The base class stores viewport size and
 * last mouse position; the orthographic camera derives its projection from the size and its
 * viewing matrix from eye, target and up. Panning shifts eye and target, and the change shows when
 * setup() next runs.
 */
#include "client/viewer/View.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "base/Vec3.h"

namespace orvex {

View::~View() = default;

void View::resize(int width, int height) {
    viewportWidth_ = width;
    viewportHeight_ = height;
}

void View::press(float x, float y) {
    dragging_ = 1;
    setLastPosition(x, y);
}

void View::setLastPosition(float x, float y) {
    last_[0] = x;
    last_[1] = y;
}

OrthographicView::OrthographicView(float width) : width_(width) {}

void OrthographicView::viewingMatrix(double m[16]) const {
    double d[3] = {double(target_[0]) - eye_[0], double(target_[1]) - eye_[1],
                   double(target_[2]) - eye_[2]};
    normalize3(d);
    double u[3] = {up_[0], up_[1], up_[2]};
    double r[3];
    cross3(d, u, r);
    normalize3(r);
    cross3(r, d, u);  // up made orthogonal to the viewing direction
    // The default camera has d = (0, 1, 0), r = (1, 0, 0) and u = (0, 0, 1), and the eye at y = -1
    // gives m[14] = -1, so the target lies one unit in front. An up vector parallel to d has no
    // usable cross product and must be avoided.
    const double rows[3][3] = {{r[0], r[1], r[2]}, {u[0], u[1], u[2]}, {-d[0], -d[1], -d[2]}};
    for (int i = 0; i < 16; ++i) m[i] = 0.0;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m[col * 4 + row] = rows[row][col];
        m[12 + row] = -(rows[row][0] * eye_[0] + rows[row][1] * eye_[1] + rows[row][2] * eye_[2]);
    }
    m[15] = 1.0;
}

void OrthographicView::projectionBounds(double out[6]) const {
    const double s = width_ / 2.0;
    const double W = viewportWidth_, H = viewportHeight_;
    if (H > W) {
        out[0] = -s;
        out[1] = s;
        out[2] = -s * W / H;
        out[3] = s * W / H;
    } else {
        out[0] = -s * H / W;
        out[1] = s * H / W;
        out[2] = -s;
        out[3] = s;
    }
    // The negative near distance keeps geometry up to 10 units behind the eye visible too.
    out[4] = -10.0;
    out[5] = 10.0;
}

void OrthographicView::setup() {
    double b[6];
    projectionBounds(b);
    glMatrixMode(GL_PROJECTION);
    // glOrtho() multiplies onto the current matrix, so without this reset the projections would
    // pile up from paint to paint.
    glLoadIdentity();
    glOrtho(b[0], b[1], b[2], b[3], b[4], b[5]);
    double m[16];
    viewingMatrix(m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
}

void OrthographicView::pan(float x, float y) {
    const float dx = last_[0] - x, dy = last_[1] - y;
    const int m = std::min(viewportWidth_, viewportHeight_);
    // Before the first resize the viewport is unknown: no move.
    if (m > 0) {
        double d[3] = {double(target_[0]) - eye_[0], double(target_[1]) - eye_[1],
                       double(target_[2]) - eye_[2]};
        normalize3(d);
        const double u[3] = {up_[0], up_[1], up_[2]};
        double r[3];
        cross3(d, u, r);
        normalize3(r);
        // Pixels become model units: with width 10 and an 800 x 500 viewport, 50 pixels give 50 *
        // 10 / 500 = 1 unit.
        const double a = dx * width_ / m, b = dy * width_ / m;
        for (int k = 0; k < 3; ++k) {
            const float off = static_cast<float>(a * r[k] + b * u[k]);
            // The same offset for both points leaves the viewing direction unchanged.
            eye_[k] += off;
            target_[k] += off;
        }
    }
    setLastPosition(x, y);
}

// Only the position is tracked, so the camera stays put and a following pan does not jump.
void OrthographicView::dragPrimary(float x, float y) { setLastPosition(x, y); }
void OrthographicView::dragSecondary(float x, float y) { setLastPosition(x, y); }
void OrthographicView::dragPan(float x, float y) { pan(x, y); }

}  // namespace orvex
