// Access rights of the shared log folder.
#include "src/base/BaseSecurity.h"

#include <sys/stat.h>

#include <cerrno>

#include "src/base/kvGlobal.h"

namespace plu {

void GrantEveryoneFullAccess(const std::string& path) {
  constexpr mode_t kShared = S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) RaiseOSError(errno);
  if ((st.st_mode & 07777) == kShared) return;
  if (chmod(path.c_str(), kShared) != 0) RaiseOSError(errno);
}

} // namespace plu
