#include "ui/style_choice.hpp"

#include <array>

namespace quelvar {

std::optional<QString> choose_style_name(const QStringList& offered, bool on_windows) {
    struct Rule {
        const char* name;
        bool windows_only;
    };
    // Qt builds its plain "windows" style into every platform, whereas the look it stands
    // for is native only on Windows; elsewhere it would pass over the native and Fusion looks.
    static constexpr std::array rules{
        Rule{"windowsvista", true},
        Rule{"windows", true},
        Rule{"macos", false},
        Rule{"fusion", false},
    };
    for (const Rule& rule : rules) {
        if (rule.windows_only && !on_windows) continue;
        for (const QString& name : offered) {
            if (name.compare(QLatin1String(rule.name), Qt::CaseInsensitive) == 0) return name;
        }
    }
    return std::nullopt;
}

}  // namespace quelvar
