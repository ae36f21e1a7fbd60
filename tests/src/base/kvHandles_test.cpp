#include <gtest/gtest.h>

#include "src/base/kvHandles.h"

namespace plu {
namespace {

TEST(HandleTable, OnlyIssuedLiveHandlesLeadBack) {
  HandleTable<int> table;
  int a = 1, b = 2;
  const uint32_t ha = table.Issue(&a);
  const uint32_t hb = table.Issue(&b);
  EXPECT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(table.Issue(&a), ha); // one object, one handle
  EXPECT_EQ(table.Find(ha), &a);
  EXPECT_EQ(table.Find(hb), &b);
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.Find(hb + 1000), nullptr);

  table.Revoke(&a);
  EXPECT_EQ(table.Find(ha), nullptr);
  EXPECT_EQ(table.HandleOf(&a), 0u);
  // A later object never inherits a revoked handle.
  int c = 3;
  const uint32_t hc = table.Issue(&c);
  EXPECT_NE(hc, ha);
  EXPECT_EQ(table.Find(ha), nullptr);
  EXPECT_EQ(table.Size(), 2u);
}

} // namespace
} // namespace plu
