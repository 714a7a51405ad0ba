#pragma once
// The ask: one question about the open conversation's capture, carried to the
// service, and its answer stream turned into panel events. Everything it
// changes or emits is guarded by its conversation id, so an ask whose
// conversation was replaced ends silently without touching the new one.
#include <cstdint>

#include "app/ask/ask_input.hpp"
#include "borvix/client/answer_stream.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// Runs the whole ask on the calling thread (blocks on the network).
void ask_and_stream(shell::AppHandle& app, AskInput input, std::uint64_t id);
// Turns an open answer stream into panel events until it ends; the event
// loop of ask_and_stream.
void stream_answer(shell::AppHandle& app, client::AnswerStream& stream, std::uint64_t id);
// Starts ask_and_stream on the runtime and returns at once.
void spawn_ask(shell::AppHandle& app, AskInput input, std::uint64_t id);

}  // namespace borvix::app
