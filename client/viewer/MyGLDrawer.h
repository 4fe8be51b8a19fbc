// The client's drawing widget: shows the current GeometryObj flat, smooth, as
// wireframe, wireframe over flat shading or as points, with particle overlays,
// mouse rotation and zoom, and cuts the held surface by a plane.
//
// Rendering is fixed-function OpenGL (immediate mode, client-side arrays,
// lights, materials, the matrix stack) and GLU, so the widget needs a
// compatibility-profile context: call MyGLDrawer::requestCompatibilityContext()
// in main() before the QApplication is constructed.
//
// Counts and face indices of a geometry arrive over the network and are not
// trusted: intake clamps every count to the length of its sequence, and a face
// with a vertex index outside 0..nverts-1 is reported once (debug message
// "error index %d %d....") and then skipped by drawing, normals and the cut.
#ifndef ORVEX_CLIENT_MYGLDRAWER_H
#define ORVEX_CLIENT_MYGLDRAWER_H

#include <qopengl.h>
#include <QColor>
#include <QOpenGLWidget>

#include <vector>

#include "Orvex.hh"

class QMouseEvent;
namespace orvex {
class ClipMesh;
}  // namespace orvex
struct MyGLDrawerInspector;  // test access to the view state

class MyGLDrawer : public QOpenGLWidget {
    Q_OBJECT

public:
    // A child of parent with the given object name (the main window uses
    // "OpenGLWindow"). Starts white on cyan, smooth mode, zoom 1, point size 2,
    // mesh type 0, empty geometry, no overlay, every flag off.
    explicit MyGLDrawer(QWidget* parent = nullptr, const char* name = nullptr);
    ~MyGLDrawer() override;

    // Makes a compatibility-profile context with a 24-bit depth buffer the
    // process default. Must run before QApplication is constructed.
    static void requestCompatibilityContext();

    // ---- geometry -----------------------------------------------------------
    // Deep-copies obj (counts are item counts: vertices, triangles, segments,
    // points), stores meshType (0 surface, 1 2-D particle result, 2 3-D particle
    // result; any value is stored), empties pointArray, computes the box, builds
    // the drawing buffers and repaints. Counts larger than their sequences are
    // clamped; a normalArray shorter than 3*nverts is dropped (recomputed when
    // needed). Faces with bad indices are reported through qDebug.
    void setGeometryObj(const GeometryObj& obj, int meshType);
    // The held geometry; callers may read it and reorder face corners in place.
    GeometryObj* geometryObj();
    // Sets npoints, nlines, nverts, nfaces of the held geometry to 0 (arrays
    // keep their contents); repaints.
    void clearCounts();

    // ---- modes and colours ---------------------------------------------------
    // Every setter below repaints: whatever changes what the view holds or how
    // it draws it schedules a paint (update()), since nothing else would.
    void setMeshType(int t);          // 0, 1 or 2; anything else is ignored
    void setUseVertexColors(int on);  // 0 or 1; anything else is ignored
    void setWireframeOnly(int on);    // 1 forces wireframe at every paint
    void setRenderMode(int m);        // 0 flat, 1 wireframe, 2 smooth, 3 wire over flat; repaints
    int renderMode() const;
    void setBackgroundColor(const QColor& c);  // repaints
    QColor backgroundColor() const;
    void setMaterialColor(const QColor& c);  // repaints
    QColor materialColor() const;
    void enableVertexArrays();      // smooth triangles through one indexed draw; repaints
    void disableVertexArrays();     // repaints
    void enableCubeMapSpecular();   // texture-coordinate generation on, light 1 off; repaints
    void disableCubeMapSpecular();  // repaints
    void toggleRenderPoints();      // vertices only, as points; repaints
    void setPointSize(float s);     // stored when s > 0
    void resetView();               // identity rotation, zoom 1.0
    void redraw();                  // repaint

    // Bounding box of the last intake or overlay.
    float xMin() const;
    float yMin() const;
    float zMin() const;
    float xMax() const;
    float yMax() const;
    float zMax() const;

    // ---- normals -------------------------------------------------------------
    // Face normals (length 1/modelSize) into pointArray, 3 per face; colorArray
    // is resized to 3*nfaces. No repaint (paints call it).
    void computeFaceNormals();
    // Area-weighted vertex normals (length 1/modelSize) into normalArray, then
    // the drawing buffers are rebuilt. No repaint (paints call it).
    void computeVertexNormals();

    // ---- particle overlays ---------------------------------------------------
    // particles: count records of 4 floats (x, y, z, radius), read during the
    // call only. Wire spheres (3-D) / 20-segment circles in z = 0 (2-D). Both fit
    // the view box to the particles, store meshType and repaint; the sphere
    // overlay also sets the held geometry's counts to 0.
    void makeSphereOverlay(const float* particles, int count, int meshType);
    void makeCircleOverlay(const float* particles, int count, int meshType);
    void clearOverlay();  // releases the overlay; repaints

    // ---- plane cut -----------------------------------------------------------
    // plane = a, b, c, d of a*x + b*y + c*z + d = 0. Replaces the held geometry
    // by its section for the current mesh type (type 0: line segments;
    // mergeVertices merges end points within 0.01 per coordinate), then
    // recomputes vertex and face normals. Box and centre are kept; repaints.
    void setClipPlane(const float plane[4], bool mergeVertices);
    // The cut itself: 0 triangle surface (returns 0), 2 hexahedral cells
    // (returns 1), 3 tetrahedra (returns 2); any other type prints
    // "unknown meshtype in getClippedCS %d" and returns it unchanged. A cut repaints.
    int getClippedCS(int meshType, bool mergeVertices);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    friend struct MyGLDrawerInspector;

