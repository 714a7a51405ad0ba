/*
 * Translates model choices to names and back by exact comparison: an unknown name such as "Fast"
 * gives none, while a value outside the enum is named "fast".
 */
#include "app/ask/ask_input.hpp"

namespace borvix::app {

std::string_view model_choice_name(ModelChoice model) {
  switch (model) {
    case ModelChoice::Fast: return "fast";
    case ModelChoice::Balanced: return "balanced";
    case ModelChoice::Best: return "best";
  }
  return "fast";
}

std::optional<ModelChoice> model_choice_from_name(std::string_view name) {
  if (name == "fast") return ModelChoice::Fast;
  if (name == "balanced") return ModelChoice::Balanced;
  if (name == "best") return ModelChoice::Best;
  return std::nullopt;
}

}  // namespace borvix::app
