#include "text_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvalen {

EOutputError::EOutputError(int err) : std::runtime_error(std::strerror(err)), ErrorCode(err) {}

void TextSink::Spill(std::string_view text) {
    Drain();
    if (text.size() > kBlock) {
        Write(text);
    } else {
        std::memcpy(block_.get(), text.data(), text.size());
        used_ = text.size();
    }
}

void FileSink::Write(std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t written = ::write(fd_, piece.data(), piece.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw EOutputError(errno);
        }
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace orvalen
