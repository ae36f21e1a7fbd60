// Access rights of the shared log folder.
#include "src/base/BaseSecurity.h"

#include <sys/stat.h>

#include <cerrno>

#include "src/base/kvGlobal.h"

namespace plu {

namespace {

// Sets one of two fixed folder modes, raising the operating system's error when that fails.
void setMode(const std::string& path, mode_t mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) RaiseOSError(errno);
  // Only the owner or a privileged process may chmod, so others pass when the mode already
  // matches.
  if ((st.st_mode & 07777) == mode) return;
  if (chmod(path.c_str(), mode) != 0) RaiseOSError(errno);
}

} // namespace

void GrantEveryoneFullAccess(const std::string& path) {
  setMode(path, S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO);
}

void GrantOwnerOnlyAccess(const std::string& path) {
  setMode(path, S_IRWXU);
}

} // namespace plu
