// The QApplication of a GoogleTest program: made before the first test and gone after the last,
// before the process exits (Qt's objects, the mouse device of synthetic clicks among them, must
// not outlive it into the exit handlers), with the program's number convention.
#pragma once

#include "testsupport/qt_number_convention.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testsupport {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    explicit QtApplicationEnvironment(std::string programName) : name_(std::move(programName)) {}

    void SetUp() override {
        argv_[0] = name_.data();
        application_ = std::make_unique<QApplication>(argc_, argv_);
        AdoptProgramNumberConvention();
    }
    void TearDown() override { application_.reset(); }

private:
    std::string name_;
    // QApplication keeps references to both for its lifetime.
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> application_;
};

} // namespace testsupport
