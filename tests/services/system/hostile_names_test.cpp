// Names the fuzzers found to break the resolver, each kept at the smallest input that showed
// the fault. A NUL byte: the system calls read a name only up to it, so a name holding one
// was resolved to a different entry than it spelled (the directory itself, for a lone NUL).
#include <gtest/gtest.h>

#include <string>

#include "services/system/host_files.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::string_literals;

TEST(NamesHoldingANul, ResolveOnlyUpToTheNulAsDosReadsThem) {
  TemporaryDirectory dir;
  dir.write("f16.pln", "f16");

  // The fuzzer's input: a lone NUL named the current directory's "\0" entry, found.
  const HostName lone = resolveDosName("\0"s);
  EXPECT_EQ(lone.entry.find('\0'), std::string::npos);
  EXPECT_EQ(lone.path(), dir.path().string()) << "nothing before the NUL: the directory";

  const HostName cut = resolveDosName("F16.PLN\0junk"s);
  EXPECT_TRUE(cut.found);
  EXPECT_EQ(cut.path(), (dir.path() / "f16.pln").string());

  const HostName missing = resolveDosName("CUB\0.PLN"s);
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.entry, "CUB");
}

TEST(NamesHoldingANul, MatchNoHostEntry) {
  TemporaryDirectory dir;
  dir.write("f16.pln", "f16");
  EXPECT_EQ(findEntry(dir.path().string(), "f16.pln\0"s), std::nullopt);
  EXPECT_EQ(findEntry(dir.path().string(), "\0"s), std::nullopt);
}

}  // namespace
