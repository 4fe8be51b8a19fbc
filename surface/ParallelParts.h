// The surface's loops split into parts on threads of their own: the one
// processor count and parts runner every threaded loop uses.
#pragma once

#include "base/ParallelParts.h"
