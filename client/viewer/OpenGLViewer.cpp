/*
 * Draws a list of geometries owned by the caller with fixed-function OpenGL in a Qt widget. Qt
 * calls initializeGL() first, then resizeGL() and paintGL(); a paint clears the buffers, lets the
 * camera load its matrices and walks the list, drawing an entry's points, lines, triangles and
 * quads in turn. Mouse moves pan the camera and schedule a repaint. List and camera are read at
 * paint time, but changing them schedules nothing, so the caller has to call update().
 */
#include "client/viewer/OpenGLViewer.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QMouseEvent>
#include <QSurfaceFormat>

#include "client/viewer/Geometry.h"
#include "client/viewer/View.h"

using namespace orvex;

OpenGLViewer::OpenGLViewer(QWidget* parent, const char* name) : QOpenGLWidget(parent) {
    if (name) setObjectName(QString::fromLatin1(name));
    // The format must be set before the widget's context is created. The drawing code needs the
    // matrix stacks, glLight and GL_QUADS, which a core profile lacks.
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setVersion(2, 1);
    f.setDepthBufferSize(24);
    setFormat(f);
    for (int i = 0; i < 16; ++i) matrix_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

OpenGLViewer::~OpenGLViewer() { delete camera_; }

void OpenGLViewer::createCamera() {
    // Pointers obtained earlier from camera() dangle after this. The size is passed on at once
    // because resizeGL() may already have run and would not run again until the next resize.
    delete camera_;
    camera_ = new OrthographicView(10.0f);
    camera_->resize(width(), height());
}

void OpenGLViewer::initGeometryList() {
    // The old entries are dropped, not deleted, and their indices become invalid.
    count_ = 0;
    list_.assign(16, nullptr);
}

int OpenGLViewer::addGeometry(Geometry* g) {
    // With 16 slots filled, the 17th call grows the vector to 32; an empty vector starts at 16.
    // Slots emptied by removeGeometry() are not reused, so earlier indices keep their meaning.
    if (count_ >= static_cast<int>(list_.size()))
        list_.resize(list_.empty() ? 16 : 2 * list_.size(), nullptr);
    list_[count_] = g;
    return count_++;
}

bool OpenGLViewer::setGeometry(Geometry* g, int index) {
    if (index < 0 || index >= count_) return false;
    list_[index] = g;
    return true;
}

bool OpenGLViewer::removeGeometry(int index) {
    if (index < 0 || index >= count_ || !list_[index]) return false;
    // count_ stays as it is, so later entries keep their index and setGeometry() can fill this
    // slot again.
    list_[index] = nullptr;
    return true;
}

Geometry* OpenGLViewer::geometryAt(int index) const {
    // Null stands both for an index out of range and for an emptied slot.
    return (index >= 0 && index < count_) ? list_[index] : nullptr;
}

void OpenGLViewer::storeBackgroundColor(float r, float g, float b) {
    background_[0] = r;
    background_[1] = g;
    background_[2] = b;
}

void OpenGLViewer::setBackgroundColor(float r, float g, float b) {
    storeBackgroundColor(r, g, b);
    update();
}

void OpenGLViewer::initializeGL() {
    glClearColor(background_[0], background_[1], background_[2], 0.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    for (int i = 0; i < 16; ++i) matrix_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    setupLights();
}

void OpenGLViewer::setupLights() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // GL transforms a light position by the modelview matrix current at the glLightfv call, so the
    // identity loaded above fixes the lights relative to the viewer, not the model. The fourth
    // component 0 makes them directional.
    const GLfloat p0[4] = {0.7f, 0.5f, 1.0f, 0.0f};
    const GLfloat c0[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    const GLfloat p1[4] = {-1.0f, 2.0f, 1.0f, 0.0f};
    const GLfloat c1[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, p0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, c0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c0);
    glLightfv(GL_LIGHT0, GL_SPECULAR, c0);
    glLightfv(GL_LIGHT1, GL_POSITION, p1);
    glLightfv(GL_LIGHT1, GL_AMBIENT, c1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, c1);
    glLightfv(GL_LIGHT1, GL_SPECULAR, c1);
    glPopMatrix();
    // Configured lights are switched on: lighting without any light is black.
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    // Back faces are lit with the reversed normal; they are visible because culling is off.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
}

void OpenGLViewer::resizeGL(int w, int h) {
    const qreal dpr = devicePixelRatioF();
    // Qt passes logical sizes while GL counts device pixels: 800 x 600 at ratio 2 gives a 1600 x
    // 1200 viewport. The camera gets the logical size, the unit of the mouse positions.
    glViewport(0, 0, static_cast<GLint>(w * dpr), static_cast<GLint>(h * dpr));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(30.0, static_cast<double>(w) / static_cast<double>(h), 1.0, 13.0);
    // The camera needs the viewport for its projection and for panning.
    if (camera_) camera_->resize(w, h);
}

void OpenGLViewer::paintGL() {
    // Set again on each paint so that a colour stored after initializeGL() takes effect.
    glClearColor(background_[0], background_[1], background_[2], 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glGetError();
    if (!camera_) return;
    camera_->setup();
    drawGeometries();
}

void OpenGLViewer::mousePressEvent(QMouseEvent* e) {
    const QPointF p = e->position();
    lastMouse_[0] = static_cast<float>(p.x());
    lastMouse_[1] = static_cast<float>(p.y());
    if (camera_) camera_->press(lastMouse_[0], lastMouse_[1]);
}

void OpenGLViewer::mouseMoveEvent(QMouseEvent* e) {
    const QPointF p = e->position();
    // The travel is measured from the position the camera itself stored at the last press or move,
    // not from lastMouse_.
    if (camera_) camera_->dragPan(static_cast<float>(p.x()), static_cast<float>(p.y()));
    lastMouse_[0] = static_cast<float>(p.x());
    lastMouse_[1] = static_cast<float>(p.y());
    update();
}

void OpenGLViewer::drawGeometries() {
    for (int i = 0; i < count_; ++i)
        if (list_[i]) drawGeometry(*list_[i]);
}

void OpenGLViewer::drawGeometry(Geometry& g) {
    const GLfloat diffuse[4] = {g.diffuse[0], g.diffuse[1], g.diffuse[2], 1.0f};
    const GLfloat specular[4] = {g.specular[0], g.specular[1], g.specular[2], 1.0f};
    const GLfloat ambient[4] = {g.ambient[0], g.ambient[1], g.ambient[2], 1.0f};
    // Points and lines are drawn unlit and take this colour; triangles and quads are lit and take
    // the materials below. These settings lie outside the push/pop pairs and last until the next
    // geometry sets its own.
    glColor3fv(diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, g.shininess);
    glLineWidth(g.lineWidth);
    if (g.numPoints > 0) {
        g.ensureBounds();
        drawPoints(g);
    }
    if (g.numLines > 0) {
        g.ensureBounds();
        drawLines(g);
    }
    if (g.numTriangles > 0) {
        g.prepareSmooth();
        drawTriangles(g);
    }
    if (g.numQuads > 0) {
        g.prepareSmooth();
        drawQuads(g);
    }
}

// Each step saves and restores the attribute groups it changes.
static constexpr GLbitfield kSavedAttributes = 0x0B50;

void OpenGLViewer::drawPoints(Geometry& g) {
    glPushAttrib(kSavedAttributes);
    glDisable(GL_LIGHTING);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Stride 0 means tightly packed, three floats per point. GL reads the vector's memory during
    // the draw call, so it must not be resized in between.
    glVertexPointer(3, GL_FLOAT, 0, g.points.data());
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(g.numPoints));
    // Client array state is not covered by glPushAttrib(), so it is switched off by hand.
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}

void OpenGLViewer::drawLines(Geometry& g) {
    glPushAttrib(kSavedAttributes);
    glDisable(GL_LIGHTING);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, g.lineVertices.data());
    // Two indices per line: 5 lines read 10 entries of g.lines.
    glDrawElements(GL_LINES, static_cast<GLsizei>(2 * g.numLines), GL_UNSIGNED_INT, g.lines.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}

void OpenGLViewer::drawTriangles(Geometry& g) {
    glPushAttrib(kSavedAttributes);
    glEnable(GL_LIGHTING);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, g.triangleVertices.data());
    // One index selects both vertex and normal, so the two arrays must run in parallel.
    glNormalPointer(GL_FLOAT, 0, g.triangleNormals.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * g.numTriangles), GL_UNSIGNED_INT,
                   g.triangles.data());
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}

void OpenGLViewer::drawQuads(Geometry& g) {
    glPushAttrib(kSavedAttributes);
    glEnable(GL_LIGHTING);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, g.quadVertices.data());
    glNormalPointer(GL_FLOAT, 0, g.quadNormals.data());
    // Four indices per quad, again shared by the vertex and normal arrays.
    glDrawElements(GL_QUADS, static_cast<GLsizei>(4 * g.numQuads), GL_UNSIGNED_INT, g.quads.data());
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}
