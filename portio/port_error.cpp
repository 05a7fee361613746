#include "portio/port_error.h"

namespace korvix {

PortError::PortError(const std::string& message) : std::runtime_error(message) {}

}  // namespace korvix
