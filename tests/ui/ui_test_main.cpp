// The window's tests run without a display and without a person.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Set here rather than by the test runner, so that listing the tests works anywhere too.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A private runtime folder keeps Qt from warning about a missing or shared one.
    std::string runtime =
        (std::filesystem::temp_directory_path() / "quelvar-ui-runtime-XXXXXX").string();
    if (::mkdtemp(runtime.data()) != nullptr) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return result;
}
