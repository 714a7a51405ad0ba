/*
 * Races and drops copies of a Resolver to check that together they give the sink one answer. The
 * resolvers live in inner blocks, so an answer sent on their destruction is counted too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "borvix/shell/invoke.hpp"

namespace borvix::shell {
namespace {

// The sink captures this object's address, so it must outlive the resolvers that hold the sink.
struct Answers {
  std::mutex mutex;
  std::vector<InvokeAnswer> got;
  Resolver::Sink sink() {
    return [this](InvokeAnswer a) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(a));
    };
  }
};

TEST(Resolver, AnswersOnceWhicheverCopyOrThreadAnswers) {
  Answers answers;
  {
    Resolver r("echo", answers.sink());
    Resolver copy = r;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    // Odd threads resolve through the copy and even ones reject through the original, yet one call
    // may win.
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] { accepted += (i % 2 ? copy.resolve(i) : r.reject("no")) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_TRUE(r.answered());
  }
  EXPECT_EQ(answers.got.size(), 1u);  // and no second answer when the copies go
}

TEST(Resolver, ADroppedResolverAnswersWithAnErrorNamingTheCommand) {
  Answers answers;
  {
    Resolver r("archive_list", answers.sink());
    Resolver copy = r;
    // The join ensures that the thread's copy is gone before the next check.
    std::thread([c = std::move(copy)] {}).join();
    EXPECT_TRUE(answers.got.empty());  // one copy is still alive
  }
  ASSERT_EQ(answers.got.size(), 1u);
  ASSERT_FALSE(answers.got[0]);
  EXPECT_NE(answers.got[0].error().find("archive_list"), std::string::npos);
}

}  // namespace
}  // namespace borvix::shell
