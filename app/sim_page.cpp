// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sim_page.h"

#include "files/file_error.h"
#include "files/file_reading.h"
#include "files/image_codecs.h"
#include "files/safe_writer.h"
#include "model/frame_geometry.h"

namespace korvix {

// Settles which sensor goes with a page and builds that page from a picture. loadPage reads and
// decodes the file, then hands its grey pixels to pageFromGrey. Failure comes back as an empty
// optional with the reason in `why`, which success leaves untouched.
std::optional<SensorChoice::Mode> sensorForPage(SensorChoice::Mode mode, std::string& why)
{
    if (mode == SensorChoice::Mode::Port) {
        why = "--sim-page goes with the simulated sensor, not --sensor=port";
        return std::nullopt;
    }
    return SensorChoice::Mode::Sim;
}

sim::Surface pageFromGrey(int width, int height, const std::vector<std::uint8_t>& grey)
{
    std::vector<std::uint8_t> levels;
    levels.reserve(grey.size());
    // By the division by 4, grey 255 becomes level 63 and grey 3 level 0.
    for (const std::uint8_t g : grey) levels.push_back(static_cast<std::uint8_t>(levelOfGrey(g)));
    return {width, height, std::move(levels)};
}

std::optional<sim::Surface> loadPage(const std::filesystem::path& file, std::string& why)
{
    try {
        const std::vector<std::uint8_t> bytes = files::readWholeFile(file);
        const files::GreyImage image = files::decodeImage(bytes);
        return pageFromGrey(image.width, image.height, image.grey);
    } catch (const files::FileError& e) {
        // Other exceptions, such as std::bad_alloc, pass through to the caller.
        why = e.reason();
    } catch (const std::runtime_error& e) {
        why = e.what();  // the decoder's words for a picture it cannot read
    }
    return std::nullopt;
}

}  // namespace korvix
