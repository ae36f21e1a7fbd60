// The loader's call blocks, chains and task objects.
#include "loader/call_block.h"

#include <gtest/gtest.h>

#include "loader/task_object.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"

namespace plu::loader {
namespace {

// Builds the blocks that carry a call, links several into a chain, and checks which block frees
// which. A request lays out its values in a fixed order: result, name, kind, then the arguments,
// so two arguments make five values and the first sits at index 3. BlockPtr owns a single block
// until linkChain moves the owners into one head, which from then on frees the rest. Task objects
// are checked apart from the blocks, along with the GUID text that gives their device id.
TEST(CallBlocks, RequestHoldsResultNameKindAndArguments) {
  Variant args[] = {Variant::fromI4(5), Variant::fromText("x")};
  BlockPtr block = makeRequest("Метод", Variant::fromI4(kCallMethod), args);
  ASSERT_TRUE(isLoaderBlock(block.get()));
  EXPECT_TRUE(block->OwnsStore);
  ASSERT_EQ(valueCount(*block), 5);
  EXPECT_EQ(valueAt(*block, 0).vt, VT_EMPTY);
  EXPECT_EQ(platform::automation::bstrToUtf8(valueAt(*block, 1).bstrVal), "Метод");
  EXPECT_EQ(valueAt(*block, 2).lVal, kCallMethod);
  EXPECT_EQ(valueAt(*block, 3).lVal, 5);
  // The Name field is 8-bit text in code page 1251.
  EXPECT_EQ(platform::automation::ansiView(block->Name), "\xCC\xE5\xF2\xEE\xE4");
  EXPECT_EQ(block->ErrorSource.vt, VT_BSTR);
}

// A command, unlike a request, puts nothing into its values, so the whole store is free. Once it
// is full, addValue returns false and leaves the count as it was.
TEST(CallBlocks, OwnStoreTakesFiftyValues) {
  BlockPtr block = makeCommand("__FRee");
  EXPECT_EQ(valueCount(*block), 0);
  for (int i = 0; i < kParamsStoreCapacity; ++i)
    ASSERT_TRUE(addValue(*block, Variant::fromI4(i)));
  EXPECT_FALSE(addValue(*block, Variant::fromI4(50)));
  EXPECT_EQ(valueCount(*block), kParamsStoreCapacity);
}

// A block of another class, as the module would chain one: freed through its own class.
int g_foreign_destroyed = 0;
void destroyForeign(TParams* block) {
  ++g_foreign_destroyed;
  delete block;
}
constexpr TParamsClass kForeignClass{&destroyForeign};

TEST(CallBlocks, ChainIsOwnedByItsHeadAndFreedThroughEachClass) {
  std::vector<BlockPtr> blocks;
  for (const char* name : {"a", "b", "c"})
    blocks.push_back(makeCommand(name));
  BlockPtr head = linkChain(std::move(blocks));
  ASSERT_EQ(chainBlocks(head.get()).size(), 3u);
  // Allocated with new because destroyForeign releases it with delete. It becomes the fourth
  // block, after a, b and c.
  auto* foreign = new TParams{};
  foreign->ClassRef = &kForeignClass;
  chainBlocks(head.get()).back()->Next = foreign;
  // The module frees the tail of a chain through the head's class, as Clear does.
  TParams* second = head->Next;
  // The head must let go of the tail before the tail is freed, or it would free the same blocks
  // again at the end of the test.
  head->Next = nullptr;
  destroyBlock(second);
  EXPECT_EQ(g_foreign_destroyed, 1);
  EXPECT_EQ(chainBlocks(head.get()).size(), 1u);
}

TEST(TaskObjects, CarryClassNameDeviceAndCountKeepAlive) {
  GUID id{};
  ASSERT_TRUE(parseGuid("{9828E362-A822-4B95-8C1E-8AE933FBE3E8}", id));
  EXPECT_EQ(guidToText(id), "{9828E362-A822-4B95-8C1E-8AE933FBE3E8}");
  TaskObject task(kInternalTaskClassName, id);
  EXPECT_TRUE(IsTaskObject(task.get()));
  EXPECT_EQ(task.get()->DeviceId, id);
  CallTaskKeepAlive(task.get());
  CallTaskKeepAlive(task.get());
  EXPECT_EQ(task.keepAliveCount(), 2);
  task.setCancelled(true);
  EXPECT_EQ(task.get()->Cancelled, 1);
  // Same id, different class name: the name decides, and its letter case counts.
  TaskObject other("tinternaltask", id);
  EXPECT_FALSE(IsTaskObject(other.get()));
}

TEST(TaskObjects, GuidTextMustBeWhole) {
  GUID id{};
  EXPECT_TRUE(parseGuid("9828e362-a822-4b95-8c1e-8ae933fbe3e8", id));
  // In order: empty, closing brace missing, no dashes, a letter that is not a hex digit, and a
  // plus sign that a lenient number parser would take.
  for (const char* text :
       {"", "{9828E362-A822-4B95-8C1E-8AE933FBE3E8", "9828E362A8224B958C1E8AE933FBE3E8",
        "{9828E362-A822-4B95-8C1E-8AE933FBE3EG}", "{+828E362-A822-4B95-8C1E-8AE933FBE3E8}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseGuid(text, id));
  }
}

} // namespace
} // namespace plu::loader
