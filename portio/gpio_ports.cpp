// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/gpio_ports.h"

#include "model/quoted.h"
#include "portio/port_error.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace korvix {

namespace {

// Makes three lines of a Linux GPIO chip act as a parallel port's registers and passes other ports
// on to the wrapped PortIo. baseFor gives a choice's text a base of its own and records it in
// sets_; Out32 and Inp32 look their port up there, and the first access takes the lines from the
// kernel. Data is written at the base and status read at base + 1. The lines stay held until
// another set is requested, release is called, a transfer fails or the object goes. Failures are
// thrown as PortError carrying a PortFault.
constexpr const char* consumerName = "korvix";

// The lines of a request, in this order: bit 0 the clock, bit 1 data out,
// bit 2 data in.
constexpr std::uint64_t clockBit = 1;
constexpr std::uint64_t dataOutBit = 2;
constexpr std::uint64_t dataInBit = 4;
constexpr std::uint64_t outputs = clockBit | dataOutBit;

// The parallel port's register bits the lines stand for.
constexpr int clockRegisterBit = 0x80;
constexpr int dataOutRegisterBit = 0x08;
constexpr int dataInStatusBit = 0x20;
// Status bits with nothing on them read high, as a parallel port's do.
constexpr int floatingStatus = 0xFF & ~dataInStatusBit;

// Where the GPIO choices' own bases start, counting down: the top of the
// I/O space, far from where parallel ports sit. A choice's base is never
// shown: its text names it.
constexpr std::int32_t firstBase = 0xFFF0;
// A set answers for its base up to base + 2, so steps of four keep neighbouring sets from
// overlapping.
constexpr std::int32_t baseStep = 4;
// This is also the capacity reserved for sets_. With no base skipped, 64 choices run from 0xFFF0
// down to 0xFEF4.
constexpr std::size_t mostChoices = 64;

// The chip's number in a name "gpiochipN", or -1.
long chipNumber(const std::string& name)
{
    constexpr std::string_view head = "gpiochip";
    // At least one digit and at most six may follow the head, which keeps the number within
    // 999999.
    if (name.size() <= head.size() || name.size() > head.size() + 6 || name.compare(0, head.size(), head) != 0) {
        return -1;
    }
    long number = 0;
    for (std::size_t i = head.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// A field filled to its end may lack a terminating NUL, so the search stops at the field's size.
std::string textOf(const char* field, std::size_t size)
{
    return std::string(field, ::strnlen(field, size));
}

// Whether the chip's lines include those three.
bool fits(const GpioChip& chip, const GpioLines& lines)
{
    // Offsets count from 0, so the default lines, the highest of them 27, need a chip with at
    // least 28 lines.
    return lines.clock < chip.lines && lines.dataOut < chip.lines && lines.dataIn < chip.lines;
}

}  // namespace

// Returns the chips ordered by number, so gpiochip10 follows gpiochip2. A chip that cannot be
// opened or queried is kept with its read flag unset, which later decides whether its label and
// line count are used. A directory that cannot be opened gives an empty list, as the error goes
// into the error code.
std::vector<GpioChip> listGpioChips(const std::string& deviceDir)
{
    std::vector<std::pair<long, GpioChip>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(deviceDir, error)) {
        GpioChip chip;
        chip.name = entry.path().filename().string();
        const long number = chipNumber(chip.name);
        if (number < 0) continue;
        chip.device = entry.path().string();
        // The chip's own account of itself; it requests nothing.
        const int fd = ::open(chip.device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            gpiochip_info info{};
            if (::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0) {
                chip.label = textOf(info.label, sizeof info.label);
                chip.lines = info.lines;
                chip.read = true;
            }
            ::close(fd);
        }
        found.emplace_back(number, std::move(chip));
        // The cap counts chips in directory order, before the sort, so beyond 256 the ones kept
        // need not be the lowest numbers.
        if (found.size() >= 256) break;
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GpioChip> chips;
    for (auto& [number, chip] : found) chips.push_back(std::move(chip));
    return chips;
}

GpioPorts::GpioPorts(std::vector<GpioChip> chips, std::unique_ptr<PortIo> parallel)
    : chips_(std::move(chips)), parallel_(std::move(parallel))
{
    // setAt hands out pointers into sets_, and baseFor refuses to add past this capacity, so
    // adding a set never moves the ones already there.
    sets_.reserve(mostChoices);
}

GpioPorts::~GpioPorts()
{
    for (LineSet& set : sets_) close(set);
}

// A request of -1 means the lines are not held, so closing twice does nothing. Closing the
// descriptor is what gives the lines back to the kernel.
void GpioPorts::close(LineSet& set)
{
    if (set.request < 0) return;
    ::close(set.request);
    set.request = -1;
}

// The sets themselves stay, so bases already handed out remain valid and the next access takes the
// lines again.
void GpioPorts::release()
{
    for (LineSet& set : sets_) close(set);
    parallel_->release();
}

// Finds or creates the set for a text, so a first call changes sets_ although the method is const.
// It opens no device. Bases here lie above 0x7FFF and turn negative in 16 bits, which is why they
// are compared through portNumber elsewhere.
std::optional<std::int16_t> GpioPorts::baseFor(std::string_view text) const
{
    // Asked at every register transaction: a text named before is found
    // without reading it again or allocating.
    for (const LineSet& set : sets_) {
        if (set.text == text) return static_cast<std::int16_t>(set.base);
    }
    const std::optional<GpioLines> lines = gpioLinesOfChoice(text);
    if (!lines) return parallel_->baseFor(text);
    // Different texts can name the same lines, such as offsets 017 and 17; they share one set and
    // one base.
    for (const LineSet& set : sets_) {
        if (set.lines == *lines) return static_cast<std::int16_t>(set.base);
    }
    if (sets_.size() >= mostChoices) return std::nullopt;
    // The next free base, clear of every parallel port's three registers.
    const std::vector<std::int32_t> parallelBases = parallel_->listedBases();
    // Bases are handed out downwards and sets are only appended, so the last set has the lowest
    // base.
    std::int32_t base = sets_.empty() ? firstBase : sets_.back().base - baseStep;
    // For base 0xFFF0 a parallel base from 0xFFED to 0xFFF3 is too close. Each step down is tested
    // against the whole list again.
    while (std::any_of(parallelBases.begin(), parallelBases.end(),
                       [base](std::int32_t b) { return b > base - baseStep && b < base + baseStep; })) {
        base -= baseStep;
    }
    // The request starts at -1 and the device empty; both are filled in when the lines are first
    // used.
    sets_.push_back({std::string(text), *lines, base, -1, {}});
    return static_cast<std::int16_t>(base);
}

std::vector<std::string> GpioPorts::listedChoices() const
{
    std::vector<std::string> choices;
    for (const GpioChip& chip : chips_) {
        GpioLines lines;
        lines.chip = chip.name;
        // A chip too small for the default lines (a Pi's expander) is left
        // out; one that could not be read is offered, to say why at Go.
        if (!chip.read || fits(chip, lines)) choices.push_back(gpioChoiceText(lines));
    }
    std::vector<std::string> others = parallel_->listedChoices();
    choices.insert(choices.end(), others.begin(), others.end());
    return choices;
}

// A null result tells the callers that the port belongs to the parallel side. The range takes in
// base + 2 as well, so that requested refuses it instead of letting it reach a real port.
GpioPorts::LineSet* GpioPorts::setAt(std::int16_t port)
{
    const std::int32_t number = portNumber(port);
    for (LineSet& set : sets_) {
        if (number >= set.base && number <= set.base + 2) return &set;
    }
    return nullptr;
}

// Names are tried on all chips before any label, so a label that equals another chip's name cannot
// take its place. Where chips share a label, the first in the list wins.
const GpioChip* GpioPorts::chipFor(const GpioLines& lines) const
{
    for (const GpioChip& chip : chips_) {
        if (chip.name == lines.chip) return &chip;
    }
    for (const GpioChip& chip : chips_) {
        if (chip.read && chip.label == lines.chip) return &chip;
    }
    return nullptr;
}

PortFault GpioPorts::fault(PortFault::Kind kind, const LineSet& set, int error) const
{
    PortFault fault;
    fault.kind = kind;
    fault.base = set.base;
    // The device path is known only once request has found the chip; until then the chip's name as
    // given stands in, quoted because it came from outside.
    fault.device = set.device.empty() ? korvix::quoted(set.lines.chip) : set.device;
    if (error != 0) fault.reason = std::strerror(error);
    return fault;
}

PortFault GpioPorts::noChip(const LineSet& set) const
{
    PortFault fault;
    fault.kind = PortFault::Kind::NoChip;
    fault.base = set.base;
    fault.device = korvix::quoted(set.lines.chip);
    for (const GpioChip& chip : chips_) fault.machineChips.push_back(chip.name);
    fault.hint = "A GPIO chip shows as /dev/gpiochipN once its driver is loaded";
    return fault;
}

// The caller must have checked that setAt finds the port, since its result is dereferenced at
// once. Only a write to the base or a read of base + 1 is let through, and that is tested before
// the lines are requested, so a refused access takes none.
GpioPorts::LineSet& GpioPorts::requested(std::int16_t port, bool write)
{
    LineSet& set = *setAt(port);
    const std::int32_t number = portNumber(port);
    if (number != set.base + (write ? 0 : 1)) {
        PortFault refused = fault(PortFault::Kind::OffLimits, set);
        refused.port = number;
        refused.write = write;
        throw PortError(std::move(refused));
    }
    if (set.request < 0) request(set);
    return set;
}

// Finds and opens the chip, checks the offsets against it, then takes all three lines in one call.
// The set's descriptor is stored last, so a throw on the way leaves it at -1 and the next access
// starts afresh. The other sets' lines have been let go even then.
void GpioPorts::request(LineSet& set)
{
    // One choice's lines at a time: a new choice lets the last one's go, so
    // that two choices sharing a line never find it held by Korvix itself.
    for (LineSet& other : sets_) {
        if (&other != &set) close(other);
    }
    const GpioChip* chip = chipFor(set.lines);
    if (chip == nullptr) throw PortError(noChip(set));
    // Set before the open, so that the faults below name the device path.
    set.device = chip->device;

    const int fd = ::open(chip->device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the calls made while the fault is built may change errno.
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            PortFault denied = fault(PortFault::Kind::Denied, set, error);
            denied.hint = "Add yourself to group gpio (sudo adduser $USER gpio), then log out and in again; where "
                          "there is no group gpio, a udev rule must make one own the chips: "
                          "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip*\", GROUP=\"gpio\", MODE=\"0660\"";
            throw PortError(std::move(denied));
        }
        if (error == ENOENT || error == ENODEV || error == ENXIO) {
            // Listed at start, gone since: a chip on USB unplugged, say.
            PortFault gone = fault(PortFault::Kind::ChipLost, set, error);
            gone.hint = "Check that it is still there";
            throw PortError(std::move(gone));
        }
        throw PortError(fault(PortFault::Kind::OpenFailed, set, error));
    }

    // Every failure below closes the chip; a request, once made, lives on
    // without it.
    struct ChipCloser {
        int fd;
        ~ChipCloser() { ::close(fd); }
    } closer{fd};

    gpiochip_info info{};
    if (::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
        throw PortError(fault(PortFault::Kind::ChipLost, set, errno));
    }
    // The count just read is used, not the listed one, since a chip that could not be read at
    // listing is offered too.
    for (const std::uint32_t line : {set.lines.clock, set.lines.dataOut, set.lines.dataIn}) {
        if (line >= info.lines) {
            PortFault past = fault(PortFault::Kind::LinePastChip, set);
            past.line = line;
            past.chipLines = info.lines;
            past.hint = "Choose lines that the chip has";
            throw PortError(std::move(past));
        }
    }

    gpio_v2_line_request request{};
    // The index in this array is the line's bit in every mask and value below, so this order must
    // match clockBit, dataOutBit and dataInBit.
    request.offsets[0] = set.lines.clock;
    request.offsets[1] = set.lines.dataOut;
    request.offsets[2] = set.lines.dataIn;
    request.num_lines = 3;
    // The structure starts zeroed and the last byte is left alone, so the name is terminated even
    // if it is cut.
    std::strncpy(request.consumer, consumerName, sizeof request.consumer - 1);
    // Input applies to lines no attribute covers. The first attribute overrides it for the two
    // outputs, leaving data in as the only input.
    request.config.flags = GPIO_V2_LINE_FLAG_INPUT;
    // The clock and data out are outputs from the start, at their idle level
    // (high): the sensor sees no edge when the lines are taken.
    request.config.num_attrs = 2;
    request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    request.config.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    request.config.attrs[0].mask = outputs;
    request.config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    request.config.attrs[1].attr.values = outputs;
    request.config.attrs[1].mask = outputs;
    if (::ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
        const int error = errno;
        if (error == EBUSY) {
            PortFault busy = fault(PortFault::Kind::LineBusy, set, error);
            // The clock is named unless the loop finds a line in use, as when the holder let go in
            // the meantime or the query fails.
            busy.line = set.lines.clock;
            // Which line, and whose: the chip says, for each line it lends.
            for (const std::uint32_t line : {set.lines.clock, set.lines.dataOut, set.lines.dataIn}) {
                gpio_v2_line_info held{};
                held.offset = line;
                if (::ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &held) != 0) break;
                if ((held.flags & GPIO_V2_LINE_FLAG_USED) == 0) continue;
                busy.line = line;
                const std::string consumer = textOf(held.consumer, sizeof held.consumer);
                if (!consumer.empty()) busy.consumer = korvix::quoted(consumer);
                break;
            }
            busy.hint = "Close that program, or choose other lines";
            throw PortError(std::move(busy));
        }
        if (error == ENODEV) throw PortError(fault(PortFault::Kind::ChipLost, set, error));
        PortFault failed = fault(PortFault::Kind::RequestFailed, set, error);
        // Lines are requested through the kernel's second GPIO interface.
        if (error == ENOTTY) failed.hint = "Korvix needs Linux 5.10 or later for GPIO lines";
        throw PortError(std::move(failed));
    }
    // The set owns this descriptor from here on, and close gives it back; the chip's own is closed
    // on return.
    set.request = request.fd;
}

