#pragma once

#include <stdexcept>
#include <string>

// Raised when a decoded value has another JSON kind than the one a field expects (a number where a
// text belongs, say). Chat clients catch it per message so that one bad message never ends a poll.
class TypeError : public std::runtime_error
{
public:
    explicit TypeError(const std::string &what)
        : std::runtime_error(what)
    { }
};
