#pragma once
// The message of a failed run: failures of the platform told in the window's language with
// the path and the system's own reason; every message this program writes itself unchanged.

#include <exception>
#include <string>

namespace quelvar {

/// The text that shows `error` to the user. The Core's FileError reads
/// "{operation}：{path}（{reason}）": the operation in Chinese, the path the reason concerns
/// ("{from} → {to}" where both matter) and the system's reason; a copy of a source that is
/// not a regular file reads "不是普通文件，无法拷贝：{source}". A JobFileError reads
/// "任务文件无法使用：{path}（{what is wrong}）". Anything else, above all the
/// texts of ValueError, is its what() unchanged.
std::string error_text(const std::exception& error);

}  // namespace quelvar
