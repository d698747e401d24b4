// The preview runner: the folded globe as a PNG of one view or a turntable GIF.
#include <algorithm>

#include "globefiles.h"
#include "runners.h"
#include "text.h"

bool writePreviewFile(const RenderPlan& plan, const Solid& solid, const std::vector<FaceRaster>& faces, MessageSink& sink)
{
    if (plan.preview.empty()) return true;
    Say(sink, MessageStream::Out) << "Saving " << plan.preview << " ... ";
    std::string error;
    bool saved = false;
    if (sessiontext::endsWith(plan.preview, ".gif")) {
        // One turn in about 3.6 seconds, whatever the number of frames.
        const int delay_cs = std::max(2, px::round(360.0 / plan.frames));
        saved = writeTurntableGif(solid, faces, plan.view, plan.frames, delay_cs, PREVIEW_SIDE / 2, PREVIEW_SIDE / 2,
                                  plan.preview, error);
    } else {
        saved = writePreviewPng(solid, faces, plan.view, PREVIEW_SIDE, PREVIEW_SIDE, plan.preview, error);
    }
    if (!saved) {
        Say(sink, MessageStream::Err) << error << std::endl;
        return false;
    }
    Say(sink, MessageStream::Out) << "saved" << std::endl;
    return true;
}
