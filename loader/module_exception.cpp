// The module's coded exception as it crosses the raw call entry. The C++ run-time matches a
// thrown type by its name across shared objects, so a declaration of the same name and base
// chain catches it here without the loader seeing the module's headers; only the code that
// follows the standard base is read.
#include "loader/module_exception.h"

#include <stdexcept>

namespace plu {
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EKvException : public Exception {
public:
  using Exception::Exception;
  int32_t Code = 0;
};
} // namespace plu

namespace plu::loader {

EscapedException describeCurrentException() {
  try {
    throw;
  } catch (const EKvException& e) {
    return {e.Code, e.what()};
  } catch (const std::exception& e) {
    return {20000, e.what()};
  } catch (...) {
    return {20000, "unknown exception"};
  }
}

} // namespace plu::loader
