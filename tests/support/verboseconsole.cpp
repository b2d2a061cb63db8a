// Linked into the test programs that check the core's step-by-step trace
// on the console: the console shows it there, as vekr-cli --verbose does.

#include "base/logsink.h"

namespace {

const bool kShowDetail = [] {
    consoleLogSink().setShowDetail(true);
    return true;
}();

} // namespace
