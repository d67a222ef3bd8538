#include "app/cli_errors.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>

namespace quelvar::cli {
namespace {

// Edits (insertions, deletions, replacements and swaps of two neighbours) from `a` to `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// An option of the command line as the errors name it.
struct Known {
    std::string name;        // "--parent"
    std::string value_name;  // "DIR"; empty for a switch
};

std::vector<Known> known_options(const CLI::App& app) {
    std::vector<Known> known;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            known.push_back(
                {"--" + name, option->get_type_size_max() == 0 ? "" : option->get_type_name()});
        }
    }
    return known;
}

std::vector<std::string> names_of(const std::vector<Known>& known) {
    std::vector<std::string> names;
    names.reserve(known.size());
    for (const Known& option : known) names.push_back(option.name);
    return names;
}

const Known* find(const std::vector<Known>& known, std::string_view name) {
    for (const Known& option : known) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

bool looks_like_an_option(std::string_view arg) {
    return arg.size() > 1 && arg.front() == '-';
}

// The first thing wrong with how the known options are given in `args`: a switch given a
// value, an option without its value, or an option given twice.
std::optional<std::string> misused_option(const std::vector<Known>& known,
                                          const std::vector<std::string>& args) {
    std::map<std::string, int, std::less<>> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const Known* option = arg.starts_with("--") ? find(known, name) : nullptr;
        if (option == nullptr) continue;
        if (option->value_name.empty()) {
            if (equals != std::string_view::npos) return option->name + "：这是开关，不带值";
            continue;
        }
        if (++seen[option->name] > 1) return option->name + "：只能给出一次";
        if (equals != std::string_view::npos) continue;
        if (i + 1 == args.size() || looks_like_an_option(args[i + 1])) {
            return option->name + "：缺少值 " + option->value_name;
        }
        ++i;  // its value
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

}  // namespace

std::string closest_name(std::string_view typed, const std::vector<std::string>& names) {
    std::string best;
    std::size_t best_distance = 3;  // more edits than this are no slip of the hand
    bool tied = false;
    for (const std::string& name : names) {
        std::size_t distance = edit_distance(typed, name);
        // A name begun is a name meant: "latest" for "latest_vs_history".
        if (typed.size() >= 3 && name.starts_with(typed)) distance = 1;
        if (distance < best_distance) {
            best = name;
            best_distance = distance;
            tied = false;
        } else if (distance == best_distance && name != best) {
            tied = true;
        }
    }
    return tied ? std::string() : best;
}

std::string not_a_choice_text(std::string_view typed, const std::vector<std::string>& choices) {
    std::string text = "应为 ";
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) text += i + 1 == choices.size() ? " 或 " : "、";
        text += choices[i];
    }
    text += "，而不是“" + std::string(typed) + "”";
    if (const std::string meant = closest_name(typed, choices); !meant.empty()) {
        text += "（是否想用 " + meant + "？）";
    }
    return text;
}

std::vector<std::string> usage_error_lines(const CLI::App& app, const CLI::ParseError& error,
                                           const std::vector<std::string>& args) {
    const std::vector<Known> known = known_options(app);
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // The checks of values word their own messages, after the option's name and ": ".
        const std::string_view text = error.what();
        for (const Known& option : known) {
            if (text.starts_with(option.name + ": ")) {
                return {option.name + "：" + std::string(text.substr(option.name.size() + 2))};
            }
        }
        return {std::string(text)};
    }
    // An option without its value leaves what follows it over as well: the option is named.
    if (const std::optional<std::string> misuse = misused_option(known, args)) return {*misuse};
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::vector<std::string> lines;
        std::vector<std::string> values;
        for (const std::string& arg : app.remaining()) {
            if (!looks_like_an_option(arg)) {
                values.push_back(arg);
                continue;
            }
            const std::string name = arg.substr(0, arg.find('='));
            std::string line = "无法识别的选项 " + name;
            if (const std::string meant = closest_name(name, names_of(known)); !meant.empty()) {
                line += "（是否想用 " + meant + "？）";
            }
            lines.push_back(line);
        }
        if (!values.empty()) {
            // Most often a path with a blank that lost its quotes.
            lines.push_back("多余的参数：" + joined(values, " ") + "（含空格的值请加引号）");
        }
        if (!lines.empty()) return lines;
    }
    return {std::string("命令行有误：") + error.what()};
}

}  // namespace quelvar::cli
