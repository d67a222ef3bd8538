/*
 * Turns the argument list into a Command that holds either the options of a run or none, with the
 * exit code to leave by. parse_command_line binds CLI11 options to local variables, and the
 * validators built here refuse bad values during the parse. A check of an output folder returns
 * early; otherwise the inverted switches are settled, a job file's options are merged in beneath
 * those given, and build_options makes the result. That order matters: the merge reads the settled
 * values, and the folder test comes last because a job may supply the folders.
 */
#include "app/cli_args.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/cli_errors.hpp"
#include "core/paths.hpp"
#include "core/record/job_file.hpp"
#include "core/text.hpp"
#include "runner/error_text.hpp"
#include "runner/form_options.hpp"
#include "runner/run_texts.hpp"

namespace quelvar::cli {
namespace {

// Ends the message for a usage error or missing folders; a job file that fails to load is reported
// without it.
constexpr const char* HELP_HINT = "运行 quelvar-cli --help 查看用法。";

constexpr const char* DESCRIPTION =
    "quelvar-cli：在一个父文件夹的各子文件夹之间找出增量文件，先拷贝到输出目录中的暂存目录，"
    "全部成功后再移入输出目录，并写出 CSV "
    "清单（增量清单_<运行编号>.csv）和运行记录（.inc_state）。\n"
    "源文件夹只读不写。进度与日志写到标准输出，每行形如 \"[HH:MM:SS] 消息\"。\n"
    "按 Ctrl-C（或发送 SIGTERM）停止运行：暂存目录会被清理，输出目录中不留下本次运行的文件。\n";

// The names of modes and match kinds and the exit statuses are typed out here, while the parser
// and run_session use constants, so a change to one of those has to be repeated in this text.
constexpr const char* FOOTER =
    "比较模式：\n"
    "  unique_name          "
    "全局唯一文件名（跨子文件夹）：文件名（不区分大小写）只出现在一个子文件夹中的文件\n"
    "  latest_vs_history    最新子文件夹 vs "
    "历史：修改时间最新的子文件夹中，相对路径在其他子文件夹中都不存在的文件\n"
    "  baseline_vs_compare  指定基准 vs "
    "指定对比：对比子文件夹中，相对路径在基准子文件夹中不存在的文件\n"
    "\n"
    "匹配方式（--match）：\n"
    "  name          文件名/路径相同即为同一个文件（默认）：全局唯一文件名模式比较文件名，"
    "另两种模式比较相对路径，均不区分大小写\n"
    "  name+content  文件名/路径相同且内容相同才是同一个文件：同名而内容不同的文件"
    "（如相机编号重复的不同照片、快照中改过的文件）算作增量\n"
    "  content       只看内容，忽略文件名与路径：改名后的文件也能认出\n"
    "  内容按 XXH3-128 哈希比较；哈希缓存在再次运行时免去重复读取。\n"
    "  按文件名/路径比较时，因同名或同路径而不拷贝、大小却与那里不同的文件（很可能是不同的"
    "文件），运行在拷贝前就以“警告：”行写出，与 --explain 的预览相同。\n"
    "\n"
    "退出状态：0 完成；1 运行失败（原因写在标准输出与标准错误）；2 用法错误或任务文件无法使用；"
    "130 已停止。\n"
    "--check 的退出状态：0 全部拷贝完好；1 有拷贝已改变、缺失或无法读取；2 输出目录中没有校验文件；"
    "130 已停止。\n"
    "\n"
    "拷贝后校验（--verify）：每个文件在拷贝时计算 XXH3-128 哈希，全部拷贝进暂存目录后，"
    "再从磁盘（而不是系统缓存）读回每个拷贝比较；不一致的文件重新拷贝一次，仍不一致则运行失败，"
    "输出目录不做任何改动。运行成功后在清单旁写出校验文件 增量清单_<运行编号>.xxh128，"
    "格式与 xxh128sum 相同，可在输出目录中用 xxh128sum -c 检查，或用 quelvar-cli --check 检查。"
    "校验要多读一遍所有拷贝，并且不能使用系统内部的快速拷贝，通常比不校验慢。\n"
    "\n"
    "示例：\n"
    "  # 找出只在一个子文件夹中出现的文件名，按原相对路径拷贝到 ~/增量\n"
    "  quelvar-cli --parent ~/照片备份 --output ~/增量\n"
    "\n"
    "  # 最新子文件夹对比历史，只看图片，先只生成清单不拷贝\n"
    "  quelvar-cli --parent ~/照片备份 --output ~/增量 --mode latest_vs_history --type image "
    "--dry-run\n"
    "\n"
    "  # 先看看会拷贝哪些文件、哪些不拷贝以及原因，什么都不拷贝\n"
    "  quelvar-cli --parent ~/照片备份 --output ~/增量 --explain ~/预览.csv --dry-run\n"
    "\n"
    "  # 指定基准与对比子文件夹，图片之外再加 raw 文件，全部平铺到输出目录\n"
    "  quelvar-cli --parent /data/交付 --output /data/新增 --mode baseline_vs_compare \\\n"
    "      --baseline 2024-04 --compare 2024-05 --type image --ext \"raw,dng\" --flat\n"
    "\n"
    "  # 同名但内容不同的照片（相机编号重复）也算增量\n"
    "  quelvar-cli --parent ~/照片备份 --output ~/增量 --match name+content\n"
    "  # 拷贝并校验；日后检查输出目录中的拷贝是否完好\n"
    "  quelvar-cli --parent ~/照片备份 --output /mnt/备份/增量 --verify\n"
    "  quelvar-cli --check /mnt/备份/增量\n"
    "\n"
    "  # 运行窗口中保存的任务（每月一次的同一任务），只是这次输出到另一个目录\n"
    "  quelvar-cli --job ~/每月照片.quelvar-job --output /mnt/备份/增量";

// The command line's options that take precedence over a job file's, and what each sets.
struct GivenOption {
    // Must be registered in parse_command_line: CLI11's count() throws for a name it does not
    // know.
    const char* name;
    // Exactly one of the two member pointers is set in an entry; the merge turns to `flag`
    // whenever this one is null.
    std::string Options::*text = nullptr;
    // Points at the field as Options stores it, which can be the opposite of the switch: --flat
    // goes with preserve_structure.
    bool Options::*flag = nullptr;
};

// --job, --check, --explain and --jobs are absent because parse_command_line handles them itself.
// A new option that sets a field of Options needs an entry here, or the job file's value would win
// over the one typed.
constexpr GivenOption GIVEN_OPTIONS[] = {
    {"--parent", &Options::parent_dir},
    {"--output", &Options::output_dir},
    {"--mode", &Options::compare_mode},
    {"--type", &Options::file_type},
    {"--ext", &Options::custom_exts_csv},
    {"--flat", nullptr, &Options::preserve_structure},
    {"--include-hidden", nullptr, &Options::exclude_hidden},
    {"--dry-run", nullptr, &Options::dry_run},
    {"--skip-existing", nullptr, &Options::skip_existing},
    {"--match", &Options::match},
    {"--no-cache", nullptr, &Options::use_hash_cache},
    {"--verify", nullptr, &Options::verify},
    {"--latest", &Options::latest_folder},
    {"--baseline", &Options::baseline_folder},
    {"--compare", &Options::compare_folder},
};

// The job's options, with every option that the command line gives taken from `given`.
FormValues job_with_given_options(Options job, const FormValues& given, const CLI::App& app) {
    for (const GivenOption& option : GIVEN_OPTIONS) {
        // Presence on the command line decides, not the value: --mode unique_name overrides a
        // job's latest_vs_history even though unique_name is the default.
        if (app.count(option.name) == 0) continue;
        if (option.text != nullptr) {
            job.*option.text = given.*option.text;
        } else {
            // Copies the settled value instead of storing true, since --flat has to put false into
            // preserve_structure.
            job.*option.flag = given.*option.flag;
        }
    }
    return job;
}

std::string trimmed(const std::string& text) {
    // Used as a transform, which CLI11 runs ahead of the checks: " image " becomes "image" before
    // one_of compares it, and the trimmed text is what gets stored.
    return trim_white_space(text);
}

// The choices are spelled out in the option's own text, so the help shows no list of them.
CLI::Validator one_of(std::vector<std::string> choices) {
    // The option keeps the validator after this call has returned, so the lambda owns its choices.
    return CLI::Validator(
        [choices = std::move(choices)](const std::string& value) {
            // An empty result tells CLI11 that the value is accepted; any other text is the error
            // message. Case counts: "Image" is refused, with "image" as the suggestion.
            if (std::find(choices.begin(), choices.end(), value) != choices.end())
                return std::string();
            return not_a_choice_text(value, choices);
        },
        "");
}

// A whole number in [low, high], written in decimal digits alone; its range is in the
// option's own text.
CLI::Validator whole_number_in(unsigned low, unsigned high) {
    return CLI::Validator(
        [low, high](const std::string& value) {
            unsigned number = 0;
            const char* end = value.data() + value.size();
            const auto [stop, error] = std::from_chars(value.data(), end, number);
            // from_chars skips no blanks and takes no plus sign. It stops at the first character
            // that is no digit, so "8x" fails on `stop`; a number too large for unsigned fails on
            // `error`; and with the range 1 to 64, 0 and 65 fail on the bounds.
            if (value.empty() || error != std::errc() || stop != end || number < low ||
                number > high) {
                // CLI11 puts the option's name and ": " ahead of this text; usage_error_lines
                // finds the option by that prefix and replaces it with its own.
                return "应为 " + std::to_string(low) + " 到 " + std::to_string(high) +
                       " 之间的整数，而不是“" + value + "”";
            }
            return std::string();
        },
        "");
}

// What quelvar-cli says when the parent or the output folder is not given.
void report_missing_folders(const Options& options) {
    std::cerr << MISSING_FOLDERS_TEXT << '\n';
    // Expects at least one folder to be missing: once the parent is known to be given, the last
    // branch asks for the output without testing it.
    if (options.parent_dir.empty() && options.output_dir.empty()) {
        std::cerr << "请用 --parent DIR 与 --output DIR 指定父文件夹与输出目录。\n";
    } else if (options.parent_dir.empty()) {
        std::cerr << "请用 --parent DIR 指定父文件夹。\n";
    } else {
        std::cerr << "请用 --output DIR 指定输出目录。\n";
    }
    std::cerr << HELP_HINT << '\n';
}

}  // namespace

Command parse_command_line(int argc, const char* const* argv) {
    FormValues values;
    bool flat = false;
    bool include_hidden = false;
    bool no_cache = false;
    // Stays 0 when --jobs is not given, which Command takes as the defaults. The option's check
    // starts at 1, so a typed 0 is refused and cannot be mistaken for that.
    unsigned jobs = 0;
    std::string explain_path;
    std::string job_path;
    std::string check_dir;

    CLI::App app(DESCRIPTION, "quelvar-cli");
    app.get_formatter()->label("Usage", "用法");
    app.get_formatter()->label("OPTIONS", "选项");
    app.get_formatter()->column_width(26);
    // Defaults reach only options added afterwards, so this has to stay ahead of the help flag and
    // the options below.
    app.option_defaults()->group("选项");
    app.set_help_flag("-h,--help", "显示本帮助并退出");
    app.set_version_flag("--version", "quelvar-cli " QUELVAR_VERSION, "显示版本号并退出");
    app.footer(FOOTER);

    app.add_option("--job", job_path,
                   "运行任务文件（窗口中“保存任务…”保存的 *.quelvar-job）中的选项；"
                   "命令行上另给的选项优先。任务文件损坏时不运行，退出状态为 2")
        ->type_name("FILE");
    // Not marked as required for CLI11: the folder may come from a job file, and --check needs no
    // parent. has_required_folders tests for it after the merge.
    app.add_option("--parent", values.parent_dir,
                   "包含多个子文件夹的父目录（必填）；可用 ~ 表示主目录，可为相对路径")
        ->type_name("DIR");
    app.add_option("--output", values.output_dir,
                   "保存增量文件的输出目录（必填），不存在时自动创建；"
                   "不能是父目录本身，也不能位于参与比较的子文件夹内")
        ->type_name("DIR");
    app.add_option("--mode", values.compare_mode,
                   "比较模式：unique_name（默认）、latest_vs_history 或 "
                   "baseline_vs_compare，见下方“比较模式”")
        ->type_name("MODE")
        ->transform(trimmed)
        ->check(one_of({std::string(CompareMode::UNIQUE_NAME),
                        std::string(CompareMode::LATEST_VS_HISTORY),
                        std::string(CompareMode::BASELINE_VS_COMPARE)}));
    app.add_option("--type", values.file_type,
                   "文件类型：all 所有文件（默认）、image 图片、video 视频、audio 音频")
        ->type_name("TYPE")
        ->transform(trimmed)
        ->check(one_of({std::string(FileType::ALL), std::string(FileType::IMAGE),
                        std::string(FileType::VIDEO), std::string(FileType::AUDIO)}));
    app.add_option("--ext", values.custom_exts_csv,
                   "自定义扩展名，以逗号、分号、顿号或空格分隔（全角与半角均可），如 "
                   "\"jpg,png,mp4\"；类型为 all 时只扫描这些扩展名，"
                   "其他类型时在预设扩展名之外追加")
        ->type_name("LIST");
    app.add_flag("--flat", flat,
                 "平铺：所有文件直接放入输出目录，同名文件自动编号（默认保留子文件夹与相对路径）");
    app.add_flag("--include-hidden", include_hidden,
                 "包含以 \".\" 开头的隐藏文件与目录（默认排除）");
    app.add_flag("--dry-run", values.dry_run, "仅生成清单，不拷贝文件，也不写运行记录");
    app.add_flag("--skip-existing", values.skip_existing,
                 "跳过输出目录中已有的文件：早先运行拷贝到这个输出目录的文件，若副本仍在、"
                 "大小与修改时间都与源文件相同，就不再拷贝；源文件改过的照常拷贝");
    app.add_option("--match", values.match,
                   "两个文件何时算同一个：name 文件名/路径相同（默认）；name+content "
                   "文件名/路径相同且内容相同；content 仅按内容，忽略文件名与路径。"
                   "按内容比较时只读取大小相同的文件，见下方“匹配方式”")
        ->type_name("MATCH")
        ->transform(trimmed)
        ->check(one_of({std::string(MatchMode::NAME), std::string(MatchMode::NAME_AND_CONTENT),
                        std::string(MatchMode::CONTENT)}));
    app.add_flag("--no-cache", no_cache,
                 "按内容比较时不用也不更新哈希缓存，每个需要比较的文件都重新读取"
                 "（缓存在用户的缓存目录中，记下文件的大小、修改时间与内容哈希）");
    app.add_flag("--verify", values.verify,
                 "拷贝后校验：拷贝时计算每个文件的哈希，提交前从磁盘读回每个拷贝比较，"
                 "不一致的重新拷贝一次，仍不一致则运行失败、输出目录不变；并在清单旁写出校验文件 "
                 "增量清单_<运行编号>.xxh128（xxh128sum 格式）");
    app.add_option("--check", check_dir,
                   "不拷贝，只检查输出目录：按其中各次运行的校验文件（增量清单_*.xxh128）重新读取"
                   "每个拷贝，逐次运行报告完好、已改变、缺失的个数并列出有问题的文件")
        ->type_name("OUTPUT");
    app.add_option("--explain", explain_path,
                   "把预览写成 CSV 文件：扫描到的每个文件一行（source_folder,rel_path,size,mtime,"
                   "verdict,reason），说明拷贝（copy）与否（skip）及原因；并在日志中汇总。"
                   "与 --dry-run 同用时只写这个文件，不写清单，也不建输出目录")
        ->type_name("FILE");
    // The range in the help text is written by hand and has to match the numbers passed to
    // whole_number_in.
    app.add_option("--jobs", jobs,
                   "同时读取的文件夹数与同时拷贝的文件数（1–64，默认 8）；"
                   "网络共享上较大的值更快，1 为逐个进行")
        ->type_name("N")
        ->check(whole_number_in(1, 64));
    app.add_option("--latest", values.latest_folder,
                   "latest_vs_history 模式中与其他所有子文件夹比较的子文件夹名称；"
                   "不给时自动选修改时间最新的子文件夹")
        ->type_name("NAME");
    app.add_option("--baseline", values.baseline_folder,
                   "基准子文件夹的名称（baseline_vs_compare 模式必填）")
        ->type_name("NAME");
    app.add_option("--compare", values.compare_folder,
                   "对比子文件夹的名称（baseline_vs_compare 模式必填，不能与基准相同）")
        ->type_name("NAME");

    try {
        // Fills the variables bound above; an option that is not given leaves its variable at the
        // initial value.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version leave parse() by exception too, with the exit code for success;
        // app.exit() prints their text and returns 0.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return Command{std::nullopt, app.exit(error)};
        }
        // usage_error_lines wants the arguments without the program's name; std::min keeps the
        // start from passing the end when argc is 0.
        const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
        for (const std::string& line : usage_error_lines(app, error, args)) {
            std::cerr << "quelvar-cli: " << line << '\n';
        }
        std::cerr << HELP_HINT << '\n';
        return Command{std::nullopt, EXIT_USAGE};
    }

