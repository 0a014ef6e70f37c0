#include "base/text_sink.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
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
#ifdef _WIN32
        // Windows' write takes an unsigned count; the descriptor is in binary mode.
        const int written =
            ::_write(fd_, piece.data(),
                     static_cast<unsigned>(std::min<std::size_t>(piece.size(), 1U << 30)));
#else
        const ssize_t written = ::write(fd_, piece.data(), piece.size());
#endif
        if (written < 0) {
            if (errno == EINTR) continue;
            throw EOutputError(errno);
        }
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace orvalen
