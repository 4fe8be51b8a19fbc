// Drawing widget: state, geometry intake, normals, view transform, drawing of
// the render modes, particle overlays, mouse handling and the cube-map code.
// The plane cut lives in another_clipping.cpp.
#include "client/viewer/MyGLDrawer.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QDebug>
#include <QMouseEvent>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Vec3.h"
#include "client/viewer/ClipMesh.h"

using namespace orvex;

namespace orvex {
namespace {

// Divides v by (|v| * size); a zero divisor (degenerate face, isolated vertex,
// flat box) leaves v as it is instead of filling it with NaN.
void scaleByInverse(float v[3], float size) {
    // The result has length 1 / size, not 1: (0, 0, 4) with size 2 is divided by 8 and becomes (0,
    // 0, 0.5). The model scale of 1 / size in paintGL stretches normals by size, which brings them
    // back to length 1 in eye space.
    const float d = length3(v) * size;
    if (d != 0.0f && std::isfinite(d)) {
        v[0] /= d;
        v[1] /= d;
        v[2] /= d;
    }
}

// The drawing code uses glBegin, the matrix stack and fixed lights, which a core profile does not
// offer, so desktop OpenGL 2.1 with the compatibility profile is requested.
QSurfaceFormat compatibilityFormat() {
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setVersion(2, 1);
    f.setDepthBufferSize(24);
    return f;
}

// Column-major 4x4 product out = a * b.
void multiply(double out[16], const double a[16], const double b[16]) {
    // The product is built in a local array so that out may be the same matrix as a or b; rotate()
    // relies on this when it multiplies into rotation_.
    double r[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = s;
        }
    std::memcpy(out, r, sizeof r);
}

void identity(double m[16]) {
    // Indices 0, 5, 10 and 15 are the diagonal, the multiples of 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// The matrix glRotated(degrees, axis) multiplies by, for a unit axis.
void rotationMatrix(double m[16], double degrees, double x, double y, double z) {
    // Entries that the assignments below do not touch keep their identity values. For 90 degrees
    // about z, c is about 0 and s is 1, so m[1] = 1 and m[4] = -1: the x axis turns onto the y
    // axis.
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    identity(m);
    m[0] = x * x * t + c;
    m[1] = y * x * t + z * s;
    m[2] = x * z * t - y * s;
    m[4] = x * y * t - z * s;
    m[5] = y * y * t + c;
    m[6] = y * z * t + x * s;
    m[8] = x * z * t + y * s;
    m[9] = y * z * t - x * s;
    m[10] = z * z * t + c;
}

}  // namespace
}  // namespace orvex

// ---------------------------------------------------------------------------
// construction

MyGLDrawer::MyGLDrawer(QWidget* parent, const char* name) : QOpenGLWidget(parent) {
    if (name) setObjectName(QString::fromLatin1(name));
    // The format has to be set before the widget is first shown, since its context is created from
    // it then.
    setFormat(compatibilityFormat());
    identity(rotation_);
    geometry_.npoints = 0;
    geometry_.nlines = 0;
    geometry_.nverts = 0;
    geometry_.nfaces = 0;
}

// The widget owns the cut's work container; deleting a null pointer does nothing, so no cut need
// be running.
MyGLDrawer::~MyGLDrawer() { delete clipMesh_; }

void MyGLDrawer::requestCompatibilityContext() {
    QSurfaceFormat::setDefaultFormat(compatibilityFormat());
}

// ---------------------------------------------------------------------------
// intake

void MyGLDrawer::clampCounts() {
    // Brings the counts down to what the arrays hold, so that the loops elsewhere can index by
    // count alone. It runs at intake, at each paint and before normals are computed, because
    // geometryObj() lets callers change the data in between. A count is only ever lowered, or
    // raised from negative to 0.
    GeometryObj& g = geometry_;
    auto clamp = [](CORBA::Long& n, CORBA::ULong len, CORBA::ULong per) {
        // Integer division drops an incomplete last element: a face array of 10 entries holds 3
        // faces, so a count of 5 becomes 3.
        const long avail = static_cast<long>(len / per);
        if (n < 0) n = 0;
        if (n > avail) n = static_cast<CORBA::Long>(avail);
    };
    // The counts must be clamped before the length tests below, which convert them to unsigned; a
    // negative count would turn into a huge one there.
    clamp(g.nverts, g.vertArray.length(), 3);
    clamp(g.nfaces, g.faceArray.length(), 3);
    clamp(g.nlines, g.lineArray.length(), 6);
    clamp(g.npoints, g.pointArray.length(), 3);
    // Normals shorter than the counts cannot be drawn; drop them so that the
    // next paint computes them afresh.
    if (g.normalArray.length() != 0 &&
        g.normalArray.length() < 3u * static_cast<CORBA::ULong>(g.nverts))
        g.normalArray.length(0);
    // Here pointArray is measured against the faces, not the points, because computeFaceNormals()
    // keeps one normal per face in it.
    if (g.pointArray.length() != 0 &&
        g.pointArray.length() < 3u * static_cast<CORBA::ULong>(g.nfaces))
        g.pointArray.length(0);
}

bool MyGLDrawer::faceInRange(int f) const {
    // Expects f below the clamped nfaces, so that the three indices exist. Functions that follow a
    // face's indices into the vertex array depend on this check.
    const CORBA::Long* fa = geometry_.faceArray.get_buffer();
    const int n = geometry_.nverts;
    for (int k = 0; k < 3; ++k) {
        const CORBA::Long v = fa[3 * f + k];
        if (v < 0 || v >= n) return false;
    }
    return true;
}

void MyGLDrawer::setGeometryObj(const GeometryObj& obj, int meshType) {
    meshType_ = meshType;
    // The order matters from here on: the copy is clamped before the box and the buffers read it.
    // Emptying pointArray makes the next paint that needs face normals compute them, while vertex
    // normals that came with the object stay if there are enough of them.
    geometry_ = obj;
    clampCounts();
    geometry_.npoints = 0;
    geometry_.pointArray.length(0);
    computeBoundingBox();
    buildVertexArrays();
    repaintView();
}

// Hands out the widget's own geometry, not a copy. Changes made through the pointer update neither
// the box nor the vertex buffers and schedule no repaint.
GeometryObj* MyGLDrawer::geometryObj() { return &geometry_; }

void MyGLDrawer::clearCounts() {
    // Only the counts are reset; the arrays, the box and any particle overlay stay, so the overlay
    // is still drawn at the same scale.
    geometry_.nverts = 0;
    geometry_.nlines = 0;
    geometry_.nfaces = 0;
    geometry_.npoints = 0;
    repaintView();
}

void MyGLDrawer::computeBoundingBox() {
    const GeometryObj& g = geometry_;
    const float* va = g.vertArray.get_buffer();
    for (int i = 0; i < g.nverts; ++i) {
        const float* p = va + 3 * i;
        for (int a = 0; a < 3; ++a) {
            if (i == 0) {
                // The first vertex seeds both ends of each axis. The box is stored as maximum,
                // then minimum, for x, y and z in turn.
                box_[2 * a] = box_[2 * a + 1] = p[a];
            } else {
                if (p[a] > box_[2 * a]) box_[2 * a] = p[a];
                if (p[a] < box_[2 * a + 1]) box_[2 * a + 1] = p[a];
            }
        }
    }
    if (g.nlines > 0) {
        // A geometry with segments shows only them, so its box is theirs alone.
        const float* la = g.lineArray.get_buffer();
        for (int j = 0; j < 2 * g.nlines; ++j) {
            const float* p = la + 3 * j;
            for (int a = 0; a < 3; ++a) {
                // Seeding again at the first segment end discards the box taken from the vertices.
                if (j == 0) {
                    box_[2 * a] = box_[2 * a + 1] = p[a];
                } else {
                    if (p[a] > box_[2 * a]) box_[2 * a] = p[a];
                    if (p[a] < box_[2 * a + 1]) box_[2 * a + 1] = p[a];
                }
            }
        }
    }
    const CORBA::Long* fa = g.faceArray.get_buffer();
    for (int f = 0; f < g.nfaces; ++f)
        for (int k = 0; k < 3; ++k) {
            const int v = fa[3 * f + k];
            // A bad index is only reported here. The face stays in the array and is skipped
            // wherever faceInRange() is asked.
            if (v < 0 || v >= g.nverts) qDebug("error index %d %d....\n", f, v);
        }
    // With nothing to measure, size and centre keep their last values. Otherwise the size is the
    // longest side: x from 0 to 4, y from 0 to 2 and z from 1 to 2 give size 4 and centre (2, 1,
    // 1.5).
    if (g.nverts > 0 || g.nlines > 0) {
        modelSize_ = std::max({box_[0] - box_[1], box_[2] - box_[3], box_[4] - box_[5]});
        center_[0] = (box_[0] + box_[1]) / 2;
        center_[1] = (box_[2] + box_[3]) / 2;
        center_[2] = (box_[4] + box_[5]) / 2;
    }
}

void MyGLDrawer::buildVertexArrays() {
    const GeometryObj& g = geometry_;
    // These copies serve the vertex-array path of drawSmooth(). They do not follow later changes
    // of the geometry, so this has to run again after one, as computeVertexNormals() does at its
    // end.
    vertexBuffer_.clear();
    normalBuffer_.clear();
    triangleBuffer_.clear();
    if (g.nverts > 0)
        vertexBuffer_.assign(g.vertArray.get_buffer(), g.vertArray.get_buffer() + 3 * g.nverts);
    if (g.normalArray.length() != 0)
        normalBuffer_.assign(g.normalArray.get_buffer(),
                             g.normalArray.get_buffer() + g.normalArray.length());
    if (g.nfaces > 0) {
        triangleBuffer_.reserve(3 * static_cast<size_t>(g.nfaces));
        const CORBA::Long* fa = g.faceArray.get_buffer();
        // Faces with a bad index are left out, because glDrawElements would follow the index past
        // the end of the vertex buffer. The buffer may therefore hold fewer than nfaces triangles.
        for (int f = 0; f < g.nfaces; ++f)
            if (faceInRange(f))
                for (int k = 0; k < 3; ++k)
                    triangleBuffer_.push_back(static_cast<unsigned>(fa[3 * f + k]));
    }
}

void MyGLDrawer::faceNormal(float out[3], int face) const {
    // The face must have passed faceInRange(). The vector's length is twice the triangle's area,
    // and its direction follows the corner order: (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1).
    const float* va = geometry_.vertArray.get_buffer();
    const CORBA::Long* fa = geometry_.faceArray.get_buffer();
    const float* pa = va + 3 * fa[3 * face];
    const float* pb = va + 3 * fa[3 * face + 1];
    const float* pc = va + 3 * fa[3 * face + 2];
    const float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const float w[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    cross3(u, w, out);
}

const float* MyGLDrawer::vertexColor(int v) const {
    static const float none[3] = {0.0f, 0.0f, 0.0f};
    // A vertex without a complete colour is black. With 6 floats stored, vertex 1 ends exactly at
    // 6 and is found, while vertex 2 would need 9. The returned pointer may lead into colorArray,
    // so it must not be kept across a change of that array's length.
    if (v < 0 || 3u * static_cast<CORBA::ULong>(v) + 3 > geometry_.colorArray.length()) return none;
    return geometry_.colorArray.get_buffer() + 3 * v;
}

void MyGLDrawer::faceColor(float out[3], int face) const {
    const CORBA::Long* fa = geometry_.faceArray.get_buffer();
    const float* ca = vertexColor(fa[3 * face]);
    const float* cb = vertexColor(fa[3 * face + 1]);
    const float* cc = vertexColor(fa[3 * face + 2]);
    for (int k = 0; k < 3; ++k) out[k] = ((ca[k] + cb[k]) + cc[k]) / 3;
}

void MyGLDrawer::computeFaceNormals() {
    // Clamping first bounds nfaces by the face array, so the result has one normal for each face
    // that is really stored.
    clampCounts();
    GeometryObj& g = geometry_;
    const int nf = g.nfaces;
    g.pointArray.length(3 * nf);
    g.colorArray.length(3 * nf);
    // The buffer address is taken after the length is set, since growing the sequence may move its
    // storage.
    float* pa = g.pointArray.get_buffer();
    for (int f = 0; f < nf; ++f) {
        // A face with a bad index keeps this zero normal, so that the normal of face f still
        // stands at 3 * f for the faces after it.
        float n[3] = {0.0f, 0.0f, 0.0f};
        if (faceInRange(f)) {
            faceNormal(n, f);
            scaleByInverse(n, modelSize_);
        }
        std::copy(n, n + 3, pa + 3 * f);
        if (useVertexColors_ == 1) {
            float c[3] = {0.0f, 0.0f, 0.0f};
            if (faceInRange(f)) {
                faceColor(c, f);
                scaleByInverse(c, modelSize_);
            }
            std::copy(c, c + 3, g.colorArray.get_buffer() + 3 * f);
        }
    }
}

void MyGLDrawer::computeVertexNormals() {
    clampCounts();
    GeometryObj& g = geometry_;
    const int nv = g.nverts;
    g.normalArray.length(3 * nv);
    float* na = g.normalArray.get_buffer();
    // Setting the length keeps old elements, so the sums are cleared explicitly before faces are
    // added.
    std::fill(na, na + 3 * nv, 0.0f);
    const CORBA::Long* fa = g.faceArray.get_buffer();
    const bool colours = useVertexColors_ == 1;
    const bool colourRoom = g.colorArray.length() >= 3u * static_cast<CORBA::ULong>(nv);
    for (int f = 0; f < g.nfaces; ++f) {
        if (!faceInRange(f)) continue;
        float n[3];
        faceNormal(n, f);
        float c[3];
        if (colours) faceColor(c, f);
        for (int k = 0; k < 3; ++k) {
            const int v = fa[3 * f + k];
            // Adding the unscaled cross product weights each face by its area. The corner index is
            // known to be valid from the check at the top of the loop.
            for (int a = 0; a < 3; ++a) na[3 * v + a] += n[a];
            if (colours && colourRoom)
                for (int a = 0; a < 3; ++a) g.colorArray[3 * v + a] += c[a];
        }
    }
    for (int v = 0; v < nv; ++v) {
        // Scaling waits until all faces are summed. A vertex that no face uses still has a zero
        // sum, which scaleByInverse() leaves unchanged.
        scaleByInverse(na + 3 * v, modelSize_);
        if (colours && colourRoom) scaleByInverse(g.colorArray.get_buffer() + 3 * v, modelSize_);
    }
    // Copies the new normals into normalBuffer_; without this drawSmooth() would find too few
    // normals there and draw nothing in vertex-array mode.
    buildVertexArrays();
}

// ---------------------------------------------------------------------------
// simple state

void MyGLDrawer::setMeshType(int t) {
    // Values outside 0 to 2 are ignored. Types 1 and 2 make the drawing code join faces in pairs,
    // and they also tell drawOverlay() whether the overlay holds line segments (1) or triangles
    // (2).
    if (t >= 0 && t <= 2) meshType_ = t;
    repaintView();
}
void MyGLDrawer::setUseVertexColors(int on) {
    if (on == 0 || on == 1) useVertexColors_ = on;
    repaintView();
}
void MyGLDrawer::setWireframeOnly(int on) {
    wireframeOnly_ = on;
    repaintView();
}
void MyGLDrawer::setRenderMode(int m) {
    // The value is stored unchecked. drawScene() takes 0 as flat, 1 as wireframe, 2 as smooth and
    // 3 as flat with wireframe on top; another value draws no faces.
    mode_ = m;
    repaintView();
}
int MyGLDrawer::renderMode() const { return mode_; }
void MyGLDrawer::setBackgroundColor(const QColor& c) {
    background_ = c;
    repaintView();
}
QColor MyGLDrawer::backgroundColor() const { return background_; }
void MyGLDrawer::setMaterialColor(const QColor& c) {
    material_ = c;
    repaintView();
}
QColor MyGLDrawer::materialColor() const { return material_; }
void MyGLDrawer::enableVertexArrays() {
    vertexArrays_ = true;
    repaintView();
}
void MyGLDrawer::disableVertexArrays() {
    vertexArrays_ = false;
    repaintView();
}
void MyGLDrawer::toggleRenderPoints() {
    pointsOnly_ = !pointsOnly_;
    repaintView();
}
void MyGLDrawer::setPointSize(float s) {
    // OpenGL rejects a point size of zero or less, so such a value leaves the old one in place.
    if (s > 0.0f) pointSize_ = s;
    repaintView();
}
void MyGLDrawer::resetView() {
    resetRotation();
    // A zoom of 1 puts the model's centre 2 units in front of the eye, as paintGL adds 1 to it.
    zoom_ = 1.0f;
    repaintView();
}
void MyGLDrawer::redraw() { repaintView(); }

float MyGLDrawer::xMax() const { return box_[0]; }
float MyGLDrawer::xMin() const { return box_[1]; }
float MyGLDrawer::yMax() const { return box_[2]; }
float MyGLDrawer::yMin() const { return box_[3]; }
float MyGLDrawer::zMax() const { return box_[4]; }
float MyGLDrawer::zMin() const { return box_[5]; }

void MyGLDrawer::clearOverlay() {
    if (overlayCount_ > 0 && !overlay_.empty()) {
        overlay_.clear();
        // clear() alone keeps the memory, and a sphere overlay takes 5832 doubles per particle, so
        // the storage is asked to shrink as well.
        overlay_.shrink_to_fit();
    }
    overlayCount_ = 0;
    repaintView();
}

// Schedules a repaint; the widget renders into its framebuffer object on the
// next paint event (or at once when grabbed).
void MyGLDrawer::repaintView() { update(); }

// ---------------------------------------------------------------------------
// view rotation, kept on the CPU so that slots and mouse handlers need no
// current GL context

void MyGLDrawer::resetRotation() { identity(rotation_); }

void MyGLDrawer::rotate(int dx, int dy) {
    // One pixel turns the view by one degree: horizontal movement about the y axis, vertical about
    // the x axis. The new turn is multiplied on the left of the old rotation, so it acts about the
    // screen's axes however the model is already turned.
    double rx[16], ry[16], m[16];
    rotationMatrix(rx, dy, 1.0, 0.0, 0.0);
    rotationMatrix(ry, dx, 0.0, 1.0, 0.0);
    multiply(m, rx, ry);
    multiply(rotation_, m, rotation_);
}

void MyGLDrawer::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // The first move event measures its distance from here; without it the model would jump by the
    // way from the previous drag's end.
    lastMouseX_ = p.x();
    lastMouseY_ = p.y();
}

void MyGLDrawer::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const int x = p.x(), y = p.y();
    // With both buttons down the left one wins and the view turns. The stored position advances
    // with each handled event, so every event adds only its own step.
    if (e->buttons() & Qt::LeftButton) {
        rotate(x - lastMouseX_, y - lastMouseY_);
        lastMouseX_ = x;
        lastMouseY_ = y;
    } else if (e->buttons() & Qt::RightButton) {
        // Dragging down moves the model away: 50 pixels add 0.5 to the distance.
        zoom_ += (y - lastMouseY_) / 100.0;
        lastMouseX_ = x;
        lastMouseY_ = y;
    }
    repaintView();
}

