/*
 * Creates patch records zeroed by calloc and frees the polynomial before the record that points to
 * it.
 */
#include "fitting/NurbPatchRecord.h"

#include <cstdlib>

namespace orvex {

NurbPatchRecord* NurbPatchRecordCreate() {
    return static_cast<NurbPatchRecord*>(std::calloc(1, sizeof(NurbPatchRecord)));
}

void NurbPatchRecordFree(NurbPatchRecord* record) {
    if (!record) return;
    BernPolyFree(record->bezier);
    std::free(record);
}

}  // namespace orvex
