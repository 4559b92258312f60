// ferrowane-fx check answers what the player would do with a file: it fails on every file whose
// programs the device refuses, with the device's message, and passes the files the player loads.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "install_paths.h"

namespace {

struct CheckResult {
  int status = -1;
  std::string output;
};

CheckResult Check(const std::string& fixture) {
  const std::string command = std::string(FERROWANE_BINARY_DIR) + "/ferrowane-fx check " +
                              FERROWANE_DATA_DIR + "/../tests/shaders/data/language/" + fixture +
                              " 2>/dev/null";
  CheckResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

struct Refused {
  const char* fixture;
  const char* message;  // a part of the device's reason
};

class CheckRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(CheckRefuses, WhatTheDeviceRefuses) {
  CheckResult result = Check(GetParam().fixture);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find(std::string(GetParam().fixture) + ": error: "), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckRefuses,
    ::testing::Values(Refused{"vertex_discard.fx", "may only appear in a fragment shader"},
                      Refused{"vertex_derivative.xml", "Can't load VertexShader from"}));

TEST(Check, PassesWhatThePlayerLoads) {
  for (const char* fixture : {"null_shaders.fx", "shader_arrays.fx", "intrinsics.fx"}) {
    CheckResult result = Check(fixture);
    EXPECT_EQ(result.status, 0) << fixture << "\n" << result.output;
    EXPECT_EQ(result.output.find("error"), std::string::npos) << result.output;
  }
}

}  // namespace
