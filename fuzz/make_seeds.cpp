// Writes the seed corpora of the fuzz targets: make_seeds FOLDER fills FOLDER/<target>/. The
// binary seeds come from the module's own writers, so they follow the formats as built.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvVarStream.h"

namespace plu {
namespace {

namespace fs = std::filesystem;
using namespace platform::automation;

// Target folders are created under this path. main sets it before the first seed is written, and
// put reads it on each call.
fs::path g_root;

// Writes one seed as g_root/target/name, replacing a file of that name, so a repeated run
// refreshes the corpus in place. The length comes from the string, so zero bytes inside a seed are
// kept.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path folder = g_root / target;
  fs::create_directories(folder);
  FILE* f = std::fopen((folder / name).c_str(), "wb");
  // The checks run left to right. fclose is tested as well because buffered bytes may reach the
  // disk only there, and a full disk would otherwise leave a short seed unnoticed.
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    throw std::runtime_error("cannot write " + (folder / name).string());
}

std::string bytesOf(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Builds a rows by cols table from cells listed row by row. Surplus cells are ignored, and with
// too few the remaining positions are never set.
ComPtr<ISafeArray> table(int32_t rows, int32_t cols, const std::vector<Variant>& cells) {
  auto t = CreateSafeArray();
  (void)t->SetBounds(rows, cols);
  // With 3 columns, i = 4 lands in row 1, column 1. When cols is 0 the product is 0 and the body
  // never runs, so nothing is divided by zero.
  for (int32_t i = 0; i < rows * cols && i < static_cast<int32_t>(cells.size()); ++i)
    (void)t->SetValue(i / cols, i % cols, cells[i]);
  return t;
}

// Makes a one-dimensional array with lower bound 0 whose elements have type vt. Besides
// VT_VARIANT, it suits types whose raw value can be read at lVal, such as the VT_I4 used below.
Variant vector(VARTYPE vt, const std::vector<Variant>& cells) {
  SAFEARRAY* a = safeArrayCreateVector(vt, 0, static_cast<uint32_t>(cells.size()));
  // safeArrayPutElement takes a pointer to the element itself: the whole variant for VT_VARIANT,
  // otherwise just the value inside it.
  for (int32_t i = 0; i < static_cast<int32_t>(cells.size()); ++i)
    (void)safeArrayPutElement(a, &i,
                              vt == VT_VARIANT ? static_cast<const void*>(&cells[i])
                                               : static_cast<const void*>(&cells[i].lVal));
  return Variant::fromArray(a, vt);
}

// A three-dimensional array with a different lower bound in each dimension. Each bound is a count
// and then a lower index, so the index ranges are 0..1, 1..2 and -1..-1.
Variant cube() {
  const SAFEARRAYBOUND bounds[3] = {{2, 0}, {2, 1}, {1, -1}};
  SAFEARRAY* a = safeArrayCreate(VT_VARIANT, bounds);
  // The highest index of each dimension. Only this one of the four elements is filled.
  int32_t at[3] = {1, 2, -1};
  const Variant v = Variant::fromText("угол");
  (void)safeArrayPutElement(a, at, &v);
  return Variant::fromArray(a, VT_VARIANT);
}

std::string streamOf(const VARIANT& v) {
  TMyMemoryStream s;
  WriteVariant(s, v);
  // The stream is local, so its bytes are copied into the returned string before it goes away.
  return bytesOf(s.Bytes());
}

// Saves each table through SaveToFile, which writes to a path, then reads the file back and stores
// its bytes as a seed. The scratch folder must already exist.
void storageSeeds(const fs::path& scratch) {
  const std::vector<std::pair<std::string, ComPtr<ISafeArray>>> tables = {
      {"empty", CreateSafeArray()},
      {"mixed", table(2, 3,
                      {Variant::fromI4(-7), Variant::fromR8(2.5), Variant::fromText("Чек №1"),
                       Variant::fromBool(true), Variant::fromDate(45000.5), Variant::null()})},
      {"nested", table(1, 2,
                       {vector(VT_I4, {Variant::fromI4(1), Variant::fromI4(2)}),
                        Variant::fromDispatch(table(1, 1, {Variant::fromCy(12345)}).get())})},
  };
  for (const auto& [name, t] : tables) {
    const fs::path file = scratch / name;
    Bstr path(std::string_view{file.string()});
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Both the status and the flag must report success. The flag starts as VARIANT_FALSE, so a
    // call that leaves it untouched counts as a failure.
    if (t->SaveToFile(path.get(), &ok) != S_OK || ok != VARIANT_TRUE)
      throw std::runtime_error("cannot save " + name);
    FILE* f = std::fopen(file.c_str(), "rb");
    std::string bytes;
    char buf[4096];
    // Reads until fread returns 0, so the file may be larger than the buffer: 10000 bytes arrive
    // as 4096, 4096 and 1808.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      bytes.append(buf, n);
    std::fclose(f);
    put("storage_file", name, bytes);
  }
}

// Serializes each value once for var_stream and again, behind a fixed header, for storage_file.
void streamSeeds() {
  const std::vector<std::pair<std::string, Variant>> values = {
      {"i4", Variant::fromI4(123456)},
      {"r8", Variant::fromR8(-0.125)},
      {"text", Variant::fromText("Итого: 10,00")},
      {"bool", Variant::fromBool(false)},
      {"date", Variant::fromDate(44927.25)},
      {"cy", Variant::fromCy(-9990000)},
      {"null", Variant::null()},
      {"vector", vector(VT_VARIANT, {Variant::fromI2(3), Variant::fromText("a"), Variant()})},
      {"cube", cube()},
      {"table",
       Variant::fromDispatch(table(2, 2,
                                   {Variant::fromI4(1), Variant::fromText("б"), Variant::fromUI1(9),
                                    vector(VT_I4, {Variant::fromI4(5)})})
                                 .get())},
  };
  // The storage target packs what follows a header itself, so a bare header before the
  // serialized value reaches the table reader.
  std::string header(31, '\0');
  // The 9 is the length of the name that follows. Replacing nine zero bytes with nine characters
  // keeps the header at 31 bytes: 1 + 9 + 1, then 20 zeros.
  header[0] = 9;
  header.replace(1, 9, "SaFeArRaY");
  header[10] = 1;
  for (const auto& [name, v] : values) {
    put("var_stream", name, streamOf(v));
    put("storage_file", "bare_" + name, header + streamOf(v));
  }
}

// The second parameter's value holds a backslash and the letter n as two characters, not a line
// break.
const char* const kDevice =
    "<Устройство Код=\"{11111111-2222-3333-4444-555555555555}\" "
    "КодМодели=\"{22222222-2222-3333-4444-555555555555}\" Наименование=\"Касса №1\">"
    "<Параметры><Параметр Идентификатор=\"Скорость\" Зна4ение=\"19200\"/>"
    "<Параметр Идентификатор=\"Заметка\" Значение=\"a\\nb\"/>"
    "<Параметр Идентификатор=\"usable\" Значение=\"0\"/></Параметры></Устройство>";
// Here the parameters are Item elements inside named groups, not Параметр elements directly under
// Параметры.
const char* const kOlderDevice =
    "<Система><Устройство Код=\"{AAAAAAAA-0000-0000-0000-000000000001}\" Описание=\"Старый\">"
    "<Параметры><Дополнительно><Item Имя=\"Порт\" Значение=\"COM2\"/></Дополнительно>"
    "<ComPort><Item Имя=\"Baud\" Значение=\"9600\"/></ComPort></Параметры></Устройство></Система>";
// Two devices, the second without parameters, followed by a sibling element that is not a device.
const char* const kSystem =
    "<Система><Оборудование><Устройство Код=\"{AAAAAAAA-0000-0000-0000-000000000001}\" "
    "Наименование=\"Первый\"><Параметры><Параметр Идентификатор=\"Использовать\" "
    "Значение=\"0\"/></Параметры></Устройство><Устройство Код=\"{BBBBBBBB-0000-0000-0000-"
    "000000000002}\" Наименование=\"Второй\"/><ColorItem ColorForm=\"255\"/></Оборудование>"
    "</Система>";
// One device has an empty code and the other a code that is not a GUID. The declaration names
// UTF-16 although the text is a narrow string.
const char* const kEquList =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?><EquList><Устройство Код=\"\" "
    "Наименование=\"Без кода\"/><Устройство Код=\"не GUID\"/></EquList>";
// Values with characters XML cannot hold, as the module writes them, beside references that are
// text and a noncharacter of the text's own.
const char* const kReferences =
    "<EquList><Устройство Код=\"\" Наименование=\"b&#x1;c&#x0;d\"><!-- &#x1B; -->"
    "<Параметры><Параметр Идентификатор=\"ТекстШапки\" Значение=\"&#x1B;E&#27;&#xFFFE;"
    "&#xFDD0;001B\xEF\xB7\x91\"/></Параметры><![CDATA[&#x1;]]></Устройство></EquList>";
// The two models name the same library in different letter case, so a filter by library meets both
// spellings.
const char* const kCatalogue =
    "<Система><КлассыОборудования><КлассОборудования Идентификатор=\"Принтер\">"
    "<Модель Код=\"{11111111-1111-1111-1111-111111111111}\" Идентификатор=\"P1\" "
    "Библиотека=\"p_quorel2w.plu\" Наименование=\"Первая\" Версия=\"3\" ИспользуетZQ=\"1\" "
    "ВерсияPLU=\"1.2\" Релиз=\"7\"><Параметры><Параметр Идентификатор=\"Port\" "
    "Наименование=\"Порт\" Тип=\"Число\" Зна4ениеПоУмол4анию=\"1\" Описание=\"Номер порта\" "
    "ФлагТолько4тение=\"1\"/><Параметр Идентификатор=\"Font\" ФлагТолько4тение=\"да\"/>"
    "</Параметры></Модель><Модель Код=\"{22222222-2222-2222-2222-222222222222}\" "
    "Идентификатор=\"P2\" Библиотека=\"P_QUOREL2W.PLU\" Состояние=\"1\"/></КлассОборудования>"
    "</КлассыОборудования></Система>";
// Covers fixed and resizable fields, differing alignments and text placements, a field inside a
// Group, and a section with no content.
const char* const kTemplate =
    "<Document><Template Number=\"7\" Description=\"Чек продажи\">"
    "<Section Name=\"Шапка\"><CompositeString MinRows=\"1\" MaxRows=\"2\">"
    "<CompositeField Length=\"6\"><Field Value=\"Касса\"/></CompositeField>"
    "<CompositeField Resizable=\"True\" Length=\"1\" HorizontalAlign=\"1\">"
    "<Field Name=\"Номер\" IsParameter=\"True\" Prefix=\"№\"/></CompositeField>"
    "</CompositeString></Section>"
    "<Section Name=\"Строка\"><CompositeString MinRows=\"1\" MaxRows=\"3\" PrintEmptyData=\"true\">"
    "<CompositeField Resizable=\"True\" Length=\"3\" TextPlacement=\"0\" VerticalAlign=\"2\">"
    "<Field Name=\"Товар\" IsParameter=\"True\"/></CompositeField>"
    "<CompositeField Length=\"10\" HorizontalAlign=\"1\" TextPlacement=\"2\">"
    "<Field Name=\"Сумма\" Type=\"1\" Format=\"ND=10;NFD=2\" IsParameter=\"True\" "
    "Postfix=\" р.\"/></CompositeField>"
    "<CompositeField Length=\"8\" HorizontalAlign=\"2\" TextPlacement=\"1\">"
    "<Group><Field Name=\"Дата\" Type=\"2\" Format=\"DF=dd.MM.yy\" IsParameter=\"True\"/>"
    "</Group></CompositeField></CompositeString></Section>"
    "<Section Name=\"Пусто\"/></Template></Document>";

// The device_xml seeds start with a byte of 0 or 1 before the XML. The explicit length of 1
// matters: built from "\0" alone, the string would be empty and the byte lost.
void xmlSeeds() {
  put("device_xml", "current", std::string("\0", 1) + kDevice);
  put("device_xml", "current_dom", std::string("\1", 1) + kDevice);
  put("device_xml", "older", std::string("\0", 1) + kOlderDevice);
  put("device_xml", "in_system", std::string("\1", 1) + kSystem);
  put("settings_xml", "system", kSystem);
  put("settings_xml", "equlist", kEquList);
  put("settings_xml", "older", kOlderDevice);
  put("settings_xml", "references", kReferences);
  // Filters are read from the end (one flag byte each) and the texts from the front.
  put("catalogue", "unfiltered", kCatalogue + std::string(6, '\0'));
  // FuzzedDataProvider ends a random-length string at a backslash followed by another character,
  // so the front yields "p_quorel2w.plu", then "0", then the XML. The final 1 is the first flag
  // read.
  put("catalogue", "by_library",
      std::string("p_quorel2w.plu\\;0\\;") + kCatalogue + std::string("\1\0\0\0\0\1", 6));
  // Values to draw from, then the XML, then row width, repeat count and number flag bytes.
  put("template", "receipt",
      std::string("12,50;Хлеб ржаной нарезной\\;") + kTemplate + std::string("\x02\x28\x00", 3));
  // The leading backslash and semicolon make the values text empty. In the seed above, the
  // semicolon after 12,50 has no backslash and stays part of the text.
  put("template", "narrow", std::string("\\;") + kTemplate + std::string("\x00\x05\x01", 3));
}

void tableSeeds() {
  // A fixed seed, with a generator whose sequence the standard defines, gives the same files on
  // each run.
  std::mt19937 random(20240611);
  for (int i = 0; i < 6; ++i) {
    // The sizes are 64, 128, 256, 512, 64 and 128 bytes.
    std::string bytes(64 << (i % 4), '\0');
    for (char& c : bytes)
      c = static_cast<char>(random());
    put("params_table", "random" + std::to_string(i), bytes);
    // Refilling the buffer continues the random sequence, so the two targets get different bytes
    // of equal length.
    for (char& c : bytes)
      c = static_cast<char>(random());
    put("safe_call", "random" + std::to_string(i), bytes);
  }
  int n = 0;
  // Mixes separators, a single code, a word that is not a number and 300, which does not fit in a
  // byte. Files are numbered by list position, so inserting a code renames those after it.
  for (const char* code : {"27+64", "27,112,0,25,250", "7", "29 86 66 0; 10", "27+x", "300-1"})
    put("esc_code", "code" + std::to_string(n++), code);
}

} // namespace
} // namespace plu

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  plu::g_root = argv[1];
  const auto scratch = std::filesystem::temp_directory_path() / "plu-make-seeds";
  std::filesystem::create_directories(scratch);
  plu::storageSeeds(scratch);
  // The saved tables have already been copied into the corpus by now, and the later steps do not
  // use the scratch folder.
  std::filesystem::remove_all(scratch);
  plu::streamSeeds();
  plu::xmlSeeds();
  plu::tableSeeds();
  return 0;
}
