// A self-contained OpenGL viewer of a list of Geometry objects seen through a
// View camera. The client's main window uses MyGLDrawer instead.
#ifndef ORVEX_CLIENT_OPENGLVIEWER_H
#define ORVEX_CLIENT_OPENGLVIEWER_H

#include <QOpenGLWidget>

#include <vector>

namespace orvex {
class Geometry;
class View;
}  // namespace orvex
class QMouseEvent;

class OpenGLViewer : public QOpenGLWidget {
    Q_OBJECT

public:
    // Black background; neither camera nor list exists until createCamera()
    // and initGeometryList() are called, which must happen before the first paint.
    explicit OpenGLViewer(QWidget* parent = nullptr, const char* name = nullptr);
    ~OpenGLViewer() override;

    void createCamera();      // orthographic, 10 units wide
    void initGeometryList();  // empty list of capacity 16
    // Appends a reference (the caller keeps ownership); the capacity doubles
    // when full. Returns the entry's index.
    int addGeometry(orvex::Geometry* g);
    // false when index >= count; else replaces the entry.
    bool setGeometry(orvex::Geometry* g, int index);
    // false when index >= count or the entry is empty; else empties it.
    bool removeGeometry(int index);
    void storeBackgroundColor(float r, float g, float b);
    void setBackgroundColor(float r, float g, float b);  // and repaint

    int geometryCount() const { return count_; }
    int geometryCapacity() const { return static_cast<int>(list_.size()); }
    orvex::Geometry* geometryAt(int index) const;
    orvex::View* camera() const { return camera_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void setupLights();
    void drawGeometries();
    void drawGeometry(orvex::Geometry& g);
    void drawPoints(orvex::Geometry& g);
    void drawLines(orvex::Geometry& g);
    void drawTriangles(orvex::Geometry& g);
    void drawQuads(orvex::Geometry& g);

    float lastMouse_[2] = {0.0f, 0.0f};
    float matrix_[16];
    float background_[3] = {0.0f, 0.0f, 0.0f};
    int count_ = 0;
    std::vector<orvex::Geometry*> list_;  // capacity = size; entries beyond count_ are empty
    orvex::View* camera_ = nullptr;
};

#endif
