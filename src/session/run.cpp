// The run: a description planned once, then handed to the runner of its output's kind.
#include "runners.h"

bool run(const RenderDescription& d, RunFrontEnd& front_end, Velmora* engine)
{
    // Without the caller's engine nothing would keep the net: the run needs a file to write it to.
    if (d.output.empty() && engine == nullptr) {
        Say(front_end, MessageStream::Err) << outputparts::notAnOutput(d.output) << std::endl;
        return false;
    }
    RenderPlan plan;
    const std::string problem = planRender(d, plan);
    if (!problem.empty()) {
        Say(front_end, MessageStream::Err) << problem << std::endl;
        return false;
    }
    return plan.paged ? runPage(plan, front_end, engine) : runRaster(plan, front_end, engine);
}
