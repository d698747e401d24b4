// The default message sink: standard output and standard error.
#include "messages.h"

#include <iostream>

namespace {

class StdSink : public MessageSink {
public:
    void message(MessageStream stream, const std::string& text) override
    {
        std::ostream& out = stream == MessageStream::Out ? std::cout : std::cerr;
        out << text << std::flush;
    }
};

}  // namespace

MessageSink& defaultSink()
{
    static StdSink sink;
    return sink;
}
