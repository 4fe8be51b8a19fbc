#include "meshing/hex/GrObject.h"

#include <memory>

namespace orvex {

namespace {
std::unique_ptr<GrObject> g_current;
int g_recording = 0;
}  // namespace

GrObject* BeginGrObject() {
    auto list = std::make_unique<GrObject>();
    list->ops.reserve(512);
    list->capacity = 512;
    g_current = std::move(list);
    g_recording = 1;
    return g_current.get();
}

void EndGrObject() { g_recording = 0; }

void AppendGrOperation(const GrOperation& op) {
    if (!g_current) return;
    if (int(g_current->ops.size()) >= g_current->capacity) {
        g_current->capacity += 512;
        g_current->ops.reserve(size_t(g_current->capacity));
    }
    g_current->ops.push_back(op);
}

GrObject* CurrentGrObject() { return g_current.get(); }
int GrRecording() { return g_recording; }

}  // namespace orvex
