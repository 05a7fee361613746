#pragma once

#include <stdexcept>
#include <string>

namespace korvix {

// A port access that could not be made. The message is for the user: it says
// what failed and, where there is one, how to mend it.
class PortError : public std::runtime_error {
public:
    explicit PortError(const std::string& message);
};

}  // namespace korvix
