// What a person sees of the client's view: the picture read back from the screen.
#pragma once

#include "client/viewer/MyGLDrawer.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

// The view as the display shows it, read back from the screen after pending
// events (paints among them) have run. A framebuffer grab would not do: it
// paints the view first.
inline QImage viewOnScreen(MyGLDrawer* view) {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
    return view->window()
        ->screen()
        ->grabWindow(view->window()->winId(), at.x(), at.y(), view->width(), view->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Pixels of `image` that are not the view's background colour.
inline int drawnPixels(const QImage& image, const QColor& background) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() != background.rgb()) ++n;
    return n;
}
