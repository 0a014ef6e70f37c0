#include "base/text_sink.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

#ifndef _WIN32
void FileSink::WriteAll(const std::string_view* pieces, std::size_t count) {
    constexpr std::size_t kAtOnce = 64;  // well below every system's IOV_MAX
    iovec parts[kAtOnce];
    std::size_t k = 0;
    while (k < count) {
        std::size_t n = 0;
        for (; n < kAtOnce && k + n < count; ++n)
            parts[n] = {const_cast<char*>(pieces[k + n].data()), pieces[k + n].size()};
        const ssize_t written = ::writev(fd_, parts, static_cast<int>(n));
        if (written < 0) {
            if (errno == EINTR) continue;
            throw EOutputError(errno);
        }
        // What a short write left of the pieces, the rest one at a time.
        auto left = static_cast<std::size_t>(written);
        std::size_t done = 0;
        while (done < n && left >= parts[done].iov_len) left -= parts[done++].iov_len;
        if (done < n) {
            Write(pieces[k + done].substr(left));
            ++done;
        }
        k += done;
    }
}
#endif

}  // namespace orvalen