// ---------------------------------------------------------------------------
// GL set-up and paint

void MyGLDrawer::initializeGL() {
    glClearColor(background_.red() / 255.0f, background_.green() / 255.0f,
                 background_.blue() / 255.0f, 0.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);

    // Directional lights given under the identity modelview stay fixed to the eye.
    glMatrixMode(GL_MODELVIEW);
    // The identity matrix is needed only while the light positions are set, because OpenGL
    // transforms them by the modelview matrix current at that moment.
    glPushMatrix();
    glLoadIdentity();
    const GLfloat light0[4] = {0.7f, 0.5f, 1.0f, 0.0f};
    const GLfloat light1[4] = {-1.0f, 2.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light0);
    glLightfv(GL_LIGHT1, GL_POSITION, light1);
    glPopMatrix();

    // Unit length is restored by OpenGL after the transform, so lighting holds even where the
    // stored normals are not scaled to match the model.
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    // Back faces are lit with the reversed normal. As culling is off too, a mesh with mixed corner
    // order is still lit from both sides.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

    // Any rotation made before the context existed is dropped here, as it is whenever Qt has to
    // initialise a new context.
    resetRotation();

    double directions[3][3] = {{0.7, 0.5, 1.0}, {-1.0, 2.0, 1.0}, {0.7, 0.5, 1.0}};
    const double colours[3][3] = {{1.9, 1.9, 1.0}, {0.4, 1.3, 0.4}, {0.9, 0.9, 0.3}};
    const double exponents[3] = {50.0, 50.0, 10.0};
    // The directions are made unit length first, since the half vectors formed from them assume
    // it. Three are normalised but only the first two are passed on as lights, and the call
    // rewrites those two in place.
    normalizeDirections(3, directions);
    buildSpecularCubeMap(2, directions, colours, exponents);
    applyTextureGeneration();
}

