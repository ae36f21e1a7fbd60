// The module's coded exception as it crosses the raw call entry, read through the one base
// that the boundary declares.
#include "loader/plu_host/module_exception.h"

#include <stdexcept>

#include "plu/coded_error.h"

namespace plu::loader {

EscapedException describeCurrentException() {
  try {
    throw;
  } catch (const CodedError& e) {
    const auto* std_error = dynamic_cast<const std::exception*>(&e);
    return {e.FrameworkCode(), std_error ? std_error->what() : ""};
  } catch (const std::exception& e) {
    return {20000, e.what()};
  } catch (...) {
    return {20000, "unknown exception"};
  }
}

} // namespace plu::loader
