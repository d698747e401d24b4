// The run: a description planned once, then handed to the runner of its output's kind.
#include "atomicfile.h"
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
    // The net or pages, cut files and preview replace earlier files together: a run that fails part way
    // (a preview that cannot be saved) leaves nothing new.
    CommitGroup outputs;
    const bool done = plan.paged ? runPage(plan, front_end, engine) : runRaster(plan, front_end, engine);
    if (!done && outputs.waiting() > 0)
        Say(front_end, MessageStream::Err) << "Nothing was written: the files saved before the failure are not kept"
                                           << std::endl;
    std::string error;
    if (done && !outputs.commit(error)) Say(front_end, MessageStream::Err) << error << std::endl;
    return done && error.empty();
}
