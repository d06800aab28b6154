// A registry file of the test's own, in a fresh temporary folder, named through
// ZI_COM_REGISTRY for as long as the fixture lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TempRegistry {
public:
    TempRegistry() {
        char pattern[] = "/tmp/zicom-test-XXXXXX";
        folder_ = mkdtemp(pattern);
        path_ = folder_ + "/registry";
        setenv("ZI_COM_REGISTRY", path_.c_str(), 1);
    }
    ~TempRegistry() {
        unsetenv("ZI_COM_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string path_;
};
