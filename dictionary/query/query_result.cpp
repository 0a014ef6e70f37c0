#include "query/query_result.h"

#include <algorithm>

namespace orvalen {

std::string FormatQueryMessage(const QueryMessage& message) {
    return std::to_string(message.line) + ":" + std::to_string(message.column) + ": " +
           message.text;
}

bool QueryResult::HasErrors() const {
    return errorsLeftOut || std::any_of(messages.begin(), messages.end(),
                                        [](const QueryMessage& m) { return m.error; });
}

}  // namespace orvalen
