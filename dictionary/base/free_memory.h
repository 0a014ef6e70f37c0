#pragma once
// Emptying containers so that their memory goes back: assigning {} or clear() empties them and
// keeps what they had taken, which a reload or a closed comparison must give back.

#include <utility>

namespace orvalen {

template <typename... Containers>
void FreeMemory(Containers&... containers) noexcept {
    (Containers().swap(containers), ...);
}

}  // namespace orvalen
