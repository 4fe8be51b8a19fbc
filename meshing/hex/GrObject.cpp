/*
 * Swaps in, fills and closes the recorder's list; appending depends on a current list, not on the
 * recording flag.
 */
#include "meshing/hex/GrObject.h"

namespace orvex {

GrObject* BeginGrObject(GrRecorder& recorder) {
    auto list = std::make_unique<GrObject>();
    list->ops.reserve(512);
    list->capacity = 512;
    // Frees the previous list, so pointers returned by earlier calls dangle.
    recorder.current = std::move(list);
    recorder.recording = 1;
    return recorder.current.get();
}

void EndGrObject(GrRecorder& recorder) { recorder.recording = 0; }

void AppendGrOperation(GrRecorder& recorder, const GrOperation& op) {
    GrObject* list = recorder.current.get();
    if (!list) return;
    if (int(list->ops.size()) >= list->capacity) {
        // With 512 operations stored, the 513th raises this to 1024.
        list->capacity += 512;
        list->ops.reserve(size_t(list->capacity));
    }
    list->ops.push_back(op);
}

}  // namespace orvex