    // intake
    void clampCounts();
    bool faceInRange(int f) const;
    void computeBoundingBox();
    void buildVertexArrays();
    void faceNormal(float out[3], int face) const;
    void faceColor(float out[3], int face) const;
    const float* vertexColor(int v) const;

    // view
    void resetRotation();
    void rotate(int dx, int dy);
    void repaintView();

    // drawing
    void drawScene();
    void drawSmooth();
    void drawFlat();
    void drawWireframe();
    void drawPoints();
    void drawOverlay();
    void sendCorner(int v) const;
    bool pairInRange(int i) const;
    // Triangle surfaces through client-side arrays: one draw call instead of
    // a call per corner, the same vertices, normals and colours in the same
    // order, so the same picture.
    const GLuint* validTriangleCorners(GLsizei* count);
    const float* cornerColours();
    void drawSmoothArrays(bool haveNormals);
    void drawFlatArrays(bool haveNormals);
    void drawPointsArrays();
    static void drawWireCube(double edge);

    // overlays
    void tessellateSphere(const float particle[4], int* depth, int* vertexCount);
    void subdivideSphereTriangle(const float a[3], const float b[3], const float c[3],
                                 const float particle[4], int* depth, int* vertexCount);

    // cube-map specular
    void applyTextureGeneration();
    void buildSpecularCubeMap(int lightCount, double directions[][3], const double colours[][3],
                              const double exponents[]);
    static void normalizeDirections(int count, double vectors[][3]);
    static void halfVectors(int count, double vectors[][3]);
    static double cubeFaceCoord(int texel);
    static int colorToByte(double v);
    static double vectorLength(double x, double y, double z);
    static void specularTexel(int out[3], double x, double y, double z, int lightCount,
                              const double halfVecs[][3], const double colours[][3],
                              const double exponents[]);
    static int createCubeMapTexture();
    static void bindCubeMapTexture();

    // plane cut (another_clipping.cpp)
    void clipTriangleMesh(bool mergeVertices);
    void cutTriangle(const int corners[3]);
    void addSectionSegment(const int corners[3], const float values[3]);
    void clipHexMesh(bool unused);
    int cutHexahedron(const int corners[8]);
    void clipTetMesh(bool mergeVertices);
    void cutTetrahedron(int cell);
    void orderOneAbove(float A[3], float B[3], float C[3], float D[3]) const;
    void orderTwoAbove(float A[3], float B[3], float C[3], float D[3]) const;
    void orderThreeAbove(float A[3], float B[3], float C[3], float D[3]) const;
    void clipOneAbove(const float A[3], const float B[3], const float C[3], const float D[3]);
    void clipTwoAbove(const float A[3], const float B[3], const float C[3], const float D[3]);
    void clipThreeAbove(const float A[3], const float B[3], const float C[3], const float D[3]);
    void addCellFace(int k0, int k1, int k2, int face);
    void addClipTriangle(const float p0[3], const float p1[3], const float p2[3]);
    bool isAbovePlane(const float p[3]) const;
    float planeIntersection(const float p1[3], const float p2[3], float out[3]) const;
    float planeValue(const float p[3]) const;
    void crossing(const float P[3], const float Q[3], float sP, float sQ, float out[3]) const;
    const float* vertex(int v) const;
    void takeLineSet();
    int clipQuadFace(int a, int b, int c, int d, float out[4][3]);
    int clipQuadBelow(int a, int b, int c, int d, float out[][3], const float values[4]);

    int meshType_ = 0;
    int useVertexColors_ = 0;
    bool pointsOnly_ = false;
    float pointSize_ = 2.0f;
    double rotation_[16];
    float zoom_ = 1.0f;
    float modelSize_ = 1.0f;
    float center_[3] = {0.0f, 0.0f, 0.0f};
    int lastMouseX_ = 0;
    int lastMouseY_ = 0;
    QColor background_{255, 255, 255};
    QColor material_{0, 255, 255};
    float box_[6] = {0, 0, 0, 0, 0, 0};  // x max, x min, y max, y min, z max, z min
    std::vector<double> vertexBuffer_;
    std::vector<double> normalBuffer_;
    std::vector<unsigned int> triangleBuffer_;  // faces with valid indices only
    int mode_ = 2;
    bool cubeMapSpecular_ = false;
    bool vertexArrays_ = false;
    // Draws corner by corner (glBegin/glEnd) instead of through arrays: the
    // reference the array drawing is compared with in tests and benchmarks.
    bool cornerByCorner_ = false;
    std::vector<GLuint> cornerScratch_;  // valid faces' corners when some face is bad
    std::vector<float> colourScratch_;   // 3 floats per vertex
    std::vector<float> flatVertices_;    // flat shading: 9 floats per drawn face
    std::vector<float> flatNormals_;
    std::vector<float> flatColours_;
    int cubeMapTexture_ = 0;
    int wireframeOnly_ = 0;
    GeometryObj geometry_;
    std::vector<double> overlay_;
    int overlayCount_ = 0;
    orvex::ClipMesh* clipMesh_ = nullptr;
    float clipPlane_[4] = {0, 0, 0, 0};
};

#endif