void MyGLDrawer::resizeGL(int w, int h) {
    // Qt passes logical pixels while the viewport counts device pixels: a width of 600 at a ratio
    // of 2 gives 1200.
    const qreal dpr = devicePixelRatioF();
    glViewport(0, 0, static_cast<GLint>(w * dpr), static_cast<GLint>(h * dpr));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The depth range fits a model scaled to size 1. Its corners lie within 0.87 of its centre, so
    // at the default distance of 2 it spans at most about 1.13 to 2.87, inside 1 to 13.
    gluPerspective(30.0, static_cast<double>(w) / static_cast<double>(h), 1.0, 13.0);
}

void MyGLDrawer::paintGL() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Set again at each paint, because setBackgroundColor() only stores the colour and needs no
    // current context.
    glClearColor(background_.red() / 255.0f, background_.green() / 255.0f,
                 background_.blue() / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (cubeMapSpecular_) {
        bindCubeMapTexture();
        const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glLightfv(GL_LIGHT0, GL_SPECULAR, black);
        glDisable(GL_LIGHT1);
    } else {
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHT1);
    }

    const GLfloat diffuse[4] = {material_.red() / 255.0f, material_.green() / 255.0f,
                                material_.blue() / 255.0f, 1.0f};
    const GLfloat specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 50.0f);
    glColor3fv(diffuse);

    // A flat box (one vertex, coincident vertices) has size 0: show it unscaled.
    const double scale = (modelSize_ != 0.0f && std::isfinite(modelSize_)) ? 1.0 / modelSize_ : 1.0;
    // The calls apply to a vertex in reverse order: its centre moves to the origin, it is scaled,
    // turned, then pushed back from the eye. With centre 5 and size 10, x = 10 becomes 0.5 before
    // the turn. Rotating before centring would swing the model around a distant point.
    glTranslated(0.0, 0.0, -1.0 - zoom_);
    glMultMatrixd(rotation_);
    glScaled(scale, scale, scale);
    glTranslated(-center_[0], -center_[1], -center_[2]);

    // This overwrites the stored mode, so renderMode() reports 1 afterwards, and switching
    // wireframe-only off does not bring the earlier mode back.
    if (wireframeOnly_ == 1) mode_ = 1;
    drawScene();
}

