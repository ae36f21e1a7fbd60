// The output text file: opening it with its encoding decided by its mark or "FileType", and the
// job step that appends the queued commands to it.
#include "src/transport/uOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvGlobal.h"
#include "src/transport/uPortManager4.h"

namespace plu {

namespace io = platform::io;
namespace text = platform::text;

namespace {

// Opens the output text file, settles its encoding and appends the queued write commands to it.
// JobStepTextFile drives the rest: OpenOutputFile locks the file, reads its mark and moves to the
// end, then each command's bytes go through ConvertForFile and writeAll. The stream and the
// encoding are members of the port manager, set at opening and used for every command of the job.
// The file is closed again at the end of each job step, which also gives up the lock.
constexpr std::array<uint8_t, 3> kUtf8Mark{0xEF, 0xBB, 0xBF};
constexpr std::array<uint8_t, 2> kUtf16Mark{0xFF, 0xFE};

std::string_view asText(RawView data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

RawBytes toBytes(std::string_view s) {
  return RawBytes(s.begin(), s.end());
}

// Writes all of data at the file's position; false with errno set.
bool writeAll(int fd, RawView data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // A signal came before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the data: of 10 bytes with 4 written, the last 6 go round
    // again.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes all of data at the file's end, or, when that fails, cuts the file back to `length`, so
// that a full disk leaves no torn code behind; false with errno set.
bool writeWhole(int fd, RawView data, off_t length) {
  if (writeAll(fd, data)) return true;
  const int err = errno;
  if (length >= 0 && ::ftruncate(fd, length) == 0) (void)::lseek(fd, length, SEEK_SET);
  errno = err;
  return false;
}

// The byte order mark a new file of the encoding begins with.
RawView markOf(uint8_t encoding) {
  if (encoding == kEncodingUtf8) return kUtf8Mark;
  if (encoding == kEncodingUtf16) return kUtf16Mark;
  return {};
}

} // namespace

uint8_t EncodingOfFileType(std::string_view file_type) {
  if (text::equalsNoCase(file_type, "UTF-8")) return kEncodingUtf8;
  if (text::equalsNoCase(file_type, "UTF-16")) return kEncodingUtf16;
  if (text::equalsNoCase(file_type, "OEM")) return kEncodingOem;
  // Any other text, an empty one included, means ANSI.
  return kEncodingAnsi;
}

RawBytes ConvertForFile(RawView data, uint8_t encoding) {
  switch (encoding) {
  case kEncodingUtf8:
    return toBytes(text::decode(asText(data), text::CodePage::Ansi));
  case kEncodingUtf16: {
    const std::u16string wide = text::utf8ToUtf16(text::decode(asText(data), text::CodePage::Ansi));
    RawBytes out;
    out.reserve(wide.size() * 2);
    for (char16_t unit : wide) {
      // Low byte first, to agree with the mark FF FE: the unit 0x0416 is written as 16 04.
      out.push_back(static_cast<uint8_t>(unit & 0xFF));
      out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
  }
  case kEncodingOem:
    return toBytes(
        text::encode(text::decode(asText(data), text::CodePage::Ansi), text::CodePage::Oem));
  default:
    return RawBytes(data.begin(), data.end());
  }
}

int32_t TPortManager4::OpenOutputFile() {
  CloseFile();
  std::string name = GetStringSetting("FileName");
  if (name.find('/') == std::string::npos && device_) name = device_->GetModuleDir() + name;

  auto fail = [this](int err) {
    last_error_text_ = WindowsErrorText(err);
    CloseFile();
    return kResultPortUnavailable;
  };
  output_stream_.reset(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!output_stream_) return fail(errno);
  const int fd = output_stream_.get();
  // Others may read the file while a job writes it, not write it.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return fail(errno == EAGAIN ? EBUSY : errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno);
  if (S_ISDIR(info.st_mode)) return fail(EISDIR);

  std::array<uint8_t, 3> head{0, 0, 0};
  if (::pread(fd, head.data(), head.size(), 0) < 0) return fail(errno);
  const bool empty = info.st_size == 0;
  encoding_ = kEncodingAnsi;
  if (head == kUtf8Mark) {
    encoding_ = kEncodingUtf8;
  } else if (head[0] == kUtf16Mark[0] && head[1] == kUtf16Mark[1]) {
    encoding_ = kEncodingUtf16;
  } else {
    encoding_ = EncodingOfFileType(GetStringSetting("FileType"));
    // Only a new file gets a mark; one that has text keeps what it has.
    if (const RawView mark = markOf(encoding_); empty && !mark.empty()) {
      if (!writeWhole(fd, mark, 0)) return fail(errno);
      fresh_mark_ = true;
    }
  }
  if (::lseek(fd, 0, SEEK_END) < 0) return fail(errno);
  return kResultOk;
}

void TPortManager4::CloseFile() {
  output_stream_.reset();
}

void TPortManager4::JobStepTextFile() {
  try {
    // A file that cannot be opened fails the job; nothing is written.
    if (OpenOutputFile() != kResultOk) last_error_ = kResultPortUnavailable;
    // A code goes into the file whole or not at all; the mark this job gave a new file goes with
    // its first code, so a job that wrote nothing leaves the file as it found it.
    off_t length = output_stream_ ? ::lseek(output_stream_.get(), 0, SEEK_END) : 0;
    if (fresh_mark_ && length == static_cast<off_t>(markOf(encoding_).size())) length = 0;
    while (TCmd* head = commands_.GetHead()) {
      if (head->Kind == kCmdWrite && output_stream_ && !head->Data.empty()) {
        const RawBytes bytes = ConvertForFile(head->Data, encoding_);
        if (!writeWhole(output_stream_.get(), bytes, length)) {
          last_error_text_ = WindowsErrorText(errno);
          last_error_ = kResultUnknownError;
          break;
        }
        length = ::lseek(output_stream_.get(), 0, SEEK_CUR);
        fresh_mark_ = false;
      }
      TCmd::FreeCmd(head);
    }
  } catch (...) {
    last_error_ = kResultUnknownError;
    SetDone(true);
  }
  fresh_mark_ = false;
  StopJob();
  CloseFile();
}

} // namespace plu
