// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include "model/quoted.h"

#include <algorithm>
#include <charconv>

namespace korvix::cli {

namespace {

// Splits a command line by a table of option rules and words each refusal. splitArguments() walks
// the arguments once, looks each up with find() or findShort(), and stores it in GivenOptions
// under its long name, so -h and --help read alike afterwards. Values stay text there;
// wholeNumber() and fileNameGiven() check them one option at a time. The functions that can refuse
// return nullopt and set why, which they leave untouched on success, and usageError() puts such a
// reason into the form a program prints.
const OptionRule* find(std::span<const OptionRule> rules, std::string_view name)
{
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const OptionRule& r) { return r.name == name; });
    return rule == rules.end() ? nullptr : &*rule;
}

const OptionRule* findShort(std::span<const OptionRule> rules, char letter)
{
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const OptionRule& r) {
        // shortNames is a set of single letters, not a word: "h?" answers to either character, and
        // an empty one matches nothing.
        return r.shortNames.find(letter) != std::string_view::npos;
    });
    return rule == rules.end() ? nullptr : &*rule;
}

// The name of `--name=value` or `--name`, after its dashes.
std::string_view nameIn(std::string_view argument)
{
    return argument.substr(0, argument.find('='));
}

// What a mistyped argument meant, where its two-dash form is an option:
// -sensor=sim and sensor=sim are --sensor=sim.
std::string twoDashHint(std::string_view undashed, std::span<const OptionRule> rules)
{
    if (undashed.empty() || !find(rules, nameIn(undashed))) return {};
    return " (options begin with --: " + korvix::quoted("--" + std::string(undashed)) + ")";
}

}  // namespace

bool GivenOptions::has(std::string_view name) const
{
    return last_.find(name) != last_.end();
}

const std::string& GivenOptions::value(std::string_view name) const
{
    // Static, because a reference to it is returned and must outlive the call.
    static const std::string none;
    const auto found = last_.find(name);
    return found == last_.end() ? none : found->second.value;
}

bool GivenOptions::afterEquals(std::string_view name) const
{
    const auto found = last_.find(name);
    return found != last_.end() && found->second.afterEquals;
}

void GivenOptions::set(std::string_view name, std::string value, bool afterEquals)
{
    last_.insert_or_assign(std::string(name), Given{std::move(value), afterEquals});
}

std::optional<GivenOptions> splitArguments(const std::vector<std::string>& arguments, std::span<const OptionRule> rules,
                                           std::string& why)
{
    GivenOptions given;
    const OptionRule* listAlone = nullptr;  // the argument before: a list option with no "=" and no list
    auto refuse = [&why](std::string words) -> std::optional<GivenOptions> {
        why = std::move(words);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Exactly one dash and one character. A short option is stored without a value whatever
        // its rule says, and an unknown letter falls through to the refusal below.
        if (argument.size() == 2 && argument[0] == '-' && argument[1] != '-') {
            if (const OptionRule* rule = findShort(rules, argument[1])) {
                given.set(rule->name, {}, false);
                listAlone = nullptr;
                continue;
            }
        }
        // Also catches an empty argument, "-" and "--", which are refused as stray arguments: none
        // of them ends the options or stands for a file.
        if (argument.size() < 3 || argument.substr(0, 2) != "--") {
            if (argument.size() > 1 && argument[0] == '-' && argument[1] != '-') {
                return refuse("unknown option " + korvix::quoted(argument) + twoDashHint(argument.substr(1), rules));
            }
            std::string hint = twoDashHint(argument, rules);
            if (hint.empty() && listAlone) {
                // "--sim-imperfect noise": its list was meant, which comes only after "=".
                const std::string dashed = "--" + std::string(listAlone->name);
                hint = " (" + dashed + " takes its list after \"=\": " +
                       korvix::quoted(dashed + "=" + std::string(argument)) + ")";
            }
            return refuse("unknown option or stray argument " + korvix::quoted(argument) + hint);
        }
        const std::size_t equals = argument.find('=');
        // Cut at the first "=", so "--name=a=b" gives the name "name" and the value "a=b".
        const std::string_view name = nameIn(argument.substr(2));
        const OptionRule* rule = find(rules, name);
        if (!rule) return refuse("unknown option " + korvix::quoted(argument));
        const std::string dashed = "--" + std::string(name);
        std::string value;
        switch (rule->takes) {
        case Takes::Nothing:
            if (equals != std::string_view::npos) return refuse(dashed + " takes no value");
            break;
        case Takes::Value:
            if (equals != std::string_view::npos) {
                // "--name=" passes here with an empty value; whether that is acceptable is for the
                // caller to decide.
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // Takes the next argument whatever it looks like, even one that begins with
                // dashes, and steps i past it so that it is not read as an option.
                value = arguments[++i];
            } else {
                return refuse(dashed + " needs a value");
            }
            break;
        case Takes::ListAfterEquals:
            if (equals != std::string_view::npos) value = argument.substr(equals + 1);
            break;
        }
        given.set(name, std::move(value), equals != std::string_view::npos);
        // Set only for the argument that follows directly; any other option in between clears it,
        // so the hint never blames an older list option.
        listAlone = rule->takes == Takes::ListAfterEquals && equals == std::string_view::npos ? rule : nullptr;
    }
    return given;
}

std::optional<std::uint64_t> wholeNumber(std::string_view option, std::string_view what, std::string_view text,
                                         std::uint64_t least, std::uint64_t most, std::string& why)
{
    const std::string takes = std::string(option) + " takes " + std::string(what) + " from " + std::to_string(least);
    // Checked apart from from_chars(), which reads 12 from "12x" and reports no error.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too large is either more than 64 bits hold or merely past most. With a range of 1 to 100,
    // "101" is out of range here, while "0" and "12x" get the wording below.
    if (digits && (error == std::errc::result_out_of_range || (error == std::errc{} && value > most))) {
        why = takes + " to " + std::to_string(most) + ": " + korvix::quoted(text) + " is out of range";
        return std::nullopt;
    }
    if (!digits || error != std::errc{} || value < least) {
        why = takes + " up, not " + korvix::quoted(text);
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> fileNameGiven(std::string_view option, const std::string& value, std::string& why)
{
    // Only emptiness is tested; whether the file exists or can be opened is not looked at.
    if (!value.empty()) return value;
    why = std::string(option) + " needs a file name";
    return std::nullopt;
}

std::string usageError(std::string_view program, std::string_view why)
{
    const std::string name(program);
    return name + ": " + std::string(why) + "\nTry '" + name + " --help'.\n";
}

}  // namespace korvix::cli
