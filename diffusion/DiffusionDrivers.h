#pragma once
// The flow drivers: `steps` steps of one flow on every component of the
// diffusion surface, each step a relaxation (DiffusionRings.h), the flow's
// step (DiffusionFlowMatrices.h, DiffusionFieldSteps.h), the two statistics
// and the display.
//
// Needs: stage >= 2 (prepareStencils); otherwise each driver prints
// "<name>: Privious Step is not done, exit\n" and changes nothing. The
// flows move only the free vertices of a perturbation.
// Leaves: stage 3 once a flow ran; the last component current. Each driver
// returns the number of steps that took effect: a step whose solve is rolled
// back (the solver's line) leaves the surface as it was before its
// relaxation, does not count and ends the flow (the next step would repeat
// it); a step that would leave a position that is not finite is undone the
// same way and ends the flow. Flows 2 and
// 7 refuse with a line, changing nothing, when their input file is missing
// or malformed. displayType 0 draws nothing; visual and reserved are
// passed on or not read.

#include "diffusion/DiffusionSurface.h"

namespace orvex {

int runSurfaceDiffusionFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                            int reserved, int visual, int steady);
int runWillmoreFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int reserved,
                    int visual, int steady);
int runAveragedMeanCurvatureFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                                 int reserved, int visual, int steady);
int runSixthOrderFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                      int reserved, int visual, int steady);
int runGaussCurvatureFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                          int reserved, int visual, int steady);
// Flow 2: the molecular density of the atoms in kMoleculeFile evaluated at
// the free vertices after each fan relaxation (only the relaxation moves
// them). Refused with a line, changing nothing, when the file is missing
// or malformed.
int runMolecularFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int reserved,
                     int visual, int steady);
// Flow 7: an averaged mean-curvature step (time step 0.01), then every
// free vertex pushed outward by tau where the gradient of the volume in
// kVolumeFile points away from the origin. Refused with a line, changing
// nothing, when the file is missing, short or its header is inconsistent.
// edge is only printed.
int runVolumeFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int reserved,
                  int visual, int steady, float edge);

// The step statistics: largest and mean distance of the free interior
// vertices from their reference positions, and the total area.
void computeErrors(DiffusionSurface& surface);
void computeTotalArea(DiffusionSurface& surface);
// Display after a driver's step: 1 redraws the component, 2 colours it by
// curvature; others nothing. The patch fitting's display parameters are its
// own: no display here changes them.
void displayStep(DiffusionSurface& surface, int displayType, int visual);

}  // namespace orvex
