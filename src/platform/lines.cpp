/*
 * Cuts a child's output into lines: chunks from readChunk collect in pending, which keeps what
 * follows a returned line for the next call.
 */
#include "platform/platform.h"

namespace platform {

bool LineStream::readLine(std::string& line, std::size_t maxLen) {
    bool dropping = false;  // inside the tail of an over-long line
    for (;;) {
        auto nl = pending.find('\n');
        if (nl != std::string::npos) {
            if (!dropping) line.assign(pending, 0, std::min(nl, maxLen));
            pending.erase(0, nl + 1);
            return true;
        }
        // With maxLen 4 and "abcdef" pending, line becomes "abcd"; clearing here keeps pending
        // from growing with the line.
        if (!dropping && pending.size() > maxLen) {
            line.assign(pending, 0, maxLen);
            pending.clear();
            dropping = true;
        } else if (dropping) {
            pending.clear();
        }
        if (eof || !readChunk(pending)) {
            eof = true;
            // line already holds the cut text; the next call returns false.
            if (dropping) return true;
            if (pending.empty()) return false;
            line = std::move(pending);
            pending.clear();
            return true;
        }
    }
}

}  // namespace platform
