#pragma once
// A page's call of an app command and the one-shot answer it is owed.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "borvix/common/result.hpp"

namespace borvix::shell {

// What a command answers: a JSON value, or an error text the page shows as is.
using InvokeAnswer = TextResult<nlohmann::json>;

// Answers a page's promise exactly once, from any thread. Copies share one
// answer; when the last copy goes away unanswered the page gets an error, so
// no promise is left hanging.
class Resolver {
 public:
  using Sink = std::function<void(InvokeAnswer)>;
  Resolver(std::string command, Sink sink);

  // False when this call was already answered (the later answer is dropped).
  bool resolve(nlohmann::json value) const;
  bool reject(std::string message) const;
  bool answer(InvokeAnswer answer) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct InvokeRequest {
  std::string command;
  nlohmann::json args;       // an object (empty when the page passed nothing)
  std::string window_label;  // the calling window
  Resolver resolver;
};

class AppHandle;
// Runs on the main thread; may answer at once or hand the resolver to a task.
using InvokeHandler = std::function<void(AppHandle&, InvokeRequest)>;

}  // namespace borvix::shell
