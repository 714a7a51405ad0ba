#pragma once
// xcb replies are malloc'd; this owns one.
#include <cstdlib>
#include <memory>

namespace borvix::capture::x11 {

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
XcbReply<T> own(T* p) {
  return XcbReply<T>(p, &std::free);
}

}  // namespace borvix::capture::x11
