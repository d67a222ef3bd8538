#include "runner/form_options.hpp"

#include "core/option_fields.hpp"
#include "core/text.hpp"

namespace quelvar {

Options build_options(const FormValues& values) {
    // Through the one list of options, so that an option added later is carried and trimmed
    // without a line here.
    Options options = values;
    for (const OptionField& field : OPTION_FIELDS) {
        if (field.text != nullptr) options.*field.text = trim_white_space(options.*field.text);
    }
    return options;
}

bool has_required_folders(const Options& options) {
    return !options.parent_dir.empty() && !options.output_dir.empty();
}

}  // namespace quelvar
