#include "app/cli/activity.h"

#include <utility>

namespace {

std::string& current() {
    static std::string text = "running the command";
    return text;
}

} // namespace

void setActivity(std::string what) {
    current() = std::move(what);
}

const std::string& activity() {
    return current();
}