// ---------------------------------------------------------------------------
// drawing

void MyGLDrawer::sendCorner(int v) const {
    // The colour has to precede the vertex, since glVertex takes up whatever colour is current.
    // Callers must be between glBegin and glEnd and must have checked v.
    if (useVertexColors_ == 1) glColor3fv(vertexColor(v));
    glVertex3fv(geometry_.vertArray.get_buffer() + 3 * v);
}

// Face pair i, i+1 is drawable when face i and the fourth corner (the second
// corner of face i+1) are valid; an unpaired last face is not drawn.
bool MyGLDrawer::pairInRange(int i) const {
    if (i + 1 >= geometry_.nfaces || !faceInRange(i)) return false;
    // Entry 3 * i + 4 is the middle corner of face i + 1. Faces (0, 1, 2) and (2, 3, 0) at i = 0
    // give entry 4, which is vertex 3, and so the quad 0, 1, 2, 3.
    const CORBA::Long v = geometry_.faceArray[3 * i + 4];
    return v >= 0 && v < geometry_.nverts;
}

void MyGLDrawer::drawOverlay() {
    if (overlayCount_ < 1) return;
    glDisable(GL_LIGHTING);
    glColor3f(0.5f, 0.5f, 0.5f);
    glBegin(GL_LINES);
    const double* o = overlay_.data();
    // The mesh type decides how the vertex list is read, so it must match the builder: three
    // vertices, or 9 doubles, per triangle here, and two vertices, or 6 doubles, per segment
    // below. The loop conditions leave out an incomplete last group, and type 0 draws nothing.
    if (meshType_ == 2) {
        for (int t = 0; 3 * t + 2 < overlayCount_; ++t) {
            const double* a = o + 9 * t;
            glVertex3dv(a);
            glVertex3dv(a + 3);
            glVertex3dv(a + 3);
            glVertex3dv(a + 6);
            glVertex3dv(a + 6);
            glVertex3dv(a);
        }
    } else if (meshType_ == 1) {
        for (int s = 0; 2 * s + 1 < overlayCount_; ++s) {
            glVertex3dv(o + 6 * s);
            glVertex3dv(o + 6 * s + 3);
        }
    }
    glEnd();
    glEnable(GL_LIGHTING);
}

