#include "view/text_commands.h"

#include <algorithm>
#include <cstdint>

#include "model/dd_entry.h"

namespace orvalen {

bool ZoomSteps::Set(int steps) {
    steps = std::clamp(steps, kMin, kMax);
    if (steps == steps_) return false;
    steps_ = steps;
    return true;
}

bool ZoomSteps::Wheel(int delta) {
    constexpr int kNotch = 120;
    wheel_ += delta;
    const int notches = wheel_ / kNotch;
    wheel_ -= notches * kNotch;
    return notches != 0 && Set(steps_ + notches);
}

std::optional<int> GoToLineTarget(std::string_view answer, int lineCount) {
    std::string_view text = TrimControls(answer);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Digits only; a number past any line saturates instead of wrapping.
    std::int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = std::min<std::int64_t>(number * 10 + (c - '0'), INT32_MAX);
    }
    const int last = std::max(1, lineCount) - 1;
    return negative ? 0 : static_cast<int>(std::min<std::int64_t>(number, last));
}

}  // namespace orvalen