    // A check uses just the output folder and the number of jobs, so it returns before a job file
    // is read or a parent folder is asked for.
    if (!check_dir.empty()) {
        Options check;
        check.output_dir = check_dir;
        return Command{std::move(check), 0, jobs, {}, true};
    }
    // These three switches say the opposite of their fields and must be inverted before the merge,
    // which copies from `values`. With a job that stores preserve_structure as true, --flat gives
    // false here and the merge takes it; without --flat the count is 0 and the job's true stays.
    values.preserve_structure = !flat;
    values.exclude_hidden = !include_hidden;
    values.use_hash_cache = !no_cache;
    if (!job_path.empty()) {
        // Read in full before anything runs: a damaged job writes nothing at all.
        try {
            // The merged set replaces `values` whole, so the steps below need not know where an
            // option came from. An exception on the way ends in EXIT_USAGE with no options, and
            // main then starts no run.
            values = job_with_given_options(read_job_file(expand_home(job_path)), values, app);
        } catch (const std::exception& error) {
            std::cerr << "quelvar-cli: " << error_text(error) << '\n';
            return Command{std::nullopt, EXIT_USAGE};
        }
    }
    Options options = build_options(values);
    if (!has_required_folders(options)) {
        report_missing_folders(options);
        return Command{std::nullopt, EXIT_USAGE};
    }
    // `check` keeps its default of false, and the 0 goes unread, since main returns the exit code
    // only when there are no options.
    return Command{std::move(options), 0, jobs, std::move(explain_path)};
}

}  // namespace quelvar::cli
