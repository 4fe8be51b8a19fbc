// Cameras of OpenGLViewer: the abstract View, the orthographic camera and the
// unimplemented perspective camera.
#ifndef ORVEX_CLIENT_VIEW_H
#define ORVEX_CLIENT_VIEW_H

namespace orvex {

class View {
public:
    View() = default;
    virtual ~View();
    // Loads the camera's projection and modelview matrices (GL context current).
    virtual void setup() = 0;
    virtual void resize(int width, int height);
    // Starts a drag at (x, y).
    virtual void press(float x, float y);
    virtual void pan(float x, float y) = 0;
    virtual void dragPrimary(float x, float y) = 0;
    virtual void dragSecondary(float x, float y) = 0;
    virtual void dragPan(float x, float y) = 0;
    virtual float width() const = 0;
    virtual void setWidth(float w) = 0;
    virtual void setLastPosition(float x, float y);

    float lastX() const { return last_[0]; }
    float lastY() const { return last_[1]; }
    int viewportWidth() const { return viewportWidth_; }
    int viewportHeight() const { return viewportHeight_; }
    int dragging() const { return dragging_; }

protected:
    float last_[2] = {0.0f, 0.0f};
    int viewportWidth_ = -1;
    int viewportHeight_ = -1;
    int dragging_ = 0;
};

// Parallel projection of a slab `width` model units across (the shorter
// viewport side), looking from eye to target with the given up vector.
class OrthographicView : public View {
public:
    explicit OrthographicView(float width);

    void setup() override;
    // Moves eye and target together across the view plane by the mouse travel
    // since the last position (one viewport's shorter side = one width).
    void pan(float x, float y) override;
    void dragPrimary(float x, float y) override;
    void dragSecondary(float x, float y) override;
    void dragPan(float x, float y) override;
    float width() const override { return width_; }
    void setWidth(float w) override { width_ = w; }

    // Column-major viewing matrix: translation by -eye, then the rotation that
    // turns up onto +y and the viewing direction onto -z.
    void viewingMatrix(double m[16]) const;
    // glOrtho arguments (left, right, bottom, top, near, far) for the viewport.
    void projectionBounds(double out[6]) const;

    const float* eye() const { return eye_; }
    const float* target() const { return target_; }
    const float* up() const { return up_; }

private:
    float eye_[4] = {0.0f, -1.0f, 0.0f, 1.0f};
    float target_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float up_[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    float width_;
};

// Declared camera kind without an implementation; it cannot be instantiated.
class PerspectiveView : public View {};

}  // namespace orvex

#endif