void MyGLDrawer::drawScene() {
    // Comes first because everything below, including the normal computations, indexes by these
    // counts.
    clampCounts();
    // Points mode replaces the whole scene, so neither the overlay nor faces nor segments appear
    // with it.
    if (pointsOnly_) {
        drawPoints();
        return;
    }
    drawOverlay();
    GeometryObj& g = geometry_;
    if (g.nverts > 0 || g.nlines > 0) {
        // An empty array is the sign that normals are still missing. They are computed on first
        // use in a mode that needs them and then kept, which makes the first paint after a mode
        // change the costly one. It has to happen before any glBegin.
        if (g.normalArray.length() == 0 && mode_ == 2) computeVertexNormals();
        if (g.pointArray.length() == 0 && (mode_ == 0 || mode_ == 1 || mode_ == 3))
            computeFaceNormals();
        // Segments are shown alone and in every mode, which agrees with computeBoundingBox()
        // measuring only them. The early return also restores lighting for the next paint.
        if (g.nlines > 0) {
            glDisable(GL_LIGHTING);
            glColor3f(0.1f, 0.1f, 0.1f);
            glBegin(GL_LINES);
            const float* la = g.lineArray.get_buffer();
            for (int i = 0; i < g.nlines; ++i) {
                glVertex3fv(la + 6 * i);
                glVertex3fv(la + 6 * i + 3);
            }
            glEnd();
            glEnable(GL_LIGHTING);
            return;
        }
        switch (mode_) {
            case 2: drawSmooth(); break;
            case 0: drawFlat(); break;
            case 3:
                // The offset pushes the filled faces slightly back in depth; edges drawn later at
                // the same depth would otherwise be partly hidden by them. The pop restores the
                // offset state, so the wireframe itself is not shifted.
                glPushAttrib(GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT);
                glEnable(GL_POLYGON_OFFSET_FILL);
                glPolygonOffset(1.0f, 1.0f);
                drawFlat();
                glPopAttrib();
                break;
            default: break;
        }
        if (mode_ == 1 || mode_ == 3) drawWireframe();
    }
}

void MyGLDrawer::drawSmooth() {
    const GeometryObj& g = geometry_;
    const CORBA::Long* fa = g.faceArray.get_buffer();
    const float* na = g.normalArray.get_buffer();
    const bool haveNormals = g.normalArray.length() >= 3u * static_cast<CORBA::ULong>(g.nverts);
    if (meshType_ == 1 || meshType_ == 2) {
        glBegin(GL_QUADS);
        for (int i = 0; i < g.nfaces; i += 2) {
            if (!pairInRange(i)) continue;
            // Two neighbouring triangles are drawn as one quad, which is why the loop steps by 2
            // and pairInRange() must accept the pair first. Each corner brings its own vertex
            // normal.
            const int corners[4] = {fa[3 * i], fa[3 * i + 1], fa[3 * i + 2], fa[3 * i + 4]};
            for (int v : corners) {
                if (haveNormals) glNormal3fv(na + 3 * v);
                sendCorner(v);
            }
        }
        glEnd();
        return;
    }
    if (vertexArrays_) {
        // glDrawElements checks no bounds, so nothing is drawn unless there is a normal component
        // for each vertex component.
        if (vertexBuffer_.empty() || triangleBuffer_.empty() ||
            normalBuffer_.size() < vertexBuffer_.size())
            return;
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_DOUBLE, 0, vertexBuffer_.data());
        glNormalPointer(GL_DOUBLE, 0, normalBuffer_.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(triangleBuffer_.size()), GL_UNSIGNED_INT,
                       triangleBuffer_.data());
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        return;
    }
    if (!cornerByCorner_) {
        drawSmoothArrays(haveNormals);
        return;
    }
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < g.nfaces; ++f) {
        if (!faceInRange(f)) continue;
        for (int k = 0; k < 3; ++k) {
            const int v = fa[3 * f + k];
            if (haveNormals) glNormal3fv(na + 3 * v);
            sendCorner(v);
        }
    }
    glEnd();
}

const GLuint* MyGLDrawer::validTriangleCorners(GLsizei* count) {
    const GeometryObj& g = geometry_;
    const CORBA::Long* fa = g.faceArray.get_buffer();
    int valid = 0;
    // Counting first avoids a copy in the common case: only if a face is bad are the good ones
    // gathered in the scratch array. With 5 faces and one bad, count is 12. The returned pointer
    // belongs to the geometry or to the scratch array and holds until either changes.
    for (int f = 0; f < g.nfaces; ++f) valid += faceInRange(f);
    *count = static_cast<GLsizei>(3 * valid);
    static_assert(sizeof(CORBA::Long) == sizeof(GLuint), "face indices are 32-bit");
    // Checked in range, so non-negative: the face array serves as it stands.
    if (valid == g.nfaces) return reinterpret_cast<const GLuint*>(fa);
    cornerScratch_.clear();
    cornerScratch_.reserve(static_cast<size_t>(*count));
    for (int f = 0; f < g.nfaces; ++f)
        if (faceInRange(f))
            for (int k = 0; k < 3; ++k)
                cornerScratch_.push_back(static_cast<GLuint>(fa[3 * f + k]));
    return cornerScratch_.data();
}

// vertexColor of every vertex, in one array.
const float* MyGLDrawer::cornerColours() {
    const int nv = geometry_.nverts;
    // OpenGL looks colours up by the same index as vertices, so there must be one for each vertex
    // even if colorArray is shorter; vertexColor() fills the gap with black.
    colourScratch_.resize(3 * static_cast<size_t>(nv));
    for (int v = 0; v < nv; ++v) std::copy_n(vertexColor(v), 3, colourScratch_.data() + 3 * v);
    return colourScratch_.data();
}

void MyGLDrawer::drawSmoothArrays(bool haveNormals) {
    const GeometryObj& g = geometry_;
    GLsizei count = 0;
    const GLuint* corners = validTriangleCorners(&count);
    // With no valid face the pointer may be null, and the code after the draw call reads the last
    // index, so at least one triangle is required.
    if (count == 0) return;
    const bool colours = useVertexColors_ == 1;
    glEnableClientState(GL_VERTEX_ARRAY);
    // OpenGL keeps only the address and reads the data during glDrawElements, so the geometry and
    // the scratch arrays must stay unchanged until that call returns.
    glVertexPointer(3, GL_FLOAT, 0, g.vertArray.get_buffer());
    if (haveNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, g.normalArray.get_buffer());
    }
    if (colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, cornerColours());
    }
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, corners);
    // Client arrays stay enabled until switched off, and one left on would be read by a later draw
    // with a stale address. Disabling one that was never enabled has no effect.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // The current normal and colour are left as the last corner set them,
    // as they were when drawn corner by corner.
    const int last = static_cast<int>(corners[count - 1]);
    // OpenGL leaves the current normal and colour undefined after drawing with their arrays
    // enabled, hence the explicit setting.
    if (haveNormals) glNormal3fv(g.normalArray.get_buffer() + 3 * last);
    if (colours) glColor3fv(vertexColor(last));
}

