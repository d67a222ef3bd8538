// The cache folder on Windows: the user's local application data, which stays on this
// machine (a roaming profile does not carry it).

#include <windows.h>

#include <shlobj.h>

#include <memory>

#include "core/platform/cache_folder.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

struct TaskMemory {
    void operator()(wchar_t* text) const noexcept { ::CoTaskMemFree(text); }
};

}  // namespace

std::optional<fs::path> cache_folder() {
    PWSTR text = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &text);
    const std::unique_ptr<wchar_t, TaskMemory> folder(text);
    if (FAILED(result) || !folder || folder.get()[0] == L'\0') return std::nullopt;
    return fs::path(folder.get()) / L"Quelvar";
}

}  // namespace quelvar::platform
