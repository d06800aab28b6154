// A scratch working folder for the program under test.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

namespace shelltest {

// A scratch working folder in which "sensor_data" leads to the project's descriptions; the
// process works in it for the folder's lifetime.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& name) {
        previous_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder_ / "sensor_data");
        std::filesystem::current_path(folder_);
    }
    ~WorkingFolder() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        std::filesystem::remove_all(folder_, error);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

} // namespace shelltest