void MyGLDrawer::drawFlatArrays(bool haveNormals) {
    const GeometryObj& g = geometry_;
    const CORBA::Long* fa = g.faceArray.get_buffer();
    const float* va = g.vertArray.get_buffer();
    const float* pa = g.pointArray.get_buffer();
    const bool colours = useVertexColors_ == 1;
    // clear() keeps the capacity, so repainting a mesh of the same size needs no new memory.
    flatVertices_.clear();
    flatNormals_.clear();
    flatColours_.clear();
    int lastFace = -1;
    for (int f = 0; f < g.nfaces; ++f) {
        if (!faceInRange(f)) continue;
        lastFace = f;
        // Vertices shared by faces are repeated, because an array holds one normal per vertex and
        // each face here needs its own. Two faces become 18 floats, drawn as 6 vertices.
        for (int k = 0; k < 3; ++k) {
            const int v = fa[3 * f + k];
            flatVertices_.insert(flatVertices_.end(), va + 3 * v, va + 3 * v + 3);
            if (haveNormals) flatNormals_.insert(flatNormals_.end(), pa + 3 * f, pa + 3 * f + 3);
            if (colours) {
                const float* c = vertexColor(v);
                flatColours_.insert(flatColours_.end(), c, c + 3);
            }
        }
    }
    // No valid face leaves the arrays empty and no last face from which to set the final normal.
    if (lastFace < 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, flatVertices_.data());
    if (haveNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, flatNormals_.data());
    }
    if (colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, flatColours_.data());
    }
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(flatVertices_.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if (haveNormals) glNormal3fv(pa + 3 * lastFace);
    if (colours) glColor3fv(vertexColor(fa[3 * lastFace + 2]));
}

void MyGLDrawer::drawFlat() {
    const GeometryObj& g = geometry_;
    const CORBA::Long* fa = g.faceArray.get_buffer();
    const float* pa = g.pointArray.get_buffer();
    const bool haveNormals = g.pointArray.length() >= 3u * static_cast<CORBA::ULong>(g.nfaces);
    // Only type 1 is joined into quads here; type 2 is drawn as single triangles, unlike in
    // drawSmooth() and drawWireframe().
    if (meshType_ == 1) {
        glBegin(GL_QUADS);
        for (int i = 0; i < g.nfaces; i += 2) {
            if (!pairInRange(i)) continue;
            // One normal, that of the pair's first face, serves all four corners.
            if (haveNormals) glNormal3fv(pa + 3 * i);
            sendCorner(fa[3 * i]);
            sendCorner(fa[3 * i + 1]);
            sendCorner(fa[3 * i + 2]);
            sendCorner(fa[3 * i + 4]);
        }
        glEnd();
        return;
    }
    if (!cornerByCorner_) {
        drawFlatArrays(haveNormals);
        return;
    }
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < g.nfaces; ++f) {
        if (!faceInRange(f)) continue;
        if (haveNormals) glNormal3fv(pa + 3 * f);
        for (int k = 0; k < 3; ++k) sendCorner(fa[3 * f + k]);
    }
    glEnd();
}

void MyGLDrawer::drawPointsArrays() {
    const int nv = geometry_.nverts;
    if (nv <= 0) return;
    const bool colours = useVertexColors_ == 1;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, geometry_.vertArray.get_buffer());
    if (colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, cornerColours());
    }
    // Draws each stored vertex once by position, whether or not a face uses it, so no index check
    // is needed.
    glDrawArrays(GL_POINTS, 0, nv);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if (colours) glColor3fv(vertexColor(nv - 1));
}

void MyGLDrawer::drawWireframe() {
    const GeometryObj& g = geometry_;
    const CORBA::Long* fa = g.faceArray.get_buffer();
    glDisable(GL_LIGHTING);
    glColor3f(0.1f, 0.1f, 0.1f);
    glBegin(GL_LINES);
    if (meshType_ == 1 || meshType_ == 2) {
        for (int i = 0; i < g.nfaces; i += 2) {
            if (!pairInRange(i)) continue;
            // The four corners are outlined as a ring and the shared diagonal is left out. The
            // modulo joins the last corner to the first: k = 3 pairs corner 3 with corner 0.
            const int c[4] = {fa[3 * i], fa[3 * i + 1], fa[3 * i + 2], fa[3 * i + 4]};
            for (int k = 0; k < 4; ++k) {
                sendCorner(c[k]);
                sendCorner(c[(k + 1) % 4]);
            }
        }
    } else {
        for (int f = 0; f < g.nfaces; ++f) {
            if (!faceInRange(f)) continue;
            const int c[3] = {fa[3 * f], fa[3 * f + 1], fa[3 * f + 2]};
            for (int k = 0; k < 3; ++k) {
                // With vertex colours on, sendCorner() replaces the dark grey set above by the
                // colour of each end.
                sendCorner(c[k]);
                sendCorner(c[(k + 1) % 3]);
            }
        }
    }
    glEnd();
    glEnable(GL_LIGHTING);
}

void MyGLDrawer::drawPoints() {
    glDisable(GL_LIGHTING);
    glColor3f(0.1f, 0.1f, 0.1f);
    // The size has to be set outside glBegin and glEnd, where OpenGL does not accept it.
    glPointSize(pointSize_);
    if (!cornerByCorner_) {
        drawPointsArrays();
        glEnable(GL_LIGHTING);
        return;
    }
    glBegin(GL_POINTS);
    for (int v = 0; v < geometry_.nverts; ++v) sendCorner(v);
    glEnd();
    glEnable(GL_LIGHTING);
}

void MyGLDrawer::drawWireCube(double edge) {
    const double h = edge / 2;
    glBegin(GL_LINE_LOOP);
    glVertex3d(-h, -h, -h);
    glVertex3d(h, -h, -h);
    glVertex3d(h, h, -h);
    glVertex3d(-h, h, -h);
    glEnd();
    glBegin(GL_LINE_LOOP);
    glVertex3d(-h, -h, h);
    glVertex3d(h, -h, h);
    glVertex3d(h, h, h);
    glVertex3d(-h, h, h);
    glEnd();
    glBegin(GL_LINES);
    // The two loops above give the front and back squares; these four lines join them to make 12
    // edges. k = 0, 1, 2, 3 visits (-h, -h), (h, -h), (h, h) and (-h, h).
    for (int k = 0; k < 4; ++k) {
        const double x = (k == 1 || k == 2) ? h : -h;
        const double y = (k >= 2) ? h : -h;
        glVertex3d(x, y, -h);
        glVertex3d(x, y, h);
    }
    glEnd();
}

// ---------------------------------------------------------------------------
// particle overlays

