#pragma once

#include "portio/parport_list.h"
#include "portio/port_io.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

// The machine's real parallel ports, through Linux's user-space parallel
// port driver (ppdev): a member of group lp may drive them, no root needed.
//
// A port's device is opened and claimed at its first access and kept until
// the program ends. Each data-register write is one PPWDATA and each
// status-register read one PPRSTATUS: one system call per access, no more.
// Only the data register (written) and the status register (read) of a
// listed port are ever touched; anything else is refused.
class PpdevPorts : public PortIo {
public:
    explicit PpdevPorts(std::vector<ParportEntry> ports,
                        std::chrono::milliseconds claimTimeout = std::chrono::seconds(2));
    ~PpdevPorts() override;
    PpdevPorts(const PpdevPorts&) = delete;
    PpdevPorts& operator=(const PpdevPorts&) = delete;

    void Out32(std::int16_t port, std::int16_t value) override;
    std::int16_t Inp32(std::int16_t port) override;
    [[nodiscard]] std::string describe(std::int16_t base) const override;
    [[nodiscard]] std::vector<std::int32_t> listedBases() const override;

    [[nodiscard]] bool empty() const { return ports_.empty(); }

private:
    struct Port {
        ParportEntry entry;
        int fd = -1;
    };

    [[nodiscard]] std::string noPortAt(std::int32_t base) const;
    Port& portFor(std::int16_t port, std::int16_t offset, const char* access);
    void open(Port& port);
    void claim(Port& port);
    [[noreturn]] void lost(Port& port, int error);
    static void close(Port& port);

    std::vector<Port> ports_;
    std::chrono::milliseconds claimTimeout_;
};

}  // namespace korvix
