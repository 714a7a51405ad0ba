#pragma once
// The sentences the account commands answer before any request is made.
namespace borvix::app {

inline constexpr const char* kNotSignedInMessage = "Not signed in.";
inline constexpr const char* kSignInFirstMessage = "Sign in first.";
inline constexpr const char* kSignInBeforeSubscribingMessage = "Sign in before subscribing.";

}  // namespace borvix::app