void MyGLDrawer::makeSphereOverlay(const float* particles, int count, int meshType) {
    if (!particles || count < 0) count = 0;
    // Each particle is four floats: centre and radius. Its sphere has 8 faces split three times
    // into 64 triangles each, so 512 triangles or 4608 doubles, which fit in the 5832 reserved.
    overlay_.assign(5832 * static_cast<size_t>(count), 0.0);
    float mx[3] = {-1.0e6f, -1.0e6f, -1.0e6f};
    float mn[3] = {1.0e7f, 1.0e7f, 1.0e7f};
    int vertexCount = 0;
    for (int i = 0; i < count; ++i) {
        const float* p = particles + 4 * i;
        // Set afresh for each particle. vertexCount, in contrast, runs on across particles and
        // marks where the next triangle is written.
        int depth = 3;
        tessellateSphere(p, &depth, &vertexCount);
        for (int a = 0; a < 3; ++a) {
            mx[a] = std::max(mx[a], p[a] + p[3]);
            mn[a] = std::min(mn[a], p[a] - p[3]);
        }
    }
    overlayCount_ = vertexCount;
    meshType_ = meshType;
    for (int a = 0; a < 3; ++a) {
        box_[2 * a] = mx[a];
        box_[2 * a + 1] = mn[a];
    }
    // The added 2 leaves a margin around the spheres: one of radius 1 at the origin has a box side
    // of 2 and a size of 4, so it fills half of the unit space.
    modelSize_ = std::max({mx[0] - mn[0], mx[1] - mn[1], mx[2] - mn[2]}) + 2.0f;
    for (int a = 0; a < 3; ++a) center_[a] = (mx[a] + mn[a]) / 2;
    // Zero counts keep drawScene() from drawing the old mesh over the spheres.
    geometry_.nverts = 0;
    geometry_.npoints = 0;
    geometry_.nlines = 0;
    geometry_.nfaces = 0;
    repaintView();
}

void MyGLDrawer::tessellateSphere(const float particle[4], int* depth, int* vertexCount) {
    // Starts from an octahedron whose six corners lie on the sphere along the axes; its eight
    // faces are all choices of one end per axis.
    const float x = particle[0], y = particle[1], z = particle[2], r = particle[3];
    const float px[3] = {x + r, y, z}, nx[3] = {x - r, y, z};
    const float py[3] = {x, y + r, z}, ny[3] = {x, y - r, z};
    const float pz[3] = {x, y, z + r}, nz[3] = {x, y, z - r};
    const float* faces[8][3] = {{px, py, pz}, {px, py, nz}, {nx, py, pz}, {nx, py, nz},
                                {px, ny, pz}, {px, ny, nz}, {nx, ny, pz}, {nx, ny, nz}};
    for (auto& f : faces) {
        // The callee decreases the depth through the pointer, so each face needs a copy or later
        // faces would be split less.
        int d = *depth;
        subdivideSphereTriangle(f[0], f[1], f[2], particle, &d, vertexCount);
    }
}

void MyGLDrawer::subdivideSphereTriangle(const float a[3], const float b[3], const float c[3],
                                         const float particle[4], int* depth, int* vertexCount) {
    --*depth;
    auto midpoint = [&](float out[3], const float p[3], const float q[3]) {
        float u[3];
        // Adds the two offsets from the centre and stretches the sum to the radius, which puts the
        // midpoint on the sphere. For a unit sphere at the origin, (1,0,0) and (0,1,0) give about
        // (0.707, 0.707, 0). A zero sum, as with radius 0, yields the centre itself.
        for (int k = 0; k < 3; ++k) u[k] = p[k] + q[k] - 2 * particle[k];
        const float len = length3(u);
        for (int k = 0; k < 3; ++k)
            out[k] = particle[k] + (len != 0.0f ? particle[3] * u[k] / len : 0.0f);
    };
    float mbc[3], mac[3], mab[3];
    midpoint(mbc, b, c);
    midpoint(mac, a, c);
    midpoint(mab, a, b);
    // Starting at 3, the depth is 2, 1 and 0 in the three calls that split and -1 in the one that
    // stores its triangle. Each child gets its own counter for the same reason as in
    // tessellateSphere(), while all share vertexCount.
    if (*depth >= 0) {
        int d1 = *depth, d2 = *depth, d3 = *depth, d4 = *depth;
        subdivideSphereTriangle(a, mac, mab, particle, &d1, vertexCount);
        subdivideSphereTriangle(mbc, mac, mab, particle, &d2, vertexCount);
        subdivideSphereTriangle(mbc, mac, c, particle, &d3, vertexCount);
        subdivideSphereTriangle(b, mbc, mab, particle, &d4, vertexCount);
        return;
    }
    if (3 * static_cast<size_t>(*vertexCount + 3) > overlay_.size())
        return;  // cannot happen at depth 3
    double* o = overlay_.data() + 3 * *vertexCount;
    for (int k = 0; k < 3; ++k) {
        o[k] = a[k];
        o[3 + k] = b[k];
        o[6 + k] = c[k];
    }
    *vertexCount += 3;
}

void MyGLDrawer::makeCircleOverlay(const float* particles, int count, int meshType) {
    if (!particles || count < 0) count = 0;
    // A circle has 20 segments with two ends of three doubles, so 120 per particle. The particle's
    // third float is not read: circles lie in the plane z = 0.
    overlay_.assign(120 * static_cast<size_t>(count), 0.0);
    float mx[2] = {-1.0e6f, -1.0e6f};
    float mn[2] = {1.0e7f, 1.0e7f};
    const float step = 6.283185307f / 20;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const float x = particles[4 * i], y = particles[4 * i + 1], r = particles[4 * i + 3];
        // Starts at angle 0, and each step joins the new point to the previous one. The twentieth
        // step reaches the full turn and closes the circle up to rounding.
        float prev[2] = {x + r, y};
        for (int k = 1; k <= 20; ++k) {
            const float angle = k * step;
            const float next[2] = {static_cast<float>(x + r * std::cos(angle)),
                                   static_cast<float>(y + r * std::sin(angle))};
            double* o = overlay_.data() + 3 * n;
            o[0] = next[0];
            o[1] = next[1];
            o[2] = 0.0;
            o[3] = prev[0];
            o[4] = prev[1];
            o[5] = 0.0;
            n += 2;
            prev[0] = next[0];
            prev[1] = next[1];
        }
        mx[0] = std::max(mx[0], x + r);
        mx[1] = std::max(mx[1], y + r);
        mn[0] = std::min(mn[0], x - r);
        mn[1] = std::min(mn[1], y - r);
    }
    overlayCount_ = n;
    meshType_ = meshType;
    // Only the x and y entries of the box are written, and the size comes from these two axes, in
    // contrast to the sphere overlay.
    box_[0] = mx[0];
    box_[1] = mn[0];
    box_[2] = mx[1];
    box_[3] = mn[1];
    modelSize_ = std::max(mx[0] - mn[0], mx[1] - mn[1]);
    center_[0] = (mx[0] + mn[0]) / 2;
    center_[1] = (mx[1] + mn[1]) / 2;
    center_[2] = 0.0f;
    repaintView();
}

