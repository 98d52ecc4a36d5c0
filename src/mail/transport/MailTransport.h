#pragma once

#include <cstddef>

namespace tarno::mail {

// The bytes of one mail connection: a socket (MailSocket) or, in tests and
// the fuzz target, memory.
class MailTransport
{
public:
    enum class Status
    {
        ok,
        closed,
        timedOut,
        broken,
    };
    struct Io
    {
        Status status = Status::ok;
        std::size_t bytes = 0;
    };

    virtual ~MailTransport() = default;
    // At least one byte, or why not.
    virtual Io read(char* buffer, std::size_t size) = 0;
    // All of `size`, or why not.
    virtual Io write(const char* data, std::size_t size) = 0;
    virtual void close() = 0;
    virtual int fd() const { return -1; }
};

} // namespace tarno::mail
