#include "fitting/NurbPatchRecord.h"

#include <cstdlib>

using namespace orvex;

NurbPatchRecord* NurbPatchRecordCreate() {
    return static_cast<NurbPatchRecord*>(std::calloc(1, sizeof(NurbPatchRecord)));
}

void NurbPatchRecordFree(NurbPatchRecord* record) {
    if (!record) return;
    BernPolyFree(record->bezier);
    std::free(record);
}