// ---------------------------------------------------------------------------
// cube-map specular: the texture is computed but never handed to OpenGL, so
// the mode shows only as light 1 off and no highlight from light 0

void MyGLDrawer::applyTextureGeneration() {
    const GLenum coords[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
    // Changes OpenGL state, so the context must be current: initializeGL() runs with it current,
    // and the two switches below make it so themselves.
    for (GLenum c : coords) {
        if (cubeMapSpecular_)
            glEnable(c);
        else
            glDisable(c);
    }
}

void MyGLDrawer::enableCubeMapSpecular() {
    cubeMapSpecular_ = true;
    // Before the first show there is no context; then only the flag is stored, and initializeGL()
    // applies it later.
    if (isValid()) {
        makeCurrent();
        applyTextureGeneration();
        doneCurrent();
    }
    repaintView();
}

void MyGLDrawer::disableCubeMapSpecular() {
    cubeMapSpecular_ = false;
    if (isValid()) {
        makeCurrent();
        applyTextureGeneration();
        doneCurrent();
    }
    repaintView();
}

int MyGLDrawer::createCubeMapTexture() { return 1; }
void MyGLDrawer::bindCubeMapTexture() {}

double MyGLDrawer::vectorLength(double x, double y, double z) {
    return std::sqrt(x * x + y * y + z * z);
}

void MyGLDrawer::normalizeDirections(int count, double vectors[][3]) {
    for (int i = 0; i < count; ++i) {
        // Works in place and needs vectors of non-zero length, as it divides by the length.
        const double l = vectorLength(vectors[i][0], vectors[i][1], vectors[i][2]);
        for (int k = 0; k < 3; ++k) vectors[i][k] /= l;
    }
}

void MyGLDrawer::halfVectors(int count, double vectors[][3]) {
    for (int i = 0; i < count; ++i) {
        // Adds the view direction (0, 0, 1) to a unit light direction and normalises: (1, 0, 0)
        // becomes about (0.707, 0, 0.707). A light from exactly (0, 0, -1) cancels it, and (1, 0,
        // 0) is used in place of a division by zero.
        const double h[3] = {vectors[i][0], vectors[i][1], vectors[i][2] + 1.0};
        const double l = vectorLength(h[0], h[1], h[2]);
        for (int k = 0; k < 3; ++k) vectors[i][k] = (l == 0.0) ? (k == 0 ? 1.0 : 0.0) : h[k] / l;
    }
}

// Gives the texel's centre on a face that spans -1 to 1: texel 0 lies at -255/256 and texel 255 at
// 255/256, in steps of 1/128.
double MyGLDrawer::cubeFaceCoord(int texel) { return texel / 128.0 - 255.0 / 256.0; }

int MyGLDrawer::colorToByte(double v) {
    // The fraction is cut off, so 0.5 gives 127. Light colours above 1 are allowed: 1.9 gives 484,
    // which is clamped to 255.
    const int b = static_cast<int>(v * 255.0);
    return std::clamp(b, 0, 255);
}

void MyGLDrawer::specularTexel(int out[3], double x, double y, double z, int lightCount,
                               const double halfVecs[][3], const double colours[][3],
                               const double exponents[]) {
    const double l = vectorLength(x, y, z);
    const double n[3] = {x / l, y / l, z / l};
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < lightCount; ++i) {
        const double d = n[0] * halfVecs[i][0] + n[1] * halfVecs[i][1] + n[2] * halfVecs[i][2];
        // A half vector at a right angle or facing away adds nothing; this also keeps negative
        // bases out of pow().
        if (d <= 0.0) continue;
        // A larger exponent narrows the highlight. With exponent 50, d = 0.9 leaves about 0.005,
        // which for a colour of 1.9 gives byte 2, while d = 1 gives 255.
        const double p = std::pow(d, exponents[i]);
        for (int k = 0; k < 3; ++k) sum[k] += colours[i][k] * p;
    }
    for (int k = 0; k < 3; ++k) out[k] = colorToByte(sum[k]);
}

void MyGLDrawer::buildSpecularCubeMap(int lightCount, double directions[][3],
                                      const double colours[][3], const double exponents[]) {
    cubeMapTexture_ = createCubeMapTexture();
    // Replaces the caller's directions by half vectors, so the same array must not be passed a
    // second time as light directions.
    halfVectors(lightCount, directions);
    std::vector<unsigned char> image(256 * 768);
    auto store = [&](int row, int col, double x, double y, double z) {
        int t[3];
        specularTexel(t, x, y, z, lightCount, directions, colours, exponents);
        // A row is 256 texels of three bytes, 768 in all: row 1, column 2 begins at byte 774.
        unsigned char* px = image.data() + row * 768 + col * 3;
        for (int k = 0; k < 3; ++k) px[k] = static_cast<unsigned char>(t[k]);
    };
    for (int face = 0; face < 6; ++face)
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                // Each face fixes one axis at 1 or -1 and runs a and b over the other two. The
                // mirrored rows and columns set each face's orientation in the image. Every texel
                // is written once per face, so each face fully replaces the one before it in the
                // single image.
                switch (face) {
                    case 0:  // +X: i = a, j = b
                        store(255 - b, 255 - a, 1.0, cubeFaceCoord(b), cubeFaceCoord(a));
                        break;
                    case 1:  // -X
                        store(255 - b, a, -1.0, cubeFaceCoord(b), cubeFaceCoord(a));
                        break;
                    case 2:  // +Y: i = a, k = b
                        store(a, b, cubeFaceCoord(b), 1.0, cubeFaceCoord(a));
                        break;
                    case 3:  // -Y
                        store(255 - a, b, cubeFaceCoord(b), -1.0, cubeFaceCoord(a));
                        break;
                    case 4:  // +Z: j = a, k = b
                        store(255 - a, b, cubeFaceCoord(b), cubeFaceCoord(a), 1.0);
                        break;
                    default:  // -Z
                        store(255 - a, 255 - b, cubeFaceCoord(b), cubeFaceCoord(a), -1.0);
                        break;
                }
            }
}
