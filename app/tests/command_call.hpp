#pragma once
// Calls a command through the command table as a page would, and returns its
// one answer; commands that run as tasks are answered by the time it returns
// when the table runs its tasks inline.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/core/command_table.hpp"

namespace borvix::app::testing {

inline shell::InvokeAnswer call_command(const CommandTable& table, shell::AppHandle& app, std::string command,
                                        nlohmann::json args, std::string label) {
  std::optional<shell::InvokeAnswer> got;
  int answers = 0;
  shell::InvokeRequest req{command, std::move(args), std::move(label),
                           shell::Resolver(command, [&](shell::InvokeAnswer a) {
                             ++answers;
                             got = std::move(a);
                           })};
  EXPECT_TRUE(table.invoke(app, req)) << command;
  EXPECT_EQ(answers, 1) << command;
  return got.value_or(fail("no answer"));
}

}  // namespace borvix::app::testing
