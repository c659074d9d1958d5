/*
 * Collects what a callable writes to stdout and stderr by pointing both descriptors at temporary
 * files while it runs. Each Redirect swaps one stream on construction, and its finish() restores
 * the descriptor and hands back the text, so finish() is called once per object.
 */
#include "capture.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {

class Redirect {
public:
    explicit Redirect(FILE *stream) : stream_(stream)
    {
        // Text buffered before the swap must go to the old destination, or it would turn up in the
        // captured output.
        std::fflush(stream_);
        file_ = std::tmpfile();
        if (file_ == nullptr)
            throw std::runtime_error("tmpfile");
        saved_ = dup(fileno(stream_));
        dup2(fileno(file_), fileno(stream_));
    }
    std::string finish()
    {
        std::fflush(stream_);
        dup2(saved_, fileno(stream_));
        close(saved_);
        std::string text;
        // The duplicated descriptor shares its offset with file_, which therefore stands at the
        // end of the written text.
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            text.append(buf, n);
        std::fclose(file_);
        return text;
    }

private:
    FILE *stream_;
    FILE *file_ = nullptr;
    int saved_ = -1;
};

}  // namespace

Printed capture(const std::function<void()> &body)
{
    Redirect out(stdout), err(stderr);
    body();
    Printed p;
    p.err = err.finish();
    p.out = out.finish();
    return p;
}
