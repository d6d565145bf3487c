// A fresh APPDATA folder for each test, removed afterwards, so store files never meet.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/core.h"

struct TempAppData : ::testing::Test {
    std::filesystem::path dir;
    std::string savedAppData;
    void SetUp() override {
        savedAppData = std::getenv("APPDATA") ? std::getenv("APPDATA") : "";
        dir = std::filesystem::temp_directory_path() /
              ("tx-store-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        setenv("APPDATA", dir.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        setenv("APPDATA", savedAppData.c_str(), 1);
    }
    // Writes a store file as another program would.
    void put(const std::string& name, const std::string& text) {
        std::ofstream(core::storePath(name), std::ios::binary) << text;
    }
};
