/*
 * Checks that tables survive being saved to and loaded from files, either as a compressed storage
 * file with a 31-byte header or as a plain copy of bytes. The helpers read, check and forge
 * storage files with zlib directly, so the expected bytes do not come from the code being tested.
 * Crafted payloads are put together as 32-bit words, wrapped in a valid header, written to a
 * temporary folder and loaded from there. Calls yield a result code, a success flag and an error
 * text, which together tell a missing file from a failure. Refused loads run against a table with
 * known content, which must still be there afterwards.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvSafeArrayFile.h"
#include "support/auto_object_call.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using test::fileCall;
using test::FileCall;
using test::FileMethod;

using namespace platform::automation;
using test::hex;
using test::tableOf;
using test::words;

// The bytes pass through uint8_t because char may be signed: FF would otherwise widen to FFFFFFFF
// and spoil the higher bytes. The caller makes sure that four bytes exist at the offset.
uint32_t le32(const std::string& file, size_t at) {
  return uint32_t{uint8_t(file[at])} | uint32_t{uint8_t(file[at + 1])} << 8 |
         uint32_t{uint8_t(file[at + 2])} << 16 | uint32_t{uint8_t(file[at + 3])} << 24;
}
// Overwrites four bytes in place, lowest first, and leaves the length and the checksum alone. A
// caller that changes the payload and wants to get past the checksum has to store a new one at
// offset 19.
void setLe32(std::string& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    file[at + i] = static_cast<char>(v >> (8 * i));
}
// The CRC the header carries: start 0, no inversion, by zlib's own routine.
uint32_t payloadCrc(const std::string& file) {
  // zlib inverts both the start value and the result. Passing all ones makes its register start at
  // 0, and the outer complement takes back the final inversion. The sum covers the bytes from 31
  // to the end, so header fields can be altered without making it wrong.
  return ~static_cast<uint32_t>(crc32(0xFFFFFFFFu, reinterpret_cast<const Bytef*>(file.data()) + 31,
                                      static_cast<uInt>(file.size() - 31)));
}

std::vector<uint8_t> inflatePayload(const std::string& file) {
  // The buffer is as large as the header claims. If the claim is too small, uncompress reports an
  // error; if it is too large, the vector shrinks to the real size and the caller's comparison
  // with the header shows the difference.
  std::vector<uint8_t> out(le32(file, 27));
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(file.data()) + 31,
                       file.size() - 31),
            Z_OK);
  out.resize(size);
  return out;
}

// A storage file around any serialized payload.
std::string storageFileFor(const std::vector<uint8_t>& serialized, uint8_t version = 1) {
  // The bound is the worst case for this input. compress2 replaces it with the size really used,
  // and the string is cut to that below.
  uLongf packed = compressBound(serialized.size());
  std::string file(31 + packed, '\0');
  compress2(reinterpret_cast<Bytef*>(file.data()) + 31, &packed, serialized.data(),
            serialized.size(), 9);
  file.resize(31 + packed);
  // The header is a length byte 9 and nine letters, the version at 10, the save time at 11 to 18
  // (left zero here), the checksum at 19, the file size at 23 and the unpacked size at 27. The
  // payload follows at 31.
  file[0] = 9;
  file.replace(1, 9, "SaFeArRaY");
  file[10] = static_cast<char>(version);
  // Comes after the string was cut to size, as the checksum runs to the end of the file and the
  // next field stores that length.
  setLe32(file, 19, payloadCrc(file));
  setLe32(file, 23, static_cast<uint32_t>(file.size()));
  setLe32(file, 27, static_cast<uint32_t>(serialized.size()));
  return file;
}

// The short wrappers differ only in the method they pass on. These two use the storage file, and
// the two ending in Bytes use the plain copy.
FileCall save(ISafeArray* t, const std::string& p) {
  return fileCall(t, &ISafeArray::SaveToFile, p);
}
FileCall load(ISafeArray* t, const std::string& p) {
  return fileCall(t, &ISafeArray::LoadFromFile, p);
}
FileCall saveBytes(ISafeArray* t, const std::string& p) {
  return fileCall(t, &ISafeArray::SaveToFileAsStream, p);
}
FileCall loadBytes(ISafeArray* t, const std::string& p) {
  return fileCall(t, &ISafeArray::LoadFromFileAsStream, p);
}

std::pair<int32_t, int32_t> boundsOf(ISafeArray* t) {
  // The start values are no possible counts, so a call that leaves them unset cannot look like an
  // empty table.
  int32_t rows = -1, cols = -1;
  EXPECT_EQ(t->GetBounds(&rows, &cols), S_OK);
  return {rows, cols};
}
// Row and column count from 0. If the call fails, the failure is recorded and the variant comes
// back empty.
Variant cell(ISafeArray* t, int32_t row, int32_t col) {
  Variant v;
  EXPECT_EQ(t->GetValue(row, col, &v), S_OK);
  return v;
}

// Six words that open a table of one cell: the type 0x200C, two dimensions, the two lower bounds
// and then the two upper ones, all 0. The trailing blank lets the bytes of the cell be appended
// directly.
constexpr char kTableHead[] =
    "0C 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";

TEST(StorageFile, HeaderAndPayloadByteForByte) {
  test::TempDir dir;
  auto inner = tableOf(1, 1, {Variant::fromI4(7)});
  // A cell is its 32-bit type followed by its value. Text carries its length in characters and no
  // terminator, so "abc" is 3 and six bytes; a truth value takes two bytes. The 2 x 2 table is
  // given row by row but stored column by column, so its values appear as 1, 3, 2, 4. A nested
  // table stands in the cell's place with its own head and no extra type before it.
  struct Case {
    const char* what;
    ComPtr<ISafeArray> table;
    std::string payload;
  } const cases[] = {
      {"I4 5", tableOf(1, 1, {Variant::fromI4(5)}),
       std::string(kTableHead) + "03 00 00 00 05 00 00 00"},
      {"Empty", tableOf(1, 1, {Variant()}), std::string(kTableHead) + "00 00 00 00"},
      {"abc", tableOf(1, 1, {Variant::fromText("abc")}),
       std::string(kTableHead) + "08 00 00 00 03 00 00 00 61 00 62 00 63 00"},
      {"true", tableOf(1, 1, {Variant::fromBool(true)}),
       std::string(kTableHead) + "0B 00 00 00 FF FF"},
      {"1.5", tableOf(1, 1, {Variant::fromR8(1.5)}),
       std::string(kTableHead) + "05 00 00 00 00 00 00 00 00 00 F8 3F"},
      {"2 x 2",
       tableOf(2, 2,
               {Variant::fromI4(1), Variant::fromI4(2), Variant::fromI4(3), Variant::fromI4(4)}),
       "0C 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 "
       "03 00 00 00 01 00 00 00 03 00 00 00 02 00 00 00 "
       "03 00 00 00 03 00 00 00 03 00 00 00 04 00 00 00"},
      {"nested", tableOf(1, 1, {Variant::fromDispatch(inner.get())}),
       std::string(kTableHead) + kTableHead + "03 00 00 00 07 00 00 00"},
  };
  const double before = StorageSaveTime();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto done = save(c.table.get(), dir.file("t.sa"));
    ASSERT_EQ(done.hr, S_OK) << done.error;
    EXPECT_TRUE(done.ok);
    const std::string file = dir.read("t.sa");
    ASSERT_GT(file.size(), 31u);
    EXPECT_EQ(file.substr(0, 11), std::string("\x09SaFeArRaY\x01", 11));
    double saved = 0;
    // Copied byte by byte because offset 11 is not aligned for a double.
    std::memcpy(&saved, &file[11], 8);
    // Automation dates count days, so the tolerance is one hour, ample for all cases against a
    // time taken once before the loop.
    EXPECT_NEAR(saved, before, 1.0 / 24); // the local date and time, as an automation date
    EXPECT_EQ(le32(file, 19), payloadCrc(file));
    EXPECT_EQ(le32(file, 23), file.size());
    const auto payload = inflatePayload(file);
    EXPECT_EQ(le32(file, 27), payload.size());
    EXPECT_EQ(hex(payload), c.payload);
    EXPECT_EQ(static_cast<uint8_t>(file[31]), 0x78); // a zlib stream
  }
}

// Files saved by earlier builds (the fuzz seeds) carry the CRC this build computes and load.
TEST(StorageFile, EarlierSavedFilesStillLoad) {
  // The samples are read from the source tree, whose path the build supplies as a macro.
  const std::string folder = std::string(PLU_SOURCE_DIR) + "/fuzz/corpus/storage_file/";
  struct Case {
    const char* name;
    std::pair<int32_t, int32_t> bounds;
  } const cases[] = {{"empty", {1, 1}}, {"mixed", {2, 3}}, {"nested", {1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = ReadFileBytes(folder + c.name, kMaxStorageFileSize);
    ASSERT_TRUE(bytes && bytes->size() > 31);
    const std::string file(bytes->begin(), bytes->end());
    // Ties the module's own CRC routine to the stored value before the load, so a changed routine
    // is reported here and not just as a refused file.
    EXPECT_EQ(le32(file, 19), CalcCrc32(0, std::span(*bytes).subspan(31)));
    auto t = CreateSafeArray();
    const auto loaded = load(t.get(), folder + c.name);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(boundsOf(t.get()), c.bounds);
  }
}

TEST(StorageFile, DamagedFilesAreRefusedAndChangeNothing) {
  test::TempDir dir;
  auto source = tableOf(2, 3,
                        {Variant::fromI4(1), Variant::fromText("два"), Variant(), Variant::null(),
                         Variant::fromR8(2.5), Variant::fromText("")});
  ASSERT_EQ(save(source.get(), dir.file("good.sa")).hr, S_OK);
  const std::string good = dir.read("good.sa");

  // Each damage is done to a fresh copy of the good file, so a case has a single fault unless its
  // change makes more.
  auto damaged = [&](auto change) {
    std::string f = good;
    change(f);
    return f;
  };
  // The unpacked size is not covered by the checksum, so this file and the next pass that check
  // and fail at unpacking. The true payload of six cells is far longer than 4 bytes.
  std::string wrong_unpacked = damaged([](std::string& f) { setLe32(f, 27, 4); });
  std::string huge_unpacked = damaged([](std::string& f) { setLe32(f, 27, 0xFFFFFFF0u); });
  // The checksum is renewed after the payload byte is changed; without that the file would be
  // refused one step earlier, with the other text.
  std::string garbage = damaged([](std::string& f) {
    f[40] ^= 0x55;
    setLe32(f, 19, payloadCrc(f));
  });
  // Empty cells past the cap on cells of one load: in one table, and in two tables that pass it
  // only together (the inner one alone is below it).
  auto emptyCellsAfter = [](std::initializer_list<uint32_t> head, size_t cells) {
    // An empty cell is just its type word 0, so four zero bytes per cell are enough, and the zeros
    // pack into a small file.
    std::vector<uint8_t> bytes = words(head);
    bytes.resize(bytes.size() + cells * 4);
    return storageFileFor(bytes);
  };
  // The cap is 16,777,216 cells. A table of 4097 x 4097 has 16,785,409, which is 8,193 too many.
  constexpr uint32_t kCap = 1u << 24;
  const std::string one_table = emptyCellsAfter({0x200C, 2, 0, 0, 4096, 4096}, 4097u * 4097);
  // The outer table has 2 cells and the inner one, with columns 0 to kCap - 2, has kCap - 1: one
  // under the cap alone, one over it together. The zeros supply the inner cells and the outer
  // table's second cell.
  const std::string two_tables =
      emptyCellsAfter({0x200C, 2, 0, 0, 0, 1, 0x200C, 2, 0, 0, 0, kCap - 2}, kCap);
  auto readError = [](int64_t pos, int64_t size, int64_t count) {
    return "Ошибка чтения потока. Pos=" + std::to_string(pos) + " Size=" + std::to_string(size) +
           " Count=" + std::to_string(count);
  };
  // The refusal comes as soon as the bounds are known: position 24 is just behind the six head
  // words, before any cell is read. In the second file it is 48, behind both heads. The count is
  // the smallest number of bytes the cells could take, four for each.
  const std::string one_table_error = readError(24, 24 + 4097ll * 4097 * 4, 4097ll * 4097 * 4);
  const std::string two_tables_error = readError(48, 48 + 4ll * kCap, 4ll * (kCap - 1));
  // The file size is judged first: the 20-byte file is cut inside the checksum field and still
  // gets the size text. In the last case the type word takes bytes 0 to 3, the value needs four
  // more and just one is left, hence Pos=4 Size=5 Count=4.
  struct Case {
    const char* what;
    std::string file;
    std::string error;
  } const cases[] = {
      {"one table past the cap on cells", one_table, one_table_error},
      {"two tables past the cap together", two_tables, two_tables_error},
      {"appended byte", good + "x", "Хранилище повреждено - неверный размер файла"},
      {"20 bytes", good.substr(0, 20), "Хранилище повреждено - неверный размер файла"},
      {"signature", damaged([](std::string& f) { f[3] = 'x'; }),
       "Файл не является хранилищем ISafeArray"},
      {"version 2", damaged([](std::string& f) { f[10] = 2; }), "Неверная версия хранилища"},
      {"payload byte", damaged([](std::string& f) { f[35] ^= 1; }),
       "Хранилище повреждено - неверная контрольная сумма данных"},
      {"last byte", damaged([](std::string& f) { f.back() ^= 1; }),
       "Хранилище повреждено - неверная контрольная сумма данных"},
      {"unpacked size too small", wrong_unpacked, "Ошибка распаковки данных"},
      {"unpacked size beyond any payload", huge_unpacked, "Ошибка распаковки данных"},
      {"payload no zlib stream", garbage, "Ошибка распаковки данных"},
      {"payload holds no table", storageFileFor({3, 0, 0, 0, 5, 0, 0, 0}),
       "Хранилище не содержит таблицу"},
      {"payload cut inside a record", storageFileFor({3, 0, 0, 0, 5}),
       "Ошибка чтения потока. Pos=4 Size=5 Count=4"},
  };
  // One table serves all the cases, so anything a refused load left behind would show in its own
  // case or in a later one.
  auto target = tableOf(1, 1, {Variant::fromText("прежнее")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("bad.sa", c.file);
    const auto done = load(target.get(), dir.file("bad.sa"));
    EXPECT_EQ(done.hr, E_UNEXPECTED);
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.error, c.error);
    EXPECT_EQ(boundsOf(target.get()), std::pair(1, 1));
    EXPECT_EQ(bstrToUtf8(cell(target.get(), 0, 0).bstrVal), "прежнее");
  }
  // Version 0 is read.
  dir.write("v0.sa", damaged([](std::string& f) { f[10] = 0; }));
  // The version byte lies outside the checksum, so changing it needs no new sum. This load also
  // shows that the table still accepts a good file after all the refusals.
  EXPECT_TRUE(load(target.get(), dir.file("v0.sa")).ok);
  EXPECT_EQ(boundsOf(target.get()), std::pair(2, 3));
  EXPECT_EQ(bstrToUtf8(cell(target.get(), 0, 1).bstrVal), "два");
  EXPECT_EQ(cell(target.get(), 1, 0).vt, VT_NULL);
  EXPECT_EQ(cell(target.get(), 1, 1).dblVal, 2.5);
}

// `references` variant references around `tables` one-cell tables, each holding the next; the
// innermost holds the integer 7.
std::string nestedFile(int references, int tables) {
  // A reference is the single word 0x4000, and each table head leaves its one cell to whatever
  // follows. For one reference and two tables that makes 1 + 6 + 6 + 2 = 15 words, or 60 bytes.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < references; ++i)
    std::ranges::copy(words({0x4000}), std::back_inserter(bytes));
  for (int i = 0; i < tables; ++i)
    std::ranges::copy(words({0x200C, 2, 0, 0, 0, 0}), std::back_inserter(bytes));
  std::ranges::copy(words({3, 7}), std::back_inserter(bytes));
  return storageFileFor(bytes);
}

// The levels of tables and arrays down to the first value that is neither, and that value.
std::pair<int, Variant> innermost(ISafeArray* t) {
  // The table passed in is the first level, so a plain number in its cell gives 1.
  int levels = 1;
  Variant v = cell(t, 0, 0);
  const int32_t first = 0;
  // Follows cell 0, 0 of a table or element 0 of an array. The pointer returned by AsSafeArray
  // lives until the end of the whole expression, so the inner table stays alive while its cell is
  // read into the same variant.
  for (; IsSafeArray(v) || (v.vt & VT_ARRAY); ++levels)
    v = IsSafeArray(v) ? cell(AsSafeArray(v).get(), 0, 0)
                       : GetArrayElement(v.parray, std::span(&first, 1));
  return {levels, std::move(v)};
}

// A table whose cell holds tables (or one-element arrays) nested `levels` deep, the table itself
// included; the innermost holds 7.
ComPtr<ISafeArray> nestedTable(int levels, bool arrays) {
  Variant v = Variant::fromI4(7);
  ComPtr<ISafeArray> table;
  // Builds from the inside out. The loop adds all levels but one and the return adds the outermost
  // table, so 64 levels take 63 rounds, and 1 level gives a table that holds the 7 directly.
  for (int level = 1; level < levels; ++level) {
    if (arrays) {
      SafeArrayPtr array(safeArrayCreateVector(VT_VARIANT, 0, 1));
      const int32_t first = 0;
      PutArrayElement(array.get(), std::span(&first, 1), v);
      // release hands the array over to the variant. Up to this point the smart pointer owns it,
      // so a failing element store would still free it.
      v = Variant::fromArray(array.release(), VT_VARIANT);
    } else {
      table = tableOf(1, 1, {v});
      v = Variant::fromDispatch(table.get());
    }
  }
  return tableOf(1, 1, {v});
}

// Tables, arrays and variant references nest 64 levels deep, the outermost table included and
// each level counted once: one level more fails the save before anything is written, and a
// file that holds one more is refused by the reader.
TEST(StorageFile, DataNestsSixtyFourLevelsDeep) {
  test::TempDir dir;
  const std::string file = dir.file("deep.sa");
  for (bool arrays : {false, true}) {
    SCOPED_TRACE(arrays ? "arrays in cells" : "tables in cells");
    auto deepest = nestedTable(64, arrays);
    ASSERT_TRUE(save(deepest.get(), file).ok);
    auto back = CreateSafeArray();
    const auto loaded = load(back.get(), file);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // Walks the loaded data to the bottom, which proves that no level was dropped or added on the
    // way through the file.
    const auto [levels, value] = innermost(back.get());
    EXPECT_EQ(levels, 64);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 7);

    // The refused save goes to the same name, so the bytes of the accepted one show whether
    // anything was written.
    const std::string before = dir.read("deep.sa");
    auto too_deep = nestedTable(65, arrays);
    const auto refused = save(too_deep.get(), file);
    EXPECT_EQ(refused.hr, E_UNEXPECTED);
    EXPECT_EQ(refused.error, "Слишком глубокая вложенность данных.");
    EXPECT_EQ(dir.read("deep.sa"), before);
  }

  // References and tables share one limit: 63 + 1 = 64 loads, while 64 + 1 and 32 + 33 are 65 and
  // do not. The files are crafted to test the reader's limit by itself, as the writer refuses data
  // of such depth.
  struct Case {
    const char* what;
    int references, tables;
    bool loads;
  } const cases[] = {
      {"64 tables", 0, 64, true},
      {"65 tables", 0, 65, false},
      {"a table behind 63 references", 63, 1, true},
      {"a table behind 64 references", 64, 1, false},
      {"32 tables behind 32 references", 32, 32, true},
      {"33 tables behind 32 references", 32, 33, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("crafted.sa", nestedFile(c.references, c.tables));
    auto t = tableOf(1, 1, {Variant::fromI4(1)});
    const auto loaded = load(t.get(), dir.file("crafted.sa"));
    if (c.loads) {
      ASSERT_TRUE(loaded.ok) << loaded.error;
      // References leave no level of their own in the loaded data, so only the tables are counted:
      // a table behind 63 references gives 1.
      EXPECT_EQ(innermost(t.get()).first, c.tables);
      EXPECT_EQ(innermost(t.get()).second.lVal, 7);
    } else {
      EXPECT_EQ(loaded.hr, E_UNEXPECTED);
      // Only the beginning is compared, since the position in the text depends on how many words
      // came before the refused level.
      EXPECT_EQ(loaded.error.rfind("Ошибка чтения потока. Pos=", 0), 0u) << loaded.error;
      EXPECT_EQ(cell(t.get(), 0, 0).lVal, 1);
    }
  }
}

// A file whose table comes behind variant references, as another writer may store it, loads as
// that table; one whose reference leads to no table is refused.
TEST(StorageFile, TableBehindAVariantReferenceLoads) {
  test::TempDir dir;
  // The good payloads hold a table with row 0 and columns 0 to 1. Its cells are 3, 5 for the
  // integer and 8, 2, 0x620061 for the text: stored low byte first, that word is 61 00 62 00, the
  // characters a and b. A reference at the very end leaves the reader at position 4 of 4, asking
  // for another four bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    std::string error; // empty: it loads as the 1 x 2 table of 5 and "ab"
  } const cases[] = {
      {"one reference", words({0x4000, 0x200C, 2, 0, 0, 0, 1, 3, 5, 8, 2, 0x620061}), ""},
      {"two references", words({0x4000, 0x4000, 0x200C, 2, 0, 0, 0, 1, 3, 5, 8, 2, 0x620061}), ""},
      {"a reference to a number", words({0x4000, 3, 5}), "Хранилище не содержит таблицу"},
      {"a reference to a one-dimensional array", words({0x4000, 0x2003, 1, 0, 0, 4, 5}),
       "Хранилище не содержит таблицу"},
      {"a reference to nothing", words({0x4000}), "Ошибка чтения потока. Pos=4 Size=4 Count=4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("ref.sa", storageFileFor(c.payload));
    // A new table for each case, so an earlier good load cannot pass for the result of this one.
    auto t = tableOf(1, 1, {Variant::fromText("прежнее")});
    const auto loaded = load(t.get(), dir.file("ref.sa"));
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok) << loaded.error;
      EXPECT_EQ(boundsOf(t.get()), std::pair(1, 2));
      EXPECT_EQ(cell(t.get(), 0, 0).lVal, 5);
      EXPECT_EQ(bstrToUtf8(cell(t.get(), 0, 1).bstrVal), "ab");
    } else {
      EXPECT_FALSE(loaded.ok);
      EXPECT_EQ(loaded.error, c.error);
      EXPECT_EQ(bstrToUtf8(cell(t.get(), 0, 0).bstrVal), "прежнее");
    }
  }
}

TEST(StorageFile, MissingFilesAreNoFailure) {
  test::TempDir dir;
  auto t = tableOf(1, 2, {Variant::fromI4(1), Variant::fromI4(2)});
  // Both readers answer alike: the result code is a success, the flag is false and the text is
  // empty. A caller has to look at the flag to learn that nothing was loaded.
  for (FileMethod m : {&ISafeArray::LoadFromFile, &ISafeArray::LoadFromFileAsStream}) {
    const auto done = fileCall(t.get(), m, dir.file("nothing.sa"));
    EXPECT_EQ(done.hr, S_OK);
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.error, "");
  }
  EXPECT_EQ(boundsOf(t.get()), std::pair(1, 2));
}

TEST(StorageFile, TablesRoundTrip) {
  test::TempDir dir;
  // Currency is stored as an integer scaled by 10,000, so this is 1.5, and the check below
  // compares the raw integer.
  auto nested = tableOf(2, 1, {Variant::fromText("a"), Variant::fromCy(15000)});
  auto t = tableOf(2, 3,
                   {Variant::fromI4(-7), Variant::fromText("строка"), Variant(), Variant::null(),
                    Variant::fromDate(45000.25), Variant::fromDispatch(nested.get())});
  ASSERT_TRUE(save(t.get(), dir.file("t.sa")).ok);
  auto back = CreateSafeArray();
  ASSERT_TRUE(load(back.get(), dir.file("t.sa")).ok);
  EXPECT_EQ(boundsOf(back.get()), std::pair(2, 3));
  EXPECT_EQ(cell(back.get(), 0, 0).lVal, -7);
  EXPECT_EQ(bstrToUtf8(cell(back.get(), 0, 1).bstrVal), "строка");
  EXPECT_EQ(cell(back.get(), 0, 2).vt, VT_EMPTY);
  EXPECT_EQ(cell(back.get(), 1, 0).vt, VT_NULL);
  // Exact comparison is fine here, because a quarter has an exact binary form and the eight bytes
  // are stored as they are.
  EXPECT_EQ(cell(back.get(), 1, 1).date, 45000.25);
  auto inner = AsSafeArray(cell(back.get(), 1, 2));
  // Must hold before the next lines use the pointer, which is null if the cell did not come back
  // as a table.
  ASSERT_TRUE(inner);
  EXPECT_EQ(boundsOf(inner.get()), std::pair(2, 1));
  EXPECT_EQ(cell(inner.get(), 1, 0).cyVal.int64, 15000);

  auto fresh = CreateSafeArray(); // 0 x 0 comes back with its one cell
  ASSERT_TRUE(save(fresh.get(), dir.file("empty.sa")).ok);
  // Loads over the 2 x 3 table from before, so the new bounds also show that old content is
  // replaced and not added to.
  ASSERT_TRUE(load(back.get(), dir.file("empty.sa")).ok);
  EXPECT_EQ(boundsOf(back.get()), std::pair(1, 1));
}

TEST(StorageFile, ByteTablesCopyFilesExactly) {
  test::TempDir dir;
  // The seed is fixed, so the bytes are the same on every run.
  std::mt19937 random(7);
  std::string bytes(5000, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  dir.write("in.bin", bytes);

  auto t = CreateSafeArray();
  ASSERT_TRUE(loadBytes(t.get(), dir.file("in.bin")).ok);
  // A file becomes one row with a column for each byte, and the elements are bytes, not variants.
  EXPECT_EQ(boundsOf(t.get()), std::pair(1, 5000));
  int32_t vt = 0;
  ASSERT_EQ(t->GetVarType(&vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  EXPECT_EQ(cell(t.get(), 0, 3).bVal, static_cast<uint8_t>(bytes[3]));
  // Random bytes compress badly and still save; the storage file keeps the byte table.
  ASSERT_TRUE(save(t.get(), dir.file("bytes.sa")).ok);
  auto back = CreateSafeArray();
  ASSERT_TRUE(load(back.get(), dir.file("bytes.sa")).ok);
  // The bytes have now gone from the file to a table, into a storage file, to a second table and
  // out again, so the comparison below covers both formats.
  const auto out = saveBytes(back.get(), dir.file("out.bin"));
  EXPECT_EQ(out.hr, S_OK);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(dir.read("out.bin"), bytes);

  dir.write("empty.bin", "");
  ASSERT_TRUE(loadBytes(t.get(), dir.file("empty.bin")).ok);
  // An empty file still has its one row but no columns, and the table reports itself empty. Saving
  // it must create a file of length 0, not skip the save.
  EXPECT_EQ(boundsOf(t.get()), std::pair(1, 0));
  int32_t empty = 0;
  ASSERT_EQ(t->GetEmpty(&empty), S_OK);
  EXPECT_EQ(empty, 1);
  ASSERT_TRUE(saveBytes(t.get(), dir.file("empty.out")).ok);
  EXPECT_TRUE(dir.exists("empty.out"));
  EXPECT_EQ(dir.read("empty.out"), "");

  auto variants = CreateSafeArray();
  // A table of variants has no bytes to copy out. That is not an error: the code is a success, the
  // flag is false and no file is created.
  const auto refused = saveBytes(variants.get(), dir.file("none.bin"));
  EXPECT_EQ(refused.hr, S_OK);
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(dir.exists("none.bin"));
}

// A pipe without a reader or writer, a device that never ends, a folder: each of the four file
// methods answers at once with its text (a pipe opened for writing would wait for a reader).
TEST(StorageFile, OnlyRegularFilesAreReadOrWritten) {
  test::TempDir dir;
  auto bytes = CreateSafeArray();
  dir.write("one.bin", "x");
  // The byte save needs a table of bytes. With a table of variants it would give up with a success
  // code and never reach the path under test.
  ASSERT_TRUE(loadBytes(bytes.get(), dir.file("one.bin")).ok);
  auto variants = tableOf(1, 1, {Variant::fromI4(5)});
  const std::string fifo = dir.makeFifo("pipe");
  struct Case {
    FileMethod method;
    ISafeArray* table;
    const char* text;
  } const cases[] = {
      {&ISafeArray::LoadFromFile, variants.get(), "Cannot open file"},
      {&ISafeArray::LoadFromFileAsStream, variants.get(), "Cannot open file"},
      {&ISafeArray::SaveToFile, variants.get(), "Cannot create file"},
      {&ISafeArray::SaveToFileAsStream, bytes.get(), "Cannot create file"},
  };
  for (const auto& c : cases) {
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path()}) {
      SCOPED_TRACE(std::string(c.text) + " " + path);
      const auto done = fileCall(c.table, c.method, path);
      EXPECT_EQ(done.hr, E_UNEXPECTED);
      EXPECT_FALSE(done.ok);
      // A folder is reported by its own reason; the pipe and the device share the one for an
      // invalid argument.
      const std::string reason = path == dir.path() ? "Is a directory" : "Invalid argument";
      EXPECT_EQ(done.error, std::string(c.text) + " \"" + path + "\". " + reason);
    }
  }
  // Nothing was read into the tables.
  EXPECT_EQ(cell(variants.get(), 0, 0).lVal, 5);
  EXPECT_EQ(boundsOf(bytes.get()), std::make_pair(1, 1));
}

// A name is taken as given: a bare one, or one with a folder, lies against the current folder.
TEST(StorageFile, NamesAreRelativeToTheCurrentFolder) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  dir.write("sub/in.bin", "abc");
  // The current folder is shared by the process, so the calls are all made first and their results
  // checked after it is restored. An assertion that ended the test in between would leave later
  // tests in a temporary folder.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto t = tableOf(1, 1, {Variant::fromText("здесь")});
  const auto bare = save(t.get(), "bare.sa");
  auto back = CreateSafeArray();
  const auto loaded = load(back.get(), "bare.sa");
  auto bytes = CreateSafeArray();
  const auto nested = loadBytes(bytes.get(), "sub/in.bin");
  const auto copied = saveBytes(bytes.get(), "copy.bin");
  std::filesystem::current_path(previous);
  EXPECT_TRUE(bare.ok) << bare.error;
  EXPECT_TRUE(nested.ok && copied.ok) << nested.error << copied.error;
  EXPECT_EQ(dir.read("copy.bin"), "abc");
  EXPECT_TRUE(dir.exists("bare.sa"));
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(bstrToUtf8(cell(back.get(), 0, 0).bstrVal), "здесь");
}

TEST(StorageFile, SavingReplacesTheFileWhole) {
  test::TempDir dir;
  auto first = tableOf(1, 1, {Variant::fromI4(1)});
  auto second = tableOf(1, 2, {Variant::fromI4(2), Variant::fromI4(3)});
  dir.write("target.sa", "old");
  // A mode unlike the usual default, so that the check below can tell a kept mode from that of a
  // newly created file.
  ASSERT_EQ(::chmod(dir.file("target.sa").c_str(), 0640), 0);
  const std::string link = dir.link("link.sa", "target.sa");

  ASSERT_TRUE(save(first.get(), link).ok);
  EXPECT_TRUE(std::filesystem::is_symlink(link)); // the link stays, its target is replaced
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("target.sa").c_str(), &info), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  auto back = CreateSafeArray();
  ASSERT_TRUE(load(back.get(), dir.file("target.sa")).ok);
  EXPECT_EQ(cell(back.get(), 0, 0).lVal, 1);

  // A save that fails leaves the previous file as it was.
  auto not_a_table = MakeAutoObject<AutoObject<IDispatch, &IID_IDispatch>>();
  // The first cell can be stored and the second cannot, so the save fails on an object that is no
  // table after valid data has come before it.
  ASSERT_EQ(second->SetValue(0, 1, Variant::fromDispatch(not_a_table.get())), S_OK);
  const std::string before = dir.read("target.sa");
  EXPECT_EQ(save(second.get(), link).hr, E_UNEXPECTED);
  EXPECT_EQ(dir.read("target.sa"), before);
  EXPECT_EQ(
      std::filesystem::directory_iterator(dir.path())->path().filename().string().find(".tmp"),
      std::string::npos);

  // A folder that takes no new file still lets an existing file be rewritten.
  if (::geteuid() != 0) {
    // Without write permission on the folder no temporary file can be made beside the target, so
    // the save has to write into the existing file. The mode is put back before the result is
    // checked.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const auto in_place = save(first.get(), dir.file("target.sa"));
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(in_place.ok) << in_place.error;
  }
  const auto nowhere = save(first.get(), dir.file("missing/t.sa"));
  EXPECT_EQ(nowhere.hr, E_UNEXPECTED);
  // A search limited to position 0 tests for a prefix. The system's reason that follows is left
  // open.
  EXPECT_EQ(nowhere.error.rfind("Cannot create file \"" + dir.file("missing/t.sa") + "\". ", 0), 0u)
      << nowhere.error;
}

// A name with no room left for a temporary name's mark is rewritten in place.
TEST(StorageFile, LongestNamesStillSave) {
  test::TempDir dir;
  // 252 letters and the ending make 255 bytes, the usual limit for a file name on Linux, so no
  // longer name can be formed from it.
  const std::string name = std::string(252, 'n') + ".sa";
  // The first round creates the file and the second has to overwrite it.
  for (int32_t value : {1, 2}) {
    auto t = tableOf(1, 1, {Variant::fromI4(value)});
    const auto saved = save(t.get(), dir.file(name));
    ASSERT_TRUE(saved.ok) << saved.error;
    auto back = CreateSafeArray();
    ASSERT_TRUE(load(back.get(), dir.file(name)).ok);
    EXPECT_EQ(cell(back.get(), 0, 0).lVal, value);
  }
  // Exactly one entry means that no temporary file stayed behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A save over another user's file leaves it that user's, with its group and mode, set-id bits
// included; so does a save by the file's owner, whose write alone would clear them.
TEST(StorageFile, SavingKeepsTheOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  test::TempDir dir;
  auto t = tableOf(1, 1, {Variant::fromI4(5)});
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool through_link;
    bool by_owner = false; // saved by a process of the file's owner and group
  } const cases[] = {
      {"another user's", 12345, 23456, 0640, false},
      {"another user's, set-group-id", 12345, 23456, 02750, false},
      {"a group's only", 0, 23456, 0660, false},
      {"through a link", 12346, 23457, 0600, true},
      {"set-id, saved by its owner", 65534, 65534, 06750, false, true},
  };
  // The child process gives up root's rights, so the folder has to be open for it to create files
  // there.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.file("owned.sa");
    dir.write("owned.sa", "old");
    ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0);
    // Set after the owner, because on Linux a change of owner can clear the set-id bits of an
    // executable file.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    // A link left by an earlier round would stand in the way of a new one; removing a name that
    // does not exist is no error.
    std::filesystem::remove(dir.file("owned.link"));
    const std::string path = c.through_link ? dir.link("owned.link", "owned.sa") : file;
    if (c.by_owner) {
      // A process that has given up root for good cannot take it back, so a child does the save
      // under the other identity.
      const pid_t child = ::fork();
      if (child == 0) {
        // Groups go first and the user last: once the user has changed, the process no longer has
        // the right to change its groups. The child then ends with _exit, so it runs no
        // destructors, which would otherwise include that of the folder both processes use.
        const bool as_owner =
            ::setgroups(0, nullptr) == 0 && ::setgid(c.gid) == 0 && ::setuid(c.uid) == 0;
        ::_exit(as_owner && save(t.get(), path).ok ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      const auto saved = save(t.get(), path);
      ASSERT_TRUE(saved.ok) << saved.error;
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.uid);
    EXPECT_EQ(info.st_gid, c.gid);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    // The old content was plain text, so the signature shows that the file kept its owner while
    // its content really changed.
    EXPECT_EQ(dir.read("owned.sa").substr(0, 10), "\x09SaFeArRaY");
  }
}

// In a sticky folder open to every user, a save follows only a link of the folder's owner or of
// the user saving, as the kernel does: another user's link there fails the save, and the file it
// points at stays as it was. Every link on the way is judged.
TEST(StorageFile, SavingFollowsOnlyLinksTheKernelWouldFollow) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  constexpr uid_t kOther = 65534;
  // A link is refused only when the folder is both sticky and writable by everyone and the link
  // belongs to neither the saving user nor the folder's owner. Mode 0777 lacks the sticky bit and
  // 01770 lacks the write permission for others, so in both the link is followed.
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner, link_owner;
    bool through_plain_link; // reached through root's link in a plain folder
    bool followed;
  } const cases[] = {
      {"another user's link in a sticky shared folder", 01777, 0, kOther, false, false},
      {"the same, reached through a good link", 01777, 0, kOther, true, false},
      {"the saving user's own link", 01777, 0, 0, false, true},
      {"the folder owner's link", 01777, kOther, kOther, false, true},
      {"a shared folder that is not sticky", 0777, 0, kOther, false, true},
      {"a sticky folder of one group", 01770, 0, kOther, false, true},
  };
  auto t = tableOf(1, 1, {Variant::fromI4(5)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string shared = dir.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
    dir.write("elsewhere/root.sa", "root's");
    const std::string link = dir.link("shared/report.sa", dir.file("elsewhere/root.sa"));
    // lchown changes the link itself; chown would follow it and give away the target instead.
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    // Puts a second link in front, in a folder that is not shared, so the refused link is only met
    // on the second step.
    const std::string path = c.through_plain_link ? dir.link("plain.sa", link) : link;

    const auto saved = save(t.get(), path);
    if (c.followed) {
      ASSERT_TRUE(saved.ok) << saved.error;
      EXPECT_EQ(dir.read("elsewhere/root.sa").substr(0, 10), "\x09SaFeArRaY");
    } else {
      EXPECT_EQ(saved.hr, E_UNEXPECTED);
      // The text names the path as the caller gave it, even when the refusal concerns a later
      // link.
      EXPECT_EQ(saved.error, "Cannot create file \"" + path + "\". Permission denied");
      EXPECT_EQ(dir.read("elsewhere/root.sa"), "root's");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // One entry in each folder, the link in one and its target in the other, so neither a refused
    // nor a finished save left a temporary file.
    for (const char* folder : {"shared", "elsewhere"})
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file(folder)),
                              std::filesystem::directory_iterator()),
                1)
          << folder;
  }
}

TEST(StorageFile, LateBoundFileMembers) {
  test::TempDir dir;
  auto t = tableOf(1, 1, {Variant::fromText("x")});
  // Calls the method by its name at run time, as a script would, with the path as a text variant.
  auto out = test::CallByName(t.get(), "SaveToFile", DISPATCH_METHOD,
                              {Variant::fromText(dir.file("late.sa"))});
  ASSERT_EQ(out.hr, S_OK) << out.description;
  auto back = CreateSafeArray();
  // The name is given in lower case on purpose: the lookup must ignore case.
  out = test::CallByName(back.get(), "loadfromfile", DISPATCH_METHOD,
                         {Variant::fromText(dir.file("late.sa"))});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(bstrToUtf8(cell(back.get(), 0, 0).bstrVal), "x");
  // The text is longer than the header, so its characters are read as header fields. The four at
  // offset 23 stand for the file size, and printable characters there give a number far beyond the
  // real length.
  dir.write("bad.sa", "not a storage file at all, but long enough to pass");
  out = test::CallByName(back.get(), "LoadFromFile", DISPATCH_METHOD,
                         {Variant::fromText(dir.file("bad.sa"))});
  // A direct call returns E_UNEXPECTED for such a file. Here the failure arrives as an automation
  // exception that carries the same kind of text in its description.
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.description, "Хранилище повреждено - неверный размер файла");
}

} // namespace
} // namespace plu
