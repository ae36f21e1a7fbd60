// Task objects of the loader.
#include "loader/task_object.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace plu::loader {

// Builds the task record a plugin call receives, ties it to its owner, and turns GUIDs into text
// and back. The constructor points an object record at a class record and stores the owner's
// address in the object's loader field, which must therefore have room for a pointer. The
// keep-alive slot leads to a static function that reads this address back and counts the call.
static_assert(sizeof(TaskObject*) <= sizeof(TTaskObject::LoaderFields1));

TaskObject::TaskObject(std::string_view class_name, const GUID& device_id)
    : class_name_(class_name) {
  // The record points into the member's text, not the parameter's, which need not be terminated or
  // outlive the constructor.
  class_.ClassName = class_name_.c_str();
  class_.VirtualTable[kTaskKeepAliveSlot] = &TaskObject::keepAlive;
  object_.ClassRef = &class_;
  object_.DeviceId = device_id;
  // The loader's own field: the way back from the record to this object.
  TaskObject* self = this;
  std::memcpy(object_.LoaderFields1, &self, sizeof self);
}

void TaskObject::keepAlive(TTaskObject* task) {
  TaskObject* self = nullptr;
  std::memcpy(&self, task->LoaderFields1, sizeof self);
  if (self) self->keep_alive_.fetch_add(1);
}

bool parseGuid(std::string_view text, GUID& out) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return false;
  auto hex = [&](size_t pos, size_t len, auto& value) {
    for (size_t i = pos; i < pos + len; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    auto [p, ec] = std::from_chars(text.data() + pos, text.data() + pos + len, value, 16);
    return ec == std::errc() && p == text.data() + pos + len;
  };
  GUID g{};
  if (!hex(0, 8, g.Data1) || !hex(9, 4, g.Data2) || !hex(14, 4, g.Data3)) return false;
  // Offsets of the digit pairs of the last eight bytes; 21 is followed by 24 because 23 is a
  // hyphen.
  const size_t byte_pos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i)
    if (!hex(byte_pos[i], 2, g.Data4[i])) return false;
  // Written only after every group has parsed, so a failed parse leaves out unchanged.
  out = g;
  return true;
}

std::string guidToText(const GUID& id) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1,
                id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                id.Data4[5], id.Data4[6], id.Data4[7]);
  return buf;
}

} // namespace plu::loader
