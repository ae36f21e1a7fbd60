// Access rights of the shared log folder.
#include "src/base/BaseSecurity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/io/unique_fd.h"
#include "src/base/kvGlobal.h"

namespace plu {

namespace {

// On the open folder, so that what is changed is the folder that was checked.
void setMode(int folder, mode_t mode) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) RaiseOSError(errno);
  if ((st.st_mode & 07777) == mode) return;
  if (::fchmod(folder, mode) != 0) RaiseOSError(errno);
}

} // namespace

void GrantEveryoneFullAccess(const std::string& path) {
  platform::io::UniqueFd folder(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) RaiseOSError(errno);
  GrantEveryoneFullAccess(folder.get());
}

void GrantEveryoneFullAccess(int folder) {
  setMode(folder, S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO);
}

void GrantOwnerOnlyAccess(int folder) {
  setMode(folder, S_IRWXU);
}

} // namespace plu
