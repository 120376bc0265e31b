// The wall at the plug-in's entry points: a body that throws ends with the
// operation's failure value; a body that returns passes its value through.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "host/save_load.h"
#include "resources/entry_guard.h"

namespace {

TEST(EntryGuardTest, AThrowingBodyGivesTheFailureValue) {
  struct Case {
    const char* name;
    void (*fail)();
  };
  const Case kCases[] = {
      {"no memory", [] { throw std::bad_alloc(); }},
      {"a container past its size", [] { (void)std::string().at(1); }},
      {"not a standard exception", [] { throw 7; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int steps = 0;
    EXPECT_EQ(Guarded(IO_ERROR,
                      [&] {
                        ++steps;
                        c.fail();
                        ++steps;
                        return IO_OK;
                      }),
              IO_ERROR);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(Guarded(nullptr,
                      [&]() -> const char* {
                        c.fail();
                        return "made";
                      }),
              nullptr);
    Guarded([&] {
      ++steps;
      c.fail();
      ++steps;
    });
    EXPECT_EQ(steps, 2);  // the body without a result just ends
  }
}

TEST(EntryGuardTest, ABodyThatReturnsPassesItsValue) {
  EXPECT_EQ(Guarded(IO_ERROR, [] { return IO_END; }), IO_END);
  EXPECT_STREQ(Guarded(nullptr, []() -> const char* { return "made"; }), "made");
  EXPECT_EQ(Guarded(0, [] { return 3; }), 3);
  int ran = 0;
  Guarded([&] { ran = 1; });
  EXPECT_EQ(ran, 1);
  static_assert(noexcept(Guarded(0, [] { return 1; })));
  static_assert(noexcept(Guarded([] {})));
}

}  // namespace