// Never returns. Dropping the request makes the next access open the chip again, so one that has
// come back can be used without a new choice.
void GpioPorts::lost(LineSet& set, int error)
{
    PortFault gone = fault(PortFault::Kind::ChipLost, set, error);
    gone.hint = "Check that it is still there";
    close(set);
    throw PortError(std::move(gone));
}

// The test is the one listedChoices applies, so a message names the same chips that the list
// offers.
std::vector<std::string> GpioPorts::offeredChips() const
{
    std::vector<std::string> offered;
    for (const GpioChip& chip : chips_) {
        if (!chip.read || fits(chip, GpioLines{})) offered.push_back(chip.name);
    }
    return offered;
}

PortFault GpioPorts::withChips(PortFault fault) const
{
    // Chips are added only when no port was found and no parallel port can be suggested; other
    // faults pass unchanged.
    if (fault.kind == PortFault::Kind::NoPort && fault.machinePorts.empty()) fault.machineChips = offeredChips();
    return fault;
}

// Ports outside the sets go to the parallel side, whose errors are thrown again with the chips
// added. For a GPIO set the first write also takes the lines.
void GpioPorts::Out32(std::int16_t port, std::int16_t value)
{
    if (setAt(port) == nullptr) {
        try {
            return parallel_->Out32(port, value);
        } catch (const PortError& e) {
            throw PortError(withChips(e.fault()));
        }
    }
    LineSet& set = requested(port, true);
    gpio_v2_line_values values{};
    values.mask = outputs;
    // Only bits 7 and 3 of the value count. 0x88 sets both lines high, 0x08 gives clock low with
    // data out high, and 0x00 both low. One call sets the two together.
    values.bits = ((value & clockRegisterBit) != 0 ? clockBit : 0) |
                  ((value & dataOutRegisterBit) != 0 ? dataOutBit : 0);
    if (::ioctl(set.request, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) lost(set, errno);
}

std::int16_t GpioPorts::Inp32(std::int16_t port)
{
    if (setAt(port) == nullptr) {
        try {
            return parallel_->Inp32(port);
        } catch (const PortError& e) {
            throw PortError(withChips(e.fault()));
        }
    }
    LineSet& set = requested(port, false);
    gpio_v2_line_values values{};
    values.mask = dataInBit;
    if (::ioctl(set.request, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) lost(set, errno);
    // The result is 0xDF with data in low and 0xFF with it high.
    return static_cast<std::int16_t>(floatingStatus | ((values.bits & dataInBit) != 0 ? dataInStatusBit : 0));
}

// Works from the chips listed at start, so it neither opens a device nor takes a line. The base
// must match exactly; a set's other registers are not recognised.
std::string GpioPorts::describe(std::int16_t base) const
{
    for (const LineSet& set : sets_) {
        if (set.base != portNumber(base)) continue;
        const GpioChip* chip = chipFor(set.lines);
        if (chip == nullptr) return explain(noChip(set), {}, false);
        std::string text = "GPIO " + chip->name;
        if (!chip->label.empty()) text += " (" + korvix::quoted(chip->label) + ")";
        return text + ": line " + std::to_string(set.lines.clock) + " clock, " + std::to_string(set.lines.dataOut) +
               " data out, " + std::to_string(set.lines.dataIn) + " data in";
    }
    return parallel_->describe(base);
}

// The bases made up for GPIO choices are left out. baseFor relies on the same parallel list to
// keep clear of real ports.
std::vector<std::int32_t> GpioPorts::listedBases() const
{
    return parallel_->listedBases();
}

std::optional<PortFault> GpioPorts::missing(std::int16_t base) const
{
    for (const LineSet& set : sets_) {
        if (set.base != portNumber(base)) continue;
        if (chipFor(set.lines) == nullptr) return noChip(set);
        // An empty result means only that the chip is in the list; whether it opens and its lines
        // are free shows at the first access.
        return std::nullopt;
    }
    std::optional<PortFault> fault = parallel_->missing(base);
    if (fault) fault = withChips(std::move(*fault));
    return fault;
}

}  // namespace korvix
