// Test access to the drawing widget's view state.
#ifndef ORVEX_TESTS_CLIENT_VIEWER_INSPECTOR_H
#define ORVEX_TESTS_CLIENT_VIEWER_INSPECTOR_H

#include "client/viewer/MyGLDrawer.h"

// Lets tests read the drawing widget's internal view state and call its cube map helpers without
// going through a paint. It holds nothing itself: the widget under test is passed in for state
// access, and the helpers need no widget. The buffers come back as references into the widget, so
// a test that keeps one sees later changes and must not outlive the widget. The two setters differ
// in whether they ask for a repaint.
struct MyGLDrawerInspector {
    static float zoom(const MyGLDrawer& w) { return w.zoom_; }
    static const double* rotation(const MyGLDrawer& w) { return w.rotation_; }
    static float modelSize(const MyGLDrawer& w) { return w.modelSize_; }
    static const float* center(const MyGLDrawer& w) { return w.center_; }
    static int meshType(const MyGLDrawer& w) { return w.meshType_; }
    static int useVertexColors(const MyGLDrawer& w) { return w.useVertexColors_; }
    static float pointSize(const MyGLDrawer& w) { return w.pointSize_; }
    static int wireframeOnly(const MyGLDrawer& w) { return w.wireframeOnly_; }
    static int overlayCount(const MyGLDrawer& w) { return w.overlayCount_; }
    static const std::vector<double>& overlay(const MyGLDrawer& w) { return w.overlay_; }
    static const std::vector<double>& vertexBuffer(const MyGLDrawer& w) { return w.vertexBuffer_; }
    static const std::vector<double>& normalBuffer(const MyGLDrawer& w) { return w.normalBuffer_; }
    static const std::vector<unsigned>& triangleBuffer(const MyGLDrawer& w) {
        return w.triangleBuffer_;
    }
    static const float* clipPlane(const MyGLDrawer& w) { return w.clipPlane_; }
    // Copies four coefficients straight into the member and requests no repaint, so a test that
    // wants to see the effect has to trigger the drawing itself.
    static void setClipPlaneOnly(MyGLDrawer& w, const float p[4]) {
        for (int k = 0; k < 4; ++k) w.clipPlane_[k] = p[k];
    }
    static bool cubeMapSpecular(const MyGLDrawer& w) { return w.cubeMapSpecular_; }
    static bool vertexArrays(const MyGLDrawer& w) { return w.vertexArrays_; }
    static bool pointsOnly(const MyGLDrawer& w) { return w.pointsOnly_; }
    // Drawing corner by corner, the reference for the array drawing.
    static void setCornerByCorner(MyGLDrawer& w, bool on) {
        w.cornerByCorner_ = on;
        // update() only schedules a paint; the new mode shows once Qt processes the paint event.
        w.update();
    }
    static int colorToByte(double v) { return MyGLDrawer::colorToByte(v); }
    static double cubeFaceCoord(int t) { return MyGLDrawer::cubeFaceCoord(t); }
    // n is the number of rows in h and c and of entries in e.
    static void specularTexel(int out[3], double x, double y, double z, int n, const double h[][3],
                              const double c[][3], const double e[]) {
        MyGLDrawer::specularTexel(out, x, y, z, n, h, c, e);
    }
    static void halfVectors(int n, double v[][3]) { MyGLDrawer::halfVectors(n, v); }
};

#endif
