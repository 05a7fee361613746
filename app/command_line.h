// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The command line as both front ends read it: one way to split it into
// options, and one wording for each mistake, so the window and
// korvix-probe never answer the same slip differently.
namespace korvix::cli {

// How an option takes its value.
enum class Takes {
    Nothing,          // a flag: --scan
    Value,            // --name=VALUE or --name VALUE
    ListAfterEquals,  // --name alone, or --name=LIST: the next argument is never its value
};

struct OptionRule {
    std::string_view name;  // without its two dashes
    Takes takes;
    std::string_view shortNames = {};  // letters it also answers to after one dash: "h" for -h
};

// --help (also -h, and -? as on Windows) and --version (also -v), which
// every program takes alike.
inline constexpr OptionRule helpAndVersionRules[] = {
    {"help", Takes::Nothing, "h?"},
    {"version", Takes::Nothing, "v"},
};

// The options a command line gave. An option given more than once counts as
// its last value (the usual way of Unix programs): an earlier one is not read.
class GivenOptions {
public:
    [[nodiscard]] bool has(std::string_view name) const;
    // Its last value as given, byte for byte; empty for a flag, or for a
    // list option given alone.
    [[nodiscard]] const std::string& value(std::string_view name) const;
    // Whether its last value came after "=": tells "--name=" from "--name".
    [[nodiscard]] bool afterEquals(std::string_view name) const;
    void set(std::string_view name, std::string value, bool afterEquals);

private:
    struct Given {
        std::string value;
        bool afterEquals = false;
    };
    std::map<std::string, Given, std::less<>> last_;
};

// Splits `arguments` (without the program's name) by `rules`. A mistake is
// said plainly: an unknown option, one that begins with a single dash (said
// with the two-dash form where that is an option), a stray argument (a list
// after a space is said to go after "="), a value missing or one given to a
// flag. Values are not checked here. Null for a mistake, said in `why`.
std::optional<GivenOptions> splitArguments(const std::vector<std::string>& arguments, std::span<const OptionRule> rules,
                                           std::string& why);

// A whole number an option takes, from `least` to `most`; `what` names it in
// the refusal ("a whole number of frames"). A value past `most` is said to
// be out of range, with the range.
std::optional<std::uint64_t> wholeNumber(std::string_view option, std::string_view what, std::string_view text,
                                         std::uint64_t least, std::uint64_t most, std::string& why);

// The file name `option` gave; empty is refused ("--sim-page needs a file name").
std::optional<std::string> fileNameGiven(std::string_view option, const std::string& value, std::string& why);

// A usage error as a program prints it: "korvix: WHY", then where to look.
std::string usageError(std::string_view program, std::string_view why);

}  // namespace korvix::cli
