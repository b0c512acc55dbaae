#include "Process.h"
#include "Request.h"
#include "Response.h"

#include <csignal>
#include <unistd.h>

// One request on standard input, one response line on standard output, status 0 whenever a
// response was written: the application reads failures from the response, not the status.
int main() {
    // A reader that went away must not turn a finished operation into a crash.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string line = encodeResponse(process(readLimited(STDIN_FILENO, kRequestLimit)));
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return 0;
}
